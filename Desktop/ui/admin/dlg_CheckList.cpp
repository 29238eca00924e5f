/*
 * Shows check results in a flat tree widget, one row per check, with an optional leading Category
 * column; SetRows replaces all rows and colours each status cell.
 */
#include "admin/dlg_CheckList.h"

#include <QHeaderView>

TCheckList::TCheckList(bool WithCategory, QWidget *Parent) : QTreeWidget(Parent), FWithCategory(WithCategory) {
  setObjectName(QStringLiteral("lvResults"));
  setRootIsDecorated(false);
  QStringList cols;
  if (WithCategory) cols << QStringLiteral("Category");
  cols << QStringLiteral("Check") << QStringLiteral("Status") << QStringLiteral("Details");
  setHeaderLabels(cols);
  header()->setStretchLastSection(true);
}

void TCheckList::SetRows(const TCheckRows &Rows) {
  clear();
  // Status moves one column right when the Category column is present.
  const int statusCol = FWithCategory ? 2 : 1;
  for (const TCheckRow &r : Rows) {
    QStringList cells;
    if (FWithCategory) cells << r.Category;
    cells << r.Check << r.Status << r.Details;
    auto *item = new QTreeWidgetItem(this, cells);
    QFont f = item->font(statusCol);
    f.setBold(true);
    item->setFont(statusCol, f);
    QColor c(Qt::darkGreen);
    // Warning is orange and Error red; any other status stays dark green.
    if (r.Status == QLatin1String("Warning")) c = QColor(0xFF, 0xA5, 0x00);
    if (r.Status == QLatin1String("Error")) c = Qt::red;
    item->setForeground(statusCol, c);
  }
  // The last column is skipped because it stretches to fill the width.
  for (int i = 0; i + 1 < columnCount(); ++i) resizeColumnToContents(i);
}
