#pragma once
// A viewer object registered straight with the content viewer: claims one
// extension (or none: a catch-all), refuses files named "bad", gives a
// picture of its colour and one key value.
#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <stdexcept>

#include "unit_QORPluginCore.h"

inline QImage picture(QColor Colour) {
  QImage img(40, 30, QImage::Format_RGB32);
  img.fill(Colour);
  return img;
}

class TTestViewer : public TQORBaseViewerPlugin, public IPreviewProvider, public IKeyValueProvider {
  Q_OBJECT
  Q_INTERFACES(IPreviewProvider IKeyValueProvider)
 public:
  TTestViewer(const QString &Id, const QString &Ext, QColor Colour = Qt::green)
      : TQORBaseViewerPlugin({Id, "Viewer " + Id, "", "1"}), FExt(Ext), FColour(Colour) {}
  TPluginParams GetParams() const override { return {ptFile, FExt, false, Partial}; }
  bool LoadFromFile(const QString &FileName) override {
    Loaded << QFileInfo(FileName).fileName();
    return !QFileInfo(FileName).baseName().startsWith("bad");
  }
  QImage GetPreview(int W, int H) override { return picture(FColour).scaled(W, H, Qt::KeepAspectRatio); }
  TPluginKeyValues GetKeyValues() override { return {{"Width", 4, "mm", "", prResult, true}}; }
  QStringList Loaded;
  bool Partial = false;  // pictures a file from its first bytes

 protected:
  QWidget *CreateViewerFrame() override { return new QWidget; }

 private:
  QString FExt;
  QColor FColour;
};

// A chart-like viewer the user works with: it shows one file at a time, with
// a view state (the user's zoom); a load replaces the view, a file named
// "bad..." leaves it blank and one named "throw..." throws. Every queued file
// must leave the user's file and view as they were.
class TStatefulViewer : public TQORBaseViewerPlugin, public IPreviewProvider, public IStatefulViewer {
  Q_OBJECT
  Q_INTERFACES(IPreviewProvider IStatefulViewer)
 public:
  explicit TStatefulViewer(const QString &Ext) : TQORBaseViewerPlugin({"8", "Stateful Viewer", "", "1"}), FExt(Ext) {}
  TPluginParams GetParams() const override { return {ptFile, FExt, false, false}; }
  bool LoadFromFile(const QString &FileName) override {
    const QString base = QFileInfo(FileName).baseName();
    Loaded << QFileInfo(FileName).fileName();
    Shown.clear();
    State = "default";
    if (base.startsWith("throw")) throw std::runtime_error("unreadable file");
    if (base.startsWith("bad")) return false;
    Shown = QFileInfo(FileName).fileName();
    return true;
  }
  QImage GetPreview(int W, int H) override { return Shown.isEmpty() ? QImage() : picture(Qt::cyan).scaled(W, H); }
  QString SaveState() override { return Shown.isEmpty() ? QString() : State; }
  void RestoreState(const QString &S) override { State = S; }
  QString Shown;  // the file in the view; empty when blank
  QString State;
  QStringList Loaded;

 protected:
  QWidget *CreateViewerFrame() override { return new QWidget; }

 private:
  QString FExt;
};

// A viewer that declares its renderer worker-safe: the queue must read files
// through RenderFile (off the main thread), never through the object the
// content viewer shows.
class TWorkerViewer : public TStatefulViewer, public IWorkerRenderer {
  Q_OBJECT
  Q_INTERFACES(IWorkerRenderer)
 public:
  using TStatefulViewer::TStatefulViewer;
  TPluginRender RenderFile(const QString &FileName, int W, int H, bool) const override {
    OnMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    const QString base = QFileInfo(FileName).baseName();
    if (base.startsWith("throw")) throw std::runtime_error("unreadable file");
    TPluginRender r;
    if (base.startsWith("bad")) return r;
    r.Loaded = true;
    r.Picture = picture(base.startsWith("chart") ? Qt::magenta : Qt::darkCyan).scaled(W, H);
    return r;
  }
  mutable std::atomic<bool> OnMainThread{true};
};
