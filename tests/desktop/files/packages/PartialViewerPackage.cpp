// A viewer package that shows the first line of ".dat" files and accepts
// partial copies.
#include <QFile>
#include <QLabel>

#include "unit_QORPluginCore.h"

// Only the first line of the file is read, which is why a truncated copy is enough to display.
class TPartialViewer : public TQORBaseViewerPlugin {
  Q_OBJECT
 public:
  TPartialViewer() : TQORBaseViewerPlugin({"9100", "Partial Data", "test viewer", "1.0.0"}) {}
  TPluginParams GetParams() const override { return {ptFile, ".dat", false, true}; }
  // Returns false only when the file cannot be opened; an empty file gives an empty text.
  bool LoadFromFile(const QString &fileName) override {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return false;
    FText = QString::fromUtf8(f.readLine()).trimmed();
    // If the frame already exists, its label is updated in place; otherwise the stored text is
    // used later when CreateViewerFrame builds the label.
    if (auto *label = qobject_cast<QLabel *>(ExistingFrame())) label->setText(FText);
    return true;
  }

 protected:
  QWidget *CreateViewerFrame() override {
    auto *label = new QLabel(FText);
    // The object name lets tests find the label in the widget tree.
    label->setObjectName(QStringLiteral("lblPartialData"));
    return label;
  }

 private:
  QString FText;
};

class TPartialViewerPackage : public QObject, public TQORViewerPackage<TPartialViewer> {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QORPluginPackage_iid)
  Q_INTERFACES(IPluginPackage)
};

#include "PartialViewerPackage.moc"
