/*
 * Gives each test a fresh notebook database on one backend, wraps its connection in a data model,
 * and offers builders that create and store single records through that model's object manager.
 * The global bcrypt cost override is 4 while a Notebook lives and goes back to 0 when it is
 * destroyed. Top-level records are stored with Save, while values and protocols are added to an
 * item's collection and written by Flush. The free helpers build nested JSON text and write files
 * under a temporary folder.
 */
#include "TemplateTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Bcrypt.h"

namespace qortest {

Notebook::Notebook(Backend b, const MariaDbService *maria) {
  // Cheap bcrypt cost for as long as this notebook exists; the destructor sets the override back
  // to 0.
  TBCrypt::CostOverride = 4;
  db = std::make_unique<FreshDatabase>(b, maria);
  // The data model is built on the connection module, so connect must succeed before dm is made.
  module = db->connect();
  dm = std::make_unique<TDataModel>(*module);
}

Notebook::~Notebook() {
  // dm goes first because it was built on *module; db, the first member, is destroyed last, after
  // this body.
  dm.reset();
  module.reset();
  TBCrypt::CostOverride = 0;
}

qint64 Notebook::count(const QString &sql) const {
  // Runs sql with no parameters as a scalar query read as an integer, such as a SELECT COUNT(*)
  // text.
  return qor::db::toInt(module->DBConnection()->scalar(sql, {}, qor::db::ValueType::Integer));
}

std::shared_ptr<TActionType> Notebook::actionType(const QString &title) {
  auto a = std::make_shared<TActionType>();
  a->Title = title;
  a->Kind = TActionKind::Other;
  a->ItemType = TItemType::Other;
  a->CreatedDate = TDateTime::Now();
  m().Save(a);
  return a;
}

std::shared_ptr<TValueType> Notebook::valueType(const QString &symbol, const QString &title, const QString &units) {
  auto v = std::make_shared<TValueType>();
  v->Symbol = symbol;
  v->Title = title;
  v->Units = units;
  v->CreatedDate = TDateTime::Now();
  m().Save(v);
  return v;
}

std::shared_ptr<TFileType> Notebook::fileType(const QString &ext) {
  auto f = std::make_shared<TFileType>();
  f->Ext = ext;
  f->CreatedDate = TDateTime::Now();
  m().Save(f);
  return f;
}

std::shared_ptr<TUser> Notebook::user(const QString &name, TDBRole role) {
  auto u = std::make_shared<TUser>();
  u->Username = name;
  u->Password = "$2a$04$unusedunusedunusedunuseduOg1vQ6nJmF9iOeY2kZnWbGq7x3uEe";
  u->Role = role;
  u->CreatedDate = TDateTime::Now();
  m().Save(u);
  return u;
}

std::shared_ptr<TProject> Notebook::project(const QString &title, const std::shared_ptr<TUser> &owner) {
  auto p = std::make_shared<TProject>();
  p->Title = title;
  p->Owner = owner;
  p->CreatedDate = TDateTime::Now();
  m().Save(p);
  return p;
}

std::shared_ptr<TItem> Notebook::item(const QString &title, qint32 projectId, qint32 parentId) {
  auto i = std::make_shared<TItem>();
  i->Title = title;
  i->ProjectID = projectId;
  i->FolderID = -1;
  i->Parent = parentId;
  // Level and type are fixed to Item and Other; only title, project and parent vary between calls.
  i->Level = TItemLevel::Item;
  i->Type_ = TItemType::Other;
  i->CreatedDate = TDateTime::Now();
  m().Save(i);
  return i;
}

std::shared_ptr<TValue> Notebook::value(const std::shared_ptr<TItem> &item, const std::shared_ptr<TValueType> &type, TRecType rec,
                                        double v, const QString &description) {
  auto val = std::make_shared<TValue>();
  val->ValueType = type;
  val->RecType = rec;
  val->Value = v;
  val->Description = description;
  val->CreatedDate = TDateTime::Now();
  // Values are stored through their item: adding to item->Values and flushing writes them, with no
  // Save on the value itself.
  item->Values.Add(val);
  m().Flush();
  return val;
}

std::shared_ptr<TProtocol> Notebook::protocol(const std::shared_ptr<TItem> &item, const QString &title,
                                              std::optional<qint32> templateId, TValidationStatus status) {
  auto p = std::make_shared<TProtocol>();
  p->Title = title;
  p->TemplateId = templateId;
  p->ValidationStatus = status;
  p->ProtocolType = ptExperiment;
  // A fixed, non-empty form payload, so every protocol built here carries some data.
  p->FormData = "{\"a\":\"1\"}";
  p->CreatedDate = TDateTime::Now();
  item->Entries.Add(p);
  m().Flush();
  return p;
}

std::shared_ptr<TTemplate> Notebook::formTemplate(const QString &name, const QString &schema) {
  auto t = std::make_shared<TTemplate>();
  t->Name = name;
  t->FormSchema = schema;
  m().Save(t);
  return t;
}

QByteArray nodeChain(int levels, const QByteArray &extra) {
  QByteArray out;
  // Opens levels nodes, each with its children array left open, then closes them all; levels 2
  // with no extra gives {"title":"L1","children":[{"title":"L2","children":[]}]}, and levels 0
  // gives empty bytes.
  for (int i = 1; i <= levels; ++i) out += "{\"title\":\"L" + QByteArray::number(i) + "\"," + extra + "\"children\":[";
  for (int i = 1; i <= levels; ++i) out += "]}";
  return out;
}

void writeText(const TempDir &dir, const QString &relative, const QByteArray &bytes) {
  const QString p = path(dir, relative);
  QDir().mkpath(QFileInfo(p).absolutePath());
  QFile f(p);
  // ASSERT_TRUE returns only from this void helper on failure; the test is marked failed but
  // carries on unless it checks for a fatal failure.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << p.toStdString();
  f.write(bytes);
}

QString path(const TempDir &dir, const QString &relative) {
  const QString base = QString::fromStdString(dir.path().string());
  // An empty relative path gives the temporary folder itself, with no trailing slash.
  return relative.isEmpty() ? base : base + u'/' + relative;
}

}  // namespace qortest
