#pragma once
// The protocol template manager and the schema editor without widgets: the
// schema as a tree of sections, rows and fields, read from and written to
// the stored JSON, the manager's rows, and the checks before a template is
// stored (a schema the validator refuses is never stored; an edit of a
// template that protocols use becomes a new version).
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "entities/unit_Types.h"

class IPrompter;
class TDataModel;
class TSettings;
class TTemplate;
class TTemplateModel;

// The protocol-template folder: the "TemplatesDir" setting, else
// "ProtocolTemplates" in the programs' data folder (DataFolder; empty: the
// running program's).
QString ProtocolTemplatesFolder(TSettings *Settings, const QString &DataFolder = {});

enum TSchemaNodeKind { snkSection, snkRow, snkField };

struct TFieldOption {
  QString Value;
  QString Label_;
};

struct TSchemaNode {
  TSchemaNodeKind Kind = snkSection;
  QString SectionTitle;
  QString FieldName;
  QString FieldLabel;
  QString FieldType = QStringLiteral("text");
  QString Placeholder;
  QString AutoFill;
  int Flex = 1;
  int RowCount = 3;
  std::vector<TFieldOption> Options;
  std::vector<TSchemaNode> Children;
  // Row nodes carry their "Row n" title in SectionTitle.
  QString DisplayText() const;
};

extern const QString DefaultAccentColor;  // "#1a5276"

struct TSchemaDocument {
  QString Title;  // the schema's own "title", apart from the template name
  QString AccentColor = DefaultAccentColor;
  std::vector<TSchemaNode> Sections;
};

TSchemaDocument LoadSchemaDocument(const QString &Json);
// The schema text as the editor stores it (indented by 2).
QString WriteSchemaDocument(const TSchemaDocument &Doc, const QString &TemplateName, const QString &Category);
// Titles a section's rows "Row 1", "Row 2", ... in order.
void RenumberRows(TSchemaNode &Section);
// Rebuilds options from grid rows: trimmed, rows blank in both cells dropped.
std::vector<TFieldOption> OptionsFromGrid(const std::vector<std::pair<QString, QString>> &Rows);
extern const QStringList SchemaFieldTypes;
extern const QStringList SchemaAutoFillSources;

// The page the preview shows for a schema.
QString SchemaPreviewHtml(const QString &Json);

// The error the editor's OK shows, empty when the template may be stored
// (a text longer than its column is refused here, before anything is stored).
QString TemplateEditorCheck(const QString &Name, const QString &SchemaJson, const QString &Description = {},
                            const QString &Category = {});

struct TTemplateManagerRow {
  qint32 Id = 0;
  QString Name, Category, Description, Ver, Active, Created;
};

class TProtocolTemplateManagerLogic {
 public:
  TProtocolTemplateManagerLogic(TTemplateModel &Model, IPrompter &Prompter);
  TProtocolTemplateManagerLogic(TDataModel &Dm, IPrompter &Prompter);

  std::shared_ptr<TTemplate> TemplateById(qint32 Id);
  // Reads the chosen category folders under Dir again; Overwrite replaces
  // templates of the same name. Each template added or changed is audited.
  void Reimport(const QString &Dir, bool Overwrite, const QStringList &Categories);

  std::vector<TTemplateManagerRow> Rows(bool ShowAll);
  // Stores an edited template after checking its schema again; a new one
  // with SaveTemplate, an existing one with SaveOrVersion. Returns the
  // template that holds the edit, null when refused.
  std::shared_ptr<TTemplate> Store(const std::shared_ptr<TTemplate> &Template, bool IsNew);
  // Asks (the in-use question when protocols use it) and deletes.
  bool Delete(qint32 Id);
  // A copy for the editor: name + " (Copy)", description, category, schema.
  std::shared_ptr<TTemplate> DuplicateOf(qint32 Id);

 private:
  // Through the data model: its user is the one who acted (none: not audited).
  void audit(qint32 Id, TAuditOperation Operation, const QString &Description);
  // Change with its audit rows as one unit of work; a failure is shown (what
  // failed and why) and gives false.
  bool write(const QString &What, const std::function<void()> &Change);

  TTemplateModel &FModel;
  IPrompter &FPrompter;
  TDataModel *FDm = nullptr;
};
