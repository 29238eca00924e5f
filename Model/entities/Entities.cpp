#include "entities/Entities.h"

#include <QStringList>

namespace {
// "[%.*d]" of a key: at least `digits` digits, longer keys in full.
QString bracketKey(qint64 id, int digits) {
  const QString n = QString::number(id < 0 ? -id : id).rightJustified(digits, QLatin1Char('0'));
  return QLatin1Char('[') + (id < 0 ? QStringLiteral("-") : QString()) + n + QLatin1Char(']');
}
}  // namespace

QString RoleName(TDBRole role) {
  static const QStringList names{QStringLiteral("Guest"), QStringLiteral("User"), QStringLiteral("PowerUser"),
                                 QStringLiteral("Supervisor"), QStringLiteral("Admin")};
  return (role >= 0 && role < names.size()) ? names[role] : QString();
}

std::shared_ptr<TFolder> TProject::GetFolder(qint32 ID) const {
  for (const auto &f : Folders.Items())
    if (f->Id == ID) return f;
  return nullptr;
}

QString TFolder::Path(const QString &ProjectName) const {
  return QStringLiteral("[%1] \\ %2").arg(ProjectName, Title);
}

QString TItem::FolderName() const { return bracketKey(Id, 4) + Title; }

QString TFile::FullName() const {
  const auto type = FileType.Get();
  return bracketKey(Id, 4) + Title + (type ? type->Ext : QString());
}
