/*
 * Protocol template form schemas and the template manager. LoadSchemaDocument reads a JSON schema
 * leniently into a tree of sections, rows and fields; WriteSchemaDocument writes that tree back,
 * leaving out values equal to the loader's defaults so a round trip keeps the JSON small.
 * TemplateEditorCheck is the single validation used by the editor and by Store. The manager's
 * changes each run through write, which wraps the model change and its audit rows in one unit of
 * work; audit rows are recorded only when the manager was built from the data model.
 */
#include "templates/unit_ProtocolTemplateLogic.h"

#include <QDir>
#include <QLocale>

#include <map>

#include <nlohmann/json.hpp>

#include "entities/Entities.h"
#include "models/unit_TemplateModel.h"
#include "templates/unit_TemplateHtmlGenerator.h"
#include "unit_DataModel.h"
#include "shared/unit_Prompter.h"
#include "folders/QorProgramFolders.h"
#include "settings/unit_Settings.h"
#include "orm/ObjectManager.h"
#include "shared/unit_DesktopLog.h"

using ojson = nlohmann::ordered_json;

// Written whenever the document has no accent colour of its own.
const QString DefaultAccentColor = QStringLiteral("#1a5276");
const QStringList SchemaFieldTypes{"text", "number", "date", "textarea", "select", "checkbox", "checkbox-group", "richtext"};
const QStringList SchemaAutoFillSources{"",
                                        "item.title",
                                        "item.description",
                                        "item.type",
                                        "actionType.title",
                                        "actionType.description",
                                        "equipment.model",
                                        "equipment.manufacturer",
                                        "equipment.location",
                                        "parent.title",
                                        "parent.description",
                                        "user.name",
                                        "date.today"};

// A templates folder set in the settings wins; otherwise "ProtocolTemplates" under the given data
// folder, or under the program's data folder when none is given. Settings may be null.
QString ProtocolTemplatesFolder(TSettings *Settings, const QString &DataFolder) {
  const QString dir = Settings ? Settings->TemplatesDir() : QString();
  if (!dir.isEmpty()) return dir;
  return QDir(DataFolder.isEmpty() ? qor::folders::DataFolder() : DataFolder).filePath(QStringLiteral("ProtocolTemplates"));
}

// Sections and rows show SectionTitle (rows get theirs from RenumberRows); a field named "dose" of
// type "number" shows "dose (number)".
QString TSchemaNode::DisplayText() const {
  switch (Kind) {
    case snkSection:
    case snkRow:
      return SectionTitle;
    case snkField:
      return FieldName + QStringLiteral(" (") + FieldType + u')';
  }
  return {};
}

