/*
 * Editor logic for five kinds of reference data: file types, equipment types, equipment, action
 * types with their file-type links, and value types with their category list. Each class builds on
 * TMasterDataLogic and supplies grid columns, editor fields, the rows from the data model, a
 * new-entity factory and a delete check. Choice fields travel in a TEditorRecord as list indexes
 * written as text. Read turns stored references into those indexes and Apply turns them back, so
 * both rebuild the same id list from the data set in the same order. Immediate writes run inside
 * Write, which returns a refusal text that is empty on success, and they add an audit row. CSV
 * imports build a record, validate it, apply it and insert it, and throw std::runtime_error on a
 * refusal.
 */
#include "masterdata/unit_RefDataEditors.h"

#include <QRegularExpression>

#include "entities/Entities.h"
#include "models/unit_ActionTypeModel.h"
#include "models/unit_EquipmentModel.h"
#include "models/unit_EquipmentTypeModel.h"
#include "models/unit_FileTypeModel.h"
#include "models/unit_ValueTypeModel.h"
#include "db/TDateTime.h"
#include "masterdata/unit_FileTypeIcon.h"
#include "orm/ObjectManager.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_DataModel.h"
#include "shared/unit_Prompter.h"
#include "shared/unit_DesktopLog.h"

namespace {

// A column past the end of the row gives an empty string, so short CSV rows fill their missing
// trailing fields with blanks; with 5 values, col(v, 6) is "".
QString col(const QStringList &v, int i) { return i < v.size() ? v[i] : QString(); }
// Choice members hold an index as text. A value that does not parse as an integer, such as an
// empty one, gives -1, which every caller treats as out of range.
int indexIn(const TEditorRecord &r, const QString &member) {
  bool ok = false;
  const int i = r.value(member).toInt(&ok);
  return ok ? i : -1;
}
// Entry 0 of the action-type choice lists, and the label shown for "no reference".
const QString kNone = QStringLiteral("(none)");

}  // namespace

// ---- file types

QList<TGridColumn> TFileTypesLogic::Columns() const {
  // Each pair is a member name and its column header.
  return {{"Ext", "Extension"}, {"Description", "Description"}, {"CreatedDate", "Created Date"}};
}
QList<TEditorField> TFileTypesLogic::Fields() const { return {{"Ext", "Extension", {}}, {"Description", "Description", {}}}; }
std::vector<TEntityPtr> TFileTypesLogic::Query() { return FDataModel.FileTypes().DataSet().Rows(); }
TEntityPtr TFileTypesLogic::NewEntity() const { return std::make_shared<TFileType>(); }
QString TFileTypesLogic::CanDelete(qint32 Id) { return FDataModel.FileTypes().CanDelete(Id); }

// The base class copies the plain text fields. The icon is set only when the record carries
// non-empty Base64, so a record without it leaves the stored bytes as they are.
void TFileTypesLogic::Apply(TEntity &Row, const TEditorRecord &Record) {
  TMasterDataLogic::Apply(Row, Record);
  const QString icon = Record.value(IconMember());
  if (!icon.isEmpty()) static_cast<TFileType &>(Row).Icon = QByteArray::fromBase64(icon.toLatin1());
}

// The base refusal wins. Otherwise each character of the trimmed extension is checked, so "a b" is
// refused for its blank. In the message, control characters are replaced by "?" so that it stays
// printable.
QString TFileTypesLogic::Validate(const TEditorRecord &Record) const {
  if (QString refusal = TMasterDataLogic::Validate(Record); !refusal.isEmpty()) return refusal;
  const QString ext = Record.value(QStringLiteral("Ext")).trimmed();
  for (const QChar c : ext)
    if (c.category() == QChar::Other_Control || c.isSpace() || QStringLiteral("\"'/\\:*?<>|").contains(c))
      return QStringLiteral("The extension \"%1\" may not hold blanks, quotes, control characters or any of / \\ : * ? < > |.")
          .arg(QString(ext).replace(QRegularExpression(QStringLiteral("[\\x00-\\x1F\\x7F]")), QStringLiteral("?")));
  return {};
}

