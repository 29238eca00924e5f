// The help menu and the administrator's windows in the real program on a demo
// notebook: every help entry opens its page and its links lead on; file types
// take their pictures from the icon theme or a chosen file; the value-type
// editor's sign palette; the schema editor's coloured JSON; the diagnostics
// and "Repair Icons".
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>
#include <QToolButton>

#include <gtest/gtest.h>

#include "Journey.h"
#include "folders/QorProgramFolders.h"
#include "admin/dlg_Diagnostics.h"
#include "mainwindow/dlg_HelpViewer.h"
#include "mainwindow/frm_Main.h"
#include "mainwindow/unit_MainMenu.h"
#include "masterdata/unit_FileTypeIcon.h"
#include "shared/dm_TreeImages.h"
#include "templates/unit_JsonHighlighter.h"

using journey::TJourney;

namespace {

// The links of the page shown, each once, in document order, with where each starts.
QList<std::pair<QString, int>> anchors(const QTextDocument &Doc) {
  QList<std::pair<QString, int>> out;
  QStringList seen;
  for (QTextBlock b = Doc.begin(); b != Doc.end(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat f = it.fragment().charFormat();
      if (!f.isAnchor() || seen.contains(f.anchorHref())) continue;
      seen << f.anchorHref();
      out.push_back({f.anchorHref(), it.fragment().position()});
    }
  return out;
}

// The menu path of a help entry: "Help", the sub-menu when it has one, the caption.
QStringList helpMenuPath(const THelpPage &Page) {
  for (const TMenuDef &m : MainMenus()) {
    if (QString::fromLatin1(m.Name) != QLatin1String("miHelp")) continue;
    for (const TMenuEntry &e : m.Entries) {
      if (QString::fromLatin1(e.Name) == QLatin1String(Page.Command))
        return {QStringLiteral("Help"), QString::fromUtf8(e.Caption)};
      for (const TMenuEntry &c : e.Children)
        if (QString::fromLatin1(c.Name) == QLatin1String(Page.Command))
          return {QStringLiteral("Help"), QString::fromUtf8(e.Caption), QString::fromUtf8(c.Caption)};
    }
  }
  return {};
}

QColor middle(const QImage &Image) { return Image.pixelColor(Image.width() / 2, Image.height() / 2); }

}  // namespace

TEST(HelpJourney, EachHelpEntryOpensItsPageAndItsLinksLeadOn) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const QDir help(QDir(qor::folders::DataFolder()).filePath(QStringLiteral("Help")));
    for (const THelpPage &page : HelpPages()) {
      SCOPED_TRACE(page.File);
      bool shown = false;
      J.OnDialog(QStringLiteral("dlgHelpViewer"), [&](QDialog &D) {
        shown = true;
        auto *browser = J.Find<QTextBrowser>(QStringLiteral("pnlContent"), &D);
        ASSERT_NE(browser, nullptr);
        EXPECT_EQ(D.windowTitle(), QString::fromLatin1(page.Title));
        EXPECT_EQ(browser->source(), QUrl::fromLocalFile(help.absoluteFilePath(QString::fromLatin1(page.File))));
        EXPECT_EQ(browser->documentTitle(), QString::fromLatin1(page.Title));
        const QUrl home = browser->source();
        const auto links = anchors(*browser->document());
        EXPECT_GE(links.size(), 2);
        // Every link leads to a page of the help with something on it.
        for (const auto &[href, at] : links) {
          browser->setSource(home);
          browser->setSource(home.resolved(QUrl(href)));
          EXPECT_TRUE(QFileInfo(browser->source().toLocalFile()).isFile()) << href.toStdString();
          EXPECT_FALSE(browser->document()->toPlainText().trimmed().isEmpty()) << href.toStdString();
        }
        // A reader's click on the first link follows it in the viewer.
        browser->setSource(home);
        QTextCursor c(browser->document());
        c.setPosition(links.value(0).second + 1);
        browser->setTextCursor(c);
        browser->ensureCursorVisible();
        J.Click(browser->viewport(), browser->cursorRect(c).center());
        EXPECT_TRUE(J.WaitFor(
            [&] {
              return browser->source().adjusted(QUrl::RemoveFragment) ==
                     home.resolved(QUrl(links.value(0).first)).adjusted(QUrl::RemoveFragment);
            },
            5000))
            << "the first link leads nowhere: " << links.value(0).first.toStdString();
        J.ClickButton(&D, QStringLiteral("Close"));
      });
      J.ChooseMenu(helpMenuPath(page));
      EXPECT_TRUE(J.WaitFor([&] { return shown && !QApplication::activeModalWidget(); })) << page.File;
    }
    // F1 from the main window: the keyboard page.
    bool keys = false;
    J.OnDialog(QStringLiteral("dlgHelpViewer"), [&](QDialog &D) {
      keys = true;
      EXPECT_EQ(D.windowTitle(), QStringLiteral("Keyboard Shortcuts"));
      J.ClickButton(&D, QStringLiteral("Close"));
    });
    J.Main().activateWindow();
    ASSERT_TRUE(J.WaitFor([&] { return QApplication::activeWindow() == &J.Main(); })) << "main window not active";
    J.Key(&J.ItemView(), Qt::Key_F1);
    EXPECT_TRUE(J.WaitFor([&] { return keys; }));
  });
  EXPECT_EQ(code, 0);
  J.VerifyAllAnswered();
}

