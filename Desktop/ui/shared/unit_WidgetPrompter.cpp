/*
 * Implements IPrompter with modal QMessageBox windows parented to FParent. Each prompt first
 * checks a hook shared by all instances; when one is set it answers in place of any window.
 * Otherwise the prompter's button flags are mapped to Qt's and back, and every box is built by
 * makeBox so its text is plain. Titles left empty get a default caption for each kind.
 */
#include "shared/unit_WidgetPrompter.h"

#include <QApplication>
#include <QMessageBox>

#include <memory>

namespace {

// An empty title gives the fallback caption; for example, Warn with no title shows "Warning".
QString caption(const QString& title, const char* fallback) { return title.isEmpty() ? QString::fromLatin1(fallback) : title; }

// Function-static, so one hook serves every TWidgetPrompter and is created on first use.
TWidgetPrompter::TAnswerHook& answerHook() {
  static TWidgetPrompter::TAnswerHook hook;
  return hook;
}

}  // namespace

// The prompter's button values are not Qt's: map them both ways.
static QMessageBox::StandardButtons toQt(IPrompter::Buttons b) {
  QMessageBox::StandardButtons q;
  if (b & IPrompter::Ok) q |= QMessageBox::Ok;
  if (b & IPrompter::Cancel) q |= QMessageBox::Cancel;
  if (b & IPrompter::Yes) q |= QMessageBox::Yes;
  if (b & IPrompter::No) q |= QMessageBox::No;
  if (b & IPrompter::Retry) q |= QMessageBox::Retry;
  if (b & IPrompter::Abort) q |= QMessageBox::Abort;
  if (b & IPrompter::Ignore) q |= QMessageBox::Ignore;
  if (b & IPrompter::Close) q |= QMessageBox::Close;
  return q;
}

// Any result that is none of the eight mapped buttons becomes NoButton, which Ask then replaces.
static IPrompter::Button fromQt(int q) {
  switch (q) {
    case QMessageBox::Ok:
      return IPrompter::Ok;
    case QMessageBox::Cancel:
      return IPrompter::Cancel;
    case QMessageBox::Yes:
      return IPrompter::Yes;
    case QMessageBox::No:
      return IPrompter::No;
    case QMessageBox::Retry:
      return IPrompter::Retry;
    case QMessageBox::Abort:
      return IPrompter::Abort;
    case QMessageBox::Ignore:
      return IPrompter::Ignore;
    case QMessageBox::Close:
      return IPrompter::Close;
    default:
      return IPrompter::NoButton;
  }
}

// Texts carry what users typed and stored (titles, paths, file names): they
// are shown as they are, never read as markup.
static std::unique_ptr<QMessageBox> makeBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons, QWidget* parent) {
  // The text is set only after the format is fixed to plain, so Qt never guesses that it is rich
  // text.
  auto box = std::make_unique<QMessageBox>(icon, title, QString(), buttons, parent);
  box->setTextFormat(Qt::PlainText);
  box->setText(text);
  return box;
}

static void message(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
  makeBox(icon, title, text, QMessageBox::Ok, parent)->exec();
}

void TWidgetPrompter::SetAnswerHook(TAnswerHook Hook) { answerHook() = std::move(Hook); }

void TWidgetPrompter::Inform(const QString& text, const QString& title) {
  // The hook is told the kind and the text, with Ok as both the buttons and the default; its
  // answer is dropped.
  if (answerHook()) return void(answerHook()(Kind::Information, text, Ok, Ok));
  message(FParent, QMessageBox::Information, caption(title, "Information"), text);
}

void TWidgetPrompter::Warn(const QString& text, const QString& title) {
  if (answerHook()) return void(answerHook()(Kind::Warning, text, Ok, Ok));
  message(FParent, QMessageBox::Warning, caption(title, "Warning"), text);
}

void TWidgetPrompter::Error(const QString& text, const QString& title) {
  if (answerHook()) return void(answerHook()(Kind::Error, text, Ok, Ok));
  message(FParent, QMessageBox::Critical, caption(title, "Error"), text);
}

static void detailed(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text, const QString& details) {
  const auto box = makeBox(icon, title, text, QMessageBox::Ok, parent);
  box->setDetailedText(details);
  box->exec();
}

void TWidgetPrompter::ErrorWithDetails(const QString& text, const QString& details, const QString& title) {
  // With a hook set, or with no details to show, the base class handles the call.
  if (answerHook() || details.isEmpty()) return IPrompter::ErrorWithDetails(text, details, title);
  detailed(FParent, QMessageBox::Critical, caption(title, "Error"), text, details);
}

void TWidgetPrompter::WarnWithDetails(const QString& text, const QString& details, const QString& title) {
  if (answerHook() || details.isEmpty()) return IPrompter::WarnWithDetails(text, details, title);
  detailed(FParent, QMessageBox::Warning, caption(title, "Warning"), text, details);
}

IPrompter::Button TWidgetPrompter::Ask(const QString& question, Buttons buttons, Button defaultButton, const QString& title) {
  if (answerHook()) return answerHook()(Kind::Question, question, buttons, defaultButton);
  const auto box = makeBox(QMessageBox::Question, caption(title, "Confirm"), question, toQt(buttons), FParent);
  // Buttons is a flag set; a single button converted through it gives exactly one Qt button to
  // mark as default.
  if (defaultButton != NoButton) box->setDefaultButton(QMessageBox::StandardButton(int(toQt(defaultButton))));
  const Button chosen = fromQt(box->exec());
  // A box closed without a mapped button falls back to Cancel, then No, then the default: Yes|No
  // with default Yes gives No.
  if (chosen != NoButton) return chosen;
  if (buttons & Cancel) return Cancel;
  if (buttons & No) return No;
  return defaultButton;
}