// This applies only when the record carries an Ext that differs from the stored one after
// trimming. The comparison is case-sensitive, so "pdf" to "PDF" counts as a change and is refused
// while any file row points at this type.
QString TFileTypesLogic::ValidateChange(const TEntity &Row, const TEditorRecord &Record) {
  const auto &type = static_cast<const TFileType &>(Row);
  if (!Record.contains(QStringLiteral("Ext")) || Record.value(QStringLiteral("Ext")).trimmed() == type.Ext) return {};
  TFileDictionary files;
  // Counts the file rows whose type reference equals this type's id.
  const qint64 used = FDataModel.Manager().Query<TFile>().Where(Eq(files.Typeid().Id(), type.Id)).Count();
  if (used == 0) return {};
  return QStringLiteral("The extension \"%1\" cannot be changed while %2 files use this file type: their stored files are "
                        "named with it.")
      .arg(type.Ext)
      .arg(used);
}

// Unknown ids give a null image, as do rows whose stored bytes IconFieldImage cannot turn into a
// picture.
QImage TFileTypesLogic::StoredIcon(qint32 Id) const {
  const auto row = std::static_pointer_cast<TFileType>(Find(Id));
  return row ? IconFieldImage(row->Icon) : QImage();
}

// A missing row and a null image both give the same refusal text, and nothing is written.
QString TFileTypesLogic::SetIcon(qint32 Id, const QImage &Icon) {
  const auto row = std::static_pointer_cast<TFileType>(Find(Id));
  if (!row || Icon.isNull()) return QStringLiteral("The record no longer exists.");
  TObjectManager &m = FDataModel.Manager();
  // The grid shows nothing of the picture: the row is written without a reload.
  const QString refusal = Write(QStringLiteral("Saving a reference-data row"), [&] {
    row->Icon = IconFieldBytes(Icon);
    row->ModifiedDate = TDateTime::Now();
    row->ModifiedBy = ActingUserId();
    m.Flush(row);
    Audit(*row, aoUpdate, QStringLiteral("Set the icon of ") + AuditName(*row));
  });
  // The lambda has already changed the icon and modified fields in memory. On a refusal, the row
  // is reloaded from the store if it is still attached, so memory does not keep values that were
  // never saved.
  if (!refusal.isEmpty() && m.IsAttached(*row)) m.Refresh(row);
  return refusal;
}

QString TFileTypesLogic::AuditName(const TEntity &Row) const {
  const auto &t = static_cast<const TFileType &>(Row);
  // Used in audit texts, for example: file type "pdf" (Portable document).
  return QStringLiteral("file type \"%1\" (%2)").arg(t.Ext, t.Description);
}

// ---- equipment types

QList<TGridColumn> TEquipmentTypesLogic::Columns() const {
  return {{"Type_", "Type"}, {"Description", "Description"}, {"CreatedDate", "Created Date"}};
}
// Type_ is the member name on TEquipmentType, and "Type" is its label.
QList<TEditorField> TEquipmentTypesLogic::Fields() const { return {{"Type_", "Type", {}}, {"Description", "Description", {}}}; }
std::vector<TEntityPtr> TEquipmentTypesLogic::Query() { return FDataModel.EquipmentTypes().DataSet().Rows(); }
TEntityPtr TEquipmentTypesLogic::NewEntity() const { return std::make_shared<TEquipmentType>(); }
QString TEquipmentTypesLogic::CanDelete(qint32 Id) { return FDataModel.EquipmentTypes().CanDelete(Id); }

QString TEquipmentTypesLogic::AuditName(const TEntity &Row) const {
  return QStringLiteral("equipment type \"%1\"").arg(static_cast<const TEquipmentType &>(Row).Type_);
}

// ---- equipment

QList<TGridColumn> TEquipmentLogic::Columns() const {
  return {{"Model", "Model"},
          {"Manufacturer", "Manufacturer"},
          {"Location", "Location"},
          {"Description", "Description"},
          {"CreatedDate", "Created Date"}};
}

// EquipmentType is a choice field listing every type name. The record holds the chosen position in
// that list.
QList<TEditorField> TEquipmentLogic::Fields() const {
  return {{"Model", "Model", {}},
          {"Manufacturer", "Manufacturer", {}},
          {"Location", "Location", {}},
          {"EquipmentType", "Type", typeNames()},
          {"BookingUrl", "Booking URL", {}},
          {"InfoUrl", "Info URL", {}},
          {"Description", "Description", {}}};
}

