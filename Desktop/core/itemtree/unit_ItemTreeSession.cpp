#include "itemtree/unit_ItemTreeSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "shared/dm_TreeImages.h"
#include "unit_FileStore.h"
#include "itemtree/unit_ItemRecordCommands.h"
#include "itemtree/unit_ItemTreeCommands.h"
#include "unit_WebDAVClient.h"
#include "entities/Entities.h"
#include "models/unit_ActionTypeModel.h"
#include "models/unit_FavoritesModel.h"
#include "models/unit_FileTypeModel.h"
#include "models/unit_TemplateModel.h"
#include "unit_DataModel.h"
#include "unit_PrivateFiles.h"
#include "itemtree/unit_ItemTreeModel.h"
#include "shared/unit_SharedRoutines.h"
#include "itemtree/unit_ItemTreeVM.h"
#include "startup/unit_Session.h"

TItemTreeParts MakeItemTree(TSession &Session, const TdmTreeImages *Images) {
  TItemTreeParts parts;
  TDataModel *dm = Session.DataModel();
  if (!dm || !dm->User()) return parts;
  parts.VM = std::make_unique<TItemTreeVM>(dm->Items(), dm->Users(), dm->History(), dm->Signatures(), dm->Comments(), dm->Tags(),
                                           dm->ItemLinks());
  parts.Model = std::make_unique<TItemTreeModel>(*parts.VM);
  if (Images) {
    parts.Model->SetImages(&Images->List(TdmTreeImages::Items), &Images->List(TdmTreeImages::FileTypeImages));
    parts.Model->SetFileTypes(dm->FileTypes().GetFileTypes());
  }
  return parts;
}

TItemFileStorage ItemFileStorage(TSession &Session, const QString &LocalRoot) {
  TItemFileStorage s;
  s.Store = Session.FileStore();
  auto failure = std::make_shared<QString>();
  s.Failure = [failure] { return *failure; };
  if (TWebDAVClient *dav = Session.WebDAV()) {
    s.Put = [dav, failure](const QString &Source, const QString &Path) {
      if (dav->Exists(Path)) {
        *failure = QStringLiteral("%1 is already on the server").arg(Path);
        return false;
      }
      dav->EnsureCollections(Path);
      if (dav->UploadFile(Source, Path)) return true;
      *failure = dav->LastFailure().Text();
      return false;
    };
    s.Exists = [dav](const QString &Path) { return dav->Exists(Path); };
    s.LocalCopies = LocalRoot;
    s.Base = dav->BaseUrl();
    return s;
  }
  if (!s.Store) return s;
  const QString root = QDir(LocalRoot).absolutePath();
  s.Base = root + QLatin1Char('/');
  s.Put = [root, failure](const QString &Source, const QString &Path) {
    const QString target = QDir(root).filePath(Path);
    const auto fail = [&](const QString &Why) {
      *failure = Why;
      return false;
    };
    if (QFileInfo::exists(target)) return fail(QStringLiteral("%1 exists already").arg(target));
    if (!MakePrivateFolder(QFileInfo(target).absolutePath()))
      return fail(QStringLiteral("Cannot create the folder %1").arg(QFileInfo(target).absolutePath()));
    if (QString error; !CopyPrivateFile(Source, target, &error))
      return fail(QStringLiteral("Cannot copy to %1: %2").arg(target, error));
    // What landed must be what was chosen, as on the WebDAV store.
    if (FileMD5Hex(target).compare(FileMD5Hex(Source), Qt::CaseInsensitive) == 0) return true;
    QFile::remove(target);
    return fail(QStringLiteral("The copy at %1 differs from %2").arg(target, Source));
  };
  s.Exists = [root](const QString &Path) { return QFileInfo::exists(QDir(root).filePath(Path)); };
  return s;
}

void ConnectItemTreeData(TItemTreeCommands &Commands, TItemTreeVM &VM, TSession &Session) {
  TItemRecordCommands &records = Commands.Records();
  records.FileTypes = [&Session] {
    TDataModel *dm = Session.DataModel();
    return dm ? dm->FileTypes().GetFileTypes() : std::vector<std::shared_ptr<TFileType>>{};
  };
  records.AllowedFileTypes = [&Session](const std::shared_ptr<TActionType> &Type) {
    TDataModel *dm = Session.DataModel();
    return dm && Type ? dm->ActionTypes().GetFileTypes(Type->Id) : std::vector<std::shared_ptr<TFileType>>{};
  };
  records.DownloadToTemp = [&Session](const QString &Path, qint32 FileId) {
    TWebDAVClient *dav = Session.WebDAV();
    return dav ? dav->DownloadToTemp(Path, FileId) : QString();
  };
  const auto favourite = [&Session, &VM](const TItem &Item, bool Toggle) {
    TDataModel *dm = Session.DataModel();
    if (!dm) return false;
    if (Toggle) dm->Favorites().ToggleFavorite(VM.UserId(), ftItem, Item.ProjectID, Item.FolderID, Item.Id, Item.Title);
    return dm->Favorites().IsFavorite(VM.UserId(), ftItem, Item.ProjectID, Item.FolderID, Item.Id);
  };
  records.ToggleFavorite = [favourite](const TItem &Item) { favourite(Item, true); };
  records.IsFavoriteOf = [favourite](const TItem &Item) { return favourite(Item, false); };
  Commands.AutoFill = [&Session](qint32 TemplateId, const std::shared_ptr<TItem> &Item) {
    TDataModel *dm = Session.DataModel();
    const auto user = Session.User();
    if (!dm || !user) return QString();
    auto &templates = dm->Templates();
    return templates.BuildAutoFillData(templates.GetTemplateById(TemplateId), Item,
                                       (user->FirstName + u' ' + user->LastName).trimmed());
  };
}
