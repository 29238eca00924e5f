/*
 * Draws the dashboard: a welcome strip above a row of filter combos and four list panels in two
 * splitter rows. Each panel is a painted header over a list view that uses a custom delegate. All
 * data and sizes come from TDashboard: Scaled turns the numbers used here into pixels for the
 * chosen scale. Its Loaded signal refills the widgets through ShowData, and ScaleChanged
 * re-applies sizes through ApplySizes. Header and bar geometry are free functions over plain
 * rectangles, so the paint code only supplies measured widths. FFilling stops the filter changes
 * that ShowData makes itself from going back to the dashboard as user choices.
 */
#include "mainwindow/frame_Dashboard.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QFontMetrics>
#include <QPainter>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include "mainwindow/frame_UserPanel.h"
#include "mainwindow/unit_UserLook.h"

namespace {

// A pixel size rather than a point size, so text follows the dashboard's own scale factor. The
// floor of 6 pixels keeps very small scales from shrinking text below that.
QFont sized(const QFont &base, int pixels, bool bold = false, bool italic = false) {
  QFont f = base;
  f.setPixelSize(qMax(6, pixels));
  f.setBold(bold);
  f.setItalic(italic);
  return f;
}

// Blends the button colour 40/255 of the way toward the shadow colour, so separators follow both
// light and dark palettes.
QColor separatorColor(const QPalette &p) { return BlendColor(p.color(QPalette::Button), p.color(QPalette::Shadow), 40); }

}  // namespace

QColor BlendColor(const QColor &A, const QColor &B, int Amount) {
  // Amount runs from 0 (all A) to 255 (all B), per channel, in integer arithmetic that truncates
  // toward zero. For a=200, b=0 and Amount=40 this gives 200 + (-8000/255) = 200 - 31 = 169. Alpha
  // is not carried over, so the result is always opaque.
  auto mix = [Amount](int a, int b) { return a + (b - a) * Amount / 255; };
  return QColor(mix(A.red(), B.red()), mix(A.green(), B.green()), mix(A.blue(), B.blue()));
}

TDashboardHeaderLayout DashboardHeaderLayout(const QRect &Text, int CountWidth, int Gap) {
  TDashboardHeaderLayout l;
  // The count is never wider than the whole text area. The title gets what remains after the count
  // and the gap, or width 0 rather than a negative one. For text 100 wide starting at x=10, count
  // 30 and gap 8: the count spans x 80 to 109, and the title starts at 10 with width 62.
  const int count = qMin(CountWidth, Text.width());
  l.Count = QRect(Text.right() - count + 1, Text.top(), count, Text.height());
  l.Title = QRect(Text.left(), Text.top(), qMax(0, Text.width() - count - Gap), Text.height());
  return l;
}

TDashboardBarLayout DashboardBarLayout(const QRect &Line, int TextWidth, int Right, int BarHeight, int MaxBar, int MinBar,
                                       int Margin, int Gap) {
  TDashboardBarLayout l;
  l.Text = Line;
  // The bar's right edge sits Margin inside Right. room counts the pixels, inclusive, from after
  // the text and the gap up to that edge. For Line.left 0, TextWidth 100, Gap 8, Right 299 and
  // Margin 10: barRight is 289, room is 289 - 108 + 1 = 182, and the width is min(MaxBar, 182).
  const int barRight = Right - Margin;
  const int room = barRight - (Line.left() + TextWidth + Gap) + 1;
  const int width = qMin(MaxBar, room);
  // A bar narrower than MinBar is not drawn: Bar stays an empty rectangle and the text keeps the
  // whole line.
  if (width < MinBar) return l;
  l.Bar = QRect(barRight - width + 1, Line.center().y() - BarHeight / 2, width, BarHeight);
  // The text is cut to end Gap pixels before the bar, so a long detail is elided instead of
  // running under it.
  l.Text.setRight(l.Bar.left() - Gap);
  return l;
}

