/*
 * Converts between an item and the widget-free state of its add/edit dialog, and between an item's
 * Properties JSON text and editable name/value rows. PrepareItemDialog fills the state, with the
 * properties turned into rows. ApplyItemDialog writes that state back and turns the rows into JSON
 * again.
 */
#include "itemtree/unit_ItemDialogLogic.h"

#include <nlohmann/json.hpp>

#include "entities/Entities.h"

TPropertyRows PropertiesToRows(const QString &Json) {
  TPropertyRows rows;
  if (Json.trimmed().isEmpty()) return rows;
  // With a null callback and exceptions off, unreadable text parses to a discarded value instead
  // of throwing, and that value fails the object check below. Text such as "[1,2]" parses but is
  // not an object, so it also gives no rows.
  const auto doc = nlohmann::ordered_json::parse(Json.toStdString(), nullptr, false);
  if (!doc.is_object()) return rows;
  // A string keeps its text; any other value becomes its JSON text, e.g. 5 gives "5" and null
  // gives "null".
  for (const auto &[key, value] : doc.items())
    rows.emplace_back(QString::fromStdString(key),
                      QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump()));
  return rows;
}

QString RowsToProperties(const TPropertyRows &Rows) {
  nlohmann::ordered_json obj = nlohmann::ordered_json::object();
  // Rows without a name are dropped. Every value is written back as a string, so a row read from
  // the number 5 returns as "5".
  for (const auto &[name, value] : Rows)
    if (!name.isEmpty()) obj[name.toStdString()] = value.toStdString();
  return obj.empty() ? QString() : QString::fromStdString(obj.dump());
}

TItemDialogState PrepareItemDialog(TDlgMode Mode, const TItem &Item) {
  TItemDialogState s;
  s.Types = {TItemType::Specimen, TItemType::Model, TItemType::Other};
  if (Mode == dmNew) {
    s.Caption = QStringLiteral("Add new item");
    s.TypeIndex = 0;
    return s;
  }
  s.Caption = QStringLiteral("Edit item");
  // When the item's type is none of the three, TypeIndex stays -1 and ApplyItemDialog keeps the
  // item's type.
  for (size_t i = 0; i < s.Types.size(); ++i)
    if (s.Types[i] == Item.Type_) s.TypeIndex = int(i);
  s.Title = Item.Title;
  s.Description = Item.Description;
  s.Properties = PropertiesToRows(Item.Properties);
  return s;
}

void ApplyItemDialog(TItem &Item, const TItemDialogState &State) {
  Item.Level = TItemLevel::Item;
  if (State.TypeIndex >= 0 && State.TypeIndex < int(State.Types.size())) Item.Type_ = State.Types[State.TypeIndex];
  Item.Title = State.Title;
  Item.Description = State.Description;
  Item.ActionType = nullptr;
  Item.Properties = RowsToProperties(State.Properties);
}
