/*
 * Editor for action types built on TfrmEditorBase, adding a file-type check list with an extension
 * filter and an equipment list that follows the equipment type. FTypes is set only while
 * ShowEditor runs, and every handler checks it first. Ticking a file type writes the link at once;
 * the list is always rebuilt from the logic's FileTypeLines.
 */
#include "masterdata/ed_ActionTypes.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>

#include "masterdata/unit_RefDataEditors.h"

TedActionTypes::TedActionTypes(IPrompter &Prompter, QWidget *Parent) : TfrmEditorBase(Prompter, Parent) {
  setObjectName(QStringLiteral("edActionTypes"));
}

int TedActionTypes::ShowEditor(TActionTypesLogic &Logic) {
  FTypes = &Logic;
  // The guard clears FTypes even if Show throws, so signals arriving after the editor closes do
  // nothing.
  const auto forget = qScopeGuard([this] { FTypes = nullptr; });
  const int r = Show(Logic);
  return r;
}

void TedActionTypes::BuildExtras(QVBoxLayout *Detail) {
  Detail->addWidget(new QLabel(QStringLiteral("File Types"), FDetail->parentWidget()));
  FFilterEdit = new QLineEdit(FDetail->parentWidget());
  FFilterEdit->setObjectName(QStringLiteral("FFilterEdit"));
  FFilterEdit->setPlaceholderText(QStringLiteral("Filter by extension..."));
  Detail->addWidget(FFilterEdit);
  clbFileTypes = new QListWidget(FDetail->parentWidget());
  clbFileTypes->setObjectName(QStringLiteral("clbFileTypes"));
  clbFileTypes->setMaximumHeight(140);
  Detail->addWidget(clbFileTypes);
  // Every keystroke rebuilds the list for the new filter.
  connect(FFilterEdit, &QLineEdit::textChanged, this, [this] { fillFileTypes(); });
  connect(clbFileTypes, &QListWidget::itemChanged, this, [this](QListWidgetItem *Item) {
    // Without a current record (id 0) no link is written.
    if (!FTypes || !CurrentId()) return;
    // A refused change shows the links as stored (after this signal: the list is rebuilt).
    if (!FTypes->SetFileTypeLink(CurrentId(), Item->data(Qt::UserRole).toInt(), Item->checkState() == Qt::Checked).isEmpty())
      QTimer::singleShot(0, this, [this] { fillFileTypes(); });
  });
  // The equipment chosen is stored at once, with the rest of the record.
  if (auto *equipment = qobject_cast<QComboBox *>(Editor(QStringLiteral("Equipment"))))
    connect(equipment, &QComboBox::activated, this, [this] { PostEdits(); });
  if (auto *type = qobject_cast<QComboBox *>(Editor(QStringLiteral("EquipmentType"))))
    connect(type, &QComboBox::currentIndexChanged, this, [this](int Index) {
      if (!FTypes) return;
      const QStringList equipment = FTypes->EquipmentChoices(Index);
      SetChoices(QStringLiteral("Equipment"), equipment, equipment.isEmpty() ? -1 : 0);
    });
}

void TedActionTypes::TearDownExtras() {
  // With the pointers null, fillFileTypes returns early once the widgets are gone.
  FFilterEdit = nullptr;
  clbFileTypes = nullptr;
}

void TedActionTypes::RecordShown(qint32, const TEditorRecord &Record) {
  if (!FTypes) return;
  const int type = Record.value(QStringLiteral("EquipmentType")).toInt();
  SetChoices(QStringLiteral("Equipment"), FTypes->EquipmentChoices(type), Record.value(QStringLiteral("Equipment")).toInt());
  fillFileTypes();
}

void TedActionTypes::fillFileTypes() {
  if (!FTypes || !clbFileTypes) return;
  // Without the blocker, setCheckState would raise itemChanged and write every shown link back
  // through SetFileTypeLink.
  const QSignalBlocker block(clbFileTypes);
  clbFileTypes->clear();
  for (const auto &l : FTypes->FileTypeLines(CurrentId(), FFilterEdit->text())) {
    auto *item = new QListWidgetItem(l.Text, clbFileTypes);
    item->setData(Qt::UserRole, l.FileTypeId);
    // Without a current record items show their state but cannot be ticked.
    item->setFlags(CurrentId() ? item->flags() | Qt::ItemIsUserCheckable : item->flags() & ~Qt::ItemIsUserCheckable);
    item->setCheckState(l.Checked ? Qt::Checked : Qt::Unchecked);
  }
}
