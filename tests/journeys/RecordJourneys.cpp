// Journeys on the records of the demo notebook, through the real window:
// signing an item and what a signature then refuses, the report as PDF,
// search, delete with restore from the recycle bin, a question quoting a
// typed title, pages that fetch nothing from outside, and the audit log's ends.
#include <QAccessible>
#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPdfDocument>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "Journey.h"
#include "UnstoredDigests.h"
#include "audit/unit_AuditLogVM.h"
#include "files/frame_ContentViewer.h"
#include "itemtree/frame_ItemTree.h"
#include "mainwindow/frm_Main.h"
#include "projecttree/frame_ProjectsPanel.h"
#include "models/unit_ExperimentTemplateModel.h"
#include "models/unit_FileTypeModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_SignatureModel.h"
#include "shared/unit_WidgetPrompter.h"
#include "startup/unit_Session.h"
#include "unit_DataModel.h"

using journey::TJourney;

namespace {

// A procedure of the demo data with values and a file, in an unarchived project.
struct TDemoItem {
  qint64 Id = 0;
  QString Title, Project, Folder;
};

TDemoItem demoProcedure(TJourney &J) {
  const auto rows = J.Rows(QStringLiteral(
      "SELECT i.ID, i.Title, p.Title, COALESCE(f.Title, '') FROM Items i JOIN Projects p ON p.Id = i.ProjectID "
      "LEFT JOIN Folders f ON f.Id = i.FolderID WHERE i.Level = 0 AND i.IsDeleted = 0 AND p.IsArchived = 0 "
      "AND EXISTS (SELECT 1 FROM DataValues v WHERE v.ItemID = i.ID) AND EXISTS (SELECT 1 FROM Files x WHERE x.ItemID = i.ID) "
      "AND NOT EXISTS (SELECT 1 FROM Signatures s WHERE s.ItemId = i.ID) ORDER BY i.ID"));
  if (rows.isEmpty()) return {};
  return {rows[0][0].toLongLong(), rows[0][1], rows[0][2], rows[0][3]};
}

// Shows the item's project (or folder) and returns the item's row.
QModelIndex showItem(TJourney &J, const TDemoItem &Item) {
  auto &projects = J.ProjectView();
  // Projects show their access and owner after the title.
  const QModelIndex project = J.FindRow(projects, Item.Project, 0, Qt::MatchStartsWith);
  EXPECT_TRUE(project.isValid()) << "project " << Item.Project.toStdString() << " not in the tree:\n"
                                 << J.RowTexts(projects).toStdString();
  J.ClickRow(projects, Item.Folder.isEmpty() ? project : J.FindRow(projects, Item.Folder));
  QModelIndex row;
  J.WaitFor([&] { return (row = J.FindRow(J.ItemView(), Item.Title)).isValid(); });
  EXPECT_TRUE(row.isValid()) << "item " << Item.Title.toStdString() << " not shown:\n" << J.RowTexts(J.ItemView()).toStdString();
  return row;
}

// Runs Body on the demo notebook with a demo procedure shown in the item tree.
int runOnDemoProcedure(TJourney &J, const std::function<void(const TDemoItem &)> &Body) {
  return J.RunDemoNotebook([&] {
    const TDemoItem item = demoProcedure(J);
    ASSERT_GT(item.Id, 0) << "no demo procedure with values and files";
    ASSERT_TRUE(showItem(J, item).isValid());
    Body(item);
  });
}

qint64 valueCount(TJourney &J, qint64 Item) {
  return J.Int(QStringLiteral("SELECT COUNT(*) FROM DataValues WHERE ItemID = ?"), {Item});
}


// Runs Script in the page's own world of scripts, which pages with their
// scripts turned off still have; invalid on timeout.
QVariant pageValue(TJourney &J, QWebEngineView &View, const QString &Script) {
  auto result = std::make_shared<std::optional<QVariant>>();
  View.page()->runJavaScript(Script, QWebEngineScript::ApplicationWorld, [result](const QVariant &V) { *result = V; });
  J.WaitFor([&] { return result->has_value(); }, 10000);
  return result->value_or(QVariant());
}

// Reads the text of every page of a PDF, lines joined by spaces.
QString pdfText(const QString &Path) {
  QPdfDocument doc;
  if (doc.load(Path) != QPdfDocument::Error::None) return {};
  QString text;
  for (int p = 0; p < doc.pageCount(); ++p) text += doc.getAllText(p).text() + QLatin1Char('\n');
  return text.replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// Exports the report of the item's row to Pdf through the popup's "Export Report...".
void exportReport(TJourney &J, const QString &Title, const QString &Pdf) {
  J.OnDialog(QStringLiteral("dlgReportExport"), [&](QDialog &D) {
    J.Type(J.Find<QWidget>(QStringLiteral("edtPath"), &D), Pdf);
    J.ExpectInform(QStringLiteral("Report exported successfully"));
    J.Click(J.Find<QWidget>(QStringLiteral("btnExportPDF"), &D));
    EXPECT_TRUE(J.WaitFor([&] { return QFile::exists(Pdf) && !D.isVisible(); }, 60000)) << "no PDF written";
  });
  J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), Title), {QStringLiteral("Export Report...")});
}

