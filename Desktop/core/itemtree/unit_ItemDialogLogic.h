#pragma once
// The item dialog without widgets, and the name/value property rows that the
// item and action dialogs edit (an item's Properties: a JSON object of
// string pairs).
#include <QString>

#include <optional>
#include <utility>
#include <vector>

#include "shared/unit_DlgConstants.h"
#include "entities/unit_Types.h"

class TItem;

using TPropertyRows = std::vector<std::pair<QString, QString>>;

// One row per pair in the object's order; values that are not strings as
// their JSON text. Empty for an empty or unreadable text.
TPropertyRows PropertiesToRows(const QString &Json);
// The rows with a name as a compact JSON object of strings (a repeated name:
// the last value wins); empty when no row has a name.
QString RowsToProperties(const TPropertyRows &Rows);

struct TItemDialogState {
  QString Caption;
  std::vector<TItemType> Types;  // the radio buttons, in order
  int TypeIndex = -1;            // -1: none selected
  QString Title, Description;
  TPropertyRows Properties;
};

TItemDialogState PrepareItemDialog(TDlgMode Mode, const TItem &Item);
// Save: level Item, no action type. Without a selected type the item keeps
// the type it has (an item of another kind being edited).
void ApplyItemDialog(TItem &Item, const TItemDialogState &State);
