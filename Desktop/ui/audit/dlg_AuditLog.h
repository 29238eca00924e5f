#pragma once
// The audit log: the audit trail filtered by date range, kind of record,
// operation and user, newest first. Only reads.
#include <QDialog>

class IPrompter;
class QComboBox;
class QDateEdit;
class QPushButton;
class QTableView;
class QWidget;
class TAuditLogVM;

class TdlgAuditLog : public QDialog {
  Q_OBJECT
 public:
  TdlgAuditLog(TAuditLogVM &Model, IPrompter &Prompter, QWidget *Parent = nullptr);

  // Builds the dialog, loads the last 30 days and shows it modally.
  static void ShowLog(QWidget *Owner, TAuditLogVM &Model, IPrompter &Prompter);

  // Reloads the list with the current filters; database errors go to the prompter.
  void Refresh();

  QWidget *pnlTop = nullptr;
  QDateEdit *dtpFrom = nullptr;
  QDateEdit *dtpTo = nullptr;
  QComboBox *cmbEntityType = nullptr;
  QComboBox *cmbOperation = nullptr;
  QComboBox *cmbUser = nullptr;
  QPushButton *btnRefresh = nullptr;
  QWidget *pnlBottom = nullptr;
  QPushButton *btnClose = nullptr;
  QTableView *ListView = nullptr;

 protected:
  // Ctrl+End and Ctrl+Home read an end of the range; Up at the top reads the
  // newer page above it.
  bool eventFilter(QObject *Watched, QEvent *Event) override;

 private:
  void fetchNewer();

  TAuditLogVM &FModel;
  IPrompter &FPrompter;
};