// Counts the connections a page opens to fetch a picture from elsewhere.
class TPictureServer {
 public:
  TPictureServer() {
    EXPECT_TRUE(FServer.listen(QHostAddress::LocalHost));
    QObject::connect(&FServer, &QTcpServer::newConnection, [this] {
      while (QTcpSocket *s = FServer.nextPendingConnection()) {
        ++Connections;
        s->deleteLater();
      }
    });
  }
  QString Picture(const QString &Name) const {
    return QStringLiteral("http://127.0.0.1:%1/%2.png").arg(FServer.serverPort()).arg(Name);
  }
  int Connections = 0;

 private:
  QTcpServer FServer;
};
}  // namespace

TEST(RecordJourney, SignRefuseChangesVerifyIntegrityAndDetectAChangedRow) {
  TJourney J;
  const int code = runOnDemoProcedure(J, [&](const TDemoItem &item) {
    auto &view = J.ItemView();

    // Sign with the password.
    J.OnDialog(QStringLiteral("dlgSign"), [&](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edPassword"), &D), J.DemoPassword());
      J.Click(J.Find<QWidget>(QStringLiteral("btnSign"), &D));
    });
    J.ExpectInform(QStringLiteral("Item signed successfully."));
    J.RightClickRow(view, J.FindRow(view, item.Title), {QStringLiteral("Signature"), QStringLiteral("Sign Item...")});
    ASSERT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM Signatures WHERE ItemId = ?"), {item.Id}), 1);
    const auto before = J.Rows(QStringLiteral("SELECT Title, Description, Version FROM Items WHERE ID = ?"), {item.Id});
    const qint64 values = valueCount(J, item.Id);

    // Every change is refused: the popup offers none, the keys do nothing.
    J.InspectPopup([&](QMenu &Menu) {
      for (QAction *a : Menu.actions()) {
        const QString text = a->text().remove(QLatin1Char('&'));
        if (text == QLatin1String("Add") || text == QLatin1String("Delete") || text == QLatin1String("Move to..."))
          EXPECT_FALSE(a->isEnabled() && a->isVisible()) << text.toStdString() << " offered on a signed item";
      }
    });
    J.RightClick(view.viewport(), J.RowPoint(view, J.FindRow(view, item.Title)));
    J.WaitFor([] { return false; }, 300);
    J.ClickRow(view, J.FindRow(view, item.Title));
    // F2 does what a double click does: a signed item shows its signature.
    const auto closeSignature = [&](QDialog &D) {
      EXPECT_NE(J.Find<QWidget>(QStringLiteral("edHash"), &D), nullptr);
      D.reject();
    };
    J.OnDialog(QStringLiteral("dlgSignatureView"), closeSignature);
    J.OnDialog(QStringLiteral("dlgSignatureView"), closeSignature);
    for (const auto &[key, mods] : {std::pair{int(Qt::Key_F2), Qt::KeyboardModifiers()},
                                    {int(Qt::Key_Delete), Qt::KeyboardModifiers()},
                                    {int(Qt::Key_V), Qt::ControlModifier | Qt::ShiftModifier},
                                    {int(Qt::Key_N), Qt::ControlModifier | Qt::ShiftModifier},
                                    {int(Qt::Key_F), Qt::ControlModifier | Qt::ShiftModifier}}) {
      J.Key(&view, key, mods);
      J.WaitFor([] { return false; }, 200);
    }
    J.DoubleClickRow(view, J.FindRow(view, item.Title));
    EXPECT_EQ(J.Rows(QStringLiteral("SELECT Title, Description, Version FROM Items WHERE ID = ?"), {item.Id}), before);
    EXPECT_EQ(valueCount(J, item.Id), values);

    // The integrity check passes and leaves its audit row, as each check
    // does; a value given another type behind the program's back, or a
    // changed number, makes it fail.
    const auto verify = [&] {
      J.RightClickRow(view, J.FindRow(view, item.Title), {QStringLiteral("Signature"), QStringLiteral("Verify Integrity")});
    };
    const auto checks = [&] {
      return J.Int(QStringLiteral("SELECT COUNT(*) FROM AuditLog WHERE EntityType = ? AND EntityId = ? AND Description "
                                  "LIKE 'Integrity check%'"),
                   {qint64(aetSignature), item.Id});
    };
    J.ExpectInform(QStringLiteral("Integrity check PASSED"));
    verify();
    EXPECT_EQ(checks(), 1);
    ASSERT_GT(values, 0);
    const auto types = J.Rows(QStringLiteral("SELECT Id, TypeID FROM DataValues WHERE ItemID = ?"), {item.Id});
    const qint64 otherType = J.Int(
        QStringLiteral("SELECT MIN(Id) FROM ValueTypes WHERE Id NOT IN (SELECT TypeID FROM DataValues WHERE ItemID = ?)"),
        {item.Id});
    J.Database()->exec(QStringLiteral("UPDATE DataValues SET TypeID = ? WHERE ItemID = ?"), {otherType, item.Id});
    J.ExpectError(QStringLiteral("Integrity check FAILED"));
    verify();
    EXPECT_EQ(checks(), 2);
    for (const auto &row : types)
      J.Database()->exec(QStringLiteral("UPDATE DataValues SET TypeID = ? WHERE Id = ?"), {row[1].toLongLong(), row[0].toLongLong()});
    J.Database()->exec(QStringLiteral("UPDATE DataValues SET Value = Value + 1 WHERE ItemID = ?"), {item.Id});
    J.ExpectError(QStringLiteral("Integrity check FAILED"));
    verify();
  });
  EXPECT_EQ(code, 0);
}

