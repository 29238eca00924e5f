#include "unit_FileRelocation.h"

#include "entities/Entities.h"
#include "unit_FileStore.h"

EFileMoveFailed::EFileMoveFailed(const QString &From, const QString &To)
    : std::runtime_error(QStringLiteral("Cannot move the stored file \"%1\" to \"%2\".").arg(From, To).toStdString()),
      FFrom(From),
      FTo(To) {}

void TFileRelocation::Move(const QString &From, const QString &To) {
  if (From == To) return;
  if (!FStore || !FStore->MoveFile(From, To)) {
    Undo();
    throw EFileMoveFailed(From, To);
  }
  FMoved.emplace_back(From, To);
}

void TFileRelocation::MoveItemFiles(const std::vector<std::shared_ptr<TItem>> &Items, const QString &SourceProjectFolder,
                                    const QString &TargetProjectFolder) {
  const TStoreLayout layout = FStore ? FStore->Layout() : TStoreLayout::WebDAV;
  for (const auto &item : Items)
    for (const auto &file : item->Files.Items()) {
      const QString folder = item->FolderName(), name = file->FullName();
      Move(StoredFilePath(layout, SourceProjectFolder, folder, name), StoredFilePath(layout, TargetProjectFolder, folder, name));
    }
}

void TFileRelocation::Undo() {
  for (auto it = FMoved.rbegin(); it != FMoved.rend(); ++it) FStore->MoveFile(it->second, it->first);
  FMoved.clear();
}
