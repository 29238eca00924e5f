#pragma once
// Protocol templates: lists, versions, deletion, the auto-fill data of a new
// protocol and the import of template files from the template folder.
#include <QStringList>
#include <memory>
#include <vector>

#include "entities/Entities.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

class TTemplateModel : public TQORModel {
 public:
  using TTemplateList = std::vector<std::shared_ptr<TTemplate>>;

  explicit TTemplateModel(TObjectManager &Manager);
  void OpenDataSet() override {}

  // Active templates by Category, then Name.
  TTemplateList GetActiveTemplates();
  // All templates by Category, Name, Version.
  TTemplateList GetAllTemplates();
  std::shared_ptr<TTemplate> GetTemplateById(qint32 Id);
  QString GetTemplateHtml(const std::shared_ptr<TTemplate> &Template);
  void SaveTemplate(const std::shared_ptr<TTemplate> &Template);
  // In use: deactivated; otherwise removed.
  void DeleteTemplate(qint32 Id);
  bool IsTemplateInUse(qint32 TemplateId);
  static qint32 GetRootId(const TTemplate &Template);
  // Per version family among the active templates, the highest version.
  TTemplateList GetLatestVersions();
  TTemplateList GetVersionHistory(qint32 RootId);
  // Saves an edited template; when protocols use it, the edit becomes a new
  // version and the stored row keeps its content, inactive. Returns the
  // template that holds the edit.
  std::shared_ptr<TTemplate> SaveOrVersion(const std::shared_ptr<TTemplate> &Template);
  // Form data of a new protocol pre-filled from the item; empty when no
  // field resolves (never "{}").
  QString BuildAutoFillData(const std::shared_ptr<TTemplate> &Template, const std::shared_ptr<TItem> &Item,
                            const QString &UserDisplayName);

  // Fills an empty Templates table from the "*.json" files below TemplatesDir.
  // A first filling that did not end (the program was stopped part way) is
  // completed: the templates of files whose title is missing are added.
  // Once a filling is complete, the folder is not read again here.
  void CreateDefaultTemplates(const QString &TemplatesDir);
  // Notes that the shipped templates this notebook is to have are in (a
  // demo chooses some), so CreateDefaultTemplates adds no others.
  void NoteShippedTemplatesLoaded();
  // Adds templates whose title is new (and, with Overwrite, refreshes the
  // others: one that protocols use gets the file as a new version, as an
  // edit does); Categories, when not empty, limits the files to those lying
  // directly in a folder of one of those names.
  void ReimportTemplates(const QString &TemplatesDir, bool Overwrite, const QStringList &Categories = {});
  // Gives templates without a category the category of the file of the same title.
  void UpdateTemplateCategories(const QString &TemplatesDir);

 private:
  std::shared_ptr<TTemplate> newFromFile(const QString &Path, const QString &Text);
  // The next version of Stored's family holding the given content (not yet
  // saved); Stored, as held by the manager, becomes inactive.
  std::shared_ptr<TTemplate> newVersion(const std::shared_ptr<TTemplate> &Stored, const TTemplate &Content);
  TTemplateDictionary Dic;
};