// Signed by another session after the tree showed the item: Delete and Add
// Note, which the tree still offers, are refused by the notebook, the user
// is told that the item is signed, and nothing is stored.
TEST(RecordJourney, CommandsOnAnItemSignedMeanwhileSayItIsSigned) {
  TJourney J;
  const int code = runOnDemoProcedure(J, [&](const TDemoItem &item) {
    auto &view = J.ItemView();
    TDataModel *dm = J.Session().DataModel();
    const auto toSign = dm->Items().GetItem(qint32(item.Id));
    ASSERT_TRUE(dm->Signatures().SignItem(toSign, dm->User(), J.DemoPassword(), QStringLiteral("Approved"), QString(),
                                          qortest::UnstoredDigests(*toSign)));
    const QString stored = QStringLiteral(
        "SELECT (SELECT COUNT(*) FROM LabEntries), (SELECT COUNT(*) FROM AuditLog), "
        "(SELECT COUNT(*) FROM Items WHERE IsDeleted <> 0), (SELECT Version FROM Items WHERE ID = ?)");
    const auto before = J.Rows(stored, {item.Id});

    J.ClickRow(view, J.FindRow(view, item.Title));
    J.ExpectAsk(QStringLiteral("Move item \"%1\" to the recycle bin?").arg(item.Title), IPrompter::Yes);
    J.ExpectWarn(QStringLiteral("Cannot delete item \"%1\" because it is signed.").arg(item.Title));
    J.Click(J.ItemTree().BtnDelete);
    J.VerifyAllAnswered();

    J.OnDialog(QStringLiteral("dlgNote"), [&](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edtTitle"), &D), QStringLiteral("Late note"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnOK"), &D));
    });
    J.ExpectWarn(QStringLiteral("The note was not added: the item is signed and cannot be modified."));
    J.ClickRow(view, J.FindRow(view, item.Title));
    J.Click(J.ItemTree().BtnAddNote);
    J.VerifyAllAnswered();
    EXPECT_EQ(J.Rows(stored, {item.Id}), before);
    EXPECT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM LabEntries WHERE Title = 'Late note'")), 0);
  });
  EXPECT_EQ(code, 0);
}

TEST(RecordJourney, ExportReportToPdf) {
  TJourney J;
  const int code = runOnDemoProcedure(J, [&](const TDemoItem &item) {
    const QString pdf = J.Path(QStringLiteral("report.pdf"));
    J.OnDialog(QStringLiteral("dlgReportExport"), [&](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edtPath"), &D), pdf);
      J.ExpectInform(QStringLiteral("Report exported successfully"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnExportPDF"), &D));
      // The dialog closes once the report is written.
      EXPECT_TRUE(J.WaitFor([&] { return QFile::exists(pdf) && !D.isVisible(); }, 60000)) << "no PDF written";
    });
    J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), item.Title), {QStringLiteral("Export Report...")});
    QPdfDocument doc;
    ASSERT_EQ(doc.load(pdf), QPdfDocument::Error::None);
    QString text;
    for (int p = 0; p < doc.pageCount(); ++p) text += doc.getAllText(p).text() + QLatin1Char('\n');
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    EXPECT_TRUE(text.contains(item.Title)) << text.left(500).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Metadata"))) << text.left(500).toStdString();
  });
  EXPECT_EQ(code, 0);
}

// A question quoting what a user typed shows it as typed: a title made of
// markup is neither bold nor a broken picture, and the answer counts.
TEST(RecordJourney, AQuestionShowsATypedTitleAsPlainText) {
  TJourney J;
  const int code = runOnDemoProcedure(J, [&](const TDemoItem &item) {
    const QString markup = QStringLiteral("<b>bold</b><img src=x>");
    TDataModel &dm = *J.Session().DataModel();
    const auto shown = dm.Items().GetItem(qint32(item.Id));
    ASSERT_TRUE(shown);
    dm.Items().AssignProject(shown->ProjectID, shown->FolderID);
    const auto added = dm.Items().AddItem(TItemType::Other, markup, TItemLevel::Proc, 0, QString(), nullptr, nullptr,
                                          J.Session().User()->Id, QString());
    ASSERT_TRUE(added);
    J.Key(&J.ItemView(), Qt::Key_F5);
    ASSERT_TRUE(J.WaitFor([&] { return J.FindRow(J.ItemView(), markup).isValid(); })) << J.RowTexts(J.ItemView()).toStdString();
    // The box itself, not the journey's answer.
    TWidgetPrompter::SetAnswerHook({});
    J.OnDialog(QStringLiteral("QMessageBox"), [&](QDialog &D) {
      auto &box = static_cast<QMessageBox &>(D);
      EXPECT_EQ(box.textFormat(), Qt::PlainText);
      EXPECT_EQ(box.text(), QStringLiteral("Move item \"%1\" to the recycle bin?").arg(markup));
      J.Click(box.button(QMessageBox::No));
    });
    J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), markup), {QStringLiteral("Delete")});
    J.VerifyAllAnswered();
    EXPECT_EQ(J.Int(QStringLiteral("SELECT IsDeleted FROM Items WHERE Id = ?"), {qint64(added->Id)}), 0);
  });
  EXPECT_EQ(code, 0);
}

