#pragma once
// The in-process status message: any part of the program publishes a text
// (an empty text clears the status); the main window shows the latest one in
// its status bar. Publishing from a worker thread is safe: listeners in the
// GUI thread get the text queued.
#include <QObject>
#include <QString>

class TStatusMessages : public QObject {
  Q_OBJECT
 public:
  static TStatusMessages &Instance();
  static void Publish(const QString &Text) { emit Instance().Message(Text); }

 signals:
  void Message(const QString &Text);
};
