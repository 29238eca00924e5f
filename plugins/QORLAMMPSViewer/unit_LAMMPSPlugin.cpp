/*
 * Viewer plugin that owns one TLAMMPSDocument and serves it to the host. LoadFromFile fills the
 * document according to the file extension and then asks the frame, if one exists, to show it.
 * Previews, key values, detailed info and saved state all read the document, not the widgets.
 * RestoreState writes view settings into the document first and then lets the frame apply them.
 * Previews use the frame's live chart when there is a frame, and otherwise draw a widget-free
 * picture from the document.
 */
#include "unit_LAMMPSPlugin.h"

#include "LAMMPSScatter.h"
#include "QorChart.h"
#include "QorCodeView.h"
#include "QorTextPreview.h"
#include "QorWorkerRender.h"
#include "frame_LAMMPSViewer.h"
#include "unit_QORPreviewUtils.h"

#include <QFileInfo>

#include <algorithm>

#include <nlohmann/json.hpp>
#include "QorViewerLog.h"

TQORLAMMPSViewerPlugin::TQORLAMMPSViewerPlugin()
    : TQORBaseViewerPlugin({QStringLiteral("7050"), QStringLiteral("LAMMPS Viewer"),
                            QStringLiteral("LAMMPS Molecular Dynamics File Viewer"), QStringLiteral("1.0.0")}) {}

// The frame gets a pointer to FDoc, so the plugin and the frame share one document.
QWidget* TQORLAMMPSViewerPlugin::CreateViewerFrame() { return new TframeLAMMPSViewer(&FDoc); }

// Callers test the result for null, because no frame may exist yet.
TframeLAMMPSViewer* TQORLAMMPSViewerPlugin::Frame() const { return static_cast<TframeLAMMPSViewer*>(ExistingFrame()); }

bool TQORLAMMPSViewerPlugin::LoadFromFile(const QString& fileName) {
  const QFileInfo info(fileName);
  if (!info.exists() || !info.isFile()) return false;
  const QString shortName = info.fileName();
  // The suffix is lowercased, so ".LMPIN" and ".Dump" match too.
  const QString ext = info.suffix().toLower();
  try {
    if (ext == QLatin1String("lmpin")) {
      const std::string text = qortext::DecodeText(qortext::ReadFileBytes(fileName.toStdString()));
      FDoc.ScriptText = QString::fromUtf8(text.data(), qsizetype(text.size()));
      FDoc.ScriptLineCount = int(qortext::SplitLines(text).size());
      // Clearing the dump makes GetKeyValues and GetDetailedInfo return nothing for a script.
      FDoc.Dump.Clear();  // key values and information describe no data file now
      FDoc.Tab = TLAMMPSDocument::ScriptPage;
      FDoc.StatusBase = QStringLiteral("%1  |  %2 lines").arg(shortName).arg(FDoc.ScriptLineCount);
    } else if (ext == QLatin1String("dump")) {
      // Script fields are left as they were; Tab switches to the data page.
      FDoc.Dump.ParseFromFile(fileName.toStdString());
      FDoc.Tab = TLAMMPSDocument::DataPage;
      FDoc.StatusBase =
          QStringLiteral("%1  |  %2 atoms  |  %3 types").arg(shortName).arg(FDoc.Dump.AtomCount()).arg(FDoc.Dump.AtomTypeCount());
    }
  } catch (const std::exception&) {
    // A read or parse failure is logged and the load fails without changing FileName.
    qor::log::Caught(lcViewer, QStringLiteral("LAMMPS viewer cannot read ") + fileName);
    return false;
  }
  // Any other extension leaves the content untouched, but the file name still changes and the
  // frame refreshes only its title and status.
  FDoc.FileName = fileName;
  if (auto* frame = Frame()) frame->ShowDocument(ext == QLatin1String("lmpin") || ext == QLatin1String("dump"));
  return true;
}

QImage TQORLAMMPSViewerPlugin::GetPreview(int maxWidth, int maxHeight) {
  if (FDoc.Tab == TLAMMPSDocument::ScriptPage) {
    if (FDoc.ScriptText.isEmpty()) return {};
    // The preview shows at most the first 200 lines.
    const QStringList lines = FDoc.ScriptText.split(QLatin1Char('\n')).mid(0, 200);
    // The editor's font is used when a frame exists, so the preview matches what is shown.
    const QFont font = Frame() ? Frame()->Editor()->font() : CodeViewFont();
    return RenderTextPreview(lines, font, maxWidth, maxHeight);
  }
  // The frame's chart keeps the user's zoom; without a frame draw a fresh one.
  if (auto* frame = Frame()) {
    // An empty chart gives a null image.
    if (frame->Chart()->seriesCount() == 0) return {};
    return CreateScaledPreview(frame->Chart()->renderImage(800, 600), maxWidth, maxHeight);
  }
  // Without a frame the picture is drawn without widgets (on any thread).
  QorChartPicture picture = LAMMPSPicture(FDoc.Dump, FDoc.CurrentSlab());
  // No atoms to draw gives a null image.
  if (!picture.hasPoints()) return {};
  picture.applyTheme();
  // Fits an 800×600 frame into the requested bounds.
  const QSize size = ScaledPreviewSize(800, 600, maxWidth, maxHeight);
  return picture.draw(size.width(), size.height());
}

