// Entity helpers and the shape of the mapping.
#include <gtest/gtest.h>

#include "entities/Entities.h"
#include "orm/Mapping.h"

using namespace qor::orm;

namespace {

// FolderName is "[" plus the key padded with zeros to four digits, then "]" and the title. A
// longer key keeps all its digits (12345), an empty title leaves the brackets alone, and a slash
// in the title is kept as is.
TEST(EntityHelpers, StoredNamesPadKeysToFourDigits) {
  struct Case {
    qint32 id;
    const char *title, *folder;
  } cases[] = {{7, "Run", "[0007]Run"}, {12345, "Run", "[12345]Run"}, {0, "", "[0000]"}, {1000, "A/B", "[1000]A/B"}};
  for (const auto &c : cases) {
    TItem item;
    item.Id = c.id;
    item.Title = QString::fromLatin1(c.title);
    EXPECT_EQ(item.FolderName(), QString::fromLatin1(c.folder));
  }
  // FullName uses the same prefix and title, then the file type's Ext with its dot, so key 42
  // gives "[0042]scan 1.tif".
  auto type = std::make_shared<TFileType>();
  type->Ext = ".tif";
  TFile file;
  file.Id = 42;
  file.Title = "scan 1";
  file.FileType = type;
  EXPECT_EQ(file.FullName(), QString("[0042]scan 1.tif"));
}

TEST(EntityHelpers, ProjectFolderUserAndTemplate) {
  TProject p;
  for (int id : {3, 5}) {
    auto f = std::make_shared<TFolder>();
    f->Id = id;
    f->Title = QString("F%1").arg(id);
    p.Folders.Add(f);
  }
  ASSERT_TRUE(p.GetFolder(5));
  EXPECT_EQ(p.GetFolder(5)->Title, QString("F5"));
  // GetFolder looks the key up among the project's folders and returns null when none has it.
  EXPECT_EQ(p.GetFolder(4), nullptr);  // the project has other folders, not this one
  EXPECT_EQ(p.GetFolder(5)->Path("Alloy"), QString("[Alloy] \\ F5"));
  EXPECT_FALSE(p.IsArchived);
  EXPECT_EQ(p.SortOrder, 0);

  TUser u;
  u.FirstName = "Ada";
  u.LastName = "Lovelace";
  EXPECT_EQ(u.DisplayName(), QString("Ada Lovelace"));
  EXPECT_EQ(u.PathName(), QString("Ada Lovelace"));
  const char *roles[] = {"Guest", "User", "PowerUser", "Supervisor", "Admin"};
  // The roles array is indexed by the role's value, so this loop relies on dbGuest through dbAdmin
  // being 0 to 4 in this order.
  for (int r = dbGuest; r <= dbAdmin; ++r) {
    u.Role = TDBRole(r);
    EXPECT_EQ(u.RoleString(), QString(roles[r]));
  }

  // A new template is active, at version 1, has a creation date set and has no parent.
  TTemplate t;
  EXPECT_TRUE(t.IsActive);
  EXPECT_EQ(t.Version, 1);
  EXPECT_FALSE(t.CreatedDate.IsEmpty());
  EXPECT_FALSE(t.ParentId.has_value());
}

TEST(Mapping, ClassesTablesAndKeysAsRegistered) {
  const Schema &s = Schema::get();
  // This is the exact order in which the schema lists its classes, and any change to that order
  // fails the loop below.
  const char *order[] = {"TUsersHistory",
                         "TUser",
                         "TProject",
                         "TFolder",
                         "TProjectPermission",
                         "TAuditLog",
                         "TEquipmentType",
                         "TEquipment",
                         "TLabEntry",
                         "TProtocol",
                         "TFileType",
                         "TActionType",
                         "TValueType",
                         "TItem",
                         "TFile",
                         "TValue",
                         "TSignature",
                         "TViewerState",
                         "TFileTypeLink",
                         "TDBSetting",
                         "TTemplate",
                         "TProtocolStatusChange",
                         "TFavorite",
                         "TTag",
                         "TItemTag",
                         "TComment",
                         "TExperimentTemplate",
                         "TItemLink",
                         "TAuditRule",
                         "TAuditRuleFile",
                         "TAuditRuleValue",
                         "TPlaceStamp",
                         "TUserRole"};
  ASSERT_EQ(s.classes().size(), 33u);
  for (size_t i = 0; i < 33; ++i) EXPECT_EQ(s.classes()[i]->name, QString(order[i]));
  // There are 32 tables for 33 classes. TProtocol is stored in TLabEntry's table, as checked
  // below.
  EXPECT_EQ(s.tables().size(), 32u);
  // The McpServer class set has one class fewer, and it has no UserRoles table.
  EXPECT_EQ(Schema::get(ClassSet::McpServer).classes().size(), 32u);
  EXPECT_EQ(Schema::get(ClassSet::McpServer).table("UserRoles"), nullptr);

  // Keys, versioned tables and single-table storage.
  EXPECT_EQ(s.table("Items")->keyColumn, QString("ID"));
  EXPECT_EQ(s.table("LabEntries")->keyColumn, QString("ID"));
  EXPECT_EQ(s.table("DBSettings")->keyColumn, QString("SettingKey"));
  // DBSettings is keyed by its SettingKey column, which is not auto-incremented.
  EXPECT_FALSE(s.table("DBSettings")->column("SettingKey")->autoIncrement);
  QStringList versioned;
  for (const TableDef *t : s.tables())
    if (t->versioned) versioned << t->name;
  // The names are sorted so the comparison does not depend on the order of the tables.
  versioned.sort();
  EXPECT_EQ(versioned, QStringList({"AuditRules", "DataValues", "Files", "Folders", "Items", "LabEntries", "Projects"}));
  EXPECT_EQ(s.of<TProtocol>().table, s.of<TLabEntry>().table);
  // The discriminator "Protocol" tells TProtocol rows apart from other rows of the shared
  // LabEntries table.
  EXPECT_EQ(s.of<TProtocol>().discriminator, QString("Protocol"));
  const TableDef &lab = *s.table("LabEntries");
  // Each of these columns must exist in LabEntries.
  for (const char *col : {"EntryType", "Title", "ItemID", "TemplateId", "FormData", "ProtocolType", "ValidationStatus"})
    EXPECT_NE(lab.column(col), nullptr) << col;
  // Join columns of lists live in the child tables and reference the parent.
  EXPECT_EQ(s.table("Folders")->column("ProjectID")->refTable, QString("Projects"));
  EXPECT_TRUE(s.table("Folders")->column("ProjectID")->notNull);
  // Unlike Folders.ProjectID, DataValues.ItemID may be null.
  EXPECT_FALSE(s.table("DataValues")->column("ItemID")->notNull);
  EXPECT_EQ(s.table("Files")->column("ItemID")->refTable, QString("Items"));
  // IserId is the column's registered name, and the test looks it up under that name.
  EXPECT_EQ(s.table("UsersHistory")->column("IserId")->type, ColumnType::Integer);
  // Signatures, tags and links keep plain integer ids: no foreign key.
  EXPECT_TRUE(s.table("Signatures")->foreignKeys().empty());
  // These lengths are the limits that titles are measured against.
  EXPECT_EQ(s.table("Templates")->column("Name")->length, 200);
  EXPECT_EQ(s.table("Items")->column("Title")->length, 255);
}

// These ordinal values are fixed here, so reordering any of the enumerations fails this test.
TEST(Mapping, EnumerationOrdinals) {
  EXPECT_EQ(int(TActionKind::Synthesys), 0);
  EXPECT_EQ(int(TItemType::Synthesis), 0);
  EXPECT_EQ(int(TItemType::Other), 8);
  EXPECT_EQ(int(TActionKind::Other), 5);
  EXPECT_EQ(int(ptNote), 6);
  EXPECT_EQ(int(aetSignature), 7);
}

}  // namespace
