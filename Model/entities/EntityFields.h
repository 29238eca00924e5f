/*
 * Each QOR_FIELDS_<class> macro takes a macro F from its caller and expands to one F call per
 * mapped member, in the order written. Every call has seven arguments: a kind, the target class
 * (or _ when there is none), the member name, the column name, a size that is nonzero only on some
 * TEXT and TKEY lines, OR-ed flags, and a last name that mostly repeats the member name.
 * QOR_STAMPS is spliced into several lists to give them the same four stamp members. QOR_CLASSES
 * pairs each class with its table, its parent (or void) and its discriminator value, and every
 * class it names has its own QOR_FIELDS_ list here.
 */
#pragma once
// The one description of every mapped class: its members, their columns and
// kinds, keys, joins, laziness and cascades (see orm/FieldMacros.h for the
// line format). Entity classes, the table definitions, the DDL of both
// dialects, schema validation and update, and the query dictionaries are all
// expanded from these lists.

// Record stamps shared by most tables.
#define QOR_STAMPS(F)                                           \
  F(DT, _, CreatedDate, "CreatedDate", 0, NotNull, CreatedDate) \
  F(NDT, _, ModifiedDate, "ModifiedDate", 0, 0, ModifiedDate)   \
  F(NINT, _, CreatedBy, "CreatedBy", 0, 0, CreatedBy)           \
  F(NINT, _, ModifiedBy, "ModifiedBy", 0, 0, ModifiedBy)

// The last project, folder, item and item child are kept as plain NotNull INT values rather than
// REF lines, and only the user id column carries Indexed; the list has no QOR_STAMPS and no
// Version.
#define QOR_FIELDS_TUsersHistory(F)                              \
  F(KEY, _, Id, "Id", 0, NotNull, Id)                            \
  F(INT, _, UserID, "IserId", 0, NotNull | Indexed, UserID)      \
  F(INT, _, LastProject, "LastProject", 0, NotNull, LastProject) \
  F(INT, _, LastFolder, "LastFolder", 0, NotNull, LastFolder)    \
  F(INT, _, LastItem, "LastItem", 0, NotNull, LastItem)          \
  F(INT, _, LastChild, "LastItemChildren", 0, NotNull, LastChild)

// Role is an ENUM of TDBRole, the enum that RoleName and RoleFromText in Entities.cpp turn into
// text and back. QOR_STAMPS sits in the middle of the list, so the four stamp members come between
// Role and IsArchived in the expansion order.
#define QOR_FIELDS_TUser(F)                                    \
  F(KEY, _, Id, "Id", 0, NotNull, Id)                          \
  F(TEXT, _, Username, "Username", 0, NotNull, Username)       \
  F(TEXT, _, Password, "Password", 0, NotNull, Password)       \
  F(TEXT, _, FirstName, "FirstName", 0, 0, FirstName)          \
  F(TEXT, _, LastName, "LastName", 0, 0, LastName)             \
  F(TEXT, _, Email, "Email", 0, 0, Email)                      \
  F(ENUM, TDBRole, Role, "Role", 0, NotNull, Role)             \
  QOR_STAMPS(F)                                                \
  F(BOOL, _, IsArchived, "IsArchived", 0, NotNull, IsArchived) \
  F(INT, _, SortOrder, "SortOrder", 0, NotNull, SortOrder)

// Two REF lines, both NotNull | Lazy and neither NoCascade, tie a project to a user; Role here is
// a plain INT, unlike the ENUM TDBRole Role of TUser.
#define QOR_FIELDS_TUserRole(F)                                      \
  F(KEY, _, Id, "Id", 0, NotNull, Id)                                \
  F(INT, _, Role, "Role", 0, NotNull, Role)                          \
  QOR_STAMPS(F)                                                      \
  F(REF, TProject, Project, "ProjectId", 0, NotNull | Lazy, Project) \
  F(REF, TUser, User, "UserID", 0, NotNull | Lazy, User)

