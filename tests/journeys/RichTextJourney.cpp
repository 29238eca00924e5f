// Rich text as a user types it: the formatting buttons of the note dialog and
// of a protocol's rich-text field act where the caret is without taking the
// keyboard, so typing goes on in the new format, and Ctrl+B/I/U work in the
// note dialog as in the protocol form.
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include "Journey.h"
#include "JourneySteps.h"
#include "WebPageProbes.h"
#include "entities/unit_Types.h"
#include "itemtree/frame_ItemTree.h"
#include "mainwindow/frm_Main.h"

using journey::TJourney;

namespace {

// A package with one procedure and a protocol of a form with a rich-text field.
QString writePackage(const TJourney &J) {
  // Package JSON: one template with originalId 1 and a rich-text schema, and one procedure-level
  // item holding a draft experiment protocol that refers to the template by that ID and has empty
  // form data.
  const QJsonObject package{
      {"templates",
       QJsonArray{QJsonObject{{"originalId", 1}, {"name", "Notes form"}, {"formSchema", qortest::RichTextSchema(1, "Notes form")}}}},
      {"items", QJsonArray{QJsonObject{{"title", "Typed run"},
                                       {"level", int(TItemLevel::Proc)},
                                       {"type", 0},
                                       {"entries", QJsonArray{QJsonObject{{"title", "Typed protocol"},
                                                                          {"formData", "{}"},
                                                                          {"templateOriginalId", 1},
                                                                          {"protocolType", int(ptExperiment)},
                                                                          {"validationStatus", int(vsDraft)}}}}}}}};
  // The file sits in the journey's own path; EXPECT is used because gtest's ASSERT cannot be used
  // in a function that returns a value, and the QFile closes when it goes out of scope at return.
  const QString path = J.Path(QStringLiteral("typed.qorpkg"));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QJsonDocument(package).toJson());
  return path;
}

// Returns the inner HTML of the first rich-text editor element in the page, or an empty string if
// the script yields nothing.
QString elementHtml(TJourney &J, QWebEngineView &View) {
  return J.RunScript(View, QStringLiteral("document.querySelector('.rt-editor').innerHTML")).toString();
}

}  // namespace

