#pragma once
// A key value as a viewer hands it out, for storing on an item.
#include <QString>

struct TExtractKeyValue {
  QString Name;
  double Value = 0;
  QString Units;
  QString Description;
  bool IsResult = false;  // a test result; else an experimental condition
  bool IsKey = false;     // one of the file's headline values
};
