#pragma once
// Pieces the viewer frames share.

#include <QPointF>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

class QFrame;
class QHBoxLayout;
class QLabel;
class QWidget;
class QorChart;

// The top panel with the bold file-name label; buttons may be added to its layout.
QFrame* CreateTitlePanel(QWidget* parent, QLabel** title, QHBoxLayout** layout = nullptr);

// The viewers' chart mouse: the wheel zooms both axes about their centre
// (x 0.8 away from the user, x 1.25 towards), a double-click makes both axes
// automatic again, and moves report the cursor in axis values.
void InstallChartMouse(QorChart* chart, std::function<void(QPointF value)> onMove);

// The decimal separator of texts for people (panels, statuses, text exports,
// clipboard copies): the user's locale's. Data for programs keeps ".".
std::string UserDecimalPoint();

// A warning box; Text (a path the user typed, a system's error) is shown as
// it is, never read as markup.
void ShowWarning(QWidget* parent, const QString& caption, const QString& text);

// A save dialog; empty when cancelled.
QString AskSaveFileName(QWidget* parent, const QString& caption, const QStringList& filters, const QString& defaultSuffix);
