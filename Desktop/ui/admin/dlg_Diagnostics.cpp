/*
 * Shows diagnostic results in a check list together with an icon render test. The constructor
 * builds the list, three test pictures and three buttons, then calls RunChecks. RunChecks pulls
 * fresh input from FInput, stores the rows in FRows, shows them and redraws the pictures.
 * RepairIcons reloads the current theme's icons, writes one line per image list into FRepairLog,
 * calls the redraw callback, reruns the checks and appends one row holding that log. Copy to
 * Clipboard formats FRows through ReportText, so the copied text matches the rows on screen,
 * including any repair row.
 */
#include "admin/dlg_Diagnostics.h"

#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "admin/dlg_CheckList.h"
#include "shared/dm_TreeImages.h"
#include "shared/unit_DesktopLog.h"
#include "shared/unit_WaitCursor.h"

namespace {
// Side length in pixels of each test picture, and the glyph size asked of LoadGlyph.
constexpr int kTest = 48;

// A solid red square of kTest by kTest pixels. Red left visible after drawing on it shows
// transparent or missing pixels in the tested image.
QPixmap redGround() {
  QPixmap p(kTest, kTest);
  p.fill(Qt::red);
  return p;
}
}  // namespace

TdlgDiagnostics::TdlgDiagnostics(std::function<TDiagnosticsInput()> Input, TdmTreeImages &Images, std::function<void()> Redraw,
                                 QWidget *Parent)
    : QDialog(Parent), FInput(std::move(Input)), FImages(Images), FRedraw(std::move(Redraw)) {
  setObjectName(QStringLiteral("dlgDiagnostics"));
  setWindowTitle(QStringLiteral("System Diagnostics"));
  resize(800, 560);
  auto *root = new QVBoxLayout(this);
  lvResults = new TCheckList(true, this);
  root->addWidget(lvResults);
  auto *render = new QGroupBox(QStringLiteral("Icon render test:"), this);
  auto *rl = new QHBoxLayout(render);
  // Adds one column to the render row: a fixed kTest-sized label with a caption under it. It
  // returns the label so the render test can set its pixmap later.
  auto picture = [&](const char *Name, const char *Caption) {
    auto *col = new QVBoxLayout;
    auto *img = new QLabel(render);
    img->setObjectName(QString::fromLatin1(Name));
    img->setFixedSize(kTest, kTest);
    col->addWidget(img);
    col->addWidget(new QLabel(QString::fromLatin1(Caption), render));
    rl->addLayout(col);
    return img;
  };
  imgVIL = picture("imgVIL", "VIL.Draw");
  imgDraw = picture("imgDraw", "ImageList_Draw");
  imgSource = picture("imgSource", "Source (raw PNG)");
  rl->addStretch();
  root->addWidget(render);
  auto *row = new QHBoxLayout;
  btnCopy = new QPushButton(QStringLiteral("Copy to Clipboard"), this);
  btnCopy->setObjectName(QStringLiteral("btnCopy"));
  btnRepair = new QPushButton(QStringLiteral("Repair Icons"), this);
  btnRepair->setObjectName(QStringLiteral("btnRepair"));
  btnClose = new QPushButton(QStringLiteral("Close"), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  row->addWidget(btnCopy);
  row->addWidget(btnRepair);
  row->addStretch();
  row->addWidget(btnClose);
  root->addLayout(row);
  connect(btnCopy, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(ReportText()); });
  connect(btnRepair, &QPushButton::clicked, this, &TdlgDiagnostics::RepairIcons);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  // The checks run during construction, so the dialog opens already filled.
  RunChecks();
}

void TdlgDiagnostics::RunChecks() {
  {
    // The wait cursor lives only inside this block, so it is restored before the list and pictures
    // are refreshed.
    const TWaitCursor wait;
    // FInput is called on every run, so a rerun after a repair sees the current state rather than
    // the state captured at construction.
    FRows = RunDiagnostics(FInput());
  }
  lvResults->SetRows(FRows);
  RenderTest();
}

