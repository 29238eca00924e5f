#pragma once
// Makes the user's locale a decimal-comma one (German) or a decimal-point one
// (English) while the guard lives, as a user's system locale would: texts for
// people then carry that separator, data for programs must keep ".". A test
// that expects one separator names it, so it holds in whatever locale it runs.

#include <QLocale>

class TUserLocale {
 public:
  explicit TUserLocale(const QLocale& Locale) { QLocale::setDefault(Locale); }
  ~TUserLocale() { QLocale::setDefault(FSaved); }
  TUserLocale(const TUserLocale&) = delete;
  TUserLocale& operator=(const TUserLocale&) = delete;

 private:
  QLocale FSaved;
};

class TCommaLocale : public TUserLocale {
 public:
  TCommaLocale() : TUserLocale(QLocale(QLocale::German, QLocale::Germany)) {}
};

class TPointLocale : public TUserLocale {
 public:
  TPointLocale() : TUserLocale(QLocale(QLocale::English, QLocale::UnitedStates)) {}
};
