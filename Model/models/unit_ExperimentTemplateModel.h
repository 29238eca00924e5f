#pragma once
// Experiment templates: stored item structures, the experiments created from
// them and their ".qortemplate" files (action types travel by title).
#include <memory>
#include <vector>

#include "entities/Entities.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

class TExperimentTemplateModel : public TManagerModel {
 public:
  using TTemplateList = std::vector<std::shared_ptr<TExperimentTemplate>>;

  explicit TExperimentTemplateModel(TObjectManager &Manager) : TManagerModel(Manager) {}

  std::shared_ptr<TExperimentTemplate> AddTemplate(const QString &Name, const QString &Description, const QString &Category,
                                                   const QString &StructureJSON, qint32 CreatedBy);
  void UpdateTemplate(const std::shared_ptr<TExperimentTemplate> &Template);
  void DeleteTemplate(qint32 TemplateId);
  TTemplateList GetAllTemplates();
  std::shared_ptr<TExperimentTemplate> GetTemplate(qint32 TemplateId);
  std::shared_ptr<TExperimentTemplate> DuplicateTemplate(qint32 TemplateId, qint32 CreatedBy);
  // Creates the item tree in the project folder; the top item (detached from
  // the manager) or nullptr for a missing template or unusable structure (one
  // nested deeper than MaxItemNesting levels included; nothing is created then).
  std::shared_ptr<TItem> ApplyTemplate(qint32 TemplateId, qint32 ProjectId, qint32 FolderId, qint32 UserId,
                                       const QString &TitleOverride);
  // EImportError with "Template not found", "Invalid template structure JSON"
  // or, for a structure deeper than MaxItemNesting levels, a message saying so.
  void ExportTemplateToFile(qint32 TemplateId, const QString &FilePath);
  // EImportError with the reader's message; Warnings lists action types not
  // found here, one line each (CR LF after every line).
  std::shared_ptr<TExperimentTemplate> ImportTemplateFromFile(const QString &FilePath, qint32 CreatedBy, QString &Warnings);

 private:
  TExperimentTemplateDictionary Dic;
};
