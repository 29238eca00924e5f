#pragma once
// Loads a built viewer package the way the hosts do and checks what the
// plug-in object it registers offers.

#include "QtTestHelpers.h"
#include "QorPluginManager.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include <ostream>
#include "TreePath.h"

struct TPackageFacts {
  QString Caption, Ext;
  bool Preview, KeyValues, DetailedInfo, Stateful;
};

inline void ExpectPackageRegisters(const char* packageFile, const TPackageFacts& facts) {
  QorPluginManager manager;
  ASSERT_TRUE(manager.LoadPackage(qortest::TreePath(packageFile)));
  ASSERT_EQ(manager.Plugins().size(), 1);
  QObject* plugin = manager.Plugins().constFirst();
  auto* viewer = qobject_cast<IViewerPlugin*>(plugin);
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->GetCaption(), facts.Caption);
  EXPECT_EQ(viewer->GetParams().Ext, facts.Ext);
  EXPECT_EQ(qobject_cast<IPreviewProvider*>(plugin) != nullptr, facts.Preview);
  EXPECT_EQ(qobject_cast<IKeyValueProvider*>(plugin) != nullptr, facts.KeyValues);
  EXPECT_EQ(qobject_cast<IDetailedInfoProvider*>(plugin) != nullptr, facts.DetailedInfo);
  EXPECT_EQ(qobject_cast<IStatefulViewer*>(plugin) != nullptr, facts.Stateful);
  manager.UnloadAll();
}

// The files a click on the frame's "btnOpenExternal" hands to the host's
// road for opening in another program.
inline QStringList FilesOpenedByTheOpenButton(QWidget* frame) {
  QStringList routed;
  SetOpenFileHandler([&routed](const QString& f) {
    routed << f;
    return true;
  });
  frame->findChild<QPushButton*>(QStringLiteral("btnOpenExternal"))->click();
  SetOpenFileHandler({});
  return routed;
}