// Rich text from a co-author may carry pictures from elsewhere: neither the
// report preview nor an attached HTML file shown in the viewer fetches them,
// so no page reports who opened it.
TEST(RecordJourney, TheReportPreviewAndAnHtmlAttachmentFetchNothingFromOutside) {
  TJourney J;
  TPictureServer server;
  const int code = runOnDemoProcedure(J, [&](const TDemoItem &item) {
    TDataModel &dm = *J.Session().DataModel();
    const auto procedure = dm.Items().GetItem(qint32(item.Id));
    ASSERT_TRUE(procedure);
    const qint32 user = J.Session().User()->Id;
    // Free text: a protocol of no template, as packages from elsewhere bring them.
    const auto remarks = dm.Items().AddProtocol(QStringLiteral("Co-author's remarks"), ptOther, 0, user, procedure,
                                                QStringLiteral("<p>Checked by <img alt=\"watch\" src=\"%1\"></p>")
                                                    .arg(server.Picture(QStringLiteral("report"))));
    ASSERT_TRUE(remarks);
    remarks->TemplateId.reset();
    ASSERT_TRUE(dm.Items().UpdateEntry(remarks, user));
    auto html = dm.FileTypes().GetFileTypeByExt(QStringLiteral(".html"));
    if (!html) html = dm.FileTypes().AddFileType(QStringLiteral(".html"), QStringLiteral("Web page"));
    const auto page = dm.Items().AddFile(html, QStringLiteral("remarks page"), user, procedure);
    ASSERT_TRUE(page);
    const QString stored = QDir(J.StorageRoot()).filePath(dm.GetFileName(page->Id).replace(QLatin1Char('\\'), QLatin1Char('/')));
    QDir().mkpath(QFileInfo(stored).absolutePath());
    QFile f(stored);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("<html><body><p>Attached</p><img alt=\"watch\" src=\"%1\">"
                           "<link rel=\"stylesheet\" href=\"%2\"></body></html>")
                .arg(server.Picture(QStringLiteral("attachment")), server.Picture(QStringLiteral("style")))
                .toUtf8());
    f.close();
    J.Key(&J.ItemView(), Qt::Key_F5);
    ASSERT_TRUE(J.WaitFor([&] { return J.FindRow(J.ItemView(), QStringLiteral("remarks page")).isValid(); }));

    // The preview holds the picture's element, and nothing was fetched for it.
    J.OnDialog(QStringLiteral("dlgReportExport"), [&](QDialog &D) {
      QWebEngineView *view = nullptr;
      EXPECT_TRUE(J.WaitFor(
          [&] {
            view = J.WebView(&D);
            return view && pageValue(J, *view, QStringLiteral("!!document.querySelector('img[alt=watch]')")).toBool();
          },
          30000))
          << "the preview never showed the remarks";
      J.WaitFor([] { return false; }, 1500);
      EXPECT_EQ(server.Connections, 0) << "the preview fetched a picture from outside";
      J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
    });
    J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), item.Title), {QStringLiteral("Export Report...")});

    TframeContentViewer *viewer = J.Main().ContentViewer;
    J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), QStringLiteral("remarks page")));
    ASSERT_TRUE(J.WaitFor([&] { return viewer->CurrentFileId() == page->Id; }, 30000));
    QWebEngineView *view = nullptr;
    ASSERT_TRUE(J.WaitFor(
        [&] {
          view = J.WebView(viewer);
          return view && pageValue(J, *view, QStringLiteral("!!document.querySelector('img[alt=watch]')")).toBool();
        },
        30000))
        << "the attachment was not shown";
    J.WaitFor([] { return false; }, 1500);
    EXPECT_EQ(server.Connections, 0) << "the attachment fetched from outside";
  });
  EXPECT_EQ(code, 0);
}

// Posts a timer and a queued call as the mouse button comes up on a
// button, before its click runs: if its click handler runs the window's
// events, they run inside it.
class TReentranceProbe : public QObject {
 public:
  explicit TReentranceProbe(QAbstractButton *Button) : FButton(Button) {
    Button->installEventFilter(this);
    // After the button's own handlers, which were connected first.
    connect(Button, &QAbstractButton::clicked, this, [this] { RanInsideClick = FTimerRan || FQueuedRan; });
  }
  bool RanInsideClick = false;

 protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override {
    if (Watched == FButton && Event->type() == QEvent::MouseButtonRelease) {
      QTimer::singleShot(0, this, [this] { FTimerRan = true; });
      QMetaObject::invokeMethod(this, [this] { FQueuedRan = true; }, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  QAbstractButton *FButton;
  bool FTimerRan = false, FQueuedRan = false;
};

// A protocol typed into its template form through the window is stored as
// typed, and its save reads the form without running the window's events
// inside the click. Opened again and saved at once, before its form may be
// ready, it is saved once the form is: the new title with the same data.
TEST(RecordJourney, AProtocolTypedIntoItsFormIsSavedWithoutTheClickRunningTheWindowsEvents) {
  TJourney J;
  const int code = runOnDemoProcedure(J, [&](const TDemoItem &item) {
    const QString field = QStringLiteral("input[type=text], textarea");
    const QString typed = QStringLiteral("Furnace 7, 1180 C, argon");
    J.OnDialog(QStringLiteral("dlgTemplateSelect"), [&](QDialog &D) {
      auto *categories = J.Find<QListWidget>(QStringLiteral("lbCategories"), &D);
      auto *templates = J.Find<QListWidget>(QStringLiteral("lbTemplates"), &D);
      ASSERT_TRUE(categories && templates);
      J.ClickRow(*categories, J.FindRow(*categories, QStringLiteral("General")));
      ASSERT_GT(templates->count(), 0);
      J.ClickRow(*templates, templates->model()->index(0, 0));
      J.ClickButton(&D, QStringLiteral("OK"));
    });
    bool ranInsideSave = true;
    J.OnDialog(QStringLiteral("edProtocols"), [&](QDialog &D) {
      QWebEngineView *view = nullptr;
      ASSERT_TRUE(J.WaitFor([&] { return (view = J.WebView(&D)) != nullptr; })) << "no form shown";
      ASSERT_TRUE(J.WaitForElement(*view, field)) << "no field in the form";
      J.TypeIntoElement(*view, field, typed);
      J.Type(J.Find<QWidget>(QStringLiteral("edtTitle"), &D), QStringLiteral("Typed form"));
      auto *save = J.Find<QPushButton>(QStringLiteral("btnSave"), &D);
      ASSERT_TRUE(save);
      TReentranceProbe probe(save);
      J.Click(save);
      ranInsideSave = probe.RanInsideClick;
    });
    J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), item.Title), {QStringLiteral("Add"), QStringLiteral("Protocol...")});
    EXPECT_FALSE(ranInsideSave) << "the save ran the window's timers or queued calls inside its click";
    const QString stored = J.Text(QStringLiteral("SELECT FormData FROM LabEntries WHERE ItemID = ? AND Title = 'Typed form'"), {item.Id});
    EXPECT_TRUE(stored.contains(typed)) << stored.toStdString();

    J.OnDialog(QStringLiteral("edProtocols"), [&](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edtTitle"), &D), QStringLiteral("Typed form, checked"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    });
    QModelIndex row;
    ASSERT_TRUE(J.WaitFor([&] { return (row = J.FindRow(J.ItemView(), QStringLiteral("Typed form"), 1)).isValid(); }))
        << J.RowTexts(J.ItemView()).toStdString();
    J.DoubleClickRow(J.ItemView(), row);
    EXPECT_EQ(J.Rows(QStringLiteral("SELECT Title, FormData FROM LabEntries WHERE ItemID = ? AND Title LIKE 'Typed form%'"),
                     {item.Id}),
              (QList<QStringList>{{QStringLiteral("Typed form, checked"), stored}}));
  });
  EXPECT_EQ(code, 0);
}

// A protocol of no template is free text, its markup shown in the report:
// one written in the window (stored without a template id), one as the
// model adds it for none (template id 0, as other sessions and earlier
// notebooks hold them) and one left empty when its editor was closed.
TEST(RecordJourney, FreeTextProtocolsAreReportedAsTextWhateverTheirStoredTemplateId) {
  TJourney J;
  const int code = runOnDemoProcedure(J, [&](const TDemoItem &item) {
    const auto chooseNoTemplate = [&](QDialog &D) {
      auto *categories = J.Find<QListWidget>(QStringLiteral("lbCategories"), &D);
      J.ClickRow(*categories, J.FindRow(*categories, QStringLiteral("(No template)")));
      J.ClickButton(&D, QStringLiteral("OK"));
    };
    J.OnDialog(QStringLiteral("dlgTemplateSelect"), chooseNoTemplate);
    J.OnDialog(QStringLiteral("edProtocols"), [&](QDialog &D) {
      QWebEngineView *view = nullptr;
      ASSERT_TRUE(J.WaitFor([&] { return (view = J.WebView(&D)) != nullptr; })) << "no editor shown";
      ASSERT_TRUE(J.WaitForElement(*view, QStringLiteral("#qor-freetext")));
      J.TypeIntoElement(*view, QStringLiteral("#qor-freetext"), QStringLiteral("<p>Annealed at <b>450 C</b></p>"));
      J.Type(J.Find<QWidget>(QStringLiteral("edtTitle"), &D), QStringLiteral("Furnace log"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    });
    J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), item.Title), {QStringLiteral("Add"), QStringLiteral("Protocol...")});
    J.OnDialog(QStringLiteral("dlgTemplateSelect"), chooseNoTemplate);
    J.OnDialog(QStringLiteral("edProtocols"), [&](QDialog &D) { J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D)); });
    J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), item.Title), {QStringLiteral("Add"), QStringLiteral("Protocol...")});
    EXPECT_EQ(J.Rows(QStringLiteral("SELECT Title, FormData FROM LabEntries WHERE ItemID = ? AND Title IN (?, ?) ORDER BY ID"),
                     {item.Id, QStringLiteral("Furnace log"), QStringLiteral("New Protocol")}),
              (QList<QStringList>{{QStringLiteral("Furnace log"), QStringLiteral("<p>Annealed at <b>450 C</b></p>")},
                                  {QStringLiteral("New Protocol"), QString()}}));
    TDataModel &dm = *J.Session().DataModel();
    ASSERT_TRUE(dm.Items().AddProtocol(QStringLiteral("Shift notes"), ptOther, 0, J.Session().User()->Id,
                                       dm.Items().GetItem(qint32(item.Id)), QStringLiteral("<p>Cooled <i>overnight</i></p>")));
    ASSERT_EQ(J.Int(QStringLiteral("SELECT TemplateId FROM LabEntries WHERE Title = 'Shift notes'")), 0);

    const QString pdf = J.Path(QStringLiteral("report.pdf"));
    exportReport(J, item.Title, pdf);
    const QString text = pdfText(pdf);
    for (const char *shown : {"Furnace log", "Annealed at 450 C", "Shift notes", "Cooled overnight", "New Protocol"})
      EXPECT_TRUE(text.contains(QLatin1String(shown))) << shown << " not in " << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1Char('<'))) << text.toStdString();
  });
  EXPECT_EQ(code, 0);
}