// Parallel to typeIds: both walk the same data-set rows in the same order, so position i has the
// name and the id of one type.
QStringList TEquipmentLogic::typeNames() const {
  QStringList names;
  for (const auto &e : FDataModel.EquipmentTypes().DataSet().Rows()) names << static_cast<TEquipmentType &>(*e).Type_;
  return names;
}

std::vector<qint32> TEquipmentLogic::typeIds() const {
  std::vector<qint32> ids;
  for (const auto &e : FDataModel.EquipmentTypes().DataSet().Rows()) ids.push_back(static_cast<TEquipmentType &>(*e).Id);
  return ids;
}

std::vector<TEntityPtr> TEquipmentLogic::Query() { return FDataModel.Equipments().DataSet().Rows(); }
TEntityPtr TEquipmentLogic::NewEntity() const { return std::make_shared<TEquipment>(); }
QString TEquipmentLogic::CanDelete(qint32 Id) { return FDataModel.Equipments().CanDelete(Id); }

// The stored type id is turned into its position in typeIds. With ids [4, 7, 9] and type 7, the
// field holds "1". A missing row, no type or an id not in the list gives "-1".
TEditorRecord TEquipmentLogic::Read(qint32 Id) const {
  TEditorRecord r = TMasterDataLogic::Read(Id);
  const auto e = std::static_pointer_cast<TEquipment>(Find(Id));
  const auto ids = typeIds();
  int index = -1;
  if (e && e->EquipmentType.Id())
    for (size_t i = 0; i < ids.size(); ++i)
      if (ids[i] == *e->EquipmentType.Id()) index = int(i);
  r[QStringLiteral("EquipmentType")] = QString::number(index);
  return r;
}

// Runs only after the base check passes. Any index outside the type list, including the -1 that
// Read gives for a row without a type, is refused.
QString TEquipmentLogic::Validate(const TEditorRecord &Record) const {
  QString t = TMasterDataLogic::Validate(Record);
  const int i = indexIn(Record, QStringLiteral("EquipmentType"));
  if (t.isEmpty() && (i < 0 || i >= int(typeIds().size()))) t = QStringLiteral("Type is required.");
  return t;
}

// An index outside the current type list leaves the stored type reference unchanged.
void TEquipmentLogic::Apply(TEntity &Row, const TEditorRecord &Record) {
  TMasterDataLogic::Apply(Row, Record);
  auto &e = static_cast<TEquipment &>(Row);
  const auto ids = typeIds();
  const int i = indexIn(Record, QStringLiteral("EquipmentType"));
  if (i >= 0 && i < int(ids.size())) e.EquipmentType = FDataModel.EquipmentTypes().GetType(ids[size_t(i)]);
}

TRowOutcome TEquipmentLogic::ImportCSVRow(const QStringList &Values, const QStringList &) {
  // Rows with fewer than three values are skipped without an error. The values are type name,
  // model, manufacturer, location, booking URL, info URL and description.
  if (Values.size() < 3) return TRowOutcome::Skipped;
  TEditorRecord r{{"Model", col(Values, 1)},      {"Manufacturer", col(Values, 2)}, {"Location", col(Values, 3)},
                  {"BookingUrl", col(Values, 4)}, {"InfoUrl", col(Values, 5)},      {"Description", col(Values, 6)}};
  // The type must match an existing name. For example, ["Oven", "M2", "Acme"] imports only if an
  // equipment type "Oven" exists; otherwise the row throws.
  const int type = IndexOfName(typeNames(), col(Values, 0));
  if (type < 0) throw std::runtime_error(QStringLiteral("unknown equipment type \"%1\"").arg(col(Values, 0)).toStdString());
  r[QStringLiteral("EquipmentType")] = QString::number(type);
  const QString refusal = Validate(r);
  if (!refusal.isEmpty()) throw std::runtime_error(refusal.toStdString());
  // The row passes through the same Validate and Apply as an edit in the editor before it is
  // inserted.
  TEntityPtr row = NewEntity();
  Apply(*row, r);
  Insert(row);
  return TRowOutcome::Imported;
}

// ---- action types

const QStringList &TActionTypesLogic::KindNames() {
  // Position i names the TActionKind with value i. CellText, Read and Apply all convert between
  // the two by index.
  static const QStringList n{"Synthesys", "Testing", "Measurement", "Analysis", "Simulation", "Other"};
  return n;
}

