#pragma once
// The protocol frame: shows a protocol read-only, or its form (or free text)
// for editing, in a web view, and reads the edited form data back.
//
// Every page carries its form data in a JSON data block and a serial. Once
// it has filled its form, and again on every input, the page reports the
// form (its serial and the data to store) to the frame, which keeps that
// mirror and so reads the form without waiting on the page. A report of a
// page replaced meanwhile names an old serial and is dropped.

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QTemporaryDir;
class QWebChannel;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class PageRequestFilter;
class TProtocolFormMirror;
struct TProtocolHeader;

class TframeProtocolViewer : public QWidget {
  Q_OBJECT
 public:
  explicit TframeProtocolViewer(QWidget* parent = nullptr);
  ~TframeProtocolViewer() override;

  // Read-only page; a template that is blank after trimming shows the page
  // without template. All showing operations throw std::runtime_error when a
  // page template cannot be read; nothing new is shown then.
  void ShowProtocol(const QString& title, const QString& protocolType, const QString& status, const QString& createdDate,
                    const QString& modifiedDate, const QString& formData, const QString& equipModel,
                    const QString& equipManufacturer, const QString& equipLocation);
  void ShowProtocolWithTemplate(const QString& title, const QString& protocolType, const QString& status,
                                const QString& createdDate, const QString& modifiedDate, const QString& formData,
                                const QString& templateHtml, const QString& equipModel, const QString& equipManufacturer,
                                const QString& equipLocation);
  // Editable pages; in read-only mode every input refuses changes.
  void LoadTemplate(const QString& templateHtml, const QString& formData);
  void LoadFreeText(const QString& formData);

  // The form data of the page as the text to store, as the page last
  // reported it; empty when no page was ever shown. Answers at once and runs
  // no events. Throws std::runtime_error while the page shown last is still
  // loading and when its form cannot be read: an empty or stale stand-in
  // would overwrite the stored data.
  QString GetFormData();
  // The web view survives re-parenting; nothing to prepare.
  void PrepareForReparent();

  void SetReadOnly(bool readOnly);
  bool ReadOnly() const { return FReadOnly; }

  void SetTemplatesPath(const QString& path);
  QString TemplatesPath() const { return FTemplatesPath; }
  // How long WhenFormReady gives a page to become ready.
  void SetScriptTimeout(int milliseconds) { FScriptTimeoutMs = milliseconds; }
  int ScriptTimeout() const { return FScriptTimeoutMs; }

  // GetFormData answers without throwing for loading: no page was ever shown,
  // or the page shown last has filled its form (and takes input).
  bool IsFormReady() const { return FFormReady || FPageSerial == 0; }
  // Calls Done once, from the event loop (never inside this call): with an
  // empty text once the page shown last is ready, with the time-out message
  // when it is not ready within ScriptTimeout. Never once Context is gone.
  void WhenFormReady(QObject* context, std::function<void(const QString& error)> done);
  // The browser's page; null before the first page.
  QWebEnginePage* Page() const;

  // Pages larger than this load from a private file instead of setHtml.
  static constexpr qsizetype kMaxInlinePageBytes = 1'400'000;

 signals:
  // The page shown last became ready.
  void FormReady();

 private:
  void EnsureBrowser();
  void DisplayHtml(const QString& html, bool disabled);
  void ShowHeaderPage(const TProtocolHeader& header, const QString& formData, const QString& templateHtml);
  void FormReported(int page, bool readable, const QString& text);

  QWebEngineProfile* FProfile = nullptr;
  PageRequestFilter* FFilter = nullptr;
  QWebEngineView* FBrowser = nullptr;
  QWebChannel* FChannel = nullptr;
  TProtocolFormMirror* FMirror = nullptr;
  std::unique_ptr<QTemporaryDir> FPageDir;
  QString FTemplatesPath;
  bool FReadOnly = false;
  int FScriptTimeoutMs = 10000;
  int FPageSerial = 0;         // serial of the page shown last
  bool FPageDisabled = false;  // that page was built with its inputs disabled
  bool FFormReady = false;
  // That page's form as it last reported it: the text to store, or (not
  // readable) why it cannot be read.
  bool FFormReadable = false;
  QString FFormText;
};
