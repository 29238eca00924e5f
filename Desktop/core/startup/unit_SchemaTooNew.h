#pragma once
// The dialog shown when the database was made by a newer program.
#include <QString>

class ISchemaTooNewDialog {
 public:
  virtual ~ISchemaTooNewDialog() = default;
  // DownloadUrl empty: only "Exit" is offered. True when "Download Update"
  // was chosen.
  virtual bool Run(const QString &DownloadUrl) = 0;
};