TDashboardHeader::TDashboardHeader(TDashboard &Dashboard, TDashboardListModel &Model, QWidget *Parent)
    : QWidget(Parent), FDashboard(Dashboard), FModel(Model) {
  // qOverload picks the parameterless update out of QWidget's overloads. Every model reset
  // repaints the header, which picks up a new title, count or colour.
  connect(&Model, &QAbstractItemModel::modelReset, this, qOverload<>(&QWidget::update));
}

QSize TDashboardHeader::sizeHint() const { return {200, FDashboard.Scaled(32)}; }

void TDashboardHeader::paintEvent(QPaintEvent *) {
  QPainter p(this);
  const QPalette &pal = palette();
  const int u4 = FDashboard.Scaled(4), u12 = FDashboard.Scaled(12);
  p.fillRect(rect(), pal.color(QPalette::Button));
  // A colour strip u4 wide, inset u4 from the left, top and bottom, drawn in the model's header
  // colour.
  p.fillRect(QRect(u4, u4, u4, height() - 2 * u4), FModel.HeaderColor());
  // The text starts after the strip plus half of u12 and ends u12 short of the right edge.
  const QRect text = rect().adjusted(u4 + u4 + u12 / 2, 0, -u12, 0);
  // The count first: a narrow panel elides the title, never writes over the count.
  const QFont countFont = sized(font(), FDashboard.Scaled(11)), titleFont = sized(font(), FDashboard.Scaled(13), true);
  const QString count = FModel.CountText();
  const TDashboardHeaderLayout l = DashboardHeaderLayout(text, QFontMetrics(countFont).horizontalAdvance(count), u4 * 2);
  p.setPen(kSecondaryText);
  p.setFont(countFont);
  p.drawText(l.Count, Qt::AlignVCenter | Qt::AlignRight, count);
  p.setPen(pal.color(QPalette::ButtonText));
  p.setFont(titleFont);
  p.drawText(l.Title, Qt::AlignVCenter | Qt::AlignLeft, p.fontMetrics().elidedText(FModel.Title(), Qt::ElideRight, l.Title.width()));
  p.setPen(separatorColor(pal));
  p.drawLine(0, height() - 1, width(), height() - 1);
}

TDashboardDelegate::TDashboardDelegate(TDashboard &Dashboard, TDashboardList Kind, QObject *Parent)
    : QStyledItemDelegate(Parent), FDashboard(Dashboard), FKind(Kind) {}

QSize TDashboardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &Index) const {
  const auto *model = qobject_cast<const TDashboardListModel *>(Index.model());
  return {100, FDashboard.Scaled(model ? model->BaseRowHeight() : 40)};
}

