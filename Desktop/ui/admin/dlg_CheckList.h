#pragma once
// The report list both check dialogs show: one row per check, the status
// column bold and coloured.
#include <QTreeWidget>

#include "admin/unit_CheckReport.h"

class TCheckList : public QTreeWidget {
 public:
  TCheckList(bool WithCategory, QWidget *Parent);
  void SetRows(const TCheckRows &Rows);

 private:
  bool FWithCategory;
};
