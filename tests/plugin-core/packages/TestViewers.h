#pragma once
// Small viewer plug-ins for the loader tests.

#include "unit_QORPluginCore.h"

#include <QLabel>

// No Q_OBJECT of its own: the packages and the tests share it as a header.
class TTestViewerPlugin : public TQORBaseViewerPlugin {
 public:
  TTestViewerPlugin(const QString& name, const QString& ext)
      : TQORBaseViewerPlugin({"9000", name, "test viewer", "1.0.0"}), FExt(ext) {}
  TPluginParams GetParams() const override { return {ptFile, FExt, false, false}; }

 protected:
  QWidget* CreateViewerFrame() override { return new QLabel(PluginName()); }

 private:
  QString FExt;
};