void TDashboardDelegate::paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const {
  QPainter &p = *Painter;
  const QPalette &pal = Option.palette;
  const QRect r = Option.rect;
  const auto u = [this](int v) { return FDashboard.Scaled(v); };
  p.save();
  p.setRenderHint(QPainter::Antialiasing);

  QColor back = pal.color(QPalette::Button);
  // Odd rows are shaded slightly toward the shadow colour. Selection then blends further toward
  // the highlight, so a selected odd row keeps a trace of its stripe.
  if (Index.row() % 2 == 1) back = BlendColor(back, pal.color(QPalette::Shadow), 20);
  if (Option.state & QStyle::State_Selected) back = BlendColor(back, pal.color(QPalette::Highlight), 60);
  p.fillRect(r, back);
  p.setPen(separatorColor(pal));
  p.drawLine(r.left() + u(12), r.bottom(), r.right() - u(8), r.bottom());

  const QColor accent = Index.data(TDashboardListModel::AccentColorRole).value<QColor>();
  const QString title = Index.data(TDashboardListModel::TitleRole).toString();
  const QString detail = Index.data(TDashboardListModel::DetailRole).toString();
  const int textLeft = r.left() + u(28);
  // The row is split into halves: a title line and a detail line. Both start u(28) from the left,
  // leaving room for the marker.
  const QRect line1(textLeft, r.top() + u(6), r.width() - u(28) - u(10), r.height() / 2 - u(4));
  const QRect line2(textLeft, r.top() + r.height() / 2, line1.width(), r.height() / 2 - u(4));
  const QPoint dotCenter(r.left() + u(16), line1.center().y());

  p.setPen(Qt::NoPen);
  p.setBrush(accent);
  // Projects get a square marker and the other lists a round dot, both in the row's accent colour.
  if (FKind == TDashboardList::Projects)
    p.drawRect(QRect(r.left() + u(11), line1.center().y() - u(5), u(10), u(10)));
  else
    p.drawEllipse(dotCenter, u(4), u(4));

  const QFont bold = sized(Option.font, u(12), true), small = sized(Option.font, u(11));
  p.setFont(bold);
  p.setPen(pal.color(QPalette::ButtonText));
  QString shownTitle = title;
  const QString time = Index.data(TDashboardListModel::TimeTextRole).toString();
  QRect titleRect = line1;
  // A time text is drawn right-aligned first, and the title rectangle ends u(8) before it, so a
  // long title is elided instead of overlapping the time.
  if (!time.isEmpty()) {
    p.setFont(small);
    const int w = p.fontMetrics().horizontalAdvance(time) + u(8);
    p.setPen(kSecondaryText);
    p.drawText(line1, Qt::AlignRight | Qt::AlignVCenter, time);
    titleRect.setRight(line1.right() - w);
    p.setFont(bold);
    p.setPen(pal.color(QPalette::ButtonText));
  }
  // The title is elided in the bold font, because the time branch switches the font back before
  // this measurement.
  shownTitle = p.fontMetrics().elidedText(shownTitle, Qt::ElideRight, titleRect.width());
  p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, shownTitle);
  if (Index.data(TDashboardListModel::ArchivedRole).toBool()) {
    // The archived tag is placed right after the drawn, possibly elided, title and is set in the
    // small font.
    const int w = p.fontMetrics().horizontalAdvance(shownTitle);
    p.setFont(small);
    p.setPen(kSecondaryText);
    p.drawText(titleRect.adjusted(w, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral(" [Archived]"));
  }

  p.setFont(small);
  QRect second = line2;
  // A project's bar stands right of its counts, and goes where there is no room for both.
  const double fraction = Index.data(TDashboardListModel::BarFractionRole).toDouble();
  QRect bar;
  if (FKind == TDashboardList::Projects && fraction >= 0) {
    const TDashboardBarLayout l = DashboardBarLayout(line2, p.fontMetrics().horizontalAdvance(detail), r.right(), u(4),
                                                     qMin(r.width() - u(50), u(120)), u(24), u(10), u(8));
    second = l.Text;
    bar = l.Bar;
  }
  const QString status = Index.data(TDashboardListModel::StatusTextRole).toString();
  if (!status.isEmpty()) {
    p.setPen(Index.data(TDashboardListModel::StatusColorRole).value<QColor>());
    p.drawText(second, Qt::AlignLeft | Qt::AlignVCenter, status);
    // With a status text, the status is drawn in its own colour, and the detail follows after a
    // separator dot in the secondary colour. Without one, the detail alone is elided to fit.
    second.setLeft(second.left() + p.fontMetrics().horizontalAdvance(status));
    p.setPen(kSecondaryText);
    p.drawText(second, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral(" · ") + detail);
  } else {
    p.setPen(kSecondaryText);
    p.drawText(second, Qt::AlignLeft | Qt::AlignVCenter, p.fontMetrics().elidedText(detail, Qt::ElideRight, second.width()));
  }

  if (!bar.isEmpty()) {
    p.setPen(Qt::NoPen);
    p.setBrush(separatorColor(pal));
    p.drawRect(bar);
    p.setBrush(accent);
    // The grey track is drawn first. The filled part is the fraction of the bar width truncated to
    // whole pixels: 0.5 of 120 gives 60.
    p.drawRect(QRect(bar.left(), bar.top(), int(bar.width() * fraction), bar.height()));
  }
  // restore undoes save, so pen, brush, font and render hints do not carry over to the next item.
  p.restore();
}

