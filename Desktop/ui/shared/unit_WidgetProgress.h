#pragma once
// Progress of long work: the busy cursor and a progress window without a
// cancel button (the work checks and removes nothing half-way).
#include <QPointer>
#include <QWidget>

#include "shared/unit_Background.h"

class QProgressDialog;

class TWidgetProgress : public IProgress {
 public:
  explicit TWidgetProgress(QWidget *Parent = nullptr) : FParent(Parent) {}
  ~TWidgetProgress() override;
  void Begin(const QString &Text, int Total) override;
  void Step(int Done, int Total) override;
  void End() override;

 private:
  QPointer<QWidget> FParent;
  QProgressDialog *FDialog = nullptr;
};
