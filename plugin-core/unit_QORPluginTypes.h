#pragma once
// Records that cross the boundary between the hosts and the viewer packages,
// and the one way every viewer writes numbers into JSON.

#include "qorplugincore_global.h"

#include <QList>
#include <QString>

// Declarations only: most users of the contract never touch JSON (those that
// call JNum or JDump include <nlohmann/json.hpp> themselves).
#include <nlohmann/json_fwd.hpp>

#include <string>

// Whether an extracted value is an experimental condition or a test result.
enum TPluginRecType { prCondition = 0, prResult = 1 };

struct TPluginKeyValue {
  QString Name;
  double Value = 0.0;
  QString Units;
  QString Description;
  TPluginRecType RecType = prCondition;
  bool IsKey = false;  // one of the file's headline values
};

// Created by the plug-in, owned by the caller once returned.
using TPluginKeyValues = QList<TPluginKeyValue>;

// JSON value of a number as every viewer writes it: 0 and whole values below
// 2147483647 in magnitude as integers, anything else rounded to six
// significant digits (its text is JNumText). NaN and infinity give null.
QORPLUGINCORE_EXPORT nlohmann::ordered_json JNum(double value);

// Locale-free text of a number as JNum writes it: integers plainly, other values
// like "%.6g" with an upper-case "E", no "+" and no leading zeros in the exponent
// (2.14748E9, 1.5E-7). NaN and infinity give "null".
QORPLUGINCORE_EXPORT std::string JNumText(double value);

// Compact JSON text in which every floating-point member is written with
// JNumText, so values made by JNum keep their six-digit form.
QORPLUGINCORE_EXPORT std::string JDump(const nlohmann::ordered_json& value);
