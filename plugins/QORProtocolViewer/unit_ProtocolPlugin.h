#pragma once
// The protocol viewer (".protocol"): shows protocols through the protocol
// frame and lends that frame to the protocol editor and review dialog.

#include "unit_QORPluginCore.h"

class TframeProtocolViewer;

class TQORProtocolViewerPlugin : public TQORBaseViewerPlugin, public IProtocolEditor, public IProtocolFormState {
  Q_OBJECT
  Q_INTERFACES(IProtocolEditor IProtocolFormState)
 public:
  TQORProtocolViewerPlugin();

  // Not ptText (it would take notes) and not empty (it would be the catch-all).
  TPluginParams GetParams() const override { return {ptFile, QStringLiteral(".protocol"), false, false}; }
  // Text: the nine fields of a protocol joined by U+0001 (type, status,
  // created, modified, form data, template HTML, equipment model,
  // manufacturer, location); missing trailing fields are empty.
  void DisplayText(const QString& caption, const QString& text) override;

  void LoadTemplate(const QString& templateHtml, const QString& formData) override;
  void LoadFreeText(const QString& formData) override;
  QString GetFormData() override;
  void SetReadOnly(bool readOnly) override;
  void PrepareForReparent() override;

  bool IsFormReady() const override;
  void WhenFormReady(QObject* context, std::function<void(const QString& error)> done) override;

  TframeProtocolViewer* Frame();

 protected:
  QWidget* CreateViewerFrame() override;
};
