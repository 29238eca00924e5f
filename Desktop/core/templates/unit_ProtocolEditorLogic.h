#pragma once
// The protocol editor and the protocol template chooser without widgets: the
// status and template lists, the read-only decision and saving.
//
// A protocol is read-only when the workflow has approved it or its item is
// signed; saving one is refused with a message and changes nothing. The form
// data is read before anything is assigned, so a form that cannot be read
// reaches the user and never leaves an empty form stored.
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "entities/unit_Types.h"

class IPrompter;
class TDataModel;
class TProtocol;
class TTemplate;

// The latest active templates sorted by category, then name (both without
// letter case).
std::vector<std::shared_ptr<TTemplate>> SortedLatestTemplates(TDataModel &Dm);
// "name", or "name (v2)" from the second version on.
QString TemplateVersionText(const TTemplate &T);

struct TTemplateBoxEntry {
  QString Text;
  std::shared_ptr<TTemplate> Template;  // null for "(No template)" and headers
  bool Header = false;
};

struct TStatusHistoryRow {
  QString Date, From, To, By, Comment;
};

class TProtocolEditorLogic {
 public:
  TProtocolEditorLogic(TDataModel &Dm, IPrompter &Prompter, std::shared_ptr<TProtocol> Protocol, qint32 UserId, TDBRole Role);

  const TProtocol &Protocol() const { return *FProtocol; }
  bool ReadOnly() const { return FReadOnly; }
  // The window caption.
  QString Caption() const;
  bool HistoryVisible() const;

  const std::vector<TValidationStatus> &StatusValues() const { return FStatusValues; }
  QStringList StatusNames() const;

  const std::vector<TTemplateBoxEntry> &TemplateEntries() const { return FTemplateEntries; }
  // The entry of the protocol's template, else 0 ("(No template)").
  int InitialTemplateIndex() const;
  // A header gives way to the entry after it ("(No template)" after the last).
  int ResolveTemplateIndex(int Index) const;
  // The generated form of the entry's template; empty for none.
  QString TemplateHtml(int Index) const;

  struct TInput {
    QString Title;
    int TypeIndex = 0;
    int StatusIndex = 0;
    int TemplateIndex = 0;
    // Null without a form editor (the stored form data stays).
    std::function<QString()> FormData;
    // Set when the form editor does not hold this editor's form (its page
    // could not be shown): the save is refused with this message.
    QString FormRefusal;
  };
  // False keeps the editor open. AskReason answers "Reason for rejection:"
  // (nullopt when cancelled).
  bool Save(const TInput &Input, const std::function<std::optional<QString>()> &AskReason);

  std::vector<TStatusHistoryRow> History() const;

 private:
  TDataModel &FDm;
  IPrompter &FPrompter;
  std::shared_ptr<TProtocol> FProtocol;
  qint32 FUserId;
  TValidationStatus FOriginalStatus;
  bool FReadOnly = false;
  bool FSigned = false;
  // Why the user may not change the protocol's item (a guest, a read-only
  // project), empty when they may.
  QString FRefusal;
  std::vector<TValidationStatus> FStatusValues;
  std::vector<TTemplateBoxEntry> FTemplateEntries;
};

// The chooser shown before a protocol is added.
class TProtocolTemplateChooser {
 public:
  explicit TProtocolTemplateChooser(TDataModel &Dm);
  // "(No template)" first, then the categories in the sorted order.
  const QStringList &Categories() const { return FCategories; }
  const std::vector<std::shared_ptr<TTemplate>> &TemplatesOf(int CategoryIndex) const;
  QStringList TemplateTexts(int CategoryIndex) const;
  // OK is allowed on "(No template)" or with a template selected.
  static bool OkEnabled(int CategoryIndex, int TemplateIndex) { return CategoryIndex == 0 || TemplateIndex >= 0; }
  // Null for "(No template)" or no template selected.
  std::shared_ptr<TTemplate> Result(int CategoryIndex, int TemplateIndex) const;

 private:
  QStringList FCategories;
  std::vector<std::vector<std::shared_ptr<TTemplate>>> FGroups;
};