TEST(RichTextJourney, FormattingButtonsAndKeysActWhereTheCaretIs) {
  TJourney J;
  const QString package = writePackage(J);
  const int code = J.RunDemoNotebook([&] {
    QAbstractItemView &projects = J.ProjectView();
    // A project is selected once the project model has rows, so that the import has a target.
    ASSERT_TRUE(J.WaitFor([&] { return projects.model() && projects.model()->rowCount() > 0; }));
    J.ClickRow(projects, projects.model()->index(0, 0));
    // The completion message is expected before the import starts, so it is answered when it
    // appears.
    J.ExpectInform(QStringLiteral("Import complete"));
    journey::ImportPackage(J, package);
    QAbstractItemView &items = J.ItemView();
    ASSERT_TRUE(J.WaitFor([&] { return J.FindRow(items, QStringLiteral("Typed protocol"), 1).isValid(); }))
        << J.RowTexts(items).toStdString();

    // The note dialog: a button and the keys, the caret staying in the text.
    J.OnDialog(QStringLiteral("dlgNote"), [&](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edtTitle"), &D), QStringLiteral("Typed note"));
      auto *content = J.Find<QTextEdit>(QStringLiteral("reContent"), &D);
      J.Click(content);
      J.TypeMore(content, QStringLiteral("plain "));
      // The button should toggle bold while the text edit keeps the focus; the check after it
      // shows whether the button took the keyboard.
      J.Click(J.Find<QWidget>(QStringLiteral("btnBold"), &D));
      // The dialog's own focus child: the display server may not have made the window active yet.
      EXPECT_EQ(D.focusWidget(), content) << "the button took the keyboard";
      J.TypeMore(D.focusWidget() ? D.focusWidget() : content, QStringLiteral("bold"));
      // The shortcuts toggle: Ctrl+B turns bold off, and each Ctrl+I/U pair turns one format on
      // and, later, off. That gives "plain ", bold "bold", italic " italic", then underlined "
      // under".
      J.Key(content, Qt::Key_B, Qt::ControlModifier);
      J.Key(content, Qt::Key_I, Qt::ControlModifier);
      J.TypeMore(content, QStringLiteral(" italic"));
      J.Key(content, Qt::Key_I, Qt::ControlModifier);
      J.Key(content, Qt::Key_U, Qt::ControlModifier);
      J.TypeMore(content, QStringLiteral(" under"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnOK"), &D));
    });
    J.RightClickRow(items, J.FindRow(items, QStringLiteral("Typed run")), {QStringLiteral("Add"), QStringLiteral("Note...")});
    const QString rtf = J.Text(QStringLiteral("SELECT FormData FROM LabEntries WHERE Title = 'Typed note'"));
    // In the stored RTF, a control word is followed by a space before the text, so " italic" shows
    // up as "\i  italic" with two spaces.
    EXPECT_TRUE(rtf.contains(QStringLiteral("plain \\b bold\\b0"))) << rtf.toStdString();
    EXPECT_TRUE(rtf.contains(QStringLiteral("\\i  italic\\i0"))) << rtf.toStdString();
    EXPECT_TRUE(rtf.contains(QStringLiteral("\\ul  under"))) << rtf.toStdString();

    // The protocol form: Bold pressed while typing in the rich-text field.
    J.OnDialog(QStringLiteral("edProtocols"), [&](QDialog &D) {
      QWebEngineView *view = nullptr;
      // The lambda stores the web view it finds, so the rest of the handler can use it.
      ASSERT_TRUE(J.WaitFor([&] { return (view = J.WebView(&D)) != nullptr; })) << "no form shown";
      ASSERT_TRUE(J.WaitForElement(*view, QStringLiteral(".rt-editor[contenteditable=true]")));
      J.TypeIntoElement(*view, QStringLiteral(".rt-editor"), QStringLiteral("plain "));
      // The script returns the centre of the Bold button in page coordinates, as two numbers.
      const QVariantList button =
          J.RunScript(*view, QStringLiteral("(function(){var r=document.querySelector('.rt-bar button[title=Bold]')"
                                            ".getBoundingClientRect(); return [r.left+r.width/2, r.top+r.height/2];})()"))
              .toList();
      ASSERT_EQ(button.size(), 2);
      // Input goes to the view's focus proxy when it has one, because that widget takes mouse and
      // key events for the page.
      QWidget *target = view->focusProxy() ? view->focusProxy() : view;
      J.Click(target, QPoint(int(button[0].toDouble()), int(button[1].toDouble())));
      // After the click, the page's active element must still be the editor.
      EXPECT_TRUE(J.RunScript(*view, QStringLiteral("document.activeElement.classList.contains('rt-editor')")).toBool())
          << "the button took the keyboard";
      J.TypeMore(target, QStringLiteral("bold"));
      EXPECT_TRUE(J.WaitFor([&] { return elementHtml(J, *view).contains(QStringLiteral("plain <b>bold</b>")); }))
          << elementHtml(J, *view).toStdString();
      // Saving writes the form's data, which the query after the dialog closes reads back.
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    });
    // Double-clicking the protocol opens the protocol editor that the handler above expects.
    J.DoubleClickRow(items, J.FindRow(items, QStringLiteral("Typed protocol"), 1));
    const QString stored = J.Text(QStringLiteral("SELECT FormData FROM LabEntries WHERE Title = 'Typed protocol'"));
    EXPECT_TRUE(stored.contains(QStringLiteral("plain <b>bold</b>"))) << stored.toStdString();
  });
  EXPECT_EQ(code, 0);
}
