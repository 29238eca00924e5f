#pragma once
// The connection wizard the program binds at its composition root.
#include <QWidget>

#include <memory>

#include "startup/unit_ConnectionWizardPort.h"

std::unique_ptr<IConnectionWizard> CreateConnectionWizard(QWidget *Parent);