// Folders is a LIST of TFolder on column ProjectID, and TFolder carries a JOIN line to TProject on
// that same column. Owner is a REF to TUser with no flags at all, so it is neither NotNull nor
// Lazy.
#define QOR_FIELDS_TProject(F)                                 \
  F(KEY, _, Id, "Id", 0, NotNull, Id)                          \
  F(TEXT, _, Title, "Title", 0, NotNull, Title)                \
  F(TEXT, _, FileFolder, "FileFolder", 0, 0, FileFolder)       \
  F(TEXT, _, Description, "Description", 0, 0, Description)    \
  F(NDT, _, StartDate, "StartDate", 0, 0, StartDate)           \
  F(NDT, _, EndDate, "EndDate", 0, 0, EndDate)                 \
  QOR_STAMPS(F)                                                \
  F(BOOL, _, Expanded, "Expanded", 0, NotNull, Expanded)       \
  F(BOOL, _, IsArchived, "IsArchived", 0, NotNull, IsArchived) \
  F(INT, _, SortOrder, "SortOrder", 0, NotNull, SortOrder)     \
  F(VER, _, Version, "Version", 0, NotNull, Version)           \
  F(REF, TUser, Owner, "OwnerId", 0, 0, Owner)                 \
  F(LIST, TFolder, Folders, "ProjectID", 0, 0, Folders)

// ParentFolderID is an indexed NotNull INT rather than a reference line, and the JOIN back to
// TProject is NotNull, so a folder row always names its project.
#define QOR_FIELDS_TFolder(F)                                                       \
  F(KEY, _, Id, "Id", 0, NotNull, Id)                                               \
  F(INT, _, ParentFolderID, "ParentFolderID", 0, NotNull | Indexed, ParentFolderID) \
  F(TEXT, _, Title, "Title", 0, NotNull, Title)                                     \
  F(TEXT, _, Description, "Description", 0, 0, Description)                         \
  QOR_STAMPS(F)                                                                     \
  F(BOOL, _, Expanded, "Expanded", 0, NotNull, Expanded)                            \
  F(INT, _, SortOrder, "SortOrder", 0, NotNull, SortOrder)                          \
  F(VER, _, Version, "Version", 0, NotNull, Version)                                \
  F(JOIN, TProject, ProjectID, "ProjectID", 0, NotNull, ProjectID)

// Project and User are NotNull Lazy REFs; GrantedBy is a plain INT and GrantedDate a NotNull DT.
// There is no QOR_STAMPS and no Version.
#define QOR_FIELDS_TProjectPermission(F)                                     \
  F(KEY, _, Id, "Id", 0, NotNull, Id)                                        \
  F(REF, TProject, Project, "ProjectID", 0, NotNull | Lazy, Project)         \
  F(REF, TUser, User, "UserID", 0, NotNull | Lazy, User)                     \
  F(ENUM, TAccessLevel, AccessLevel, "AccessLevel", 0, NotNull, AccessLevel) \
  F(INT, _, GrantedBy, "GrantedBy", 0, NotNull, GrantedBy)                   \
  F(DT, _, GrantedDate, "GrantedDate", 0, NotNull, GrantedDate)

// EntityType and EntityId together name the row being logged, as an ENUM and a plain INT rather
// than a REF. EntityId, UserId and Timestamp are Indexed, and Description is the only sized
// column.
#define QOR_FIELDS_TAuditLog(F)                                               \
  F(KEY, _, Id, "Id", 0, NotNull, Id)                                         \
  F(ENUM, TAuditEntityType, EntityType, "EntityType", 0, NotNull, EntityType) \
  F(INT, _, EntityId, "EntityId", 0, NotNull | Indexed, EntityId)             \
  F(ENUM, TAuditOperation, Operation, "Operation", 0, NotNull, Operation)     \
  F(INT, _, UserId, "UserId", 0, NotNull | Indexed, UserId)                   \
  F(DT, _, Timestamp, "Timestamp", 0, NotNull | Indexed, Timestamp)           \
  F(TEXT, _, Description, "Description", 500, 0, Description)

// Member Type_ maps to column "Type": the fourth argument, not the member name, is the column.
#define QOR_FIELDS_TEquipmentType(F)                        \
  F(KEY, _, Id, "Id", 0, NotNull, Id)                       \
  F(TEXT, _, Type_, "Type", 0, NotNull, Type_)              \
  F(TEXT, _, Description, "Description", 0, 0, Description) \
  QOR_STAMPS(F)

