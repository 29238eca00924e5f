#pragma once
// IWorkerRenderer for a viewer whose LoadFromFile, key values and preview
// work without a frame: a fresh plug-in object of the viewer's own class
// reads the file and draws its picture on the calling thread (a worker), so
// neither the plug-in the host shows nor its frame is touched. The class's
// GetPreview must draw without widgets when it has no frame (charts through
// QorChartPicture).

#include "unit_QORPluginCore.h"

#include <memory>
#include <type_traits>

template <class TPlugin>
TPluginRender RenderWithOwnViewer(const QString& fileName, int maxWidth, int maxHeight, bool wantKeyValues) {
  static_assert(std::is_base_of_v<TQORBaseViewerPlugin, TPlugin> && std::is_base_of_v<IPreviewProvider, TPlugin>);
  auto viewer = std::make_unique<TPlugin>();
  TPluginRender render;
  if (!viewer->LoadFromFile(fileName)) return render;
  render.Loaded = true;
  if constexpr (std::is_base_of_v<IKeyValueProvider, TPlugin>)
    if (wantKeyValues) render.KeyValues = viewer->GetKeyValues();
  render.Picture = viewer->GetPreview(maxWidth, maxHeight);
  return render;
}
