#pragma once
// "Database Maintenance": check, compact or optimise, orphan rows and table
// statistics of the notebook database, each step logging to the memo.
#include <QDialog>

#include <memory>

#include "admin/unit_DBMaintenance.h"

class QPlainTextEdit;
class QPushButton;

class TdlgDBMaintenance : public QDialog {
  Q_OBJECT
 public:
  // The statements run on a worker under a progress window over this one.
  TdlgDBMaintenance(TDBMaintenance::TConnectionFactory Open, bool IsMySQL, const QString &DBFile, IPrompter &Prompter,
                    QWidget *Parent = nullptr);
  static void Execute(TDBMaintenance::TConnectionFactory Open, bool IsMySQL, const QString &DBFile, IPrompter &Prompter,
                      QWidget *Parent = nullptr);

  QPushButton *btnCheck = nullptr, *btnCompact = nullptr, *btnOrphans = nullptr, *btnStats = nullptr, *btnClose = nullptr;
  QPlainTextEdit *memoLog = nullptr;

 private:
  void Operation(void (TDBMaintenance::*Step)());

  IPrompter &FPrompter;
  std::unique_ptr<IProgress> FProgress;
  std::unique_ptr<TDBMaintenance> FLogic;
};