const QStringList &TActionTypesLogic::ItemTypeNames() {
  // Built once, with one name per integer from 0 through TItemType::Other, so position i names
  // TItemType(i).
  static const QStringList n = [] {
    QStringList names;
    for (int t = 0; t <= int(TItemType::Other); ++t) names << ItemTypeName(TItemType(t));
    return names;
  }();
  return n;
}

QList<TGridColumn> TActionTypesLogic::Columns() const {
  return {{"Title", "Title"},
          {"Kind", "Kind"},
          {"ItemType", "Item Type"},
          {"Description", "Description"},
          {"CreatedDate", "Created Date"}};
}

// EquipmentType index 0 is "(none)" and index i is type i - 1 of the data set. Equipment starts
// with only "(none)".
QList<TEditorField> TActionTypesLogic::Fields() const {
  return {{"Title", "Title", {}},
          {"Kind", "Kind", KindNames()},
          {"ItemType", "Item Type", ItemTypeNames()},
          {"EquipmentType", "Equipment Type", equipmentTypeChoices()},
          {"Equipment", "Equipment", {kNone}},
          {"Description", "Description", {}}};
}

QString TActionTypesLogic::CellText(const TEntity &Row, const QString &Member) const {
  const auto &t = static_cast<const TActionType &>(Row);
  // A stored value outside the name list is shown as its number rather than left blank.
  auto name = [](const QStringList &names, int i) { return i >= 0 && i < names.size() ? names[i] : QString::number(i); };
  if (Member == QLatin1String("Kind")) return name(KindNames(), int(t.Kind));
  if (Member == QLatin1String("ItemType")) return name(ItemTypeNames(), int(t.ItemType));
  return TMasterDataLogic::CellText(Row, Member);
}

// Parallel to equipmentTypeIds: "(none)" sits at 0, then the type names in data-set order.
QStringList TActionTypesLogic::equipmentTypeChoices() const {
  QStringList names{kNone};
  for (const auto &e : FDataModel.EquipmentTypes().DataSet().Rows()) names << static_cast<TEquipmentType &>(*e).Type_;
  return names;
}

std::vector<qint32> TActionTypesLogic::equipmentTypeIds() const {
  // 0 stands for "(none)" so that indexes here match those of equipmentTypeChoices.
  std::vector<qint32> ids{0};
  for (const auto &e : FDataModel.EquipmentTypes().DataSet().Rows()) ids.push_back(static_cast<TEquipmentType &>(*e).Id);
  return ids;
}

// Parallel to EquipmentChoices. Index 0, an out-of-range index or a type without equipment gives
// an empty list. Otherwise 0 comes first, then the equipment ids. For example, a type holding
// equipment 11 and 15 gives [0, 11, 15].
std::vector<qint32> TActionTypesLogic::equipmentIds(int EquipmentTypeIndex) const {
  const auto types = equipmentTypeIds();
  std::vector<qint32> ids;
  if (EquipmentTypeIndex <= 0 || EquipmentTypeIndex >= int(types.size())) return ids;
  const auto list = FDataModel.Equipments().GetEquipmentsByType(types[size_t(EquipmentTypeIndex)]);
  if (list.empty()) return ids;
  ids.push_back(0);
  for (const auto &e : list) ids.push_back(e->Id);
  return ids;
}

QStringList TActionTypesLogic::EquipmentChoices(int EquipmentTypeIndex) const {
  const auto types = equipmentTypeIds();
  QStringList names;
  // The same guards as equipmentIds, so the labels and ids keep the same length and order.
  if (EquipmentTypeIndex <= 0 || EquipmentTypeIndex >= int(types.size())) return names;
  const auto list = FDataModel.Equipments().GetEquipmentsByType(types[size_t(EquipmentTypeIndex)]);
  if (list.empty()) return names;
  names << kNone;
  for (const auto &e : list)
    names << (e->Manufacturer.isEmpty() ? e->Model : QStringLiteral("%1 (%2)").arg(e->Model, e->Manufacturer));
  return names;
}

