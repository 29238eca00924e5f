#pragma once
// Progress of work the user waits for: a modal progress window, with Cancel
// where the work may stop half-way, over the window that started it, once
// the work has run a moment. Its own loop runs until the work has ended.
#include <QPointer>
#include <QWidget>

#include "shared/unit_Background.h"

class TWidgetProgress : public IProgress {
 public:
  // Work that ends sooner shows no window.
  static constexpr int kShowAfterMs = 400;

  explicit TWidgetProgress(QWidget *Parent = nullptr) : FParent(Parent) {}
  void Wait(QFuture<void> Work, const QString &Text, bool Cancellable) override;

 private:
  QPointer<QWidget> FParent;
};
