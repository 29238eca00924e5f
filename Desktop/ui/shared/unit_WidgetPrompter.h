#pragma once
// The prompter of the running program: standard message boxes.
#include <QPointer>
#include <QWidget>

#include <functional>

#include "shared/unit_Prompter.h"

class TWidgetPrompter : public IPrompter {
 public:
  explicit TWidgetPrompter(QWidget* Parent = nullptr) : FParent(Parent) {}
  void SetParent(QWidget* Parent) { FParent = Parent; }

  void Inform(const QString& text, const QString& title = {}) override;
  void Warn(const QString& text, const QString& title = {}) override;
  void Error(const QString& text, const QString& title = {}) override;
  void ErrorWithDetails(const QString& text, const QString& details, const QString& title = {}) override;
  void WarnWithDetails(const QString& text, const QString& details, const QString& title = {}) override;
  Button Ask(const QString& question, Buttons buttons, Button defaultButton, const QString& title = {}) override;

  // Answers every prompt of every widget prompter in place of the box (the
  // program's test seam); empty: boxes are shown.
  using TAnswerHook = std::function<Button(Kind, const QString& Text, Buttons, Button Default)>;
  static void SetAnswerHook(TAnswerHook Hook);

 private:
  QPointer<QWidget> FParent;
};
