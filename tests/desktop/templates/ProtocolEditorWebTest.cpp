// The protocol editor with the real protocol form in a web view: what the
// form holds is what gets stored, and a form that cannot be read is
// reported without touching the stored data.
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "ItemTreeFixture.h"
#include "ScriptedPrompter.h"
#include "WebPageProbes.h"
#include "templates/editor_Protocols.h"
#include "entities/Entities.h"
#include "frame_ProtocolViewer.h"
#include "models/unit_ItemModel.h"
#include "models/unit_TemplateModel.h"
#include "orm/ObjectManager.h"
#include "unit_ProtocolPlugin.h"

namespace {

constexpr int kWait = 20000;

class ProtocolEditorWeb : public itemtest::ItemTreeFixture {
 protected:
  std::shared_ptr<TProtocol> stored(qint32 Id) {
    dm->Manager().Clear();
    dm->Items().EvictCache();
    for (const auto &e : dm->Items().GetItemForEntry(Id)->Entries.Items())
      if (e->Id == Id) return std::dynamic_pointer_cast<TProtocol>(e);
    return nullptr;
  }
  TScriptedPrompter prompter;
};

TEST_P(ProtocolEditorWeb, FormDataIsStoredAndAnUnreadableFormIsNot) {
  auto t = std::make_shared<TTemplate>();
  t->Name = "Hardness";
  t->FormSchema = R"({"sections":[{"title":"Run","rows":[{"fields":[{"name":"load","type":"text","label":"Load"}]}]}]})";
  dm->Templates().SaveTemplate(t);
  struct Case {
    const char *what;
    QString data;
    bool saved;
  } cases[] = {{"form data", R"({"load":"5 N"})", true}, {"stored text that is no form", "plain text, not JSON", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    auto p = dm->Items().AddProtocol("Pull", ptTesting, t->Id, olga->Id, dm->Items().GetItem(p1->Id), c.data);
    ASSERT_TRUE(p);
    TQORProtocolViewerPlugin plugin;
    plugin.Frame()->SetScriptTimeout(kWait);
    TedProtocols ed(*dm, prompter, stored(p->Id), olga->Id, dbUser, &plugin);
    ed.resize(800, 600);
    ed.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ed));
    ASSERT_TRUE(qortest::WaitForFormReady(plugin.Frame(), kWait));
    ed.edtTitle->setText("Pull 2");
    if (!c.saved) prompter.ExpectError("nothing was saved");
    ed.btnSave->click();
    EXPECT_EQ(ed.result() == QDialog::Accepted, c.saved);
    const auto after = stored(p->Id);
    EXPECT_EQ(after->Title, c.saved ? "Pull 2" : "Pull");
    EXPECT_EQ(QJsonDocument::fromJson(after->FormData.toUtf8()), QJsonDocument::fromJson(c.data.toUtf8()));
    EXPECT_EQ(after->FormData.isEmpty(), c.data.isEmpty());
  }
  prompter.VerifyDone();
}

// Save pressed while the form's page still loads: the click returns at once
// without running the window's events (a timer due before it waits until the
// click is over), the editor takes no input meanwhile, and the save happens
// once the form can be read, with what the form holds. A form not ready
// within its time-out is told, nothing is saved, and a later Save works.
TEST_P(ProtocolEditorWeb, SavePressedWhileTheFormLoadsGoesOnOnceItIsReady) {
  auto t = std::make_shared<TTemplate>();
  t->Name = "Hardness";
  t->FormSchema = R"({"sections":[{"title":"Run","rows":[{"fields":[{"name":"load","type":"text","label":"Load"}]}]}]})";
  dm->Templates().SaveTemplate(t);
  const QString data = R"({"load":"5 N"})";
  struct Case {
    const char *what;
    int timeout;
    bool savedAtOnce;
  } cases[] = {{"ready in time", kWait, true}, {"not ready in time", 1, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    auto p = dm->Items().AddProtocol("Pull", ptTesting, t->Id, olga->Id, dm->Items().GetItem(p1->Id), data);
    ASSERT_TRUE(p);
    TQORProtocolViewerPlugin plugin;
    plugin.Frame()->SetScriptTimeout(c.timeout);
    TedProtocols ed(*dm, prompter, stored(p->Id), olga->Id, dbUser, &plugin);
    ed.resize(800, 600);
    ed.show();  // loads the form
    ASSERT_FALSE(plugin.Frame()->IsFormReady()) << "the page cannot be ready before any event ran";
    ed.edtTitle->setText("Pull 2");
    bool timerRan = false;
    QTimer::singleShot(0, &ed, [&] { timerRan = true; });
    if (!c.savedAtOnce) prompter.ExpectError("did not answer");
    QTest::mouseClick(ed.btnSave, Qt::LeftButton);
    EXPECT_FALSE(timerRan) << "the save ran the window's events inside the click";
    EXPECT_FALSE(ed.btnSave->isEnabled());
    EXPECT_FALSE(ed.edtTitle->isEnabled());
    ASSERT_TRUE(qortest::RunEventsUntil([&] { return ed.btnSave->isEnabled(); })) << "the save never went on";
    EXPECT_EQ(ed.result() == QDialog::Accepted, c.savedAtOnce);
    if (!c.savedAtOnce) {
      prompter.VerifyDone();
      EXPECT_EQ(ed.edtTitle->text(), "Pull 2") << "the input is kept";
      plugin.Frame()->SetScriptTimeout(kWait);
      ASSERT_TRUE(qortest::WaitForFormReady(plugin.Frame(), kWait));
      ed.btnSave->click();
      EXPECT_EQ(ed.result(), QDialog::Accepted);
    }
    const auto after = stored(p->Id);
    EXPECT_EQ(after->Title, "Pull 2");
    EXPECT_EQ(QJsonDocument::fromJson(after->FormData.toUtf8()), QJsonDocument::fromJson(data.toUtf8()));
  }
  prompter.VerifyDone();
}

INSTANTIATE_TEST_SUITE_P(Backends, ProtocolEditorWeb, ::testing::Values(::qortest::Backend::SQLite), ::qortest::backendName);

}  // namespace