TDashboardListView::TDashboardListView(TDashboard &Dashboard, TDashboardListModel &Model, QWidget *Parent)
    : QListView(Parent), FDashboard(Dashboard), FModel(Model) {
  setModel(&Model);
  setItemDelegate(new TDashboardDelegate(Dashboard, Model.Kind(), this));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Uniform sizes let the view use one row height for all rows. This holds because the delegate
  // returns the same height for every row of a model.
  setUniformItemSizes(true);
  QPalette pal = palette();
  // The base colour is set to the button colour, so the empty space below the last row matches the
  // rows' background.
  pal.setColor(QPalette::Base, pal.color(QPalette::Button));
  setPalette(pal);
  // A click opens the entry in the trees (a double click's first click has).
  connect(this, &QListView::clicked, this, [this](const QModelIndex &i) { FDashboard.Activate(FModel.Kind(), i.row()); });
}

void TDashboardListView::paintEvent(QPaintEvent *Event) {
  QListView::paintEvent(Event);
  // A list with rows keeps Qt's normal painting. An empty list draws the model's empty text
  // centred, word-wrapped and in italics.
  if (FModel.rowCount() > 0) return;
  QPainter p(viewport());
  p.setFont(sized(font(), FDashboard.Scaled(12), false, true));
  p.setPen(kSecondaryText);
  p.drawText(viewport()->rect().adjusted(8, 0, -8, 0), Qt::AlignCenter | Qt::TextWordWrap, FModel.EmptyText());
}

QWidget *TframeDashboard::MakePanel(const char *Name, TDashboardList Kind, const char *HeaderName, const char *ListName,
                                    TDashboardHeader *&Header, TDashboardListView *&List) {
  auto *panel = new QWidget(this);
  panel->setObjectName(QString::fromLatin1(Name));
  // The header and the list share the one model the dashboard holds for this kind, so a reset
  // repaints both.
  TDashboardListModel &model = *FDashboard.List(Kind);
  Header = new TDashboardHeader(FDashboard, model, panel);
  Header->setObjectName(QString::fromLatin1(HeaderName));
  List = new TDashboardListView(FDashboard, model, panel);
  List->setObjectName(QString::fromLatin1(ListName));
  auto *layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Header);
  layout->addWidget(List, 1);
  return panel;
}

