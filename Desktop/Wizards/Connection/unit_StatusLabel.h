#pragma once
// Shows a status text in the tone the wizard's logic gives it.
#include <QLabel>

#include "startup/unit_WizardPageLogic.h"

inline void ShowStatus(QLabel *Label, const QString &Text, TStatusTone Tone) {
  QPalette pal = Label->parentWidget() ? Label->parentWidget()->palette() : Label->palette();
  if (Tone == TStatusTone::Success) pal.setColor(QPalette::WindowText, QColor(0x00, 0x80, 0x00));
  if (Tone == TStatusTone::Warning) pal.setColor(QPalette::WindowText, QColor(0xB3, 0x59, 0x00));
  if (Tone == TStatusTone::Failure) pal.setColor(QPalette::WindowText, QColor(0xC0, 0x00, 0x00));
  Label->setPalette(pal);
  Label->setText(Text);
}
