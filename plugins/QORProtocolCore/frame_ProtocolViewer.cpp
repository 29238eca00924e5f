#include "frame_ProtocolViewer.h"

#include "PageRequestFilter.h"
#include "ProtocolWebPage.h"
#include "unit_ProtocolPageBuilder.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariant>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <stdexcept>

namespace {

// The page's serial, then the form data or the reason it cannot be read.
const char* const kReadScript =
    "(function(){var p=window.__qorPage===undefined?-1:window.__qorPage;"
    "if(window.__qorFillError!==undefined)return [p,null,'the form could not be filled: '+window.__qorFillError];"
    "try{var t=extractFormData();"
    "return typeof t==='string'?[p,t]:[p,null,'extractFormData returned no text'];}"
    "catch(e){return [p,null,String(e)];}})()";

const char* const kReadyScript = "window.__qorPage===undefined?-1:window.__qorPage";
const char* const kDisableScript = "if(typeof disableAllInputs==='function')disableAllInputs();";

[[noreturn]] void Fail(const QString& message) { throw std::runtime_error(message.toStdString()); }

}  // namespace

TframeProtocolViewer::TframeProtocolViewer(QWidget* parent)
    : QWidget(parent), FTemplatesPath(TProtocolPageBuilder::DefaultTemplatesPath()) {
  setObjectName(QStringLiteral("frameProtocolViewer"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

TframeProtocolViewer::~TframeProtocolViewer() {
  // The page must go before its profile.
  delete FBrowser;
  delete FProfile;
}

void TframeProtocolViewer::SetTemplatesPath(const QString& path) { FTemplatesPath = path; }

QWebEnginePage* TframeProtocolViewer::Page() const { return FBrowser ? FBrowser->page() : nullptr; }

void TframeProtocolViewer::EnsureBrowser() {
  if (FBrowser) return;
  // Off the record: nothing of a protocol is cached or stored on disk.
  FProfile = new QWebEngineProfile();
  FFilter = new PageRequestFilter(FProfile);
  FProfile->setUrlRequestInterceptor(FFilter);
  FProfile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  FProfile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);

  FBrowser = new QWebEngineView(this);
  FBrowser->setObjectName(QStringLiteral("FBrowser"));
  auto* page = new ProtocolWebPage(FProfile, FBrowser);
  QWebEngineSettings* s = page->settings();
  s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);  // the form bridge needs it
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
  s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
  s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
  s->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
  s->setAttribute(QWebEngineSettings::WebGLEnabled, false);
  FBrowser->setPage(page);
  connect(page, &QWebEnginePage::loadFinished, this, [this] { HandleLoadFinished(); });
  layout()->addWidget(FBrowser);
}

void TframeProtocolViewer::DisplayHtml(const QString& html, bool disabled) {
  EnsureBrowser();
  FFormReady = false;
  FPageDisabled = disabled;
  const QByteArray bytes = html.toUtf8();
  if (bytes.size() <= kMaxInlinePageBytes) {
    FFilter->SetAllowedFile({});
    FBrowser->page()->setHtml(html, QUrl());
    return;
  }
  // setHtml refuses large pages: they go through a file in a private folder.
  if (!FPageDir) FPageDir = std::make_unique<QTemporaryDir>();
  if (!FPageDir->isValid()) Fail(QStringLiteral("Cannot create a private folder for the protocol page"));
  const QString path = FPageDir->filePath(QStringLiteral("page-%1.html").arg(FPageSerial));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
    Fail(QStringLiteral("Cannot write the protocol page %1: %2").arg(path, file.errorString()));
  file.close();
  const QUrl url = QUrl::fromLocalFile(path);
  FFilter->SetAllowedFile(url);
  FBrowser->page()->load(url);
}

void TframeProtocolViewer::HandleLoadFinished() {
  // A load that finishes may be one replaced meanwhile: only the page with
  // the current serial counts.
  const int serial = FPageSerial;
  QPointer<TframeProtocolViewer> self(this);
  FBrowser->page()->runJavaScript(QString::fromLatin1(kReadyScript), [self, serial](const QVariant& result) {
    if (!self || serial != self->FPageSerial || self->FFormReady) return;
    bool ok = false;
    if (result.toInt(&ok) != serial || !ok) return;
    self->FFormReady = true;
    // Read-only switched on while this page was still loading.
    if (self->FReadOnly && !self->FPageDisabled) {
      self->FPageDisabled = true;
      self->FBrowser->page()->runJavaScript(QString::fromLatin1(kDisableScript));
    }
    self->WakeWaiter();
    emit self->FormReady();
  });
}

void TframeProtocolViewer::ShowHeaderPage(const TProtocolHeader& header, const QString& formData, const QString& templateHtml) {
  const TProtocolPageBuilder builder(FTemplatesPath);
  const int serial = FPageSerial + 1;
  const QString html = templateHtml.trimmed().isEmpty() ? builder.BuildViewerHTML(header, formData, serial)
                                                        : builder.BuildViewerTemplateHTML(header, formData, templateHtml, serial);
  FPageSerial = serial;
  DisplayHtml(html, true);
}

void TframeProtocolViewer::ShowProtocol(const QString& title, const QString& protocolType, const QString& status,
                                        const QString& createdDate, const QString& modifiedDate, const QString& formData,
                                        const QString& equipModel, const QString& equipManufacturer,
                                        const QString& equipLocation) {
  ShowHeaderPage({title, protocolType, status, createdDate, modifiedDate, equipModel, equipManufacturer, equipLocation}, formData,
                 QString());
}

void TframeProtocolViewer::ShowProtocolWithTemplate(const QString& title, const QString& protocolType, const QString& status,
                                                    const QString& createdDate, const QString& modifiedDate,
                                                    const QString& formData, const QString& templateHtml,
                                                    const QString& equipModel, const QString& equipManufacturer,
                                                    const QString& equipLocation) {
  ShowHeaderPage({title, protocolType, status, createdDate, modifiedDate, equipModel, equipManufacturer, equipLocation}, formData,
                 templateHtml);
}

void TframeProtocolViewer::LoadTemplate(const QString& templateHtml, const QString& formData) {
  if (templateHtml.trimmed().isEmpty()) return LoadFreeText(formData);
  const int serial = FPageSerial + 1;
  const QString html = TProtocolPageBuilder(FTemplatesPath).BuildEditorTemplateHTML(templateHtml, formData, FReadOnly, serial);
  FPageSerial = serial;
  DisplayHtml(html, FReadOnly);
}

void TframeProtocolViewer::LoadFreeText(const QString& formData) {
  const int serial = FPageSerial + 1;
  const QString html = TProtocolPageBuilder(FTemplatesPath).BuildEditorFreeTextHTML(formData, FReadOnly, serial);
  FPageSerial = serial;
  DisplayHtml(html, FReadOnly);
}

void TframeProtocolViewer::SetReadOnly(bool readOnly) {
  FReadOnly = readOnly;
  // Switched on over a form that takes input: it stops taking it now. (A page
  // still loading is disabled once ready.) Switched off, it applies to the
  // next page.
  if (readOnly && FFormReady && !FPageDisabled) {
    FPageDisabled = true;
    FBrowser->page()->runJavaScript(QString::fromLatin1(kDisableScript));
  }
}

void TframeProtocolViewer::PrepareForReparent() {}

void TframeProtocolViewer::WakeWaiter() {
  if (FWaitLoop) FWaitLoop->quit();
}

bool TframeProtocolViewer::WaitUntil(const std::function<bool()>& done, qint64 deadlineMs) {
  QDeadlineTimer deadline(deadlineMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(int(qMax<qint64>(1, deadline.remainingTime())));
    FWaitLoop = &loop;
    // User input waits: a click could otherwise change the page or start a
    // second read while this one is pending.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    FWaitLoop = nullptr;
  }
  return true;
}

bool TframeProtocolViewer::WaitForFormReady(int milliseconds) {
  if (FFormReady) return true;
  if (!FBrowser || FPageSerial == 0) return false;
  return WaitUntil([this] { return FFormReady; }, milliseconds);
}

QString TframeProtocolViewer::GetFormData() {
  if (!FBrowser || FPageSerial == 0) return {};
  if (FReading) Fail(QStringLiteral("The protocol form is already being read"));
  FReading = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{FReading};

  QDeadlineTimer deadline(FScriptTimeoutMs);
  const auto timedOut = [this] {
    return QStringLiteral("The protocol form did not answer within %1 s; its data was not read.")
        .arg(FScriptTimeoutMs / 1000.0, 0, 'f', 1);
  };
  if (!WaitUntil([this] { return FFormReady; }, deadline.remainingTime())) Fail(timedOut());

  // One answer per read: a late answer to an earlier read that timed out
  // finds its state gone and is dropped.
  struct Answer {
    bool done = false;
    QVariant value;
  };
  auto answer = std::make_shared<Answer>();
  QPointer<TframeProtocolViewer> self(this);
  FBrowser->page()->runJavaScript(QString::fromLatin1(kReadScript),
                                  [self, weak = std::weak_ptr<Answer>(answer)](const QVariant& result) {
                                    const auto state = weak.lock();
                                    if (!state) return;
                                    state->done = true;
                                    state->value = result;
                                    if (self) self->WakeWaiter();
                                  });
  if (!WaitUntil([&answer] { return answer->done; }, deadline.remainingTime())) Fail(timedOut());

  const QVariantList parts = answer->value.toList();
  if (parts.size() < 2 || parts.at(0).toInt() != FPageSerial)
    Fail(QStringLiteral("The protocol form could not be read: the page was replaced or closed"));
  if (parts.at(1).typeId() != QMetaType::QString)
    Fail(QStringLiteral("The protocol form could not be read: %1").arg(parts.value(2).toString()));
  return parts.at(1).toString();
}
