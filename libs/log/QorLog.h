#pragma once
// Logging from catch blocks: what was caught goes to the library's category,
// the std::exception's text first, so a log answers "why did it fail?".
#include <QDebug>
#include <QLoggingCategory>
#include <QString>

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

namespace qor::log {

// The readable name of an exception's class.
inline QString TypeName(const std::exception &E) {
  int status = 0;
  std::unique_ptr<char, void (*)(void *)> readable(abi::__cxa_demangle(typeid(E).name(), nullptr, nullptr, &status), std::free);
  return QString::fromUtf8(status == 0 && readable ? readable.get() : typeid(E).name());
}

// The text of an exception for the log: its message, then its class.
inline QString Describe(const std::exception &E) {
  return QStringLiteral("%1 [%2]").arg(QString::fromUtf8(E.what()), TypeName(E));
}

// A library's category (Q_DECLARE_LOGGING_CATEGORY declares a function).
using TCategory = const QLoggingCategory &(*)();

// Inside a catch block: logs the exception being handled as a warning of
// Category, after Context (what was being done).
inline void Caught(TCategory Category, const QString &Context) {
  try {
    throw;
  } catch (const std::exception &e) {
    qCWarning(Category).noquote() << Context + QStringLiteral(": ") + Describe(e);
  } catch (...) {
    qCWarning(Category).noquote() << Context + QStringLiteral(": an exception that is not a std::exception");
  }
}

}  // namespace qor::log
