/*
 * Creates the web view on the first page shown, with an off-the-record profile, a request filter
 * and a form mirror reached through a web channel. Each Show or Load call takes the next page
 * serial and builds the page HTML with it. DisplayHtml then clears the mirrored form state and
 * loads the page inline or from a private file. The page's reports reach FormReported, which keeps
 * only reports naming the current serial and marks the form ready once. GetFormData and
 * WhenFormReady read that mirrored state, and serial 0 means no page was ever shown.
 */
#include "frame_ProtocolViewer.h"

#include "PageRequestFilter.h"
#include "ProtocolFormMirror.h"
#include "ProtocolWebPage.h"
#include "unit_ProtocolPageBuilder.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <stdexcept>

namespace {

// Runs on a page that is already shown when read-only comes on late; the typeof check makes it do
// nothing on a page without disableAllInputs.
const char* const kDisableScript = "if(typeof disableAllInputs==='function')disableAllInputs();";

[[noreturn]] void Fail(const QString& message) { throw std::runtime_error(message.toStdString()); }

}  // namespace

// The layout starts empty; EnsureBrowser adds the view to it when the first page is shown.
TframeProtocolViewer::TframeProtocolViewer(QWidget* parent)
    : QWidget(parent), FTemplatesPath(TProtocolPageBuilder::DefaultTemplatesPath()) {
  setObjectName(QStringLiteral("frameProtocolViewer"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

TframeProtocolViewer::~TframeProtocolViewer() {
  // The page must go before its profile.
  delete FBrowser;
  // FProfile is created without a parent, so nothing else deletes it.
  delete FProfile;
}

void TframeProtocolViewer::SetTemplatesPath(const QString& path) { FTemplatesPath = path; }

QWebEnginePage* TframeProtocolViewer::Page() const { return FBrowser ? FBrowser->page() : nullptr; }

void TframeProtocolViewer::EnsureBrowser() {
  // Each showing call reaches this through DisplayHtml, so the view, profile and channel are built
  // once.
  if (FBrowser) return;
  // Off the record: nothing of a protocol is cached or stored on disk.
  FProfile = new QWebEngineProfile();
  // Installed on the profile, so it sees the requests of every page this view shows.
  FFilter = new PageRequestFilter(FProfile);
  FProfile->setUrlRequestInterceptor(FFilter);
  FProfile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  FProfile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);

  FBrowser = new QWebEngineView(this);
  FBrowser->setObjectName(QStringLiteral("FBrowser"));
  // The page is parented to the view, so deleting FBrowser in the destructor takes the page with
  // it.
  auto* page = new ProtocolWebPage(FProfile, FBrowser);
  QWebEngineSettings* s = page->settings();
  s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);  // the form bridge needs it
  // A page loaded from the private file may read no other file and no remote URL.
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
  // Every page reports its form to the mirror; the page's policy does not
  // stop this script, which the browser runs before the page's own. (Only
  // once the page has its view: set before, the page starts without one and
  // draws without the graphics card.)
  QWebEngineScript mirrorScript;
  mirrorScript.setName(QStringLiteral("qor-form-mirror"));
  // DocumentCreation runs this before the page's startup script, so the qorformready listener
  // exists when that event fires.
  mirrorScript.setInjectionPoint(QWebEngineScript::DocumentCreation);
  mirrorScript.setWorldId(QWebEngineScript::MainWorld);
  mirrorScript.setRunsOnSubFrames(false);
  mirrorScript.setSourceCode(TProtocolFormMirror::PageScript());
  page->scripts().insert(mirrorScript);
  FMirror = new TProtocolFormMirror(this);
  // The mirror is a child of the frame, so the captured this cannot dangle when a report arrives.
  FMirror->Reported = [this](int serial, bool readable, const QString& text) { FormReported(serial, readable, text); };
  FChannel = new QWebChannel(this);
  // The page script looks the object up as channel.objects under this same name.
  FChannel->registerObject(QLatin1String(TProtocolFormMirror::kChannelName), FMirror);
  page->setWebChannel(FChannel);
  layout()->addWidget(FBrowser);
}

void TframeProtocolViewer::DisplayHtml(const QString& html, bool disabled) {
  EnsureBrowser();
  // Cleared before loading, so that until the new page reports, GetFormData throws instead of
  // returning the old page's form.
  FFormReady = false;
  FFormReadable = false;
  FFormText.clear();
  FPageDisabled = disabled;
  const QByteArray bytes = html.toUtf8();
  // The limit counts UTF-8 bytes: a page of 1,400,000 bytes still goes inline, and one of
  // 1,400,001 goes through a file.
  if (bytes.size() <= kMaxInlinePageBytes) {
    // An inline page may load no local file at all.
    FFilter->SetAllowedFile({});
    FBrowser->page()->setHtml(html, QUrl());
    return;
  }
  // setHtml refuses large pages: they go through a file in a private folder.
  if (!FPageDir) FPageDir = std::make_unique<QTemporaryDir>();
  if (!FPageDir->isValid()) Fail(QStringLiteral("Cannot create a private folder for the protocol page"));
  // The name carries the serial, so serial 3 writes page-3.html and never overwrites the file of
  // an earlier page.
  const QString path = FPageDir->filePath(QStringLiteral("page-%1.html").arg(FPageSerial));
  QFile file(path);
  // A failed or short write throws before the filter changes, so the previous allowed file stays
  // in place.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
    Fail(QStringLiteral("Cannot write the protocol page %1: %2").arg(path, file.errorString()));
  file.close();
  const QUrl url = QUrl::fromLocalFile(path);
  // The filter learns the URL before the load, so the page file's own request is let through.
  FFilter->SetAllowedFile(url);
  FBrowser->page()->load(url);
}

void TframeProtocolViewer::FormReported(int serial, bool readable, const QString& text) {
  // A report of a page replaced meanwhile is dropped.
  if (serial != FPageSerial || serial == 0) return;
  FFormReadable = readable;
  FFormText = text;
  // Later reports, sent on every input, only refresh the text; FormReady is emitted once per page.
  if (FFormReady) return;
  FFormReady = true;
  // Read-only switched on while this page was still loading.
  if (FReadOnly && !FPageDisabled) {
    FPageDisabled = true;
    FBrowser->page()->runJavaScript(QString::fromLatin1(kDisableScript));
  }
  emit FormReady();
}

void TframeProtocolViewer::ShowHeaderPage(const TProtocolHeader& header, const QString& formData, const QString& templateHtml) {
  const TProtocolPageBuilder builder(FTemplatesPath);
  // The serial is stored only after building: if a template cannot be read, the builder throws and
  // the current page and serial stay unchanged.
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
  // A blank template falls back to free text, which takes its own serial.
  if (templateHtml.trimmed().isEmpty()) return LoadFreeText(formData);
  const int serial = FPageSerial + 1;
  const QString html = TProtocolPageBuilder(FTemplatesPath).BuildEditorTemplateHTML(templateHtml, formData, FReadOnly, serial);
  FPageSerial = serial;
  // The page is built with its inputs disabled when read-only is already on.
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

void TframeProtocolViewer::WhenFormReady(QObject* context, std::function<void(const QString&)> done) {
  // The wait belongs to the context: gone with it, it answers nothing.
  auto* wait = new QTimer(context);
  wait->setSingleShot(true);
  // With the default 10000 ms, the message reads "within 10.0 s".
  const QString timedOut = QStringLiteral("The protocol form did not answer within %1 s; its data was not read.")
                               .arg(FScriptTimeoutMs / 1000.0, 0, 'f', 1);
  // The callback is moved out before it is called, so a second trigger (the timer and a queued
  // check both firing) finds it empty and does nothing.
  auto answer = [wait, done = std::move(done)](const QString& error) mutable {
    if (!done) return;
    auto once = std::move(done);
    done = nullptr;
    wait->stop();
    wait->deleteLater();
    once(error);
  };
  // Shared so that the FormReady and timeout connections call the same answer and its once-guard
  // holds across both.
  auto shared = std::make_shared<decltype(answer)>(std::move(answer));
  // If the frame is gone when the queued check runs, the check answers nothing and the timer later
  // reports the time-out.
  QPointer<TframeProtocolViewer> self(this);
  // Answered from a queued call, never inside the page's report: by then a
  // newer page may be loading, which is then waited for in turn.
  auto check = [self, shared] {
    // Checked again when it runs: if a newer page started loading meanwhile, nothing happens and
    // that page's FormReady triggers another check.
    if (self && self->IsFormReady()) (*shared)(QString());
  };
  // Connected with wait as its context, so the connection ends when the wait is deleted.
  connect(this, &TframeProtocolViewer::FormReady, wait, [wait, check] { QMetaObject::invokeMethod(wait, check, Qt::QueuedConnection); });
  connect(wait, &QTimer::timeout, wait, [shared, timedOut] { (*shared)(timedOut); });
  wait->start(FScriptTimeoutMs);
  // A form that is already ready is still answered from the queue, never inside this call.
  if (IsFormReady()) QMetaObject::invokeMethod(wait, check, Qt::QueuedConnection);
}

QString TframeProtocolViewer::GetFormData() {
  // Empty when no page was ever shown, matching IsFormReady's serial 0 case.
  if (!FBrowser || FPageSerial == 0) return {};
  if (!FFormReady) Fail(QStringLiteral("The protocol form is still loading; its data cannot be read yet."));
  // For a form that cannot be read, FFormText holds the page's reason, not form data.
  if (!FFormReadable) Fail(QStringLiteral("The protocol form could not be read: %1").arg(FFormText));
  return FFormText;
}