TframeDashboard::TframeDashboard(TDashboard &Dashboard, QWidget *Parent) : QWidget(Parent), FDashboard(Dashboard) {
  setObjectName(QStringLiteral("frameDashboard"));

  pnlWelcome = new QWidget(this);
  pnlWelcome->setObjectName(QStringLiteral("pnlWelcome"));
  pbAvatar = new TAvatarBox(pnlWelcome);
  pbAvatar->setObjectName(QStringLiteral("pbAvatar"));
  lblGreeting = new QLabel(pnlWelcome);
  lblGreeting->setObjectName(QStringLiteral("lblGreeting"));
  lblRoleDate = new QLabel(pnlWelcome);
  lblRoleDate->setObjectName(QStringLiteral("lblRoleDate"));
  lblQuickStats = new QLabel(pnlWelcome);
  lblQuickStats->setObjectName(QStringLiteral("lblQuickStats"));
  cbScale = new QComboBox(pnlWelcome);
  cbScale->setObjectName(QStringLiteral("cbScale"));
  cbScale->addItems(TDashboard::ScaleEntries());
  btnRefresh = new QToolButton(pnlWelcome);
  btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
  btnRefresh->setToolTip(QStringLiteral("Refresh"));
  // A single character for the refresh symbol; the tooltip gives the word.
  btnRefresh->setText(QStringLiteral("⟳"));
  auto *texts = new QVBoxLayout;
  texts->addWidget(lblGreeting);
  texts->addWidget(lblRoleDate);
  texts->addWidget(lblQuickStats);
  auto *welcome = new QHBoxLayout(pnlWelcome);
  welcome->addWidget(pbAvatar);
  welcome->addLayout(texts, 1);
  welcome->addWidget(new QLabel(QStringLiteral("Scale:"), pnlWelcome));
  welcome->addWidget(cbScale);
  welcome->addWidget(btnRefresh);

  auto *body = new QWidget(this);
  pnlFilters = new QWidget(body);
  pnlFilters->setObjectName(QStringLiteral("pnlFilters"));
  cbFilterUser = new QComboBox(pnlFilters);
  cbFilterUser->setObjectName(QStringLiteral("cbFilterUser"));
  cbFilterTimeRange = new QComboBox(pnlFilters);
  cbFilterTimeRange->setObjectName(QStringLiteral("cbFilterTimeRange"));
  cbFilterTimeRange->addItems(TDashboard::TimeRangeEntries());
  auto *filters = new QHBoxLayout(pnlFilters);
  filters->addWidget(new QLabel(QStringLiteral("User:"), pnlFilters));
  filters->addWidget(cbFilterUser);
  filters->addWidget(new QLabel(QStringLiteral("Time Range:"), pnlFilters));
  filters->addWidget(cbFilterTimeRange);
  filters->addStretch();

  spRows = new QSplitter(Qt::Vertical, body);
  spRows->setObjectName(QStringLiteral("spRows"));
  spUpper = new QSplitter(Qt::Horizontal, spRows);
  spUpper->setObjectName(QStringLiteral("spUpper"));
  spLower = new QSplitter(Qt::Horizontal, spRows);
  spLower->setObjectName(QStringLiteral("spLower"));
  pnlRecentItems =
      MakePanel("pnlRecentItems", TDashboardList::RecentItems, "pbHeaderRecent", "lbRecentItems", pbHeaderRecent, lbRecentItems);
  pnlProtocols =
      MakePanel("pnlProtocols", TDashboardList::Protocols, "pbHeaderProtocols", "lbProtocols", pbHeaderProtocols, lbProtocols);
  pnlProjects =
      MakePanel("pnlProjects", TDashboardList::Projects, "pbHeaderProjects", "lbProjects", pbHeaderProjects, lbProjects);
  pnlActivity =
      MakePanel("pnlActivity", TDashboardList::Activity, "pbHeaderActivity", "lbActivity", pbHeaderActivity, lbActivity);
  spUpper->addWidget(pnlRecentItems);
  spUpper->addWidget(pnlProtocols);
  spLower->addWidget(pnlProjects);
  spLower->addWidget(pnlActivity);
  auto *bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  bodyLayout->addWidget(pnlFilters);
  bodyLayout->addWidget(spRows, 1);

  spWelcome = new QSplitter(Qt::Vertical, this);
  spWelcome->setObjectName(QStringLiteral("spWelcome"));
  spWelcome->addWidget(pnlWelcome);
  spWelcome->addWidget(body);
  // The body takes all the extra height, and the welcome strip keeps its own size.
  spWelcome->setStretchFactor(1, 1);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(spWelcome);

  // The initial state is set before any signal is connected, so filling the combos here sends
  // nothing back to the dashboard.
  cbScale->setCurrentIndex(FDashboard.ScaleIndex());
  ApplySizes();
  ShowData();

  connect(&FDashboard, &TDashboard::Loaded, this, &TframeDashboard::ShowData);
  connect(&FDashboard, &TDashboard::ScaleChanged, this, &TframeDashboard::ApplySizes);
  // textActivated fires only for a user's choice, never for a change made in code.
  connect(cbScale, &QComboBox::textActivated, this, [this](const QString &t) { FDashboard.SetScaleText(t); });
  // Refresh reloads the data with the user role that the dashboard already holds.
  connect(btnRefresh, &QToolButton::clicked, this, [this] { FDashboard.LoadData(FDashboard.UserRole()); });
  connect(cbFilterUser, &QComboBox::currentIndexChanged, this, [this](int i) {
    // FFilling is true while ShowData fills the combos. Index changes during that time belong to
    // the dashboard itself and are dropped.
    if (!FFilling) FDashboard.SetUserFilterIndex(i);
  });
  connect(cbFilterTimeRange, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (!FFilling) FDashboard.SetTimeRangeIndex(i);
  });
}

