#pragma once
// The recycle bin: the deleted items the acting user may restore or delete
// for good (stored files and previews go with a purge).
#include <QDialog>

class IPrompter;
class QLabel;
class QPushButton;
class QTreeWidget;
class QWidget;
class TRecycleBinLogic;

class TdlgRecycleBin : public QDialog {
  Q_OBJECT
 public:
  TdlgRecycleBin(TRecycleBinLogic &Logic, IPrompter &Prompter, QWidget *Parent = nullptr);

  // True when anything was restored or deleted.
  static bool ShowRecycleBin(QWidget *Owner, TRecycleBinLogic &Logic, IPrompter &Prompter);

  void Fill();
  void RestoreClick();
  void PurgeClick();
  void EmptyClick();

  QWidget *pnlTop = nullptr;
  QLabel *lblTitle = nullptr;
  QTreeWidget *lvItems = nullptr;
  QWidget *pnlBottom = nullptr;
  QPushButton *btnRestore = nullptr;
  QPushButton *btnPurge = nullptr;
  QPushButton *btnEmpty = nullptr;
  QPushButton *btnClose = nullptr;

 private:
  qint32 selectedId() const;
  void followSelection();

  TRecycleBinLogic &FLogic;
  IPrompter &FPrompter;
};
