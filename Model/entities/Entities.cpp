/*
 * Maps the model's enum values to English names and back, and builds the display names and paths
 * of folders, items and files.
 */
#include "entities/Entities.h"

#include <QStringList>

#include "unit_FileStore.h"

namespace {
// Any index outside the array, negative or past its end, gives an empty string; N is taken from
// the array itself.
template <std::size_t N>
QString nameAt(const char *const (&Names)[N], int I) {
  return I >= 0 && I < int(N) ? QString::fromLatin1(Names[I]) : QString();
}
}  // namespace

QString ItemTypeName(TItemType Type) {
  // Indexed by the enum's integer value, so the names must stay in the enum's order; the same
  // holds for the other name tables.
  static const char *const names[] = {"Synthesis", "Treatment", "Measurement", "Testing", "Characterization",
                                      "Computing", "Specimen",  "Model",       "Other"};
  return nameAt(names, int(Type));
}

QString ProtocolTypeName(TProtocolType Type) {
  static const char *const names[] = {"Experiment", "Measurement", "Analysis", "Synthesis", "Testing", "Other", "Note"};
  return nameAt(names, int(Type));
}

QString ValidationStatusName(TValidationStatus Status) {
  static const char *const names[] = {"Draft", "In Review", "Approved", "Rejected"};
  return nameAt(names, int(Status));
}

QString RoleName(TDBRole role) {
  static const QStringList names{QStringLiteral("Guest"), QStringLiteral("User"), QStringLiteral("PowerUser"),
                                 QStringLiteral("Supervisor"), QStringLiteral("Admin")};
  return (role >= 0 && role < names.size()) ? names[role] : QString();
}

std::optional<TDBRole> RoleFromText(const QString &Text) {
  QString key;
  // Spaces, '-' and '_' are dropped and the rest is case-folded: "Power-User" and "power user"
  // both give "poweruser", which matches PowerUser, and "Administrator" is accepted as another
  // spelling of dbAdmin.
  for (QChar c : Text)
    if (!c.isSpace() && c != QLatin1Char('-') && c != QLatin1Char('_')) key += c.toCaseFolded();
  if (key == QLatin1String("administrator")) return dbAdmin;
  // Relies on the roles from dbGuest to dbAdmin being consecutive integers.
  for (int r = dbGuest; r <= dbAdmin; ++r)
    if (key == RoleName(TDBRole(r)).toCaseFolded()) return TDBRole(r);
  return std::nullopt;
}

QString ItemLevelName(TItemLevel Level) {
  switch (Level) {
    case TItemLevel::Proc:
      return QStringLiteral("Proc");
    case TItemLevel::Item:
      return QStringLiteral("Item");
    case TItemLevel::Action:
      return QStringLiteral("Action");
    case TItemLevel::Folder:
      return QStringLiteral("Folder");
  }
  return {};
}

QString ItemLevelDisplayName(TItemLevel Level) {
  return Level == TItemLevel::Proc ? QStringLiteral("Procedure") : ItemLevelName(Level);
}

std::shared_ptr<TFolder> TProject::GetFolder(qint32 ID) const {
  for (const auto &f : Folders.Items())
    if (f->Id == ID) return f;
  return nullptr;
}

QString TFolder::Path(const QString &ProjectName) const { return QStringLiteral("[%1] \\ %2").arg(ProjectName, Title); }

QString TItem::FolderName() const { return ItemFolderName(Id, Title); }

// When FileType.Get() yields nothing, the name is built with an empty extension.
QString TFile::FullName() const {
  const auto type = FileType.Get();
  return StoredFileName(Id, Title, type ? type->Ext : QString());
}
