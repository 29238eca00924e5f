/*
 * Runs a global search through TSearchLogic and lets the user jump to a hit. Search checks the
 * term's length and the logic's refusal before searching, keeps the hits in FResults and tags each
 * view row with its index into that vector. GoTo maps the current row back through that index,
 * closes the dialog and calls the navigation callback with the hit's project, item and folder ids.
 */
#include "projecttree/dlg_Search.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "shared/unit_CommandRunner.h"
#include "shared/unit_Prompter.h"
#include "shared/unit_WaitCursor.h"

TdlgSearch::TdlgSearch(TSearchLogic &Logic, IPrompter &Prompter, TNavigateProc Navigate, QWidget *Parent)
    : QDialog(Parent), FLogic(Logic), FPrompter(Prompter), FOnNavigate(std::move(Navigate)) {
  setObjectName(QStringLiteral("dlgSearch"));
  setWindowTitle(QStringLiteral("Search"));
  QFont f(QStringLiteral("Segoe UI"));
  f.setPointSize(9);
  setFont(f);
  resize(700, 460);
  setSizeGripEnabled(true);

  pnlTop = new QWidget(this);
  pnlTop->setObjectName(QStringLiteral("pnlTop"));
  pnlTop->setFixedHeight(40);
  edSearch = new QLineEdit(pnlTop);
  edSearch->setObjectName(QStringLiteral("edSearch"));
  edSearch->setPlaceholderText(QStringLiteral("Type to search (min 2 chars)..."));
  edSearch->setGeometry(8, 8, 440, 24);
  btnSearch = new QPushButton(QStringLiteral("Search"), pnlTop);
  btnSearch->setObjectName(QStringLiteral("btnSearch"));
  btnSearch->setGeometry(456, 8, 70, 24);
  btnSearch->setAutoDefault(false);
  lblCount = new QLabel(pnlTop);
  lblCount->setObjectName(QStringLiteral("lblCount"));
  lblCount->setGeometry(536, 12, 150, 20);

  ListView = new QTreeWidget(this);
  ListView->setObjectName(QStringLiteral("ListView"));
  ListView->setRootIsDecorated(false);
  ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView->setHeaderLabels(
      {QStringLiteral("Type"), QStringLiteral("Name"), QStringLiteral("Location"), QStringLiteral("Matched In")});
  const int widths[] = {70, 200, 250, 100};
  for (int i = 0; i < 4; ++i) ListView->setColumnWidth(i, widths[i]);
  // palette(mid) takes the grid colour from the current palette.
  ListView->setStyleSheet(
      QStringLiteral("QTreeView::item { border-right: 1px solid palette(mid); border-bottom: 1px solid palette(mid); }"));

  pnlBottom = new QWidget(this);
  pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
  pnlBottom->setFixedHeight(40);
  btnGoTo = new QPushButton(QStringLiteral("Go to Item"), pnlBottom);
  btnGoTo->setObjectName(QStringLiteral("btnGoTo"));
  btnGoTo->setFixedSize(80, 26);
  // Without auto-default neither button takes over Enter as the focus moves, so Enter never closes
  // the dialog or navigates.
  btnGoTo->setAutoDefault(false);
  btnClose = new QPushButton(QStringLiteral("Close"), pnlBottom);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  btnClose->setFixedSize(80, 26);
  btnClose->setAutoDefault(false);
  auto *bottom = new QHBoxLayout(pnlBottom);
  bottom->addStretch();
  bottom->addWidget(btnGoTo);
  bottom->addWidget(btnClose);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pnlTop);
  layout->addWidget(ListView, 1);
  layout->addWidget(pnlBottom);

  connect(btnSearch, &QPushButton::clicked, this, &TdlgSearch::Search);
  // Enter in the edit searches and goes no further.
  connect(edSearch, &QLineEdit::returnPressed, this, &TdlgSearch::Search);
  connect(btnGoTo, &QPushButton::clicked, this, &TdlgSearch::GoTo);
  connect(ListView, &QTreeWidget::itemDoubleClicked, this, &TdlgSearch::GoTo);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TdlgSearch::Search() {
  const QString term = edSearch->text();
  // Length counts QString UTF-16 units; a too-short term only changes the label and leaves the
  // previous hits in place.
  if (term.size() < TSearchLogic::MinLength) {
    lblCount->setText(TSearchLogic::TooShortText());
    return;
  }
  // A refusal wipes the old hits so the list and count do not show results for a different term.
  if (const QString why = TSearchLogic::Refusal(term); !why.isEmpty()) {
    ListView->clear();
    FResults.clear();
    lblCount->setText(TSearchLogic::CountText(0));
    FPrompter.Warn(why);
    return;
  }
  // Held until the method returns, so it spans both the search and the filling of the view.
  const TWaitCursor wait;
  ListView->clear();
  FResults.clear();
  RunCommand(FPrompter, [&] {
    // An empty optional leaves FResults cleared, so the count reads 0.
    if (auto rows = FLogic.Search(term)) FResults = std::move(*rows);
  });
  // Handed to the view at once: one insertion, not one per hit.
  QList<QTreeWidgetItem *> items;
  items.reserve(qsizetype(FResults.size()));
  for (size_t i = 0; i < FResults.size(); ++i) {
    const TSearchRow &r = FResults[i];
    auto *item = new QTreeWidgetItem({r.Type, r.Name, r.Location, r.MatchedIn});
    // The row's index into FResults, which GoTo reads back; sorting is not turned on, so rows keep
    // their order and the index stays matched.
    item->setData(0, Qt::UserRole, int(i));
    items << item;
  }
  ListView->addTopLevelItems(items);
  lblCount->setText(TSearchLogic::CountText(int(FResults.size())));
}

void TdlgSearch::GoTo() {
  const QTreeWidgetItem *item = ListView->currentItem();
  // Double-click and the button both land here; with no hits, no current row or no callback
  // nothing happens.
  if (!item || FResults.empty() || !FOnNavigate) return;
  const int i = item->data(0, Qt::UserRole).toInt();
  if (i < 0 || size_t(i) >= FResults.size()) return;
  const TSearchRow r = FResults[size_t(i)];
  // Closed before navigating, so the target is shown without the search window over it; the dialog
  // object lives until Execute returns, so the copied row and the prompter are still usable.
  accept();
  RunCommand(FPrompter, [&] { FOnNavigate(r.ProjectId, r.ItemId, r.FolderId); });
}

void TdlgSearch::Execute(QWidget *Owner, TSearchLogic &Logic, IPrompter &Prompter, const TNavigateProc &Navigate) {
  TdlgSearch dialog(Logic, Prompter, Navigate, Owner);
  // Nothing is returned; any effect shows through the navigation callback.
  dialog.exec();
}