TEST(AdminJourney, FileTypePicturesSignPaletteColouredJsonAndDiagnostics) {
  TJourney J;
  // A picture file of one colour for "Select Icon File".
  QImage red(64, 64, QImage::Format_ARGB32);
  red.fill(Qt::red);
  const QString redFile = J.Path(QStringLiteral("red.png"));
  ASSERT_TRUE(red.save(redFile));
  const int code = J.RunDemoNotebook([&] {
    const auto storedIcon = [&](const QString &Ext) {
      return IconFieldImage(
          QByteArray::fromHex(J.Text(QStringLiteral("SELECT hex(Icon) FROM FileTypes WHERE Ext = ?"), {Ext}).toLatin1()));
    };
    // File types: a row shown gets the theme's picture of its extension, a
    // click on the picture takes a picture file instead.
    J.OnDialog(QStringLiteral("edFileTypes"), [&](QDialog &D) {
      auto *grid = J.Find<QTableView>(QStringLiteral("DBGrid1"), &D);
      const QModelIndex csv = J.FindRow(*grid, QStringLiteral(".csv"));
      ASSERT_TRUE(csv.isValid()) << J.RowTexts(*grid).toStdString();
      J.ClickRow(*grid, csv);
      const QColor ground = D.palette().color(QPalette::Button);
      const QImage stored = storedIcon(QStringLiteral(".csv"));
      ASSERT_EQ(stored.size(), QSize(32, 32)) << "no picture stored for .csv";
      EXPECT_EQ(stored.convertToFormat(QImage::Format_RGB32),
                ExtensionIconImage(QStringLiteral(".csv"), ground).convertToFormat(QImage::Format_RGB32));
      J.OnDialog(QStringLiteral("QFileDialog"), [&](QDialog &F) {
        // The file chosen in the dialog's list, then its Open button.
        if (auto *files = qobject_cast<QFileDialog *>(&F)) files->selectFile(redFile);
        J.ClickButton(&F, QStringLiteral("Open"));
      });
      J.Click(J.Find<QToolButton>(QStringLiteral("imgIcon"), &D));
      EXPECT_EQ(middle(storedIcon(QStringLiteral(".csv"))), QColor(Qt::red));
      J.ClickButton(&D, QStringLiteral("Close"));
    });
    J.ChooseMenu({QStringLiteral("Administration"), QStringLiteral("File Types...")});

    // Value types: the sign button beside the units edit opens the palette.
    J.OnDialog(QStringLiteral("edValueTypes"), [&](QDialog &D) {
      auto *grid = J.Find<QTableView>(QStringLiteral("DBGrid1"), &D);
      const QModelIndex hardness = J.FindRow(*grid, QStringLiteral("H"));
      ASSERT_TRUE(hardness.isValid());
      J.ClickRow(*grid, hardness);
      auto *units = J.Find<QLineEdit>(QStringLiteral("edUnits"), &D);
      ASSERT_EQ(units->text(), QStringLiteral("GPa"));
      J.Click(units);
      units->end(false);
      // At the screen's right edge, the palette still opens whole on the screen.
      const QRect screen = D.screen()->availableGeometry();
      D.move(screen.right() + 1 - D.frameGeometry().width(), D.y());
      J.OnDialog(QStringLiteral("dlgGreekPicker"), [&](QDialog &P) {
        EXPECT_TRUE(screen.contains(P.frameGeometry())) << "the palette runs off the screen";
        EXPECT_EQ(P.findChildren<QFrame *>(QStringLiteral("sepLine")).size(), 2);
        for (QToolButton *b : P.findChildren<QToolButton *>())
          if (b->text() == QStringLiteral("⁻¹")) return J.Click(b);
        ADD_FAILURE() << "no ⁻¹ in the palette";
        P.reject();
      });
      J.Click(J.Find<QToolButton>(QStringLiteral("btnSignUnits"), &D));
      EXPECT_EQ(units->text(), QStringLiteral("GPa⁻¹"));
      J.ClickButton(&D, QStringLiteral("Save Record"));
      EXPECT_EQ(J.Text(QStringLiteral("SELECT Units FROM ValueTypes WHERE Symbol = 'H'")), QStringLiteral("GPa⁻¹"));
      J.ClickButton(&D, QStringLiteral("Close"));
    });
    J.ChooseMenu({QStringLiteral("Administration"), QStringLiteral("Value Types...")});

    // Templates: a new template's JSON mode is coloured.
    J.OnDialog(QStringLiteral("edTemplates"), [&](QDialog &D) {
      J.OnDialog(QStringLiteral("dlgTemplateEditor"), [&](QDialog &E) {
        J.Click(J.Find<QWidget>(QStringLiteral("btnAddSection"), &E));
        J.Click(J.Find<QWidget>(QStringLiteral("btnJson"), &E));
        auto *json = J.Find<QPlainTextEdit>(QStringLiteral("memJson"), &E);
        auto *colours = json->document()->findChild<TJsonHighlighter *>();
        ASSERT_NE(colours, nullptr);
        QMap<QString, QColor> seen;
        for (QTextBlock b = json->document()->begin(); b.isValid(); b = b.next())
          for (const QTextLayout::FormatRange &f : b.layout()->formats())
            seen[b.text().mid(f.start, f.length)] = f.format.foreground().color();
        using K = TJsonHighlighter::TKind;
        EXPECT_EQ(seen.value(QStringLiteral("\"sections\"")), colours->Format(K::Key).foreground().color());
        EXPECT_EQ(seen.value(QStringLiteral("\"New Section\"")), colours->Format(K::String).foreground().color());
        EXPECT_EQ(seen.value(QStringLiteral("1")), colours->Format(K::Number).foreground().color());
        J.ClickButton(&E, QStringLiteral("Cancel"));
      });
      J.ClickButton(&D, QStringLiteral("Add"));
      J.ClickButton(&D, QStringLiteral("Close"));
    });
    J.ChooseMenu({QStringLiteral("Administration"), QStringLiteral("Templates...")});

    // Diagnostics: the icon rows, and the repair puts the pictures back on the menus.
    J.OnDialog(QStringLiteral("dlgDiagnostics"), [&](QDialog &D) {
      auto *d = qobject_cast<TdlgDiagnostics *>(&D);
      ASSERT_NE(d, nullptr);
      const auto row = [&](const QString &Check) {
        for (const TCheckRow &r : d->Rows())
          if (r.Check == Check) return r;
        return TCheckRow{};
      };
      EXPECT_EQ(row(QStringLiteral("Menu images")).Details, QStringLiteral("63 of 63 images loaded"));
      EXPECT_EQ(row(QStringLiteral("Menu VIL")).Status, QStringLiteral("OK"));
      EXPECT_EQ(row(QStringLiteral("Screen DPI")).Status, QStringLiteral("Info"));
      EXPECT_EQ(row(QStringLiteral("libQORProtocolViewer.so")).Status, QStringLiteral("OK"));
      J.Click(d->btnRepair);
      EXPECT_EQ(d->Rows().back().Check, QStringLiteral("Rebuild results"));
      const TImageList &menu = J.Main().Images().List(TdmTreeImages::MenuImages);
      const QImage settings = menu.Images.value(menu.IndexOf(QStringLiteral("Settings")));
      const QImage shown = J.Main().Command(QStringLiteral("actSettings"))->icon().pixmap(settings.size()).toImage();
      EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                settings.convertToFormat(QImage::Format_ARGB32_Premultiplied));
      J.ClickButton(&D, QStringLiteral("Close"));
    });
    J.ChooseMenu({QStringLiteral("Help"), QStringLiteral("Diagnostics...")});
  });
  EXPECT_EQ(code, 0);
  J.VerifyAllAnswered();
}
