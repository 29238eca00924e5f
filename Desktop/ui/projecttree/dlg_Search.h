/*
 * Declares the global search dialog, which keeps the last search's hits and hands a chosen one to
 * a navigation callback.
 */
#pragma once
// The global search: hits from the projects the acting user can read, and a
// jump to the chosen hit.
#include <QDialog>

#include <functional>
#include <vector>

#include "mainwindow/unit_Navigation.h"
#include "projecttree/unit_SearchLogic.h"

class IPrompter;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QWidget;

class TdlgSearch : public QDialog {
  Q_OBJECT
 public:
  TdlgSearch(TSearchLogic &Logic, IPrompter &Prompter, TNavigateProc Navigate, QWidget *Parent = nullptr);

  static void Execute(QWidget *Owner, TSearchLogic &Logic, IPrompter &Prompter, const TNavigateProc &Navigate);

  void Search();
  void GoTo();
  // The last hits as stored, empty before any search and after a refusal.
  const std::vector<TSearchRow> &Results() const { return FResults; }

  QWidget *pnlTop = nullptr;
  QLineEdit *edSearch = nullptr;
  QPushButton *btnSearch = nullptr;
  QLabel *lblCount = nullptr;
  QTreeWidget *ListView = nullptr;
  QWidget *pnlBottom = nullptr;
  QPushButton *btnGoTo = nullptr;
  QPushButton *btnClose = nullptr;

 private:
  TSearchLogic &FLogic;
  IPrompter &FPrompter;
  TNavigateProc FOnNavigate;
  // Row i of ListView carries i under Qt::UserRole, so this vector and the view are rebuilt
  // together.
  std::vector<TSearchRow> FResults;
};