// Items made from an experiment template join the shown tree under the new
// experiment, which is selected; the nodes shown before stay. Commands on the
// new nodes act on their rows: one is deleted, one edited.
TEST(RecordJourney, ItemsFromATemplateJoinTheShownTreeAndTakeCommands) {
  TJourney J;
  const int code = runOnDemoProcedure(J, [&](const TDemoItem &item) {
    TDataModel &dm = *J.Session().DataModel();
    const auto made = dm.ExperimentTemplates().AddTemplate(
        QStringLiteral("Two samples"), QString(), QStringLiteral("Lab"),
        QStringLiteral(R"({"proc": {"title": "Run", "type": 0, "children": [)"
                       R"({"title": "Sample A", "level": 1, "type": 6, "children": [{"title": "Step 1", "level": 2, "type": 3}]},)"
                       R"({"title": "Sample B", "level": 1, "type": 6}]}})"),
        J.Session().User()->Id);
    ASSERT_TRUE(made);
    QAbstractItemView &view = J.ItemView();
    const int shown = view.model()->rowCount();
    J.OnDialog(QStringLiteral("dlgNewFromTemplate"), [&](QDialog &D) {
      J.Click(J.Find<QWidget>(QStringLiteral("card%1").arg(made->Id), &D));
      J.Type(J.Find<QWidget>(QStringLiteral("edtTitle"), &D), QStringLiteral("Templated run"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnCreate"), &D));
    });
    J.RightClickRow(view, J.FindRow(view, item.Title), {QStringLiteral("New...")}, {{QStringLiteral("From Template...")}});
    const QString folderCheck = QStringLiteral(
        "SELECT i.Title, COALESCE(p.Title, '') FROM Items i LEFT JOIN Items p ON p.ID = i.ParentID "
        "WHERE i.ID >= (SELECT ID FROM Items WHERE Title = 'Templated run') AND i.IsDeleted = 0 ORDER BY i.ID");
    ASSERT_EQ(J.Rows(folderCheck), (QList<QStringList>{{QStringLiteral("Templated run"), QString()},
                                                       {QStringLiteral("Sample A"), QStringLiteral("Templated run")},
                                                       {QStringLiteral("Step 1"), QStringLiteral("Sample A")},
                                                       {QStringLiteral("Sample B"), QStringLiteral("Templated run")}}));
    // The new experiment is selected, its items under it; the rest as before.
    EXPECT_EQ(view.currentIndex().siblingAtColumn(0).data().toString(), QStringLiteral("Templated run"));
    EXPECT_EQ(view.model()->rowCount(), shown + 1);
    EXPECT_TRUE(J.FindRow(view, item.Title).isValid());
    const QModelIndex step = J.FindRow(view, QStringLiteral("Step 1"));
    ASSERT_TRUE(step.isValid()) << J.RowTexts(view).toStdString();
    EXPECT_EQ(step.parent().data().toString(), QStringLiteral("Sample A"));
    EXPECT_EQ(step.parent().parent().data().toString(), QStringLiteral("Templated run"));

    J.ExpectAsk(QStringLiteral("Move item \"Sample B\" to the recycle bin?"), IPrompter::Yes);
    J.RightClickRow(view, J.FindRow(view, QStringLiteral("Sample B")), {QStringLiteral("Delete")});
    EXPECT_EQ(J.Int(QStringLiteral("SELECT IsDeleted FROM Items WHERE Title = 'Sample B'")), 1);
    EXPECT_FALSE(J.FindRow(view, QStringLiteral("Sample B")).isValid());
    J.OnDialog(QStringLiteral("dlgAction"), [&](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), QStringLiteral("Step one"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    });
    J.DoubleClickRow(view, J.FindRow(view, QStringLiteral("Step 1")));
    EXPECT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM Items WHERE Title = 'Step one' AND IsDeleted = 0")), 1);
    EXPECT_TRUE(J.FindRow(view, QStringLiteral("Step one")).isValid()) << J.RowTexts(view).toStdString();
    J.VerifyAllAnswered();
  });
  EXPECT_EQ(code, 0);
}

TEST(RecordJourney, SearchOpensAHitDeleteAndRestoreFromTheRecycleBin) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const TDemoItem item = demoProcedure(J);
    ASSERT_GT(item.Id, 0);
    // Search (Ctrl+F), a double click on the hit: the item is selected in its project.
    J.OnDialog(QStringLiteral("dlgSearch"), [&](QDialog &D) {
      auto *hits = J.Find<QAbstractItemView>(QStringLiteral("ListView"), &D);
      ASSERT_TRUE(hits);
      // What is typed is found as it stands: "%_%" is no pattern that lists every item.
      ASSERT_GT(J.Int(QStringLiteral("SELECT COUNT(*) FROM Items WHERE IsDeleted = 0")), 0);
      J.Type(J.Find<QWidget>(QStringLiteral("edSearch"), &D), QStringLiteral("%_%"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnSearch"), &D));
      EXPECT_EQ(hits->model()->rowCount(), 0) << J.RowTexts(*hits).toStdString();
      // More words than are searched: told so, nothing searched.
      J.ExpectWarn(QStringLiteral("The search has 11 words; search for at most 10 words at a time."));
      J.Type(J.Find<QWidget>(QStringLiteral("edSearch"), &D), QStringLiteral("w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnSearch"), &D));
      EXPECT_EQ(hits->model()->rowCount(), 0);
      J.Type(J.Find<QWidget>(QStringLiteral("edSearch"), &D), item.Title);
      J.Click(J.Find<QWidget>(QStringLiteral("btnSearch"), &D));
      QModelIndex hit;
      // Hits: type, then the name.
      ASSERT_TRUE(J.WaitFor([&] { return (hit = J.FindRow(*hits, item.Title, 1)).isValid(); }, 10000))
          << "no hit: " << J.RowTexts(*hits).toStdString();
      J.DoubleClickRow(*hits, hit);
    });
    J.Key(J.ProjectTree().edSearch, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(J.WaitFor(
        [&] {
          const QModelIndex cur = J.ItemView().currentIndex();
          return cur.isValid() && cur.siblingAtColumn(0).data().toString() == item.Title;
        },
        5000))
        << "the hit is not selected in the item tree";

    // Delete (the item tree's Delete key), confirmed: soft deleted.
    J.ExpectAsk(QString(), IPrompter::Yes);
    J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), item.Title));
    J.Key(&J.ItemView(), Qt::Key_Delete);
    ASSERT_TRUE(
        J.WaitFor([&] { return J.Int(QStringLiteral("SELECT IsDeleted FROM Items WHERE ID = ?"), {item.Id}) == 1; }))
        << "not deleted";
    EXPECT_FALSE(J.FindRow(J.ItemView(), item.Title).isValid()) << "still shown";

    // Recycle bin: restore.
    J.OnDialog(QStringLiteral("dlgRecycleBin"), [&](QDialog &D) {
      auto *list = J.Find<QAbstractItemView>(QStringLiteral("lvItems"), &D);
      ASSERT_TRUE(list);
      const QModelIndex row = J.FindRow(*list, item.Title);
      ASSERT_TRUE(row.isValid()) << J.RowTexts(*list).toStdString();
      J.ClickRow(*list, row);
      J.Click(J.Find<QWidget>(QStringLiteral("btnRestore"), &D));
      J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
    });
    J.ChooseMenu({QStringLiteral("Tools"), QStringLiteral("Recycle Bin")});
    EXPECT_EQ(J.Int(QStringLiteral("SELECT IsDeleted FROM Items WHERE ID = ?"), {item.Id}), 0);
    EXPECT_TRUE(showItem(J, item).isValid()) << "restored item not shown";
  });
  EXPECT_EQ(code, 0);
}

