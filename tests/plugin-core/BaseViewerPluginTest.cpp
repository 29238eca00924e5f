/*
 * Checks what a bare test viewer plug-in does by default and how it owns the frame it creates only
 * when first asked for one.
 */
#include "TestViewers.h"

#include <QCoreApplication>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

TEST(BaseViewerPlugin, DefaultsAnswerFalseAndDoNothing) {
  TTestViewerPlugin plugin("Plain Viewer", ".plain");
  IViewerPlugin* viewer = qobject_cast<IViewerPlugin*>(&plugin);
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(qobject_cast<IPreviewProvider*>(&plugin), nullptr);
  EXPECT_EQ(qobject_cast<IProtocolEditor*>(&plugin), nullptr);
  // Even a file that exists is refused by the default loader.
  EXPECT_FALSE(viewer->LoadFromFile(QCoreApplication::applicationFilePath())) << "an existing file";
  EXPECT_FALSE(viewer->LoadFromStream(QByteArray("abc")));
  viewer->DisplayText("caption", "text");
  EXPECT_EQ(viewer->GetCaption(), "Plain Viewer");
  EXPECT_EQ(viewer->GetParams().Ext, ".plain");
  EXPECT_FALSE(plugin.HasFrame()) << "nothing above needs a frame";
}

TEST(BaseViewerPlugin, FrameIsCreatedOnFirstRequestAndFreedWithThePlugin) {
  auto plugin = std::make_unique<TTestViewerPlugin>("Framed", ".f");
  EXPECT_FALSE(plugin->HasFrame());
  QWidget* frame = plugin->GetFrame();
  ASSERT_NE(frame, nullptr);
  // A second request returns the same frame rather than making a new one.
  EXPECT_EQ(plugin->GetFrame(), frame);
  QPointer<QWidget> watch(frame);
  plugin.reset();
  // Destroying the plug-in deletes its frame, which the guarded pointer sees as null.
  EXPECT_TRUE(watch.isNull());
}

TEST(BaseViewerPlugin, FrameFreedByItsHostFirstIsNotFreedAgain) {
  auto plugin = std::make_unique<TTestViewerPlugin>("Borrowed", ".b");
  auto host = std::make_unique<QWidget>();
  plugin->GetFrame()->setParent(host.get());
  host.reset();  // the host's card went first and took the frame with it
  // Once the host has deleted the reparented frame, the plug-in reports that it has no frame.
  EXPECT_FALSE(plugin->HasFrame());
  plugin.reset();  // must not free the frame twice
}

TEST(BaseViewerPlugin, RegistrationWithoutAHostDoesNothing) {
  // No manager exists in this test, so there are no plug-in services to register with.
  ASSERT_EQ(PluginServices(), nullptr);
  TTestViewerPlugin plugin("Lonely", ".l");
  RegisterViewerPlugin(&plugin);  // no manager: returns quietly
  SUCCEED();
}

}  // namespace
