#pragma once
// IWorkerRenderer for a viewer whose LoadFromFile, key values and preview
// work without a frame: a fresh plug-in object of the viewer's own class
// reads the file on the calling thread (a worker), so neither the plug-in the
// host shows nor its frame is touched.

#include "unit_QORPluginCore.h"

#include <QCoreApplication>
#include <QThread>

#include <memory>
#include <type_traits>

// PaintOffThread: the class's GetPreview draws on images only, so the
// picture is made here as well. Otherwise it needs a widget (a chart): the
// object is handed to the main thread, where Paint draws it.
template <class TPlugin>
TPluginRender RenderWithOwnViewer(const QString& fileName, int maxWidth, int maxHeight, bool wantKeyValues, bool paintOffThread) {
  static_assert(std::is_base_of_v<TQORBaseViewerPlugin, TPlugin> && std::is_base_of_v<IPreviewProvider, TPlugin>);
  auto viewer = std::make_shared<TPlugin>();
  TPluginRender render;
  if (!viewer->LoadFromFile(fileName)) return render;
  render.Loaded = true;
  if constexpr (std::is_base_of_v<IKeyValueProvider, TPlugin>)
    if (wantKeyValues) render.KeyValues = viewer->GetKeyValues();
  if (paintOffThread) {
    render.Picture = viewer->GetPreview(maxWidth, maxHeight);
    return render;
  }
  // Pushed by the thread that made it, so that the main thread may use and free it.
  if (QCoreApplication* app = QCoreApplication::instance()) viewer->moveToThread(app->thread());
  render.Paint = [viewer, maxWidth, maxHeight] { return viewer->GetPreview(maxWidth, maxHeight); };
  return render;
}
