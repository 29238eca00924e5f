/*
 * Runs the acting user's search through the search model, with that user's key and role, and turns
 * each result into a dialog row. Terms shorter than MinLength are not searched at all. Each row's
 * location joins the project path and the item title with " > ".
 */
#include "projecttree/unit_SearchLogic.h"

#include "models/unit_SearchModel.h"

namespace {

// Maps a result kind to the word the dialog shows; entries are shown as "Protocol", and any other
// value gives an empty text.
QString kindName(TSearchResultKind Kind) {
  switch (Kind) {
    case srkItem:
      return QStringLiteral("Item");
    case srkEntry:
      return QStringLiteral("Protocol");
    case srkFile:
      return QStringLiteral("File");
    case srkValue:
      return QStringLiteral("Value");
    case srkTag:
      return QStringLiteral("Tag");
  }
  return {};
}

}  // namespace

QString TSearchLogic::Refusal(const QString &Term) { return TSearchModel::Refusal(Term); }

std::optional<std::vector<TSearchRow>> TSearchLogic::Search(const QString &Term) {
  // The length counts UTF-16 code units; a one-character term returns nullopt without touching the
  // model.
  if (Term.size() < MinLength) return std::nullopt;
  std::vector<TSearchRow> rows;
  for (const TSearchResult &r : FModel.Search(Term, FUserId, FRole))
    rows.push_back({kindName(r.Kind), r.EntityName, r.ProjectPath + QStringLiteral(" > ") + r.ItemTitle, r.MatchedField,
                    r.ProjectId, r.ItemId, r.FolderId});
  return rows;
}
