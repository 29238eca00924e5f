#pragma once
// "System Diagnostics": the state of the program, its icons, plug-ins,
// storage, remote services, file types and logs; an icon render test and
// "Repair Icons".
#include <QDialog>

#include <functional>

#include "admin/unit_CheckReport.h"

class QLabel;
class QPushButton;
class TCheckList;
class TdmTreeImages;

class TdlgDiagnostics : public QDialog {
  Q_OBJECT
 public:
  // Input is gathered again on every run; Redraw repaints the windows after a repair.
  TdlgDiagnostics(std::function<TDiagnosticsInput()> Input, TdmTreeImages &Images, std::function<void()> Redraw,
                  QWidget *Parent = nullptr);
  static void ShowDiagnostics(std::function<TDiagnosticsInput()> Input, TdmTreeImages &Images, std::function<void()> Redraw,
                              QWidget *Parent = nullptr);

  void RunChecks();
  void RepairIcons();
  const TCheckRows &Rows() const { return FRows; }
  QString ReportText() const;

  TCheckList *lvResults = nullptr;
  QLabel *imgVIL = nullptr, *imgDraw = nullptr, *imgSource = nullptr;
  QPushButton *btnCopy = nullptr, *btnRepair = nullptr, *btnClose = nullptr;

 private:
  void RenderTest();

  std::function<TDiagnosticsInput()> FInput;
  TdmTreeImages &FImages;
  std::function<void()> FRedraw;
  TCheckRows FRows;
  QString FRepairLog;
};