// The defaults are kind 0, item type 0, no equipment type and -1 for equipment. Equipment stays -1
// whenever its choice list is empty, and is 0 when the stored equipment is not in the list.
TEditorRecord TActionTypesLogic::Read(qint32 Id) const {
  TEditorRecord r = TMasterDataLogic::Read(Id);
  const auto t = std::static_pointer_cast<TActionType>(Find(Id));
  int kind = 0, item = 0, type = 0, equip = -1;
  if (t) {
    kind = int(t->Kind);
    item = int(t->ItemType);
    const auto types = equipmentTypeIds();
    if (t->EquipmentType.Id())
      for (size_t i = 1; i < types.size(); ++i)
        if (types[i] == *t->EquipmentType.Id()) type = int(i);
    const auto equips = equipmentIds(type);
    if (!equips.empty()) {
      equip = 0;
      if (t->Equipment.Id())
        for (size_t i = 1; i < equips.size(); ++i)
          if (equips[i] == *t->Equipment.Id()) equip = int(i);
    }
  }
  r[QStringLiteral("Kind")] = QString::number(kind);
  r[QStringLiteral("ItemType")] = QString::number(item);
  r[QStringLiteral("EquipmentType")] = QString::number(type);
  r[QStringLiteral("Equipment")] = QString::number(equip);
  return r;
}

// Kind and item type indexes outside their name lists leave the stored values as they are. A
// record without EquipmentType leaves both equipment references untouched.
void TActionTypesLogic::Apply(TEntity &Row, const TEditorRecord &Record) {
  TMasterDataLogic::Apply(Row, Record);
  auto &t = static_cast<TActionType &>(Row);
  const int kind = indexIn(Record, QStringLiteral("Kind"));
  if (kind >= 0 && kind < KindNames().size()) t.Kind = TActionKind(kind);
  const int item = indexIn(Record, QStringLiteral("ItemType"));
  if (item >= 0 && item < ItemTypeNames().size()) t.ItemType = TItemType(item);
  if (!Record.contains(QStringLiteral("EquipmentType"))) return;
  const auto types = equipmentTypeIds();
  const int type = indexIn(Record, QStringLiteral("EquipmentType"));
  // Index 0 ("(none)") and any out-of-range index both land here.
  if (type <= 0 || type >= int(types.size())) {
    // No equipment type: no equipment either.
    t.EquipmentType = nullptr;
    t.Equipment = nullptr;
    return;
  }
  t.EquipmentType = FDataModel.EquipmentTypes().GetType(types[size_t(type)]);
  // The equipment list is rebuilt for the chosen type. The Equipment index must come from the list
  // the widget showed for that same type, and index 0 or anything invalid clears the equipment.
  const auto equips = equipmentIds(type);
  const int equip = indexIn(Record, QStringLiteral("Equipment"));
  if (equip > 0 && equip < int(equips.size()))
    t.Equipment = FDataModel.Equipments().GetEquipment(equips[size_t(equip)]);
  else
    t.Equipment = nullptr;
}

std::vector<TEntityPtr> TActionTypesLogic::Query() { return FDataModel.ActionTypes().DataSet().Rows(); }
TEntityPtr TActionTypesLogic::NewEntity() const { return std::make_shared<TActionType>(); }
QString TActionTypesLogic::CanDelete(qint32 Id) { return FDataModel.ActionTypes().CanDelete(Id); }

// An ActionTypeId of 0 means no saved row, so every line comes back unchecked. The filter matches
// the whole "ext - description" text.
std::vector<TActionTypesLogic::TFileTypeLine> TActionTypesLogic::FileTypeLines(qint32 ActionTypeId, const QString &Filter) const {
  std::vector<qint32> linked;
  if (ActionTypeId)
    for (const auto &f : FDataModel.ActionTypes().GetFileTypes(ActionTypeId)) linked.push_back(f->Id);
  std::vector<TFileTypeLine> lines;
  for (const auto &e : FDataModel.FileTypes().DataSet().Rows()) {
    const auto &f = static_cast<TFileType &>(*e);
    TFileTypeLine l;
    l.FileTypeId = f.Id;
    l.Text = f.Ext + QStringLiteral(" - ") + f.Description;
    if (!Filter.isEmpty() && !l.Text.contains(Filter, Qt::CaseInsensitive)) continue;
    l.Checked = std::find(linked.begin(), linked.end(), f.Id) != linked.end();
    lines.push_back(l);
  }
  return lines;
}

