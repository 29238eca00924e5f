/*
 * Edits a note's title and rich-text body. On construction the stored RTF is read into the
 * editor's document with qor::rtf::ReadRtf, and FormData writes the document back with WriteRtf.
 * Bold, italic and underline can be toggled from the buttons or from the standard shortcut keys
 * inside the editor. Both routes call the same Toggle methods, which merge a single-attribute
 * format into the current one. OK accepts only when TitleGiven approves the title.
 */
#include "itemtree/dlg_Note.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextEdit>
#include <QVBoxLayout>

#include "rtf/unit_RTF.h"
#include "shared/unit_UIRoutines.h"

TdlgNote::TdlgNote(const QString &Title, const QString &FormData, IPrompter &Prompter, QWidget *Parent)
    : QDialog(Parent), FPrompter(Prompter) {
  setObjectName(QStringLiteral("dlgNote"));
  setWindowTitle(QStringLiteral("Edit Note"));
  resize(395, 300);
  auto *root = new QVBoxLayout(this);
  root->addWidget(new QLabel(QStringLiteral("Title:"), this));
  edtTitle = new QLineEdit(Title, this);
  edtTitle->setObjectName(QStringLiteral("edtTitle"));
  root->addWidget(edtTitle);
  auto *tools = new QHBoxLayout;
  // Each entry pairs the address of a member pointer with its caption. names runs parallel by
  // index, and the loop stores each new button through that address.
  const std::pair<QPushButton **, const char *> buttons[] = {{&btnBold, "B"}, {&btnItalic, "I"}, {&btnUnderline, "U"}};
  const char *names[] = {"btnBold", "btnItalic", "btnUnderline"};
  for (int i = 0; i < 3; ++i) {
    *buttons[i].first = new QPushButton(QString::fromLatin1(buttons[i].second), this);
    (*buttons[i].first)->setObjectName(QString::fromLatin1(names[i]));
    (*buttons[i].first)->setFixedWidth(28);
    // Clicked while typing: the text keeps the keyboard and its caret.
    (*buttons[i].first)->setFocusPolicy(Qt::NoFocus);
    tools->addWidget(*buttons[i].first);
  }
  tools->addStretch();
  root->addLayout(tools);
  reContent = new QTextEdit(this);
  reContent->setObjectName(QStringLiteral("reContent"));
  reContent->setAcceptRichText(true);
  reContent->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // An empty FormData leaves the editor empty; otherwise the text is handed to the reader as UTF-8
  // bytes.
  if (!FormData.isEmpty()) qor::rtf::ReadRtf(FormData.toUtf8(), *reContent->document());
  // A stretch factor of 1 gives the editor all spare height when the dialog is resized.
  root->addWidget(reContent, 1);
  auto *bottom = new QHBoxLayout;
  bottom->addStretch();
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  bottom->addWidget(btnOK);
  bottom->addWidget(btnCancel);
  root->addLayout(bottom);
  // The keys of the protocol form's rich text, in the editor.
  for (const auto &[keys, toggle] : {std::pair{QKeySequence::Bold, &TdlgNote::ToggleBold},
                                     std::pair{QKeySequence::Italic, &TdlgNote::ToggleItalic},
                                     std::pair{QKeySequence::Underline, &TdlgNote::ToggleUnderline}})
    connect(new QShortcut(QKeySequence(keys), reContent, nullptr, nullptr, Qt::WidgetShortcut), &QShortcut::activated, this,
            toggle);
  // The buttons reach the same slots as the shortcuts, so both routes behave alike.
  connect(btnBold, &QPushButton::clicked, this, &TdlgNote::ToggleBold);
  connect(btnItalic, &QPushButton::clicked, this, &TdlgNote::ToggleItalic);
  connect(btnUnderline, &QPushButton::clicked, this, &TdlgNote::ToggleUnderline);
  connect(btnOK, &QPushButton::clicked, this, &TdlgNote::btnOKClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TdlgNote::ToggleBold() {
  QTextCharFormat f;
  // Any weight of DemiBold or more counts as bold, so a run in DemiBold goes to Normal rather than
  // to Bold.
  f.setFontWeight(reContent->currentCharFormat().fontWeight() >= QFont::DemiBold ? QFont::Normal : QFont::Bold);
  // Merging changes only the weight and keeps font, size and the other attributes; with no
  // selection it applies to the text typed next.
  reContent->mergeCurrentCharFormat(f);
  // Returns the keyboard to the editor so typing can go on at once.
  reContent->setFocus();
}

void TdlgNote::ToggleItalic() {
  QTextCharFormat f;
  f.setFontItalic(!reContent->currentCharFormat().fontItalic());
  reContent->mergeCurrentCharFormat(f);
  reContent->setFocus();
}

void TdlgNote::ToggleUnderline() {
  QTextCharFormat f;
  f.setFontUnderline(!reContent->currentCharFormat().fontUnderline());
  reContent->mergeCurrentCharFormat(f);
  reContent->setFocus();
}

void TdlgNote::btnOKClick() {
  // Stays open when TitleGiven rejects the title; the message is handed to it for that case.
  if (TitleGiven(*edtTitle, FPrompter, QStringLiteral("Note title cannot be empty."))) accept();
}

QString TdlgNote::Title() const { return edtTitle->text(); }
// The writer's bytes are taken as Latin-1, one character per byte.
QString TdlgNote::FormData() const { return QString::fromLatin1(qor::rtf::WriteRtf(*reContent->document())); }
