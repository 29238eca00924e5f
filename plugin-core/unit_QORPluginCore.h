#pragma once
// The contract between the host programs and the viewer packages.
//
// A viewer package is a shared library loaded with QPluginLoader. Its root
// object implements IPluginPackage; Register creates the plug-in object (a
// TQORBaseViewerPlugin descendant) and hands it to RegisterViewerPlugin,
// UnRegister frees it. Hosts find the optional abilities of a plug-in with
// qobject_cast (the interfaces below carry their fixed ids); interface pointers
// never own the plug-in object.
//
// How a viewer package is written (build it with qor_add_viewer_plugin and
// link QORPluginCore):
//
//   // unit_DemoPlugin.h
//   #include "unit_QORPluginCore.h"
//
//   class TQORDemoViewerPlugin : public TQORBaseViewerPlugin, public IKeyValueProvider
//   {
//       Q_OBJECT
//       Q_INTERFACES(IKeyValueProvider)
//   public:
//       TQORDemoViewerPlugin()
//           : TQORBaseViewerPlugin({"7999", "Demo Viewer", "Shows demo files", "1.0.0"}) {}
//       TPluginParams GetParams() const override { return {ptFile, ".demo", false, false}; }
//       bool LoadFromFile(const QString& fileName) override;   // fills the plain model
//       TPluginKeyValues GetKeyValues() override;               // reads the plain model
//   protected:
//       QWidget* CreateViewerFrame() override;  // only when a host asks for the frame
//   };
//
//   class TQORDemoPackage : public QObject, public TQORViewerPackage<TQORDemoViewerPlugin>
//   {
//       Q_OBJECT
//       Q_PLUGIN_METADATA(IID QORPluginPackage_iid)
//       Q_INTERFACES(IPluginPackage)
//   };
//
// LoadFromFile, key values, detailed information and previews must work
// while no frame exists: keep the file's data in a plain model object owned by
// the plug-in, and let the frame (created on the first GetFrame) display it.
//
// A viewer whose reading is a pure function of the file says so by also
// implementing IWorkerRenderer (RenderWithOwnViewer in QorWorkerRender.h does
// it for such a class): hosts then make its previews on a worker thread with
// a viewer object of its own, and the one the user sees is never touched.
// Packages without it keep working; their previews are made on the main
// thread with the shown viewer lent and given back.

#include "qorplugincore_global.h"
#include "unit_QORPluginTypes.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

// Kind of a viewer; the ordinal order is fixed.
enum TQORPluginType { ptFile = 0, ptOLE = 1, ptText = 2 };

struct TPluginParams {
  TQORPluginType PType = ptFile;
  // Extensions the viewer claims, ";"-separated, each with its dot
  // (".png;.bmp"); blanks around entries are allowed; empty claims none.
  QString Ext;
  bool IntOpen = false;
  // The viewer can show a file of which only the first bytes were fetched.
  bool AcceptsPartialLoad = false;
};

// Every viewer plug-in object supports this one. GetParams gives the same
// value on every call.
class IViewerPlugin {
 public:
  virtual ~IViewerPlugin() = default;
  // The viewer's frame, owned by the plug-in; hosts only re-parent it.
  virtual QWidget* GetFrame() = 0;
  virtual QString GetCaption() const = 0;
  virtual TPluginParams GetParams() const = 0;
  virtual bool LoadFromFile(const QString& fileName) = 0;
  // Content from memory the caller owns.
  virtual bool LoadFromStream(const QByteArray& data) = 0;
  // A text that is not a file: a note, or a protocol's display text.
  virtual void DisplayText(const QString& caption, const QString& text) = 0;
};

class IPreviewProvider {
 public:
  virtual ~IPreviewProvider() = default;
  // A picture of the loaded content fitting the box; a null image means none.
  virtual QImage GetPreview(int maxWidth, int maxHeight) = 0;
};

class IKeyValueProvider {
 public:
  virtual ~IKeyValueProvider() = default;
  virtual TPluginKeyValues GetKeyValues() = 0;
};

class IDetailedInfoProvider {
 public:
  virtual ~IDetailedInfoProvider() = default;
  // JSON text describing the loaded file; its shape is each viewer's.
  virtual QString GetDetailedInfo() = 0;
};

class IStatefulViewer {
 public:
  virtual ~IStatefulViewer() = default;
  // Empty means nothing to save.
  virtual QString SaveState() = 0;
  // A text the viewer cannot read leaves the view unchanged.
  virtual void RestoreState(const QString& state) = 0;
};

