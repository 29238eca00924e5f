#pragma once
// An item's links: list, add (through the item picker), remove and follow.
#include <QDialog>

#include <functional>
#include <optional>

#include "itemtree/unit_AnnotationLogic.h"

class IPrompter;
class QPushButton;
class QTreeWidget;

class TdlgLinkManager : public QDialog {
  Q_OBJECT
 public:
  using TNavigate = std::function<void(const TNavigateTarget &)>;

  TdlgLinkManager(TLinkManagerLogic &Logic, IPrompter &Prompter, QWidget *Parent = nullptr);

  void Fill();
  void AddClick();
  void RemoveClick();
  // Closes the dialog, then hands the target on.
  void NavigateClick();
  // The item picker is replaceable so that tests answer in its place.
  std::function<std::optional<TLinkChoice>()> PickTarget;
  TNavigate OnNavigate;

  // OnNavigate may be empty: double-clicks then do nothing.
  static void ShowLinks(QWidget *Owner, TDataModel &DataModel, const TAccessUser &User, IPrompter &Prompter, qint32 ItemId,
                        const QString &ItemTitle, const TNavigate &OnNavigate);

  QTreeWidget *lvLinks = nullptr;
  QPushButton *btnAdd = nullptr;
  QPushButton *btnRemove = nullptr;
  QPushButton *btnClose = nullptr;
  // Where the last double-click leads, set while the dialog closes.
  std::optional<TNavigateTarget> NavigateTo;

 private:
  int selectedRow() const;

  TLinkManagerLogic &FLogic;
  IPrompter &FPrompter;
};
