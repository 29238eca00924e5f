#pragma once
// The tag manager (assign tags to one item, or manage them all) and the
// small name-and-colour input it opens. Every change is written at once.
#include <QColor>
#include <QDialog>

#include <functional>

#include "itemtree/unit_AnnotationLogic.h"

class IPrompter;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

class TdlgTagInput : public QDialog {
  Q_OBJECT
 public:
  TdlgTagInput(const QString &Title, const QString &Name, QColor Color, QWidget *Parent = nullptr);

  void OkClick();
  void ChooseClick();
  void SetColor(QColor Color);
  QString Name() const;
  QColor Color() const { return FColor; }

  // True on OK: AName is the trimmed name, AColor the colour chosen.
  static bool Execute(QString &AName, QColor &AColor, const QString &ATitle, QWidget *AOwner);

  QLineEdit *edtName = nullptr;
  QWidget *pnlColorSwatch = nullptr;
  QPushButton *btnChoose = nullptr;
  QPushButton *btnOK = nullptr;
  QPushButton *btnCancel = nullptr;

 private:
  QColor FColor;
};

class TdlgTagManager : public QDialog {
  Q_OBJECT
 public:
  TdlgTagManager(TTagManagerLogic &Logic, IPrompter &Prompter, QWidget *Parent = nullptr);

  void Fill();
  void AddClick();
  void EditClick();
  void DeleteClick();
  // The tag input is replaceable so that tests answer in its place.
  std::function<bool(QString &, QColor &, const QString &)> AskTag;

  // Assign mode for one item.
  static void ShowTagManager(QWidget *Owner, TDataModel &DataModel, const TAccessUser &User, IPrompter &Prompter, qint32 ItemId,
                             const QString &ItemTitle);
  // Manage mode; true when any tag was added, changed or deleted.
  static bool ShowTagEditor(QWidget *Owner, TDataModel &DataModel, const TAccessUser &User, IPrompter &Prompter);

  QWidget *pnlTop = nullptr;
  QLabel *lblTitle = nullptr;
  QTreeWidget *lvTags = nullptr;
  QWidget *pnlBottom = nullptr;
  QPushButton *btnAddTag = nullptr;
  QPushButton *btnEditTag = nullptr;
  QPushButton *btnDeleteTag = nullptr;
  QPushButton *btnClose = nullptr;

 private:
  void itemChanged(QTreeWidgetItem *Item, int Column);
  qint32 selectedId() const;

  TTagManagerLogic &FLogic;
  IPrompter &FPrompter;
  bool FLoading = false;
};
