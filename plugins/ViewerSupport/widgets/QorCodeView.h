#pragma once
// Read-only source view: monospace font, line numbers in a gutter, no wrapping.

#include <QPlainTextEdit>

// The view's font, also for pictures of code drawn without a view (on any thread).
QFont CodeViewFont();

class QorCodeView : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit QorCodeView(QWidget* parent = nullptr);
  int gutterWidth() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class QorCodeGutter;
  void paintGutter(QPaintEvent* event);
  void updateGutter(const QRect& rect, int dy);
  QWidget* FGutter;
};