// Returns an empty result without writing for an id of 0, a missing action type or file type, or a
// link already in the requested state. Only a real change is written and audited.
QString TActionTypesLogic::SetFileTypeLink(qint32 ActionTypeId, qint32 FileTypeId, bool Linked) {
  if (!ActionTypeId) return {};
  TActionTypeModel &m = FDataModel.ActionTypes();
  const auto type = m.GetType(ActionTypeId);
  const auto file = FDataModel.FileTypes().GetFileType(FileTypeId);
  if (!type || !file) return {};
  bool present = false;
  for (const auto &f : m.GetFileTypes(ActionTypeId)) present = present || f->Id == FileTypeId;
  if (Linked == present) return {};
  return Write(QStringLiteral("Changing a file-type link"), [&] {
    if (Linked)
      m.AddFileTypeLink(type, file);
    else
      m.RemoveFileTypeLink(type, file);
    // For example: Linked file type "pdf" to action type "Assay".
    Audit(*type, aoUpdate,
          QStringLiteral("%1 file type \"%2\" %3 ")
                  .arg(Linked ? QStringLiteral("Linked") : QStringLiteral("Unlinked"), file->Ext,
                       Linked ? QStringLiteral("to") : QStringLiteral("from")) +
              AuditName(*type));
  });
}

QString TActionTypesLogic::AuditName(const TEntity &Row) const {
  return QStringLiteral("action type \"%1\"").arg(static_cast<const TActionType &>(Row).Title);
}

TRowOutcome TActionTypesLogic::ImportCSVRow(const QStringList &Values, const QStringList &) {
  // Rows with fewer than three values are skipped. The values are kind, item type, title,
  // equipment type name and description.
  if (Values.size() < 3) return TRowOutcome::Skipped;
  // Unknown kinds and item types give the first entry of each list.
  const int kind = std::max(0, IndexOfName(KindNames(), col(Values, 0)));
  const int item = std::max(0, IndexOfName(ItemTypeNames(), col(Values, 1)));
  // The names are matched without "(none)", then shifted by one. A name not found gives -1 and so
  // 0, which means no equipment type.
  const QStringList types = equipmentTypeChoices().mid(1);
  const int type = IndexOfName(types, col(Values, 3)) + 1;  // 0: none
  // No Equipment member is set here. When a type is chosen, Apply reads its index as -1 and clears
  // the equipment.
  TEditorRecord r{{"Title", col(Values, 2)},
                  {"Description", col(Values, 4)},
                  {"Kind", QString::number(kind)},
                  {"ItemType", QString::number(item)},
                  {"EquipmentType", QString::number(type)}};
  const QString refusal = Validate(r);
  if (!refusal.isEmpty()) throw std::runtime_error(refusal.toStdString());
  TEntityPtr row = NewEntity();
  Apply(*row, r);
  Insert(row);
  return TRowOutcome::Imported;
}

// ---- value types

TValueTypesLogic::TValueTypesLogic(TDataModel &DataModel, IPrompter &Prompter, TCsvCategoryNumbers &Numbers)
    : TMasterDataLogic(DataModel, Prompter), FNumbers(Numbers) {}

QList<TGridColumn> TValueTypesLogic::Columns() const {
  return {{"Symbol", "Symbol"},
          {"Title", "Title"},
          {"Units", "Units"},
          {"CatID", "Category"},
          {"Description", "Description"},
          {"CreatedDate", "Created Date"}};
}

// Category is not an editor field. It comes from NewEntity, MoveToCategory, CreateType or a CSV
// import.
QList<TEditorField> TValueTypesLogic::Fields() const {
  return {{"Symbol", "Symbol", {}}, {"Title", "Title", {}}, {"Units", "Units", {}}, {"Description", "Description", {}}};
}

QString TValueTypesLogic::CellText(const TEntity &Row, const QString &Member) const {
  if (Member == QLatin1String("CatID")) return GetCategoryName(static_cast<const TValueType &>(Row).CatID);
  return TMasterDataLogic::CellText(Row, Member);
}

TEditorRecord TValueTypesLogic::Read(qint32 Id) const { return TMasterDataLogic::Read(Id); }