// What a viewer made of one file for the host's preview queue.
struct TPluginRender {
  bool Loaded = false;         // false: the viewer cannot read the file
  TPluginKeyValues KeyValues;  // filled only when asked for
  QImage Picture;              // null: the viewer gives no picture of it
};

// Optional ability, and a viewer package's declaration that its renderer may
// run on a worker thread: reading a file for its preview and key values, and
// drawing the picture, are a pure function of the file and need no widget.
// RenderFile works with a viewer model of its own,
// never with the plug-in's frame or the file the plug-in shows, so a host may
// call it from any thread, for several files at once, while the user works
// with the viewer.
class IWorkerRenderer {
 public:
  virtual ~IWorkerRenderer() = default;
  // The picture fits maxWidth x maxHeight. Throws, or gives Loaded false,
  // when the file cannot be read.
  virtual TPluginRender RenderFile(const QString& fileName, int maxWidth, int maxHeight, bool wantKeyValues) const = 0;
  // Whether LoadFromFile of this file would do slow work that PrepareFile can
  // do ahead (answered at once, without reading the file). False by default.
  virtual bool NeedsPreparation(const QString& fileName) const {
    Q_UNUSED(fileName);
    return false;
  }
  // That slow work, done ahead on a worker and kept, so that the LoadFromFile
  // that follows is quick (a document converted for display). Nothing by default.
  virtual void PrepareFile(const QString& fileName) const { Q_UNUSED(fileName); }
};

// Optional editing ability of the protocol viewer.
class IProtocolEditor {
 public:
  virtual ~IProtocolEditor() = default;
  virtual void LoadTemplate(const QString& templateHtml, const QString& formData) = 0;
  virtual void LoadFreeText(const QString& formData) = 0;
  // Answers at once, without running the event loop. Throws
  // std::runtime_error when the form cannot be read (its page is still
  // loading, or its data could not be filled in): callers must not store an
  // empty stand-in over the protocol's data.
  virtual QString GetFormData() = 0;
  virtual void SetReadOnly(bool readOnly) = 0;
  // Keeps the agreed slot order; no host calls it.
  virtual void ReservedOperation() {}
  // Called right before a host moves the frame to another parent.
  virtual void PrepareForReparent() = 0;
};

// Optional ability of a protocol editor whose form loads in the background:
// while the page shown last is loading, GetFormData throws. A host that must
// read the form then (a save pressed while the page loads) defers its command
// until the form is ready, instead of waiting in place.
class IProtocolFormState {
 public:
  virtual ~IProtocolFormState() = default;
  virtual bool IsFormReady() const = 0;
  // Done is called once, from the event loop (never inside this call): with
  // an empty text once the page shown last is ready, or with the reason when
  // it is not ready within the form's time-out. Never after Context is gone.
  virtual void WhenFormReady(QObject* Context, std::function<void(const QString& Error)> Done) = 0;
};

#define IViewerPlugin_iid "{D57F8054-26B6-4FBB-9EFE-6B3C71D5CC17}"
#define IPreviewProvider_iid "{F4A2C8E1-7B3D-4A5F-9E6C-1D8B0F2A3E47}"
#define IKeyValueProvider_iid "{B7E3A1D4-9F2C-4E8B-A6D1-3C5F0E7B2A94}"
#define IDetailedInfoProvider_iid "{E1C4D8F2-5A3B-47E9-B0F6-8D2E1A9C3B75}"
#define IStatefulViewer_iid "{C8F2D4A1-3E5B-47F9-A1D6-9B4E0C7F2D83}"
#define IProtocolEditor_iid "{A83B1F09-5C4E-4D2A-B7F1-8E6D3C9A2B05}"
#define IWorkerRenderer_iid "{6F0D2B8E-9A41-4C7D-B35E-2E8A7C1F4D90}"
#define IProtocolFormState_iid "{0DE9446C-383A-4E8F-8DDC-B79358D373A0}"

Q_DECLARE_INTERFACE(IViewerPlugin, IViewerPlugin_iid)
Q_DECLARE_INTERFACE(IPreviewProvider, IPreviewProvider_iid)
Q_DECLARE_INTERFACE(IKeyValueProvider, IKeyValueProvider_iid)
Q_DECLARE_INTERFACE(IDetailedInfoProvider, IDetailedInfoProvider_iid)
Q_DECLARE_INTERFACE(IStatefulViewer, IStatefulViewer_iid)
Q_DECLARE_INTERFACE(IProtocolEditor, IProtocolEditor_iid)
Q_DECLARE_INTERFACE(IWorkerRenderer, IWorkerRenderer_iid)
Q_DECLARE_INTERFACE(IProtocolFormState, IProtocolFormState_iid)

