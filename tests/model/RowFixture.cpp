/*
 * Writes test rows straight into the database, one plain INSERT per helper, with fixed filler for
 * the columns tests do not vary and the current time for each created date. Zero ids for optional
 * references become NULL through optId. Notebook owns the connection module and a data model built
 * over it, and tears the model down before the module.
 */
#include "RowFixture.h"

using qor::db::Params;
using qor::db::Value;

namespace qortest {
namespace {
Value now() { return TDateTime::Now(); }
// Zero maps to NULL and any other id to its value, so an action type with no equipment stores NULL
// in EquipmentId.
Value optId(qint32 id) { return id ? Value(qint64(id)) : Value(); }
}  // namespace

// Members are initialised in declaration order, FModule before FDm, and the data model is built
// over *FModule.
Notebook::Notebook(FreshDatabase &db) : FModule(db.connect()), FDm(std::make_unique<TDataModel>(*FModule)) {}

// The data model is released explicitly before the module it was built on.
Notebook::~Notebook() {
  FDm.reset();
  FModule.reset();
}

void Notebook::exec(const QString &sql, const Params &p) { FModule->DBConnection()->exec(sql, p); }

// This reads the first column of the first row as an integer. Tests use it for COUNT(*) and for
// single values such as Version or CatID.
qint64 Notebook::count(const QString &sql, const Params &p) {
  return qor::db::toInt(FModule->DBConnection()->scalar(sql, p, qor::db::ValueType::Integer));
}

void Notebook::user(qint32 id, const QString &name, TDBRole role) {
  exec(
      "INSERT INTO Users (Id, Username, Password, FirstName, LastName, Role, CreatedDate, IsArchived, SortOrder) "
      "VALUES (?, ?, 'x', ?, 'Tester', ?, ?, 0, 0)",
      {qint64(id), name, name, qint64(role), now()});
}

// The id is padded to five digits, so project 1 "Alloys" gets the FileFolder "[00001]Alloys". An
// owner of 0 is stored as NULL.
void Notebook::project(qint32 id, const QString &title, qint32 owner) {
  exec(
      "INSERT INTO Projects (Id, Title, FileFolder, CreatedDate, Expanded, IsArchived, SortOrder, Version, OwnerId) "
      "VALUES (?, ?, ?, ?, 1, 0, 0, 0, ?)",
      {qint64(id), title, QStringLiteral("[%1]%2").arg(id, 5, 10, QLatin1Char('0')).arg(title), now(), optId(owner)});
}

void Notebook::permission(qint32 id, qint32 project, qint32 user, TAccessLevel level) {
  exec("INSERT INTO ProjectPermissions (Id, ProjectID, UserID, AccessLevel, GrantedBy, GrantedDate) VALUES (?, ?, ?, ?, 1, ?)",
       {qint64(id), qint64(project), qint64(user), qint64(level), now()});
}

// Folders are created at the root (ParentFolderID 0) with Version 0.
void Notebook::folder(qint32 id, qint32 project, const QString &title) {
  exec(
      "INSERT INTO Folders (Id, ParentFolderID, Title, CreatedDate, Expanded, SortOrder, Version, ProjectID) "
      "VALUES (?, 0, ?, ?, 1, 0, 0, ?)",
      {qint64(id), title, now(), qint64(project)});
}

// Type is always 0, Expanded 1 and Version 0. A deleted item gets IsDeleted 1, the current time as
// DeletedDate and user 1 as DeletedBy; a live item leaves both NULL. Folder and parent stay 0
// rather than NULL.
void Notebook::item(const ItemSpec &s) {
  exec(
      "INSERT INTO Items (ID, ProjectID, FolderID, Level, Type, Title, Description, Properties, ParentID, ActionType, "
      "EquipmentId, CreatedDate, Expanded, IsDeleted, DeletedDate, DeletedBy, Version) "
      "VALUES (?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?, 0)",
      {qint64(s.id), qint64(s.project), qint64(s.folder), qint64(s.level), s.title, s.description, s.properties, qint64(s.parent),
       optId(s.actionType), optId(s.equipment), now(), qint64(s.deleted ? 1 : 0), s.deleted ? now() : Value(),
       s.deleted ? Value(qint64(1)) : Value()});
}

void Notebook::fileType(qint32 id, const QString &ext, const QString &description) {
  exec("INSERT INTO FileTypes (Id, Ext, Description, CreatedDate) VALUES (?, ?, ?, ?)", {qint64(id), ext, description, now()});
}

void Notebook::valueType(qint32 id, const QString &symbol, const QString &title, const QString &units, qint32 cat) {
  exec("INSERT INTO ValueTypes (Id, Symbol, Title, Units, CatID, CreatedDate) VALUES (?, ?, ?, ?, ?, ?)",
       {qint64(id), symbol, title, units, qint64(cat), now()});
}

void Notebook::file(qint32 id, qint32 item, qint32 type, const QString &title) {
  exec("INSERT INTO Files (Id, Title, Hash, CreatedDate, TypeID, ItemID, Version) VALUES (?, ?, '', ?, ?, ?, 0)",
       {qint64(id), title, now(), qint64(type), qint64(item)});
}

void Notebook::value(qint32 id, qint32 item, qint32 type, double v, const QString &description) {
  exec(
      "INSERT INTO DataValues (Id, TypeID, RecType, Value, Description, CreatedDate, Version, ItemID) "
      "VALUES (?, ?, 0, ?, ?, ?, 0, ?)",
      {qint64(id), qint64(type), v, description, now(), qint64(item)});
}

// A createdMs of 0 uses the current time; otherwise that millisecond time is stored. A createdBy
// or item of 0 becomes NULL.
void Notebook::entry(qint32 id, qint32 item, const QString &title, TProtocolType type, TValidationStatus status, qint32 createdBy,
                     qint64 createdMs) {
  exec(
      "INSERT INTO LabEntries (ID, EntryType, Title, CreatedDate, CreatedBy, Version, ItemID, ProtocolType, "
      "ValidationStatus) VALUES (?, 'Protocol', ?, ?, ?, 0, ?, ?, ?)",
      {qint64(id), title, createdMs ? Value(TDateTime(createdMs)) : now(), optId(createdBy), optId(item), qint64(type),
       qint64(status)});
}

void Notebook::tag(qint32 id, const QString &name) {
  exec("INSERT INTO Tags (Id, Name, Color, CreatedBy, CreatedDate) VALUES (?, ?, '#0000FF', 1, ?)", {qint64(id), name, now()});
}

void Notebook::itemTag(qint32 id, qint32 item, qint32 tag) {
  exec("INSERT INTO ItemTags (Id, ItemId, TagId, CreatedDate) VALUES (?, ?, ?, ?)",
       {qint64(id), qint64(item), qint64(tag), now()});
}

// Signer name, meaning and content hash are fixed text; only the item and user vary.
void Notebook::sign(qint32 id, qint32 item, qint32 user) {
  exec(
      "INSERT INTO Signatures (Id, ItemId, UserId, UserName, SignedDate, Meaning, ContentHash) "
      "VALUES (?, ?, ?, 'Signer', ?, 'Approved', 'abc')",
      {qint64(id), qint64(item), qint64(user), now()});
}

// Equipment type 1 is inserted only when it is absent, so repeated calls share it and every
// equipment refers to it.
void Notebook::equipment(qint32 id, const QString &model) {
  if (count("SELECT COUNT(*) FROM EquipmentTypes WHERE Id = 1") == 0)
    exec("INSERT INTO EquipmentTypes (Id, Type, CreatedDate) VALUES (1, 'Furnace', ?)", {now()});
  exec("INSERT INTO Equipments (Id, Model, Manufacturer, Location, CreatedDate, EquipmentTypeId) VALUES (?, ?, 'M', 'L', ?, 1)",
       {qint64(id), model, now()});
}

void Notebook::actionType(qint32 id, const QString &title, qint32 equipment) {
  exec("INSERT INTO ActionTypes (Id, Kind, ItemType, Title, CreatedDate, EquipmentId) VALUES (?, 0, 0, ?, ?, ?)",
       {qint64(id), title, now(), optId(equipment)});
}

}  // namespace qortest
