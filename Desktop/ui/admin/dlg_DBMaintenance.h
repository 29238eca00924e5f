#pragma once
// "Database Maintenance": check, compact or optimise, orphan rows, table
// statistics and misplaced stored files, each step logging to the memo.
#include <QDialog>

#include <memory>

#include "admin/unit_DBMaintenance.h"

class QPlainTextEdit;
class QPushButton;

class TdlgDBMaintenance : public QDialog {
  Q_OBJECT
 public:
  using TStoreFactory = decltype(TDBMaintenance::TPorts::OpenStore);
  // The statements run on a worker under a progress window over this one.
  // Without OpenStore the stored files are not looked at. UserId: who acts
  // (the audit rows of the orphan cleanup).
  TdlgDBMaintenance(TDBMaintenance::TConnectionFactory Open, bool IsMySQL, const QString &DBFile, IPrompter &Prompter,
                    QWidget *Parent = nullptr, TStoreFactory OpenStore = {}, qint32 UserId = 0);
  static void Execute(TDBMaintenance::TConnectionFactory Open, bool IsMySQL, const QString &DBFile, IPrompter &Prompter,
                      QWidget *Parent, TStoreFactory OpenStore, qint32 UserId);

  QPushButton *btnCheck = nullptr, *btnCompact = nullptr, *btnOrphans = nullptr, *btnStats = nullptr,
              *btnStoredFiles = nullptr, *btnClose = nullptr;
  QPlainTextEdit *memoLog = nullptr;

 private:
  void Operation(void (TDBMaintenance::*Step)());

  IPrompter &FPrompter;
  std::unique_ptr<IProgress> FProgress;
  std::unique_ptr<TDBMaintenance> FLogic;
};