// EquipmentType is a NotNull REF marked NoCascade; its last argument is spelled Equipmenttypeid
// rather than the member name, and TActionType's EquipmentType line uses the same spelling.
#define QOR_FIELDS_TEquipment(F)                                     \
  F(KEY, _, Id, "Id", 0, NotNull, Id)                                \
  F(TEXT, _, Model, "Model", 0, NotNull, Model)                      \
  F(TEXT, _, Manufacturer, "Manufacturer", 0, NotNull, Manufacturer) \
  F(TEXT, _, Location, "Location", 0, NotNull, Location)             \
  F(TEXT, _, BookingUrl, "BookingURL", 0, 0, BookingUrl)             \
  F(TEXT, _, InfoUrl, "InfoURL", 0, 0, InfoUrl)                      \
  F(TEXT, _, Description, "Description", 0, 0, Description)          \
  QOR_STAMPS(F)                                                      \
  F(REF, TEquipmentType, EquipmentType, "EquipmentTypeId", 0, NotNull | NoCascade, Equipmenttypeid)

// LabEntries holds TLabEntry and its subclass TProtocol (discriminator EntryType).
#define QOR_FIELDS_TLabEntry(F)                      \
  F(KEY, _, Id, "ID", 0, NotNull, Id)                \
  F(TEXT, _, Title, "Title", 255, 0, Title)          \
  QOR_STAMPS(F)                                      \
  F(VER, _, Version, "Version", 0, NotNull, Version) \
  F(JOIN, TItem, ItemID, "ItemID", 0, 0, ItemID)

// Has no KEY, stamps or Version of its own; those come from TLabEntry, which QOR_CLASSES gives as
// its parent and whose table LabEntries it shares. ProtocolType is an NENUM and ValidationStatus
// an ENUM, and neither is NotNull.
#define QOR_FIELDS_TProtocol(F)                                                            \
  F(NINT, _, TemplateId, "TemplateId", 0, Indexed, TemplateId)                             \
  F(LTEXT, _, FormData, "FormData", 0, 0, FormData)                                        \
  F(NENUM, TProtocolType, ProtocolType, "ProtocolType", 0, 0, ProtocolType)                \
  F(ENUM, TValidationStatus, ValidationStatus, "ValidationStatus", 0, 0, ValidationStatus) \
  F(TEXT, _, EquipModel, "EquipModel", 0, 0, EquipModel)                                   \
  F(TEXT, _, EquipManufacturer, "EquipManufacturer", 0, 0, EquipManufacturer)              \
  F(TEXT, _, EquipLocation, "EquipLocation", 0, 0, EquipLocation)

// Icon is the only BLOB line in these lists and is Lazy; Ext is what TFile::FullName in
// Entities.cpp passes to StoredFileName as the extension.
#define QOR_FIELDS_TFileType(F)                             \
  F(KEY, _, Id, "Id", 0, NotNull, Id)                       \
  F(TEXT, _, Ext, "Ext", 0, NotNull, Ext)                   \
  F(TEXT, _, Description, "Description", 0, 0, Description) \
  F(BLOB, _, Icon, "Icon", 0, Lazy, Icon)                   \
  QOR_STAMPS(F)

// Kind and ItemType are NotNull ENUMs. Both references, to an equipment type and to a piece of
// equipment, are NoCascade and lack NotNull.
#define QOR_FIELDS_TActionType(F)                                                         \
  F(KEY, _, Id, "Id", 0, NotNull, Id)                                                     \
  F(ENUM, TActionKind, Kind, "Kind", 0, NotNull, Kind)                                    \
  F(ENUM, TItemType, ItemType, "ItemType", 0, NotNull, ItemType)                          \
  F(TEXT, _, Title, "Title", 0, NotNull, Title)                                           \
  F(TEXT, _, Description, "Description", 0, 0, Description)                               \
  QOR_STAMPS(F)                                                                           \
  F(REF, TEquipmentType, EquipmentType, "EquipmentTypeId", 0, NoCascade, Equipmenttypeid) \
  F(REF, TEquipment, Equipment, "EquipmentId", 0, NoCascade, Equipment)

