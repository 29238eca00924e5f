/*
 * Sets up a data model on a fresh database for either backend, with the users ada and bob, ada
 * logged in, her project Alloy holding a Runs folder, and saved reference rows for equipment, an
 * action type, a file type and a value type. The helpers add users, projects and items through the
 * models. Another helper stores file bytes the way adding a file does. Others read, run or dump
 * SQL through the module's connection. The bcrypt cost is lowered in SetUp and reset in TearDown.
 */
#include "NotebookFixture.h"

#include <QFile>

using namespace qor;

namespace qortest {

void NotebookFixture::SetUp() {
  BothBackends::SetUp();
  // When the MariaDB service is missing, nothing else is built.
  if (!db) return;
  // A low cost makes the password hashing for each user cheap; TearDown sets it back to 0.
  TBCrypt::CostOverride = 4;
  module = db->connect();
  dm = std::make_unique<TDataModel>(*module);
  ada = addUser("ada", dbUser);
  bob = addUser("bob", dbUser);
  // The password matches addUser's "pw-" + name.
  ASSERT_TRUE(dm->Login("ada", "pw-ada"));
  alloy = addProject("Alloy", ada);
  runs = projects().AddFolder("Runs", "", alloy->Id, 0);
  ASSERT_TRUE(runs);
  // This gives the items model the project and folder that addItem relies on.
  items().AssignProject(alloy->Id, runs->Id);

  // The rows are saved in dependency order: the type before the equipment that refers to it, and
  // the equipment before the action type.
  auto et = std::make_shared<TEquipmentType>();
  et->Type_ = "Furnace";
  et->CreatedDate = TDateTime::Now();
  m().Save(et);
  furnace = std::make_shared<TEquipment>();
  furnace->Model = "F-1";
  furnace->Manufacturer = "Acme";
  furnace->Location = "Lab 2";
  furnace->EquipmentType = et;
  furnace->CreatedDate = TDateTime::Now();
  m().Save(furnace);
  anneal = std::make_shared<TActionType>();
  anneal->Title = "Anneal";
  anneal->Equipment = furnace;
  anneal->CreatedDate = TDateTime::Now();
  m().Save(anneal);
  tif = std::make_shared<TFileType>();
  tif->Ext = ".tif";
  tif->CreatedDate = TDateTime::Now();
  m().Save(tif);
  temperature = std::make_shared<TValueType>();
  temperature->Symbol = "T";
  temperature->Title = "Temperature";
  temperature->Units = "K";
  temperature->CreatedDate = TDateTime::Now();
  m().Save(temperature);
}

void NotebookFixture::TearDown() { TBCrypt::CostOverride = 0; }

std::shared_ptr<TUser> NotebookFixture::addUser(const QString &name, TDBRole role) {
  // For "ada" this gives the first name "Ada" and the password "pw-ada"; the flush writes the user
  // at once.
  auto u = dm->Users().AddUser(name, name.left(1).toUpper() + name.mid(1), "Tester", "pw-" + name, role);
  m().Flush();
  return u;
}

std::shared_ptr<TProject> NotebookFixture::addProject(const QString &title, const std::shared_ptr<TUser> &owner) {
  return projects().AddProject(title, "", owner);
}

std::unique_ptr<TNewFileBytes> NotebookFixture::landedBytes(IFileStore &Store, const std::shared_ptr<TItem> &Item,
                                                            const QByteArray &Content, TStoreDebts Debts) {
  // The content is written to source.bin and truncated on each call. The store then copies it to a
  // path built from its layout, the project's file folder, the item's folder name and the incoming
  // name. An empty MD5 marks a failed Put. Landed then records the path and checksum.
  auto bytes = std::make_unique<TNewFileBytes>(Store, std::move(Debts));
  const QString source = QString::fromStdString(db->dir().file("source.bin").string());
  QFile f(source);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(Content) == Content.size());
  f.close();
  const auto project = m().Find<TProject>(Item->ProjectID);
  const QString path = StoredFilePath(Store.Layout(), project->FileFolder, Item->FolderName(), bytes->IncomingName());
  const QString md5 = Store.Put(source, path);
  EXPECT_FALSE(md5.isEmpty()) << Store.Failure().toStdString();
  bytes->Landed(path, md5);
  return bytes;
}

std::shared_ptr<TItem> NotebookFixture::addItem(const QString &title, TItemLevel level, qint32 parent) {
  // The item is fetched again by key, and that object is returned instead of the one AddItem gave
  // back.
  auto detached = items().AddItem(TItemType::Treatment, title, level, parent, "", nullptr, nullptr, ada->Id, "");
  return items().GetItem(detached->Id);
}

qint64 NotebookFixture::count(const QString &sql, const db::Params &p) {
  return db::toInt(module->DBConnection()->scalar(sql, p, db::ValueType::Integer));
}

void NotebookFixture::exec(const QString &sql, const db::Params &p) { module->DBConnection()->exec(sql, p); }

QString NotebookFixture::contentDump() {
  QString out;
  // Each table is headed by its name and listed one row per line, with its values as text joined
  // by "|". ORDER BY 1 keeps the order stable, so two dumps can be compared.
  for (const char *table : {"Items", "LabEntries", "Files", "DataValues", "Signatures", "AuditLog", "ViewerStates", "Folders"}) {
    auto st = module->DBConnection()->prepare(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(table));
    st->execute();
    out += QString::fromLatin1(table) + ":\n";
    while (st->next()) {
      QStringList row;
      for (int c = 0; c < st->columnCount(); ++c) row << db::describe(st->value(c, db::ValueType::Text));
      out += row.join(QLatin1Char('|')) + QLatin1Char('\n');
    }
  }
  return out;
}

}  // namespace qortest
