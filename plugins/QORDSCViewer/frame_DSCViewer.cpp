/*
 * Builds the recipe viewer frame, with a title panel above a code view. The view's highlighter
 * gets the tokens of each line from one shared script scanner, and ShowScript later replaces the
 * text and reapplies the theme.
 */
#include "frame_DSCViewer.h"

#include "QorCodeView.h"
#include "QorTokenHighlighter.h"
#include "QorViewerFrameParts.h"
#include "unit_DSCRecipe.h"
#include "unit_DSCScriptScanner.h"
#include "unit_QORThemeHelper.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

TframeDSCViewer::TframeDSCViewer(QWidget* parent) : QWidget(parent) {
  resize(672, 507);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  auto* top = CreateTitlePanel(this, &FLblTitle);
  root->addWidget(top);
  FEditor = new QorCodeView(this);
  FEditor->setObjectName(QStringLiteral("Editor"));
  root->addWidget(FEditor, 1);

  // The lambda captures the scanner by shared_ptr, so it lives as long as the highlighter keeps
  // the callback; every line is first handed to SetLine.
  auto scanner = std::make_shared<TDSCScriptScanner>();
  FSyn =
      new QorTokenHighlighter(FEditor->document(), [scanner](std::string_view line, const QorTokenHighlighter::TokenSink& sink) {
        scanner->SetLine(line);
        while (scanner->Next())
          if (scanner->GetTokenKind() != TDSCScriptScanner::tkSpace)
            sink(scanner->GetTokenPos(), scanner->GetTokenLen(), scanner->GetTokenAttribute());
      });
  // The sample script stays shown until ShowScript replaces it.
  FEditor->setPlainText(QString::fromUtf8(kDSCSampleScript));
}

void TframeDSCViewer::ShowScript(const std::optional<QString>& title, const QString& text) {
  if (title) FLblTitle->setText(*title);
  FEditor->setPlainText(text);
  ApplyRichEditTheme(FEditor);
}