void TdlgDiagnostics::RenderTest() {
  // The pictures are cleared first, so a skipped or failed test never leaves an earlier result
  // showing.
  imgVIL->clear();
  imgDraw->clear();
  imgSource->clear();
  const TImageList &menu = FImages.List(TdmTreeImages::MenuImages);
  // If the menu list holds no images, all three pictures stay empty.
  if (menu.Count() == 0) return;
  QPixmap a = redGround();
  {
    QPainter p(&a);
    // First test: icon 0 of the list is painted, scaled to fill the red square.
    menu.Icon(0).paint(&p, a.rect());
  }
  imgVIL->setPixmap(a);
  QPixmap b = redGround();
  // Second test: the first raw image is drawn straight onto the square. If that image is missing
  // or null, the plain red square is shown.
  if (!menu.Images.isEmpty() && !menu.Images.first().isNull()) {
    QPainter p(&b);
    p.drawImage(b.rect(), menu.Images.first());
  }
  imgDraw->setPixmap(b);
  try {
    // The glyph name is the first item name with ItemPrefix cut from its front. For example,
    // prefix "menu_" and item "menu_open" give "open".
    const QString name = menu.ItemNames.first().mid(menu.ItemPrefix.size());
    QPixmap c = redGround();
    QPainter p(&c);
    p.drawPixmap(c.rect(), FImages.LoadGlyph(name, kTest));
    // Painting is ended before the pixmap is handed to the label, so the label receives the
    // finished picture.
    p.end();
    imgSource->setPixmap(c);
  } catch (const std::exception &) {
    // No source picture: the third test stays empty.
    qor::log::Caught(lcDesktop, QStringLiteral("Icon render test"));
  }
}

// Rebuilds every image list for the current theme and reports, per list, the count before the
// reload, the count after it and how many images are non-null.
void TdlgDiagnostics::RepairIcons() {
  const struct {
    const char *Label;
    TdmTreeImages::TList List;
  } lists[] = {{"Menu: ", TdmTreeImages::MenuImages},      {"ItemTB: ", TdmTreeImages::ItemsToolbar},
               {"ItemTree: ", TdmTreeImages::Items},       {"ProjTB: ", TdmTreeImages::ProjectToolBar},
               {"ProjTree: ", TdmTreeImages::ProjectTree}, {"FileType: ", TdmTreeImages::FileTypeImages}};
  // Holds the six lists' counts from before the reload, indexed like lists.
  int before[6];
  for (int i = 0; i < 6; ++i) before[i] = FImages.List(lists[i].List).Count();
  QString error;
  try {
    FImages.LoadIcons(FImages.CurrentTheme());
  } catch (const std::exception &e) {
    qor::log::Caught(lcDesktop, QStringLiteral("Reloading the icons"));
    // The exception text is kept so that every list's line reports the failure instead of counts.
    error = QString::fromUtf8(e.what());
  }
  QStringList log;
  for (int i = 0; i < 6; ++i) {
    const TImageList &l = FImages.List(lists[i].List);
    int loaded = 0;
    // Counts the non-null images after the reload. For example, old=40, created=42, added=41 means
    // one entry of a 42-entry list has no image.
    for (const QImage &img : l.Images) loaded += img.isNull() ? 0 : 1;
    QString text;
    if (!error.isEmpty())
      text = error;
    else if (l.Size == 0 || l.Count() == 0)
      text = QStringLiteral("skipped (empty)");
    else
      text = QStringLiteral("old=%1, created=%2, added=%3").arg(before[i]).arg(l.Count()).arg(loaded);
    log << QString::fromLatin1(lists[i].Label) + text;
  }
  // The log lines are joined with CRLF into one text, which becomes the Info value of the repair
  // row.
  FRepairLog = log.join(QStringLiteral("\r\n"));
  // Windows are repainted with the new icons before the checks run again.
  if (FRedraw) FRedraw();
  RunChecks();
  // RunChecks has just replaced FRows, so the repair row is appended afterwards. It lasts only
  // until the next run.
  FRows.push_back({QStringLiteral("Repair"), QStringLiteral("Rebuild results"), QStringLiteral("Info"), FRepairLog});
  lvResults->SetRows(FRows);
}

QString TdlgDiagnostics::ReportText() const {
  // The current time is passed on every call, so each report carries the moment it was made.
  return CheckReportText(QStringLiteral("QOR3 System Diagnostics Report"), FRows, QDateTime::currentDateTime(), true);
}

void TdlgDiagnostics::ShowDiagnostics(std::function<TDiagnosticsInput()> Input, TdmTreeImages &Images,
                                      std::function<void()> Redraw, QWidget *Parent) {
  // The dialog lives on the stack. exec blocks until the dialog is closed.
  TdlgDiagnostics d(std::move(Input), Images, std::move(Redraw), Parent);
  d.exec();
}