// An assistive technology presses Tools > Audit Log through the menu's
// accessible interface, as a screen reader does: its press is answered at
// once (it used to wait until the log was closed, and the screen reader with
// it), and the log shows the notebook's newest entry first.
TEST(RecordJourney, AnAssistiveTechnologysPressOpensTheAuditLogWithoutWaitingOnIt) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const qint64 newest = J.Int(QStringLiteral("SELECT Id FROM AuditLog ORDER BY Timestamp DESC, Id DESC LIMIT 1"));
    ASSERT_GT(newest, 0);
    QAccessibleInterface *menu = QAccessible::queryAccessibleInterface(J.Main().miTools);
    ASSERT_NE(menu, nullptr);
    QAccessibleInterface *entry = nullptr;
    for (int i = 0; i < menu->childCount(); ++i)
      if (QAccessibleInterface *c = menu->child(i); c && c->text(QAccessible::Name).remove(QLatin1Char('&')) == QStringLiteral("Audit Log"))
        entry = c;
    ASSERT_TRUE(entry && entry->actionInterface()) << "no accessible Audit Log entry";
    bool answered = false;
    qint64 shownFirst = 0;
    J.OnDialog(QStringLiteral("dlgAuditLog"), [&](QDialog &D) {
      EXPECT_TRUE(answered) << "the press was answered only once the log had been closed";
      auto *list = J.Find<QAbstractItemView>(QStringLiteral("ListView"), &D);
      EXPECT_TRUE(J.WaitFor([&] { return list->model()->rowCount() > 0; }));
      shownFirst = list->model()->index(0, 0).data(TAuditLogVM::EntryIdRole).toLongLong();
      D.reject();
    });
    entry->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    answered = true;
    ASSERT_TRUE(J.WaitFor([&] { return J.PendingDialogs() == 0; })) << "the audit log did not open";
    EXPECT_EQ(shownFirst, newest);
  });
  EXPECT_EQ(code, 0);
}