TPluginRender TQORLAMMPSViewerPlugin::RenderFile(const QString& fileName, int maxWidth, int maxHeight, bool wantKeyValues) const {
  // Renders through a separate viewer instance of this plugin type.
  return RenderWithOwnViewer<TQORLAMMPSViewerPlugin>(fileName, maxWidth, maxHeight, wantKeyValues);
}

TPluginKeyValues TQORLAMMPSViewerPlugin::GetKeyValues() {
  const TLAMMPSDumpFile& f = FDoc.Dump;
  // A document without atoms, such as a loaded script, gives no key values.
  if (f.AtomCount() == 0) return {};
  const TBoxBounds& b = f.Box();
  // Box sizes are hi minus lo; for example, XLo -5 and XHi 5 give a Box X of 10.
  const QString angstrom = QStringLiteral("A");
  return {
      {QStringLiteral("Atom Count"), double(f.AtomCount()), {}, {}, prResult, true},
      {QStringLiteral("Atom Types"), double(f.AtomTypeCount()), {}, {}, prResult, true},
      {QStringLiteral("Box X"), b.XHi - b.XLo, angstrom, {}, prCondition, true},
      {QStringLiteral("Box Y"), b.YHi - b.YLo, angstrom, {}, prCondition, false},
      {QStringLiteral("Box Z"), b.ZHi - b.ZLo, angstrom, {}, prCondition, false},
  };
}

QString TQORLAMMPSViewerPlugin::GetDetailedInfo() {
  const TLAMMPSDumpFile& f = FDoc.Dump;
  if (f.AtomCount() == 0) return {};
  const TBoxBounds& b = f.Box();
  nlohmann::ordered_json info;
  info["fileName"] = QFileInfo(FDoc.FileName).fileName().toStdString();
  info["atomCount"] = f.AtomCount();
  info["atomTypeCount"] = f.AtomTypeCount();
  info["hasVelocities"] = f.HasVelocities();
  info["box"] = {{"xLo", JNum(b.XLo)}, {"xHi", JNum(b.XHi)}, {"yLo", JNum(b.YLo)},
                 {"yHi", JNum(b.YHi)}, {"zLo", JNum(b.ZLo)}, {"zHi", JNum(b.ZHi)}};
  // The masses array is written only when the dump has mass records.
  if (!f.Masses().empty()) {
    auto masses = nlohmann::ordered_json::array();
    for (const TMassRecord& m : f.Masses()) masses.push_back({{"atomType", m.AtomType}, {"mass", JNum(m.Mass)}});
    info["masses"] = std::move(masses);
  }
  return QString::fromStdString(JDump(info));
}

QString TQORLAMMPSViewerPlugin::SaveState() {
  nlohmann::ordered_json state;
  // RestoreState does not read this field.
  state["v"] = 1;
  state["tab"] = FDoc.Tab;
  state["crossSection"] = FDoc.CrossSection;
  state["slab"] = FDoc.Slab;
  return QString::fromStdString(state.dump());
}

void TQORLAMMPSViewerPlugin::RestoreState(const QString& state) {
  // Parsing without exceptions gives a discarded value on bad input, so a malformed state is
  // ignored.
  const auto parsed = nlohmann::json::parse(state.toStdString(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return;
  // A missing "tab" yields 0 and so selects the script page; a non-integer or out-of-range value
  // keeps the current tab.
  const auto tab = parsed.value("tab", nlohmann::json(0));
  if (tab.is_number_integer() && (tab.get<int>() == 0 || tab.get<int>() == 1)) FDoc.Tab = tab.get<int>();
  if (const auto it = parsed.find("crossSection"); it != parsed.end() && it->is_boolean()) FDoc.CrossSection = it->get<bool>();
  if (const auto it = parsed.find("slab"); it != parsed.end() && it->is_number())
    FDoc.Slab = int(std::clamp(it->get<double>(), 1.0, 50.0));  // the track bar's range
  // The frame re-reads the document only after all fields are set.
  if (auto* frame = Frame()) frame->ApplyViewState();
}
