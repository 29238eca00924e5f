#pragma once
// The search dialog's logic: the access-scoped search of the acting user and
// the rows the dialog lists.
#include <QString>

#include <optional>
#include <vector>

#include "entities/unit_Types.h"
#include "unit_Counted.h"

class TSearchModel;

struct TSearchRow {
  QString Type;       // "Item", "Protocol", "File", "Value", "Tag"
  QString Name;       // the matched entity's name
  QString Location;   // project path + " > " + item title
  QString MatchedIn;  // the matched field
  qint32 ProjectId = 0, ItemId = 0, FolderId = 0;
};

class TSearchLogic {
 public:
  static constexpr int MinLength = 2;

  TSearchLogic(TSearchModel &Model, qint32 UserId, TDBRole Role) : FModel(Model), FUserId(UserId), FRole(Role) {}

  // Nothing (and no search) when the text has fewer than MinLength characters.
  std::optional<std::vector<TSearchRow>> Search(const QString &Term);
  // Why a term is not searched (too many words), empty when it is.
  static QString Refusal(const QString &Term);
  static QString CountText(int Count) { return Counted(Count, QStringLiteral("result")); }
  static QString TooShortText() { return QStringLiteral("Min 2 characters"); }

 private:
  TSearchModel &FModel;
  qint32 FUserId;
  TDBRole FRole;
};