// Symbol, Title and Units are NotNull TEXT, while CatID is a plain INT with neither NotNull nor
// Indexed.
#define QOR_FIELDS_TValueType(F)                            \
  F(KEY, _, Id, "Id", 0, NotNull, Id)                       \
  F(TEXT, _, Symbol, "Symbol", 0, NotNull, Symbol)          \
  F(TEXT, _, Title, "Title", 0, NotNull, Title)             \
  F(TEXT, _, Units, "Units", 0, NotNull, Units)             \
  F(TEXT, _, Description, "Description", 0, 0, Description) \
  F(INT, _, CatID, "CatID", 0, 0, CatID)                    \
  QOR_STAMPS(F)

// The key member Id maps to column "ID", as in TLabEntry, where most tables use "Id". ProjectID,
// FolderID and Parent (column ParentID) are indexed NotNull INTs rather than references. Files is
// MappedBy | Orphans and is answered by TFile's BREF Item on "ItemID". Entries and Values carry no
// flags and are answered by JOIN lines on the same column in TLabEntry and TValue.
#define QOR_FIELDS_TItem(F)                                                      \
  F(KEY, _, Id, "ID", 0, NotNull, ID)                                            \
  F(INT, _, ProjectID, "ProjectID", 0, NotNull | Indexed, ProjectID)             \
  F(INT, _, FolderID, "FolderID", 0, NotNull | Indexed, FolderID)                \
  F(ENUM, TItemLevel, Level, "Level", 0, NotNull, Level)                         \
  F(ENUM, TItemType, Type_, "Type", 0, NotNull, Type_)                           \
  F(TEXT, _, Title, "Title", 0, NotNull, Title)                                  \
  F(TEXT, _, Description, "Description", 0, 0, Description)                      \
  F(LTEXT, _, Properties, "Properties", 0, 0, Properties)                        \
  F(INT, _, Parent, "ParentID", 0, NotNull | Indexed, ParentID)                  \
  F(REF, TActionType, ActionType, "ActionType", 0, Lazy | NoCascade, ActionType) \
  F(REF, TEquipment, Equipment, "EquipmentId", 0, Lazy | NoCascade, Equipment)   \
  QOR_STAMPS(F)                                                                  \
  F(BOOL, _, Expanded, "Expanded", 0, NotNull, Expanded)                         \
  F(INT, _, SortOrder, "SortOrder", 0, 0, SortOrder)                             \
  F(BOOL, _, IsDeleted, "IsDeleted", 0, NotNull, IsDeleted)                      \
  F(NDT, _, DeletedDate, "DeletedDate", 0, 0, DeletedDate)                       \
  F(NINT, _, DeletedBy, "DeletedBy", 0, 0, DeletedBy)                            \
  F(VER, _, Version, "Version", 0, NotNull, Version)                             \
  F(LIST, TFile, Files, "ItemID", 0, MappedBy | Orphans, Files)                  \
  F(LIST, TLabEntry, Entries, "ItemID", 0, 0, Entries)                           \
  F(LIST, TValue, Values, "ItemID", 0, 0, Values)

// BREF appears in these lists only on the child side of a MappedBy LIST, here TItem's Files.
// FileType is a NotNull, Lazy, NoCascade REF on column TypeID, which TFile::FullName reads for the
// extension.
#define QOR_FIELDS_TFile(F)                                                    \
  F(KEY, _, Id, "Id", 0, NotNull, Id)                                          \
  F(TEXT, _, Description, "Description", 0, 0, Description)                    \
  F(TEXT, _, Title, "Title", 0, NotNull, Title)                                \
  F(TEXT, _, Hash, "Hash", 0, NotNull, Hash)                                   \
  QOR_STAMPS(F)                                                                \
  F(REF, TFileType, FileType, "TypeID", 0, NotNull | Lazy | NoCascade, Typeid) \
  F(BREF, TItem, Item, "ItemID", 0, NotNull | Lazy | NoCascade, Itemid)         \
  F(VER, _, Version, "Version", 0, NotNull, Version)

