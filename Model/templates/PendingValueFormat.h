#pragma once
// Display text of values with SI prefixes and units.
#include <QString>
#include <memory>
#include <vector>

class TValue;
QString FormatValueWithUnits(double Value, const QString &Units);
QString FormatValueList(const std::vector<std::shared_ptr<TValue>> &Values);
