#pragma once
// The discussion thread on one item. Posting, editing and deleting write at once.
#include <QDialog>

#include <functional>
#include <optional>

#include "itemtree/unit_AnnotationLogic.h"

class IPrompter;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QWidget;

class TdlgComments : public QDialog {
  Q_OBJECT
 public:
  TdlgComments(TCommentsLogic &Logic, IPrompter &Prompter, QWidget *Parent = nullptr);

  void Fill();
  void AddClick();
  void EditClick();
  void DeleteClick();
  // The edit box is replaceable so that tests answer in its place; nothing means cancelled.
  std::function<std::optional<QString>(const QString &)> AskText;

  static void ShowComments(QWidget *Owner, TDataModel &DataModel, const TAccessUser &User, IPrompter &Prompter, qint32 ItemId,
                           const QString &ItemTitle, const QString &UserName);

  QWidget *pnlTop = nullptr;
  QLabel *lblTitle = nullptr;
  QLabel *lblCount = nullptr;
  QTreeWidget *lvComments = nullptr;
  QWidget *pnlInput = nullptr;
  QPlainTextEdit *memoComment = nullptr;
  QPushButton *btnAdd = nullptr;
  QWidget *pnlBottom = nullptr;
  QPushButton *btnEdit = nullptr;
  QPushButton *btnDelete = nullptr;
  QPushButton *btnClose = nullptr;

 private:
  qint32 selectedId() const;

  TCommentsLogic &FLogic;
  IPrompter &FPrompter;
};