namespace {

// A missing or non-string value gives an empty string, never an exception.
QString str(const ojson &O, const char *Key) {
  const auto it = O.find(Key);
  return it != O.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

int num(const ojson &O, const char *Key, int Default) {
  const auto it = O.find(Key);
  if (it == O.end() || !it->is_number()) return Default;
  // Floats are truncated toward zero, so "flex": 2.7 reads as 2.
  return it->is_number_float() ? int(it->get<double>()) : int(it->get<qint64>());
}

const ojson *array(const ojson &O, const char *Key) {
  const auto it = O.find(Key);
  return it != O.end() && it->is_array() ? &*it : nullptr;
}

bool hasOptions(const QString &Type) { return Type == u"select" || Type == u"checkbox-group"; }
bool hasRows(const QString &Type) { return Type == u"textarea" || Type == u"richtext"; }

}  // namespace

// Never throws on bad input: empty text, unparsable JSON or a non-object root give an empty
// document, and non-object sections, rows, fields and options are skipped.
TSchemaDocument LoadSchemaDocument(const QString &Json) {
  TSchemaDocument doc;
  const QString trimmed = Json.trimmed();
  if (trimmed.isEmpty()) return doc;
  const ojson root = ojson::parse(trimmed.toStdString(), nullptr, false);
  if (root.is_discarded() || !root.is_object()) return doc;
  doc.Title = str(root, "title");
  // Only a string value replaces the document's initial accent colour.
  if (root.contains("accentColor") && root["accentColor"].is_string()) doc.AccentColor = str(root, "accentColor");
  const ojson *sections = array(root, "sections");
  if (!sections) return doc;
  int sIndex = 0;
  for (const auto &s : *sections) {
    if (!s.is_object()) continue;
    // Counts only object sections, so a skipped non-object entry does not shift the default
    // "Section N" numbers.
    ++sIndex;
    TSchemaNode sec;
    sec.Kind = snkSection;
    sec.SectionTitle = str(s, "title");
    // An empty string title is kept as empty; only a missing or non-string title gets the default.
    if (!s.contains("title") || !s["title"].is_string()) sec.SectionTitle = QStringLiteral("Section %1").arg(sIndex);
    if (const ojson *rows = array(s, "rows"))
      for (const auto &r : *rows) {
        if (!r.is_object()) continue;
        TSchemaNode row;
        row.Kind = snkRow;
        if (const ojson *fields = array(r, "fields"))
          for (const auto &f : *fields) {
            if (!f.is_object()) continue;
            TSchemaNode field;
            field.Kind = snkField;
            field.FieldName = str(f, "name");
            field.FieldLabel = str(f, "label");
            field.FieldType = str(f, "type");
            field.Placeholder = str(f, "placeholder");
            field.AutoFill = str(f, "autoFill");
            // The defaults 1 and 3 are the values the writer omits, so omitted keys read back
            // unchanged.
            field.Flex = num(f, "flex", 1);
            field.RowCount = num(f, "rows", 3);
            const bool group = field.FieldType == u"checkbox-group";
            if (const ojson *options = array(f, "options"))
              for (const auto &o : *options)
                if (o.is_object()) field.Options.push_back({str(o, group ? "name" : "value"), str(o, "label")});
            row.Children.push_back(std::move(field));
          }
        sec.Children.push_back(std::move(row));
      }
    // Rows carry no title in the JSON, so their titles are made here after all rows are read.
    RenumberRows(sec);
    doc.Sections.push_back(std::move(sec));
  }
  return doc;
}

// Only rows are numbered: a section with two rows gets "Row 1" and "Row 2". Needed again after
// rows are added, removed or moved.
void RenumberRows(TSchemaNode &Section) {
  int n = 0;
  for (auto &c : Section.Children)
    if (c.Kind == snkRow) c.SectionTitle = QStringLiteral("Row %1").arg(++n);
}

QString WriteSchemaDocument(const TSchemaDocument &Doc, const QString &TemplateName, const QString &Category) {
  ojson root = ojson::object();
  root["version"] = 1;
  // The document's title wins over the trimmed template name; with both empty no "title" key is
  // written.
  if (!Doc.Title.isEmpty())
    root["title"] = Doc.Title.toStdString();
  else if (!TemplateName.trimmed().isEmpty())
    root["title"] = TemplateName.trimmed().toStdString();
  if (!Category.isEmpty()) root["category"] = Category.toStdString();
  root["accentColor"] = (Doc.AccentColor.isEmpty() ? DefaultAccentColor : Doc.AccentColor).toStdString();
  ojson sections = ojson::array();
  for (const auto &s : Doc.Sections) {
    ojson sec = ojson::object();
    // Row titles are not written; they are rebuilt by RenumberRows on load.
    sec["title"] = s.SectionTitle.toStdString();
    ojson rows = ojson::array();
    for (const auto &r : s.Children) {
      ojson fields = ojson::array();
      for (const auto &f : r.Children) {
        ojson o = ojson::object();
        o["name"] = f.FieldName.toStdString();
        o["type"] = f.FieldType.toStdString();
        if (!f.FieldLabel.isEmpty()) o["label"] = f.FieldLabel.toStdString();
        if (!f.Placeholder.isEmpty()) o["placeholder"] = f.Placeholder.toStdString();
        if (!f.AutoFill.isEmpty()) o["autoFill"] = f.AutoFill.toStdString();
        // A Flex of 1 or less is left out, and the loader reads a missing flex as 1.
        if (f.Flex > 1) o["flex"] = f.Flex;
        // "rows" is written only for textarea and richtext and only when it differs from 3.
        if (hasRows(f.FieldType) && f.RowCount != 3) o["rows"] = f.RowCount;
        // Options are written only for select and checkbox-group; options held by other field
        // types are dropped.
        if (hasOptions(f.FieldType) && !f.Options.empty()) {
          const bool group = f.FieldType == u"checkbox-group";
          ojson options = ojson::array();
          for (const auto &opt : f.Options) {
            ojson oo = ojson::object();
            oo[group ? "name" : "value"] = opt.Value.toStdString();
            oo["label"] = opt.Label_.toStdString();
            options.push_back(std::move(oo));
          }
          o["options"] = std::move(options);
        }
        fields.push_back(std::move(o));
      }
      ojson row = ojson::object();
      row["fields"] = std::move(fields);
      rows.push_back(std::move(row));
    }
    sec["rows"] = std::move(rows);
    sections.push_back(std::move(sec));
  }
  root["sections"] = std::move(sections);
  // ordered_json keeps insertion order, so keys come out as version, title, category, accentColor,
  // sections, indented by 2.
  return QString::fromStdString(root.dump(2));
}

// Both columns are trimmed; a row is dropped only when both are empty, so a value without a label
// is kept.
std::vector<TFieldOption> OptionsFromGrid(const std::vector<std::pair<QString, QString>> &Rows) {
  std::vector<TFieldOption> out;
  for (const auto &[value, label] : Rows) {
    const QString v = value.trimmed(), l = label.trimmed();
    if (!v.isEmpty() || !l.isEmpty()) out.push_back({v, l});
  }
  return out;
}

QString SchemaPreviewHtml(const QString &Json) {
  // The generator's empty result is taken as an invalid schema and shown as a grey notice page.
  const QString html = TTemplateHtmlGenerator::GenerateHtml(Json);
  return html.isEmpty() ? QStringLiteral("<html><body><p style=\"color:#999\">Invalid schema - cannot preview</p></body></html>")
                        : html;
}

// Checks run in order (name, text lengths via TextTooLong, schema) and the first failure is
// returned; an empty result means the template may be stored.
QString TemplateEditorCheck(const QString &Name, const QString &SchemaJson, const QString &Description,
                            const QString &Category) {
  if (Name.trimmed().isEmpty()) return QStringLiteral("Template name cannot be empty.");
  TTemplate fields;
  fields.Name = Name;
  fields.Description = Description;
  fields.Category = Category;
  if (const QString tooLong = TextTooLong(fields); !tooLong.isEmpty()) return tooLong;
  const QString error = TTemplateHtmlGenerator::ValidateSchema(SchemaJson);
  return error.isEmpty() ? QString() : QStringLiteral("Invalid schema: ") + error;
}

TProtocolTemplateManagerLogic::TProtocolTemplateManagerLogic(TTemplateModel &Model, IPrompter &Prompter)
    : FModel(Model), FPrompter(Prompter) {}

// Only this constructor sets FDm; with the other one audit does nothing.
TProtocolTemplateManagerLogic::TProtocolTemplateManagerLogic(TDataModel &Dm, IPrompter &Prompter)
    : FModel(Dm.Templates()), FPrompter(Prompter), FDm(&Dm) {}

void TProtocolTemplateManagerLogic::audit(qint32 Id, TAuditOperation Operation, const QString &Description) {
  if (FDm) FDm->RecordAudit(aetProtocolTemplate, Id, Operation, Description);
}

// On an exception the unit is left uncommitted, the user gets What plus the exception text, and
// the result is false.
bool TProtocolTemplateManagerLogic::write(const QString &What, const std::function<void()> &Change) {
  try {
    // The templates and their audit rows are stored together or not at all.
    TUnitOfWork work(FModel.Manager());
    Change();
    work.Commit();
    return true;
  } catch (const std::exception &e) {
    qor::log::Caught(lcDesktop, What);
    FPrompter.Error(What + QStringLiteral(" failed; nothing of it was stored.\n") + QString::fromUtf8(e.what()));
    return false;
  }
}

std::shared_ptr<TTemplate> TProtocolTemplateManagerLogic::TemplateById(qint32 Id) { return FModel.GetTemplateById(Id); }

// Takes a snapshot of every template before the reimport and compares it afterwards to decide
// which audit rows to record, all inside the same unit of work.
void TProtocolTemplateManagerLogic::Reimport(const QString &Dir, bool Overwrite, const QStringList &Categories) {
  struct TWas {
    QString Schema, Description, Category;
    bool Active;
  };
  write(QStringLiteral("Reimporting the templates"), [&] {
    std::map<qint32, TWas> was;
    for (const auto &t : FModel.GetAllTemplates()) was[t->Id] = {t->FormSchema, t->Description, t->Category, t->IsActive};
    FModel.ReimportTemplates(Dir, Overwrite, Categories);
    // What the folder added or changed goes on record, each template apart.
    for (const auto &t : FModel.GetAllTemplates()) {
      const auto it = was.find(t->Id);
      // An id absent from the snapshot is new; a version above 1 names its version in the audit
      // text.
      if (it == was.end()) {
        audit(t->Id, aoCreate,
              t->Version > 1 ? QStringLiteral("Imported version %1 of protocol template \"%2\" from the template folder")
                                   .arg(t->Version)
                                   .arg(t->Name)
                             : QStringLiteral("Imported protocol template \"%1\" from the template folder").arg(t->Name));
      } else if (it->second.Schema != t->FormSchema || it->second.Description != t->Description ||
                 it->second.Category != t->Category) {
        audit(t->Id, aoUpdate, QStringLiteral("Replaced protocol template \"%1\" from the template folder").arg(t->Name));
      } else if (it->second.Active != t->IsActive) {
        audit(t->Id, aoUpdate,
              QStringLiteral("Deactivated protocol template \"%1\" (in use by protocols; replaced from the template folder)")
                  .arg(t->Name));
      }
    }
  });
}

std::vector<TTemplateManagerRow> TProtocolTemplateManagerLogic::Rows(bool ShowAll) {
  std::vector<TTemplateManagerRow> rows;
  // ShowAll includes inactive templates and former versions.
  for (const auto &t : ShowAll ? FModel.GetAllTemplates() : FModel.GetActiveTemplates())
    rows.push_back({t->Id, t->Name, t->Category, t->Description, QString::number(t->Version),
                    t->IsActive ? QStringLiteral("Yes") : QStringLiteral("No"),
                    QLocale().toString(t->CreatedDate.ToQDateTime(), QLocale::ShortFormat)});
  return rows;
}

std::shared_ptr<TTemplate> TProtocolTemplateManagerLogic::Store(const std::shared_ptr<TTemplate> &Template, bool IsNew) {
  // The check runs before the unit of work, so a refused template writes nothing.
  if (!Template) return nullptr;
  // Checked here too: the editor is not the only way in, and a schema the
  // validator refuses would break every form made from it.
  const QString error = TemplateEditorCheck(Template->Name, Template->FormSchema, Template->Description, Template->Category);
  if (!error.isEmpty()) {
    FPrompter.Error(error);
    return nullptr;
  }
  std::shared_ptr<TTemplate> stored;
  const bool done = write(QStringLiteral("Saving the template"), [&] {
    if (IsNew) {
      FModel.SaveTemplate(Template);
      // The audit uses the id the template holds after SaveTemplate.
      audit(Template->Id, aoCreate, QStringLiteral("Created protocol template \"%1\"").arg(Template->Name));
      stored = Template;
      return;
    }
    const qint32 before = Template->Id;
    // A different id coming back means a new version was created instead of updating in place.
    stored = FModel.SaveOrVersion(Template);
    if (stored && stored->Id != before) {
      audit(stored->Id, aoCreate,
            QStringLiteral("Created version %1 of protocol template \"%2\" (the former version is in use and was deactivated)")
                .arg(stored->Version)
                .arg(stored->Name));
      // The former version's row changed too (deactivated): it has its own row.
      audit(before, aoUpdate,
            QStringLiteral("Deactivated protocol template \"%1\" (in use by protocols; replaced by version %2)")
                .arg(stored->Name)
                .arg(stored->Version));
    } else if (stored) {
      audit(stored->Id, aoUpdate,
            QStringLiteral("Updated protocol template \"%1\"%2")
                .arg(stored->Name, stored->IsActive ? QString() : QStringLiteral(", inactive")));
    }
  });
  // A failed write gives nullptr even though stored may have been set inside it.
  return done ? stored : nullptr;
}

bool TProtocolTemplateManagerLogic::Delete(qint32 Id) {
  // The question depends on use at asking time; inside the write the use is read again so the
  // audit row matches what DeleteTemplate did.
  const QString question =
      FModel.IsTemplateInUse(Id)
          ? QStringLiteral("This template is in use by protocols. It will be deactivated (not deleted). Continue?")
          : QStringLiteral("Are you sure you want to delete this template?");
  if (FPrompter.Ask(question, IPrompter::Yes | IPrompter::No, IPrompter::No) != IPrompter::Yes) return false;
  return write(QStringLiteral("Deleting the template"), [&] {
    const auto t = FModel.GetTemplateById(Id);
    // The name is read before deletion for the audit text; a missing template gives an empty name.
    const QString name = t ? t->Name : QString();
    const bool inUse = FModel.IsTemplateInUse(Id);
    FModel.DeleteTemplate(Id);
    if (inUse)
      audit(Id, aoUpdate, QStringLiteral("Deactivated protocol template \"%1\" (in use by protocols)").arg(name));
    else
      audit(Id, aoDelete, QStringLiteral("Deleted protocol template \"%1\"").arg(name));
  });
}

// Returns an unsaved copy (no id, default version and active flag); "PCR" becomes "PCR (Copy)".
std::shared_ptr<TTemplate> TProtocolTemplateManagerLogic::DuplicateOf(qint32 Id) {
  const auto source = FModel.GetTemplateById(Id);
  if (!source) return nullptr;
  auto copy = std::make_shared<TTemplate>();
  copy->Name = source->Name + QStringLiteral(" (Copy)");
  copy->Description = source->Description;
  copy->Category = source->Category;
  copy->FormSchema = source->FormSchema;
  return copy;
}