// Value and Tolerance (member Tol) are REAL, and only Value is NotNull. RecType is a NotNull ENUM,
// and the JOIN to TItem on ItemID answers TItem's Values list.
#define QOR_FIELDS_TValue(F)                                         \
  F(KEY, _, Id, "Id", 0, NotNull, Id)                                \
  F(REF, TValueType, ValueType, "TypeID", 0, NotNull | Lazy, Typeid) \
  F(ENUM, TRecType, RecType, "RecType", 0, NotNull, RecType)         \
  F(REAL, _, Value, "Value", 0, NotNull, Value)                      \
  F(REAL, _, Tol, "Tolerance", 0, 0, Tol)                            \
  F(TEXT, _, Description, "Description", 0, 0, Description)          \
  QOR_STAMPS(F)                                                      \
  F(VER, _, Version, "Version", 0, NotNull, Version)                 \
  F(JOIN, TItem, ItemID, "ItemID", 0, 0, ItemID)

// ItemId and UserId are plain indexed INTs, UserName is stored as TEXT next to UserId, ContentHash
// is NotNull with size 64, and SignedContent is LTEXT. There is no QOR_STAMPS and no Version.
#define QOR_FIELDS_TSignature(F)                                   \
  F(KEY, _, Id, "Id", 0, NotNull, Id)                              \
  F(INT, _, ItemId, "ItemId", 0, NotNull | Indexed, ItemId)        \
  F(INT, _, UserId, "UserId", 0, NotNull | Indexed, UserId)        \
  F(TEXT, _, UserName, "UserName", 200, NotNull, UserName)         \
  F(DT, _, SignedDate, "SignedDate", 0, NotNull, SignedDate)       \
  F(TEXT, _, Meaning, "Meaning", 50, NotNull, Meaning)             \
  F(TEXT, _, Comment, "Comment", 500, 0, Comment)                  \
  F(TEXT, _, ContentHash, "ContentHash", 64, NotNull, ContentHash) \
  F(LTEXT, _, SignedContent, "SignedContent", 0, 0, SignedContent)

// UserId and FileId are separate indexed INTs. StateData is a NotNull TEXT of size 8192, the
// largest size given anywhere in these lists.
#define QOR_FIELDS_TViewerState(F)                               \
  F(KEY, _, Id, "Id", 0, NotNull, Id)                            \
  F(INT, _, UserId, "UserId", 0, NotNull | Indexed, UserId)      \
  F(INT, _, FileId, "FileId", 0, NotNull | Indexed, FileId)      \
  F(TEXT, _, PluginName, "PluginName", 100, NotNull, PluginName) \
  F(TEXT, _, StateData, "StateData", 8192, NotNull, StateData)   \
  F(DT, _, UpdatedDate, "UpdatedDate", 0, NotNull, UpdatedDate)

// Links an action type to a file type through two Lazy REFs that are neither NotNull nor
// NoCascade; the FileType line's last argument is FileType_, not FileType.
#define QOR_FIELDS_TFileTypeLink(F)                                    \
  F(KEY, _, Id, "Id", 0, NotNull, Id)                                  \
  F(REF, TActionType, ActionType, "ActionTypeID", 0, Lazy, ActionType) \
  F(REF, TFileType, FileType, "TypeID", 0, Lazy, FileType_)            \
  QOR_STAMPS(F)

// A TKEY line stands where the other lists have KEY, so the key is the text column SettingKey with
// size 100; SettingValue is TEXT of size 2000 without NotNull.
#define QOR_FIELDS_TDBSetting(F)                                 \
  F(TKEY, _, SettingKey, "SettingKey", 100, NotNull, SettingKey) \
  F(TEXT, _, SettingValue, "SettingValue", 2000, 0, SettingValue)

// Also keyed by text (TKEY PlaceKey, size 40), with one NotNull INT Stamp and no QOR_STAMPS.
#define QOR_FIELDS_TPlaceStamp(F)                           \
  F(TKEY, _, PlaceKey, "PlaceKey", 40, NotNull, PlaceKey) \
  F(INT, _, Stamp, "Stamp", 0, NotNull, Stamp)

