#pragma once
// The frame's end of the form mirror: the object a protocol page reports its
// form to through the web channel, and the script that makes every page
// report (the channel's own script with the page's reporting part).

#include <QObject>
#include <QString>

#include <functional>

class TProtocolFormMirror : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // Name the page finds the object under.
  static constexpr const char* kChannelName = "qorFormMirror";
  // Source of the script every page of the frame gets before its own run.
  static QString PageScript();

  std::function<void(int page, bool readable, const QString& text)> Reported;

 public slots:
  // From the page: its serial and its form's text to store, or (not
  // readable) why the form cannot be read.
  void report(int page, bool readable, const QString& text);
};
