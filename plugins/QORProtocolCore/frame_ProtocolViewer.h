#pragma once
// The protocol frame: shows a protocol read-only, or its form (or free text)
// for editing, in a web view, and reads the edited form data back.
//
// Every page carries its form data in a JSON data block and a serial; the
// frame counts a page as ready for input once that page (not an earlier one
// still finishing) reports its serial after filling its form.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QEventLoop;
class QTemporaryDir;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class PageRequestFilter;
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

  // The form data of the page as the text to store; empty when no page was
  // ever shown. Waits for the page to be ready and for the form's answer, at
  // most ScriptTimeout in all, without handling user input meanwhile. Throws
  // std::runtime_error when the form does not answer in time or cannot be
  // read: an empty or stale stand-in would overwrite the stored data.
  QString GetFormData();
  // The web view survives re-parenting; nothing to prepare.
  void PrepareForReparent();

  void SetReadOnly(bool readOnly);
  bool ReadOnly() const { return FReadOnly; }

  void SetTemplatesPath(const QString& path);
  QString TemplatesPath() const { return FTemplatesPath; }
  void SetScriptTimeout(int milliseconds) { FScriptTimeoutMs = milliseconds; }
  int ScriptTimeout() const { return FScriptTimeoutMs; }

  // The page shown last has filled its form and takes input.
  bool IsFormReady() const { return FFormReady; }
  // Waits (handling events, user input excluded) until IsFormReady; false
  // after the given time.
  bool WaitForFormReady(int milliseconds);
  // The browser's page; null before the first page.
  QWebEnginePage* Page() const;

  // Pages larger than this load from a private file instead of setHtml.
  static constexpr qsizetype kMaxInlinePageBytes = 1'400'000;

 signals:
  void FormReady();

 private:
  void EnsureBrowser();
  void DisplayHtml(const QString& html, bool disabled);
  void HandleLoadFinished();
  void ShowHeaderPage(const TProtocolHeader& header, const QString& formData, const QString& templateHtml);
  bool WaitUntil(const std::function<bool()>& done, qint64 deadlineMs);
  void WakeWaiter();

  QWebEngineProfile* FProfile = nullptr;
  PageRequestFilter* FFilter = nullptr;
  QWebEngineView* FBrowser = nullptr;
  std::unique_ptr<QTemporaryDir> FPageDir;
  QString FTemplatesPath;
  bool FReadOnly = false;
  int FScriptTimeoutMs = 10000;
  int FPageSerial = 0;         // serial of the page shown last
  bool FPageDisabled = false;  // that page was built with its inputs disabled
  bool FFormReady = false;
  bool FReading = false;  // a GetFormData is waiting
  QPointer<QEventLoop> FWaitLoop;
};