// Writes its own CreatedDate and ModifiedDate instead of using QOR_STAMPS, so it has no CreatedBy
// or ModifiedBy. Version is declared INT, not VER like the Version of TProject or TItem. ParentId
// is an indexed NINT.
#define QOR_FIELDS_TTemplate(F)                                 \
  F(KEY, _, Id, "Id", 0, NotNull, Id)                           \
  F(TEXT, _, Name, "Name", 200, NotNull, Name)                  \
  F(TEXT, _, Description, "Description", 500, 0, Description)   \
  F(TEXT, _, Category, "Category", 100, 0, Category)            \
  F(LTEXT, _, FormSchema, "FormSchema", 0, 0, FormSchema)       \
  F(BOOL, _, IsActive, "IsActive", 0, NotNull, IsActive)        \
  F(INT, _, Version, "Version", 0, NotNull, Version)            \
  F(NINT, _, ParentId, "ParentId", 0, Indexed, ParentId)        \
  F(DT, _, CreatedDate, "CreatedDate", 0, NotNull, CreatedDate) \
  F(NDT, _, ModifiedDate, "ModifiedDate", 0, 0, ModifiedDate)

// OldStatus and NewStatus both use TValidationStatus, the enum of TProtocol's ValidationStatus;
// ProtocolId is a plain indexed INT, not a reference to TProtocol.
#define QOR_FIELDS_TProtocolStatusChange(F)                                 \
  F(KEY, _, Id, "Id", 0, NotNull, Id)                                       \
  F(INT, _, ProtocolId, "ProtocolId", 0, NotNull | Indexed, ProtocolId)     \
  F(ENUM, TValidationStatus, OldStatus, "OldStatus", 0, NotNull, OldStatus) \
  F(ENUM, TValidationStatus, NewStatus, "NewStatus", 0, NotNull, NewStatus) \
  F(INT, _, ChangedBy, "ChangedBy", 0, NotNull, ChangedBy)                  \
  F(DT, _, ChangedDate, "ChangedDate", 0, NotNull, ChangedDate)             \
  F(TEXT, _, Comment, "Comment", 500, 0, Comment)

// ProjectId is NotNull while FolderId and ItemId are INTs without NotNull, and all three are
// Indexed; Title is NotNull with size 255.
#define QOR_FIELDS_TFavorite(F)                                                  \
  F(KEY, _, Id, "Id", 0, NotNull, Id)                                            \
  F(INT, _, UserId, "UserId", 0, NotNull | Indexed, UserId)                      \
  F(INT, _, ProjectId, "ProjectId", 0, NotNull | Indexed, ProjectId)             \
  F(INT, _, FolderId, "FolderId", 0, Indexed, FolderId)                          \
  F(INT, _, ItemId, "ItemId", 0, Indexed, ItemId)                                \
  F(ENUM, TFavoriteType, FavoriteType, "FavoriteType", 0, NotNull, FavoriteType) \
  F(TEXT, _, Title, "Title", 255, NotNull, Title)                                \
  F(DT, _, CreatedDate, "CreatedDate", 0, NotNull, CreatedDate)

// Name is NotNull with size 100 and Color has size 20 without NotNull. CreatedBy is a NotNull INT
// here, unlike the NINT without NotNull in QOR_STAMPS.
#define QOR_FIELDS_TTag(F)                                 \
  F(KEY, _, Id, "Id", 0, NotNull, Id)                      \
  F(TEXT, _, Name, "Name", 100, NotNull, Name)             \
  F(TEXT, _, Color, "Color", 20, 0, Color)                 \
  F(INT, _, CreatedBy, "CreatedBy", 0, NotNull, CreatedBy) \
  F(DT, _, CreatedDate, "CreatedDate", 0, NotNull, CreatedDate)

// Links an item to a tag through two indexed NotNull INTs, with a creation date and no Version.
#define QOR_FIELDS_TItemTag(F)                              \
  F(KEY, _, Id, "Id", 0, NotNull, Id)                       \
  F(INT, _, ItemId, "ItemId", 0, NotNull | Indexed, ItemId) \
  F(INT, _, TagId, "TagId", 0, NotNull | Indexed, TagId)    \
  F(DT, _, CreatedDate, "CreatedDate", 0, NotNull, CreatedDate)

