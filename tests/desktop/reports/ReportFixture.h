#pragma once
// In-memory items for report tests: no database, the builder reads only
// what it is handed.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <memory>
#include <vector>

#include "entities/Entities.h"
#include "unit_FileStore.h"
#include "reports/unit_ReportBuilder.h"

namespace qortest::report {

inline TDateTime at(int d, int h, int m) { return TDateTime::FromParts(2025, 3, d, h, m); }

inline std::shared_ptr<TItem> item(qint32 id, const QString &title, TItemLevel level = TItemLevel::Item,
                                   TItemType type = TItemType::Specimen, qint32 parent = 0) {
  auto i = std::make_shared<TItem>();
  i->Id = id;
  i->Title = title;
  i->Level = level;
  i->Type_ = type;
  i->Parent = parent;
  i->CreatedDate = at(3, 9, 15);
  return i;
}

inline std::shared_ptr<TProtocol> protocol(const std::shared_ptr<TItem> &owner, const QString &title,
                                           std::optional<qint32> templateId, const QString &formData,
                                           std::optional<TProtocolType> type = ptExperiment) {
  auto p = std::make_shared<TProtocol>();
  p->Id = qint32(owner->Entries.Count()) + 1;
  p->Title = title;
  p->TemplateId = templateId;
  p->FormData = formData;
  p->ProtocolType = type;
  p->CreatedDate = at(4, 10, 0);
  owner->Entries.Add(p);
  return p;
}

inline std::shared_ptr<TValue> value(const std::shared_ptr<TItem> &owner, const QString &symbol, const QString &units, double v,
                                     double tol = 0, TRecType rec = TRecType::TEST_RESULT) {
  auto type = std::make_shared<TValueType>();
  type->Symbol = symbol;
  type->Units = units;
  auto x = std::make_shared<TValue>();
  x->ValueType = type;
  x->Value = v;
  x->Tol = tol;
  x->RecType = rec;
  x->CreatedDate = at(5, 11, 45);
  owner->Values.Add(x);
  return x;
}

inline std::shared_ptr<TFile> file(const std::shared_ptr<TItem> &owner, qint32 id, const QString &title, const QString &ext) {
  auto type = std::make_shared<TFileType>();
  type->Ext = ext;
  auto f = std::make_shared<TFile>();
  f->Id = id;
  f->Title = title;
  f->FileType = type;
  f->Hash = QStringLiteral("9e107d9d372bb6826bd81d3542a419d6");
  f->CreatedDate = at(6, 8, 5);
  owner->Files.Add(f);
  return f;
}

inline std::shared_ptr<TTag> tag(const QString &name, const QString &color) {
  auto t = std::make_shared<TTag>();
  t->Name = name;
  t->Color = color;
  return t;
}

inline std::shared_ptr<TComment> comment(const QString &user, const QString &text) {
  auto c = std::make_shared<TComment>();
  c->UserName = user;
  c->Text = text;
  c->CreatedDate = at(7, 16, 20);
  return c;
}

inline std::shared_ptr<TTemplate> formTemplate(qint32 id, const QString &schema) {
  auto t = std::make_shared<TTemplate>();
  t->Id = id;
  t->FormSchema = schema;
  return t;
}

// Writes the preview picture the store keeps for a file of an item.
inline QString writePreview(const QString &root, qint32 itemId, qint32 fileId, const QByteArray &bytes) {
  const QString path = root + u'/' + StoredPreviewPath(TStoreLayout::Local, itemId, fileId);
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(bytes);
  return path;
}

inline TReportItemData data(const std::shared_ptr<TItem> &i) {
  TReportItemData d;
  d.Item = i;
  return d;
}

}  // namespace qortest::report