void TframeDashboard::ShowData() {
  FFilling = true;
  pbAvatar->SetAvatar(FDashboard.Initials(), FDashboard.AvatarColor());
  lblGreeting->setText(FDashboard.Greeting());
  lblRoleDate->setText(FDashboard.RoleDate());
  lblQuickStats->clear();
  pnlFilters->setVisible(FDashboard.FiltersVisible());
  if (FDashboard.FiltersVisible()) {
    // The user list is rebuilt only when its count or any entry's text differs. The same names in
    // the same order keep the combo as it is.
    if (cbFilterUser->count() != FDashboard.UserFilterEntries().size() || [&] {
          for (int i = 0; i < cbFilterUser->count(); ++i)
            if (cbFilterUser->itemText(i) != FDashboard.UserFilterEntries()[i]) return true;
          return false;
        }()) {
      cbFilterUser->clear();
      cbFilterUser->addItems(FDashboard.UserFilterEntries());
    }
    // The indices are set after any rebuild, still under FFilling, so the index changes caused by
    // the rebuild reach no one.
    cbFilterUser->setCurrentIndex(FDashboard.UserFilterIndex());
    cbFilterTimeRange->setCurrentIndex(FDashboard.TimeRangeIndex());
  }
  pnlProtocols->setVisible(FDashboard.ProtocolsVisible());
  pnlActivity->setVisible(FDashboard.ActivityVisible());
  FFilling = false;
  update();
}

void TframeDashboard::ApplySizes() {
  pbAvatar->setFixedSize(FDashboard.Scaled(48), FDashboard.Scaled(48));
  QFont g = lblGreeting->font();
  g.setBold(true);
  // The greeting has a floor of 8 pixels, against 6 for the other scaled fonts.
  g.setPixelSize(qMax(8, FDashboard.Scaled(18)));
  lblGreeting->setFont(g);
  for (TDashboardHeader *h : {pbHeaderRecent, pbHeaderProtocols, pbHeaderProjects, pbHeaderActivity}) {
    h->setFixedHeight(FDashboard.Scaled(32));
    h->update();
  }
  for (TDashboardListView *l : {lbRecentItems, lbProtocols, lbProjects, lbActivity}) {
    // doItemsLayout makes each view ask the delegate again for row heights after a scale change.
    // The viewport update then repaints the rows.
    l->doItemsLayout();
    l->viewport()->update();
  }
}

// value(0) gives 0 when the splitter reports no sizes.
int TframeDashboard::WelcomeHeight() const { return spWelcome->sizes().value(0); }
int TframeDashboard::RecentItemsWidth() const { return spUpper->sizes().value(0); }
int TframeDashboard::ProjectsWidth() const { return spLower->sizes().value(0); }

void TframeDashboard::RestoreSizes(int WelcomeHeight, int RecentItemsWidth, int ProjectsWidth) {
  // Sets the first pane to its saved size and gives the second the rest of the current total. When
  // the total is not larger, the second pane gets the same size as the first, and the splitter
  // spreads that by relative weight. A total of 500 with 200 saved gives {200, 300}; a total of
  // 150 gives {200, 200}, an even split. A saved value of 0 or less leaves the splitter unchanged.
  auto apply = [](QSplitter *s, int first) {
    const QList<int> sizes = s->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    if (first <= 0) return;
    s->setSizes({first, qMax(1, total > first ? total - first : first)});
  };
  apply(spWelcome, WelcomeHeight);
  apply(spUpper, RecentItemsWidth);
  apply(spLower, ProjectsWidth);
}