// FSelected 0 shows all rows. Otherwise it is one above the category number, so FSelected 3 shows
// rows with CatID 2.
std::vector<TEntityPtr> TValueTypesLogic::Query() {
  std::vector<TEntityPtr> rows;
  for (const auto &e : FDataModel.ValueTypes().DataSet().Rows())
    if (FSelected == 0 || static_cast<TValueType &>(*e).CatID + 1 == FSelected) rows.push_back(e);
  return rows;
}

TEntityPtr TValueTypesLogic::NewEntity() const {
  auto t = std::make_shared<TValueType>();
  // A new value type joins the category on show; "All" gives category 5.
  t->CatID = FSelected > 0 ? FSelected - 1 : 5;
  return t;
}

QString TValueTypesLogic::CanDelete(qint32 Id) { return FDataModel.ValueTypes().CanDelete(Id); }

// CatID is set only when the record carries it. Text that does not parse gives category 0.
void TValueTypesLogic::Apply(TEntity &Row, const TEditorRecord &Record) {
  TMasterDataLogic::Apply(Row, Record);
  if (Record.contains(QStringLiteral("CatID")))
    static_cast<TValueType &>(Row).CatID = Record.value(QStringLiteral("CatID")).toInt();
}

QStringList TValueTypesLogic::CategoryLines() const { return QStringList{QStringLiteral("All")} + CategoryList; }

// Out-of-range lines fall back to 0 ("All"). A Line equal to the list size is valid and selects
// the last category.
void TValueTypesLogic::SelectCategory(int Line) {
  FSelected = Line < 0 || Line > CategoryList.size() ? 0 : Line;
  Refresh();
}

// A blank name returns false without a message. A name FindCategoryIndex already finds is warned
// about and refused.
bool TValueTypesLogic::AddCategory(const QString &Name) {
  const QString n = Name.trimmed();
  if (n.isEmpty()) return false;
  if (FindCategoryIndex(n) >= 0) {
    FPrompter.Warn(QStringLiteral("Category already exists."));
    return false;
  }
  const QStringList before = CategoryList;
  const QString refusal = Write(QStringLiteral("Adding a value-type category"), [&] {
    ::AddCategory(n);
    FDataModel.ValueTypes().SaveCategories();
    // An audit id of 0: the change belongs to no row.
    Audit(0, aoUpdate, QStringLiteral("Added the value-type category \"%1\"").arg(n));
  });
  // The list the program holds is the one stored.
  if (!refusal.isEmpty()) CategoryList = before;
  return refusal.isEmpty();
}

void TValueTypesLogic::RenameCategory(int Line, const QString &Name) {
  const QString n = Name.trimmed();
  if (Line < 1 || Line > CategoryList.size() || n.isEmpty()) return;
  const QStringList before = CategoryList;
  const QString refusal = Write(QStringLiteral("Renaming a value-type category"), [&] {
    ::RenameCategory(Line - 1, n);
    FDataModel.ValueTypes().SaveCategories();
    Audit(0, aoUpdate, QStringLiteral("Renamed the value-type category \"%1\" to \"%2\"").arg(before.value(Line - 1), n));
  });
  if (!refusal.isEmpty()) CategoryList = before;
  Refresh();
}

std::shared_ptr<TValueType> TValueTypesLogic::TypeById(qint32 Id) const { return DataModel().ValueTypes().GetType(Id); }

// An unknown value type is ignored. On a refusal, the row is reloaded if it is still attached,
// dropping any change made in memory.
void TValueTypesLogic::MoveToCategory(qint32 ValueTypeId, qint32 CatId) {
  const auto t = TypeById(ValueTypeId);
  if (!t) return;
  const QString refusal = Write(QStringLiteral("Moving a value type"), [&] {
    FDataModel.ValueTypes().MoveToCategory(ValueTypeId, CatId);
    // CategoryList.value gives an empty name for a CatId outside the list.
    Audit(*t, aoUpdate, QStringLiteral("Moved %1 to category \"%2\"").arg(AuditName(*t), CategoryList.value(CatId)));
  });
  if (!refusal.isEmpty() && FDataModel.Manager().IsAttached(*t)) FDataModel.Manager().Refresh(t);
  Refresh();
}

