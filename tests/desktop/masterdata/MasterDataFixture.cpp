/*
 * Sets up the records the editor tests share. SetUp wraps the backend's connection in a data model
 * and adds users, equipment types, equipment, file types, an action type linked to pdf and a value
 * type, keeping each in a fixture member; with no database it adds nothing. TearDown checks the
 * prompter's expectations and drops the model before the connection it was built on.
 */
#include "MasterDataFixture.h"

#include <QFile>

#include "Bcrypt.h"
#include "models/unit_ActionTypeModel.h"
#include "models/unit_EquipmentModel.h"
#include "models/unit_EquipmentTypeModel.h"
#include "models/unit_FileTypeModel.h"
#include "models/unit_UserModel.h"
#include "models/unit_ValueTypeModel.h"
#include "orm/ObjectManager.h"

namespace mdtest {

void MasterDataFixture::SetUp() {
  BothBackends::SetUp();
  if (!db) return;
  // A low bcrypt cost keeps each AddUser hash quick; TearDown puts it back to 0.
  TBCrypt::CostOverride = 4;
  module = db->connect();
  dm = std::make_unique<TDataModel>(*module);
  ada = dm->Users().AddUser("ada", "Ada", "Admin", "secret-ada", dbAdmin);
  zed = dm->Users().AddUser("zed", "Zed", "Gone", "secret-zed", dbUser);
  // The archive flag is set after AddUser, so the Flush below is what stores it.
  zed->IsArchived = true;
  dm->Manager().Flush();
  dm->SetUser(ada);
  furnace = dm->EquipmentTypes().AddType("Furnace", "Hot things");
  press = dm->EquipmentTypes().AddType("Press", "");
  tubeOven = dm->Equipments().AddEquipment(furnace, "Tube oven", "Heatco", "Lab 1");
  pdf = dm->FileTypes().AddFileType("pdf", "Portable document");
  png = dm->FileTypes().AddFileType("png", "Picture");
  anneal = dm->ActionTypes().AddType("Anneal", TActionKind::Synthesys, TItemType::Treatment, furnace);
  dm->ActionTypes().AddFileTypeLink(anneal, pdf);
  power = dm->ValueTypes().AddType("W", "Power", "W", 0);
  CategoryList = QStringList{"Mechanics", "Electrics", "Thermal", "Optics", "Chemistry", "General"};
}

void MasterDataFixture::TearDown() {
  prompter.VerifyDone();
  dm.reset();
  module.reset();
  TBCrypt::CostOverride = 0;
}

qint64 MasterDataFixture::count(const QString &table) {
  return qor::db::toInt(dm->Manager().Connection().scalar("SELECT COUNT(*) FROM " + table, {}, qor::db::ValueType::Integer));
}

QStringList MasterDataFixture::auditRows(TAuditEntityType Kind) {
  QStringList out;
  // "cud" turns Operation 0, 1, 2 into c, u, d; a row with Operation 1, user 1 and entity 5 reads
  // "u 1 5" followed by its description.
  for (const auto &row : dm->Manager().Query<TAuditLog>().Where(qor::orm::Eq("EntityType", qint64(Kind))).OrderBy("Id").List())
    out << QStringLiteral("%1 %2 %3 %4")
               .arg(QString("cud").at(int(row->Operation)))
               .arg(row->UserId)
               .arg(row->EntityId)
               .arg(row->Description);
  return out;
}

QString MasterDataFixture::csvFile(const QString &name, const QByteArray &content) {
  const QString path = QString::fromStdString(db->dir().file(name.toStdString()).string());
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(content);
  return path;
}

}  // namespace mdtest
