#pragma once
// Makes the user's locale a decimal-comma one (German) while the guard lives,
// as a user's system locale would: texts for people then carry ",", data for
// programs must keep ".".

#include <QLocale>

class TCommaLocale {
 public:
  TCommaLocale() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
  ~TCommaLocale() { QLocale::setDefault(FSaved); }
  TCommaLocale(const TCommaLocale&) = delete;
  TCommaLocale& operator=(const TCommaLocale&) = delete;

 private:
  QLocale FSaved;
};