// Keeps the author both as UserId and as UserName. Text is NotNull with size 2000, and Version is
// a plain INT, as in TTemplate.
#define QOR_FIELDS_TComment(F)                                  \
  F(KEY, _, Id, "Id", 0, NotNull, Id)                           \
  F(INT, _, ItemId, "ItemId", 0, NotNull | Indexed, ItemId)     \
  F(INT, _, UserId, "UserId", 0, NotNull | Indexed, UserId)     \
  F(TEXT, _, UserName, "UserName", 100, NotNull, UserName)      \
  F(TEXT, _, Text, "Text", 2000, NotNull, Text)                 \
  F(DT, _, CreatedDate, "CreatedDate", 0, NotNull, CreatedDate) \
  F(NDT, _, ModifiedDate, "ModifiedDate", 0, 0, ModifiedDate)   \
  F(INT, _, Version, "Version", 0, NotNull, Version)

// StructureJSON is NotNull TEXT with size 8000 rather than LTEXT, unlike FormSchema in TTemplate;
// CreatedBy is NotNull, and ModifiedDate is an NDT.
#define QOR_FIELDS_TExperimentTemplate(F)                                  \
  F(KEY, _, Id, "Id", 0, NotNull, Id)                                      \
  F(TEXT, _, Name, "Name", 200, NotNull, Name)                             \
  F(TEXT, _, Description, "Description", 500, 0, Description)              \
  F(TEXT, _, Category, "Category", 100, 0, Category)                       \
  F(TEXT, _, StructureJSON, "StructureJSON", 8000, NotNull, StructureJSON) \
  F(INT, _, CreatedBy, "CreatedBy", 0, NotNull, CreatedBy)                 \
  F(DT, _, CreatedDate, "CreatedDate", 0, NotNull, CreatedDate)            \
  F(NDT, _, ModifiedDate, "ModifiedDate", 0, 0, ModifiedDate)              \
  F(INT, _, Version, "Version", 0, NotNull, Version)

// Connects two items through SourceItemId and TargetItemId, both indexed NotNull INTs; member
// Label_ maps to column "Label".
#define QOR_FIELDS_TItemLink(F)                                               \
  F(KEY, _, Id, "Id", 0, NotNull, Id)                                         \
  F(INT, _, SourceItemId, "SourceItemId", 0, NotNull | Indexed, SourceItemId) \
  F(INT, _, TargetItemId, "TargetItemId", 0, NotNull | Indexed, TargetItemId) \
  F(TEXT, _, Label_, "Label", 200, NotNull, Label_)                           \
  F(TEXT, _, Notes, "Notes", 1000, 0, Notes)                                  \
  F(INT, _, CreatedBy, "CreatedBy", 0, NotNull, CreatedBy)                    \
  F(DT, _, CreatedDate, "CreatedDate", 0, NotNull, CreatedDate)

// Writes all four stamp members itself, none of them NotNull, whereas QOR_STAMPS makes CreatedDate
// NotNull. RequiredFiles and RequiredValues are MappedBy | Orphans LISTs on "AuditRuleID",
// answered by the BREF AuditRule lines of TAuditRuleFile and TAuditRuleValue.
#define QOR_FIELDS_TAuditRule(F)                                                              \
  F(KEY, _, Id, "Id", 0, NotNull, Id)                                                         \
  F(TEXT, _, Title, "Title", 200, NotNull, Title)                                             \
  F(REF, TActionType, ActionType, "ActionTypeID", 0, NotNull | Lazy, ActionType)              \
  F(REF, TEquipment, Equipment, "EquipmentID", 0, NotNull | Lazy, Equipment)                  \
  F(ENUM, TAuditSeverity, Severity, "Severity", 0, NotNull, Severity)                         \
  F(BOOL, _, IsActive, "IsActive", 0, NotNull, IsActive)                                      \
  F(TEXT, _, Description, "Description", 500, 0, Description)                                 \
  F(VER, _, Version, "Version", 0, NotNull, Version)                                          \
  F(NINT, _, CreatedBy, "CreatedBy", 0, 0, CreatedBy)                                         \
  F(NINT, _, ModifiedBy, "ModifiedBy", 0, 0, ModifiedBy)                                      \
  F(NDT, _, CreatedDate, "CreatedDate", 0, 0, CreatedDate)                                    \
  F(NDT, _, ModifiedDate, "ModifiedDate", 0, 0, ModifiedDate)                                 \
  F(LIST, TAuditRuleFile, RequiredFiles, "AuditRuleID", 0, MappedBy | Orphans, RequiredFiles) \
  F(LIST, TAuditRuleValue, RequiredValues, "AuditRuleID", 0, MappedBy | Orphans, RequiredValues)