// Ctrl+End shows the oldest entry of the audit log's range with one page
// read; from the top of that page Up brings in the page above, and Ctrl+Home
// the newest entry again.
TEST(RecordJourney, AuditLogReachesItsOldestEntryWithOneKeyAndPagesBothWays) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    // Entries of the last days (the dialog opens on the last 30), many pages of them.
    const TDateTime now = TDateTime::Now();
    for (int i = 0; i < 650; ++i)
      J.Database()->exec(QStringLiteral("INSERT INTO AuditLog (EntityType, EntityId, Operation, UserId, Timestamp, "
                                        "Description) VALUES (2, ?, 1, 1, ?, ?)"),
                         {qint64(i), TDateTime(now.Ms - qint64(i) * 60000), QStringLiteral("entry %1").arg(i)});
    const QDate today = QDate::currentDate();
    const qor::db::Params range{
        TDateTime::FromParts(today.addDays(-30).year(), today.addDays(-30).month(), today.addDays(-30).day()),
        TDateTime::FromParts(today.addDays(1).year(), today.addDays(1).month(), today.addDays(1).day())};
    const QString inRange =
        QStringLiteral("SELECT Id FROM AuditLog WHERE Timestamp >= ? AND Timestamp < ? ORDER BY Timestamp %1, Id %1");
    const qint64 newest = J.Int(inRange.arg(QStringLiteral("DESC")) + " LIMIT 1", range);
    const qint64 oldest = J.Int(inRange.arg(QStringLiteral("ASC")) + " LIMIT 1", range);
    const qint64 entries = J.Int(QStringLiteral("SELECT COUNT(*) FROM AuditLog WHERE Timestamp >= ? AND Timestamp < ?"), range);
    ASSERT_GT(entries, 600);
    J.OnDialog(QStringLiteral("dlgAuditLog"), [&](QDialog &D) {
      auto *list = J.Find<QAbstractItemView>(QStringLiteral("ListView"), &D);
      ASSERT_TRUE(J.WaitFor([&] { return list->model()->rowCount() > 0; }));
      const auto entry = [&] { return list->currentIndex().data(TAuditLogVM::EntryIdRole).toLongLong(); };
      J.ClickRow(*list, list->model()->index(0, 0));
      EXPECT_EQ(entry(), newest);

      J.Key(list, Qt::Key_End, Qt::ControlModifier);
      EXPECT_EQ(entry(), oldest);
      const int page = list->model()->rowCount();
      EXPECT_LT(page, entries) << "every page read on the way";
      EXPECT_EQ(list->currentIndex().row(), page - 1);

      // Up to the top of the page read, then one more: the page above comes in.
      for (int i = 0; i < page && list->currentIndex().row() > 0; ++i) J.Key(list, Qt::Key_PageUp);
      ASSERT_EQ(list->currentIndex().row(), 0);
      J.Key(list, Qt::Key_Up);
      EXPECT_EQ(entry(), J.Int(inRange.arg(QStringLiteral("DESC")) + " LIMIT 1 OFFSET ?",
                               {range[0], range[1], qint64(entries - page - 1)}));
      EXPECT_GT(list->model()->rowCount(), page);

      J.Key(list, Qt::Key_Home, Qt::ControlModifier);
      EXPECT_EQ(entry(), newest);
      // Down from the newest, past the first page: the next one comes in below.
      const int first = list->model()->rowCount();
      for (int i = 0; i < first && list->model()->rowCount() == first; ++i) J.Key(list, Qt::Key_PageDown);
      EXPECT_GT(list->model()->rowCount(), first);
      EXPECT_EQ(entry(), J.Int(inRange.arg(QStringLiteral("DESC")) + " LIMIT 1 OFFSET ?",
                               {range[0], range[1], qint64(list->currentIndex().row())}));
      D.reject();
    });
    J.ChooseMenu({QStringLiteral("Tools"), QStringLiteral("Audit Log")});
  });
  EXPECT_EQ(code, 0);
}
