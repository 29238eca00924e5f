#pragma once
// Frame of the recipe viewer: the file name and the highlighted script.

#include <QWidget>

#include <optional>

class QLabel;
class QorCodeView;
class QorTokenHighlighter;

class TframeDSCViewer : public QWidget {
  Q_OBJECT
 public:
  explicit TframeDSCViewer(QWidget* parent = nullptr);

  // Shows a script; without a title the title stays as it is.
  void ShowScript(const std::optional<QString>& title, const QString& text);

  QLabel* TitleLabel() const { return FLblTitle; }
  QorCodeView* Editor() const { return FEditor; }

 private:
  QLabel* FLblTitle;
  QorCodeView* FEditor;
  QorTokenHighlighter* FSyn;
};