// Holds the BREF back to TAuditRule and a REF to the required file type, both NotNull and Lazy.
#define QOR_FIELDS_TAuditRuleFile(F)                                         \
  F(KEY, _, Id, "Id", 0, NotNull, Id)                                        \
  F(BREF, TAuditRule, AuditRule, "AuditRuleID", 0, NotNull | Lazy, AuditRule) \
  F(REF, TFileType, FileType, "FileTypeID", 0, NotNull | Lazy, FileType)

// Same shape as TAuditRuleFile, with a REF to the required value type on column ValueTypeID.
#define QOR_FIELDS_TAuditRuleValue(F)                                        \
  F(KEY, _, Id, "Id", 0, NotNull, Id)                                        \
  F(BREF, TAuditRule, AuditRule, "AuditRuleID", 0, NotNull | Lazy, AuditRule) \
  F(REF, TValueType, ValueType, "ValueTypeID", 0, NotNull | Lazy, ValueType)

// The mapped classes in registration order: C(class, table, parent class or
// void, discriminator value or "").
#define QOR_CLASSES(C)                                        \
  C(TUsersHistory, "UsersHistory", void, "")                  \
  C(TUser, "Users", void, "")                                 \
  C(TProject, "Projects", void, "")                           \
  C(TFolder, "Folders", void, "")                             \
  C(TProjectPermission, "ProjectPermissions", void, "")       \
  C(TAuditLog, "AuditLog", void, "")                          \
  C(TEquipmentType, "EquipmentTypes", void, "")               \
  C(TEquipment, "Equipments", void, "")                       \
  C(TLabEntry, "LabEntries", void, "LabEntry")                \
  C(TProtocol, "LabEntries", TLabEntry, "Protocol")           \
  C(TFileType, "FileTypes", void, "")                         \
  C(TActionType, "ActionTypes", void, "")                     \
  C(TValueType, "ValueTypes", void, "")                       \
  C(TItem, "Items", void, "")                                 \
  C(TFile, "Files", void, "")                                 \
  C(TValue, "DataValues", void, "")                           \
  C(TSignature, "Signatures", void, "")                       \
  C(TViewerState, "ViewerStates", void, "")                   \
  C(TFileTypeLink, "FileTypeLinks", void, "")                 \
  C(TDBSetting, "DBSettings", void, "")                       \
  C(TTemplate, "Templates", void, "")                         \
  C(TProtocolStatusChange, "ProtocolStatusHistory", void, "") \
  C(TFavorite, "Favorites", void, "")                         \
  C(TTag, "Tags", void, "")                                   \
  C(TItemTag, "ItemTags", void, "")                           \
  C(TComment, "Comments", void, "")                           \
  C(TExperimentTemplate, "ExperimentTemplates", void, "")     \
  C(TItemLink, "ItemLinks", void, "")                         \
  C(TAuditRule, "AuditRules", void, "")                       \
  C(TAuditRuleFile, "AuditRuleFiles", void, "")               \
  C(TAuditRuleValue, "AuditRuleValues", void, "")             \
  C(TPlaceStamp, "PlaceStamps", void, "")                     \
  C(TUserRole, "UserRoles", void, "")

// Discriminator column of single-table hierarchies.
#define QOR_DISCRIMINATOR_COLUMN "EntryType"
