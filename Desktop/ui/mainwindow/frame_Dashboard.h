#pragma once
// The dashboard on the content viewer's blank card: a welcome line, the
// filters of supervisors and administrators, the display scale and four
// drawn lists. Everything it shows comes from TDashboard.
#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>

#include "mainwindow/unit_Dashboard.h"

class QComboBox;
class QLabel;
class QSplitter;
class QToolButton;
class TAvatarBox;

// The colour A moved Amount/255 of the way towards B.
QColor BlendColor(const QColor &A, const QColor &B, int Amount);

// Where a header puts its title and its count within Text: the count keeps
// its room at the right, the title what is left before it (elided there).
struct TDashboardHeaderLayout {
  QRect Title, Count;
};
TDashboardHeaderLayout DashboardHeaderLayout(const QRect &Text, int CountWidth, int Gap);

// Where a project row's second line puts its text and its bar (Bar, at most
// MaxBar wide, ends Margin before Right): the bar keeps to the right of the
// whole text; without room for a bar of MinBar it is left out (Bar empty).
struct TDashboardBarLayout {
  QRect Text, Bar;
};
TDashboardBarLayout DashboardBarLayout(const QRect &Line, int TextWidth, int Right, int BarHeight, int MaxBar, int MinBar,
                                       int Margin, int Gap);

// A list's header: accent bar, title and the count of loaded rows.
class TDashboardHeader : public QWidget {
  Q_OBJECT
 public:
  TDashboardHeader(TDashboard &Dashboard, TDashboardListModel &Model, QWidget *Parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *Event) override;

 private:
  TDashboard &FDashboard;
  TDashboardListModel &FModel;
};

// Draws one row of a dashboard list as the list's kind wants it.
class TDashboardDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  TDashboardDelegate(TDashboard &Dashboard, TDashboardList Kind, QObject *Parent = nullptr);
  void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override;
  QSize sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const override;

 private:
  TDashboard &FDashboard;
  TDashboardList FKind;
};

// A list without border or scroll bars that shows its empty-list line.
class TDashboardListView : public QListView {
  Q_OBJECT
 public:
  TDashboardListView(TDashboard &Dashboard, TDashboardListModel &Model, QWidget *Parent = nullptr);

 protected:
  void paintEvent(QPaintEvent *Event) override;

 private:
  TDashboard &FDashboard;
  TDashboardListModel &FModel;
};

class TframeDashboard : public QWidget {
  Q_OBJECT
 public:
  explicit TframeDashboard(TDashboard &Dashboard, QWidget *Parent = nullptr);

  TDashboard &Dashboard() const { return FDashboard; }
  // Panel sizes the main window remembers ("frameDashboard.pnlWelcome.Height", ...).
  int WelcomeHeight() const;
  int RecentItemsWidth() const;
  int ProjectsWidth() const;
  void RestoreSizes(int WelcomeHeight, int RecentItemsWidth, int ProjectsWidth);

  QWidget *pnlWelcome = nullptr;
  TAvatarBox *pbAvatar = nullptr;
  QLabel *lblGreeting = nullptr;
  QLabel *lblRoleDate = nullptr;
  QLabel *lblQuickStats = nullptr;
  QComboBox *cbScale = nullptr;
  QToolButton *btnRefresh = nullptr;
  QWidget *pnlFilters = nullptr;
  QComboBox *cbFilterUser = nullptr;
  QComboBox *cbFilterTimeRange = nullptr;
  QSplitter *spWelcome = nullptr;
  QSplitter *spRows = nullptr;
  QSplitter *spUpper = nullptr;
  QSplitter *spLower = nullptr;
  QWidget *pnlRecentItems = nullptr;
  QWidget *pnlProtocols = nullptr;
  QWidget *pnlProjects = nullptr;
  QWidget *pnlActivity = nullptr;
  TDashboardHeader *pbHeaderRecent = nullptr;
  TDashboardHeader *pbHeaderProtocols = nullptr;
  TDashboardHeader *pbHeaderProjects = nullptr;
  TDashboardHeader *pbHeaderActivity = nullptr;
  TDashboardListView *lbRecentItems = nullptr;
  TDashboardListView *lbProtocols = nullptr;
  TDashboardListView *lbProjects = nullptr;
  TDashboardListView *lbActivity = nullptr;

 private:
  void ShowData();
  void ApplySizes();
  QWidget *MakePanel(const char *Name, TDashboardList Kind, const char *HeaderName, const char *ListName,
                     TDashboardHeader *&Header, TDashboardListView *&List);

  TDashboard &FDashboard;
  bool FFilling = false;
};