// Identity each plug-in declares in its own module.
struct TPluginIdentity {
  QString PluginID;    // decimal text
  QString PluginName;  // caption the hosts show and store view states under
  QString Description;
  QString Version;
};

// A registrable plug-in object: what a plug-in manager accepts.
class QORPLUGINCORE_EXPORT QorPlugin : public QObject {
  Q_OBJECT
 public:
  explicit QorPlugin(TPluginIdentity identity);
  const TPluginIdentity& Identity() const { return FIdentity; }
  QString PluginID() const { return FIdentity.PluginID; }
  QString PluginName() const { return FIdentity.PluginName; }
  QString Description() const { return FIdentity.Description; }
  QString Version() const { return FIdentity.Version; }

 private:
  TPluginIdentity FIdentity;
};

// Base class of every viewer plug-in object. The frame is created on the first
// GetFrame and freed with the plug-in object (unless its host parent already
// freed it).
class QORPLUGINCORE_EXPORT TQORBaseViewerPlugin : public QorPlugin, public IViewerPlugin {
  Q_OBJECT
  Q_INTERFACES(IViewerPlugin)
 public:
  explicit TQORBaseViewerPlugin(TPluginIdentity identity);
  ~TQORBaseViewerPlugin() override;

  QWidget* GetFrame() final;
  QString GetCaption() const final;
  bool HasFrame() const { return !FFrame.isNull(); }

  TPluginParams GetParams() const override = 0;
  bool LoadFromFile(const QString& fileName) override;
  bool LoadFromStream(const QByteArray& data) override;
  void DisplayText(const QString& caption, const QString& text) override;

 protected:
  // Creates the frame with no parent; called once, on the first GetFrame.
  virtual QWidget* CreateViewerFrame() = 0;
  // The frame when it exists, else null: for descendants that update it.
  QWidget* ExistingFrame() const { return FFrame.data(); }

 private:
  QPointer<QWidget> FFrame;
};

// What a host's plug-in manager offers to packages while they register.
class IPluginServices {
 public:
  virtual ~IPluginServices() = default;
  // Throws std::runtime_error for an object that is not a plug-in.
  virtual void RegisterPlugin(QObject* plugin) = 0;
  virtual void UnregisterPlugin(QObject* plugin) = 0;
};

// The services of the running host; null when no plug-in manager exists.
QORPLUGINCORE_EXPORT IPluginServices* PluginServices();
QORPLUGINCORE_EXPORT void SetPluginServices(IPluginServices* services);

// Hands a plug-in object to the host's manager; does nothing without one.
QORPLUGINCORE_EXPORT void RegisterViewerPlugin(QorPlugin* plugin);

// "Open with the default application" offered by a viewer's own frame. The
// host routes it as it opens files itself (a remote file is then opened
// whole and its edits go back to the store); without a host route the
// desktop's default application opens the file. True when it was opened.
QORPLUGINCORE_EXPORT bool OpenFileExternally(const QString& fileName);
// The host's route; an empty one restores the default.
QORPLUGINCORE_EXPORT void SetOpenFileHandler(std::function<bool(const QString& fileName)> handler);

// Entry points of a package (its root object). Bump the version in the id when
// the contract changes incompatibly: hosts refuse packages built for another.
class IPluginPackage {
 public:
  virtual ~IPluginPackage() = default;
  virtual void Register() = 0;
  virtual void UnRegister() = 0;
};

#define QORPluginPackage_iid "org.orvelta.QORPluginPackage/1"
Q_DECLARE_INTERFACE(IPluginPackage, QORPluginPackage_iid)

// The usual package: one viewer plug-in object of class TPlugin.
template <class TPlugin>
class TQORViewerPackage : public IPluginPackage {
 public:
  ~TQORViewerPackage() override { UnRegister(); }
  void Register() override {
    FPlugin = std::make_unique<TPlugin>();
    RegisterViewerPlugin(FPlugin.get());
  }
  void UnRegister() override {
    if (FPlugin && PluginServices()) PluginServices()->UnregisterPlugin(FPlugin.get());
    FPlugin.reset();
  }
  TPlugin* Plugin() const { return FPlugin.get(); }

 private:
  std::unique_ptr<TPlugin> FPlugin;
};

// Chart view state of a QorChart (bottom and left axis limits and automatic
// flags) as compact JSON; empty unless the object is a chart with a series.
QORPLUGINCORE_EXPORT QString SaveChartState(QObject* object);
// Applies a text of SaveChartState; unreadable texts change nothing.
QORPLUGINCORE_EXPORT void RestoreChartState(QObject* object, const QString& state);