// The record goes through Save like an edit in the editor. The id that Save writes back is
// returned only when Save returns no refusal; otherwise the result is 0.
qint32 TValueTypesLogic::CreateType(const QString &Symbol, const QString &Title, const QString &Units, qint32 CatId) {
  qint32 id = 0;
  const TEditorRecord r{{QStringLiteral("Symbol"), Symbol},
                        {QStringLiteral("Title"), Title},
                        {QStringLiteral("Units"), Units},
                        {QStringLiteral("CatID"), QString::number(CatId)}};
  return Save(0, r, &id).isEmpty() ? id : 0;
}

QString TValueTypesLogic::AuditName(const TEntity &Row) const {
  const auto &t = static_cast<const TValueType &>(Row);
  return QStringLiteral("value type \"%1\" (symbol \"%2\", units \"%3\")").arg(t.Title, t.Symbol, t.Units);
}

QString TEquipmentLogic::AuditName(const TEntity &Row) const {
  const auto &e = static_cast<const TEquipment &>(Row);
  // Used in audit texts as equipment "model" (manufacturer, location).
  return QStringLiteral("equipment \"%1\" (%2, %3)").arg(e.Model, e.Manufacturer, e.Location);
}

TRowOutcome TValueTypesLogic::ImportCSVRow(const QStringList &Values, const QStringList &) {
  // Rows with fewer than three values are skipped. The values are symbol, title, units, category
  // name and description.
  if (Values.size() < 3) return TRowOutcome::Skipped;
  // On the first import of the run, the next free number is found. With 4 categories and a highest
  // CatID of 6, Next becomes 7.
  if (FNumbers.Next < 0) {
    qint32 highest = -1;
    for (const auto &e : FDataModel.ValueTypes().DataSet().Rows())
      highest = std::max<qint32>(highest, static_cast<TValueType &>(*e).CatID);
    FNumbers.Next = std::max<qint32>(qint32(CategoryList.size()), highest + 1);
  }
  TEditorRecord r{
      {"Symbol", col(Values, 0)}, {"Title", col(Values, 1)}, {"Units", col(Values, 2)}, {"Description", col(Values, 4)}};
  const QString category = col(Values, 3);
  // An empty category name leaves CatID out, so the row takes NewEntity's category.
  if (!category.isEmpty()) {
    int cat = FindCategoryIndex(category);
    // A name not in the list reuses the number it got earlier in this run, or takes Next. Two rows
    // naming "Optics" therefore share one number.
    if (cat < 0) {
      auto it = FNumbers.Map.constFind(category);
      if (it != FNumbers.Map.constEnd()) {
        cat = *it;
      } else {
        cat = FNumbers.Next++;
        FNumbers.Map.insert(category, cat);
      }
    }
    r[QStringLiteral("CatID")] = QString::number(cat);
  }
  const QString refusal = Validate(r);
  if (!refusal.isEmpty()) throw std::runtime_error(refusal.toStdString());
  TEntityPtr row = NewEntity();
  Apply(*row, r);
  Insert(row);
  return TRowOutcome::Imported;
}

// ---- symbol picker

QString InsertSymbol(const QString &Text, int SelStart, int SelLength, const QString &Sign, int *Caret) {
  // The sign goes after the end of the selection. A negative length counts as 0, and the point is
  // clamped to the text. For "abc" with SelStart 1, SelLength 1 and the sign "µ", it goes in at 2,
  // giving "abµc" with the caret at 3.
  const int at = std::clamp(SelStart + std::max(0, SelLength), 0, int(Text.size()));
  if (Caret) *Caret = at + int(Sign.size());
  return Text.left(at) + Sign + Text.mid(at);
}

const QStringList &SymbolPalette() {
  // Built once: two ranges of Greek letters, each skipping one code point, separated by empty
  // strings that mark row breaks, then a row of unit signs.
  static const QStringList signs = [] {
    QStringList s;
    for (char16_t c = 0x03B1; c <= 0x03C9; ++c)
      if (c != 0x03C2) s << QString(QChar(c));
    s << QString();
    for (char16_t c = 0x0391; c <= 0x03A9; ++c)
      if (c != 0x03A2) s << QString(QChar(c));
    s << QString();
    s << QStringLiteral("µ") << QStringLiteral("°") << QStringLiteral("±") << QStringLiteral("Å") << QStringLiteral("²")
      << QStringLiteral("³") << QStringLiteral("⁻¹");
    return s;
  }();
  return signs;
}
