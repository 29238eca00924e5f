#include "unit_FileStore.h"

#include <QDir>
#include <QFileInfo>

#include "entities/Entities.h"
#include "orm/ObjectManager.h"
#include "unit_StorePaths.h"

bool TLocalFileStore::RemoveFile(const QString &RelativePath) {
  const QString path = QDir(FRoot).filePath(RelativePath);
  // Never outside the root, whatever the relative path holds.
  const QString root = QDir(FRoot).canonicalPath();
  const QFileInfo info(path);
  if (!info.exists() && !info.isSymLink()) return true;
  if (root.isEmpty() || !QFileInfo(info.absolutePath()).canonicalFilePath().startsWith(root + QLatin1Char('/'))) return false;
  return QFile::remove(path);
}

QStringList StoredPathsOfItem(TObjectManager &Manager, TItem &Item, TStoreLayout Layout) {
  QStringList out;
  auto project = Manager.Find<TProject>(Item.ProjectID);
  const bool dav = Layout == TStoreLayout::WebDAV;
  for (const auto &f : Item.Files.Items()) {
    if (project)
      out << (dav ? QStringLiteral("files/Projects/%1/%2/%3") : QStringLiteral("Projects/%1/%2/%3"))
                 .arg(StorePathPart(project->FileFolder), StorePathPart(Item.FolderName()), StorePathPart(f->FullName()));
    out << (dav ? QStringLiteral("previews/[1000]/%1_%2.png") : QStringLiteral("Previews/[1000]/%1_%2.png"))
               .arg(Item.Id, 5, 10, QLatin1Char('0'))
               .arg(f->Id, 5, 10, QLatin1Char('0'));
  }
  return out;
}
