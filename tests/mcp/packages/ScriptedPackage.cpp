// A viewer whose behaviour is written in the file it loads:
//   "throw:<message>"  LoadFromFile throws std::runtime_error(message)
//   "fail"             LoadFromFile answers false and keeps what it held
//   anything else      the text becomes the detailed information
// Its key values include one whose record type is neither condition nor result.
#include "unit_QORPluginCore.h"

#include <QFile>
#include <QLabel>

#include <stdexcept>

class TScriptedViewer : public TQORBaseViewerPlugin, public IDetailedInfoProvider, public IKeyValueProvider {
  Q_OBJECT
  Q_INTERFACES(IDetailedInfoProvider IKeyValueProvider)
 public:
  TScriptedViewer() : TQORBaseViewerPlugin({"9100", "Scripted", "test viewer", "1.0.0"}) {}
  TPluginParams GetParams() const override { return {ptFile, QStringLiteral(".tst;.html"), false, false}; }
  bool LoadFromFile(const QString& fileName) override {
    QFile in(fileName);
    if (!in.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = in.readAll().trimmed();
    if (text.startsWith("throw:")) throw std::runtime_error(text.mid(6).toStdString());
    if (text == "fail") return false;
    FText = QString::fromUtf8(text);
    return true;
  }
  QString GetDetailedInfo() override { return FText; }
  TPluginKeyValues GetKeyValues() override {
    return {{"Load", 3.14159265, "mN", "peak load", prCondition, true},
            {"Hardness", 12.0, "GPa", "", prResult, false},
            {"Drift", 0.5, "nm/s", "", static_cast<TPluginRecType>(7), false}};
  }

 protected:
  QWidget* CreateViewerFrame() override { return new QLabel(FText); }

 private:
  QString FText;
};

class TScriptedPackage : public QObject, public TQORViewerPackage<TScriptedViewer> {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QORPluginPackage_iid)
  Q_INTERFACES(IPluginPackage)
};

#include "ScriptedPackage.moc"
