#include "itemtree/unit_ItemTreeSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "shared/dm_TreeImages.h"
#include "unit_FileStore.h"
#include "itemtree/unit_ItemRecordCommands.h"
#include "itemtree/unit_ItemTreeCommands.h"
#include "unit_Md5.h"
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

namespace {

// The source's MD5 when it did not change while it was stored; empty otherwise.
QString unchangedHash(const QString &Before, const QString &Source) {
  return !Before.isEmpty() && TMd5::FileHex(Source) == Before ? Before : QString();
}

// Copies in blocks into a new private file, so the progress moves and a
// cancel stops it; what was written is removed when the copy does not
// complete. Why: what went wrong, for the user.
QString copyStored(const QString &Source, const QString &Target, TWork &Work, QString &Why) {
  const auto fail = [&](const QString &Text) {
    Why = Text;
    return QString();
  };
  if (QFileInfo::exists(Target)) return fail(QStringLiteral("%1 exists already").arg(Target));
  if (!MakePrivateFolder(QFileInfo(Target).absolutePath()))
    return fail(QStringLiteral("Cannot create the folder %1").arg(QFileInfo(Target).absolutePath()));
  TMd5 read;
  QString error;
  const bool copied = CopyPrivateFileInBlocks(
      Source, Target,
      [&](const QByteArray &Block, qint64 Done, qint64 Total) {
        if (Work.Stopped()) return false;
        read.Update(Block.constData(), size_t(Block.size()));
        Work.Progress(Done, Total);
        return true;
      },
      &error);
  if (!copied) return fail(QStringLiteral("Cannot copy %1 to %2: %3").arg(Source, Target, error));
  // What landed must be what was read, as on the WebDAV store.
  const QString hash = read.HexDigest();
  if (TMd5::FileHex(Target).compare(hash, Qt::CaseInsensitive) != 0)
    error = QStringLiteral("The copy at %1 differs from what was read").arg(Target);
  else if (TMd5::FileHex(Source) != hash)
    error = QStringLiteral("%1 changed while it was copied").arg(Source);
  else
    return hash;
  QFile::remove(Target);
  return fail(error);
}

}  // namespace

TItemFileStorage ItemFileStorage(TSession &Session, std::function<QString()> LocalRoot) {
  TItemFileStorage s;
  if (!Session.FileStore()) return s;
  // The store open when a command runs: new settings replace the session's.
  s.Stores = Session.FileStores();
  s.Base = [&Session] { return Session.StoreBase(); };
  auto failure = std::make_shared<QString>();
  s.Failure = [failure] { return *failure; };
  if (Session.WebDAV()) {
    s.Layout = TStoreLayout::WebDAV;
    // Each transfer on a worker with a client of its own.
    s.Put = [clients = Session.WebDAVClients(), failure](const QString &Source, const QString &Path, TWork &Work) -> QString {
      const std::unique_ptr<TWebDAVClient> client = clients();
      if (!client) {
        *failure = QStringLiteral("No connection to the file server");
        return {};
      }
      client->SetAbortCheck(Work.StopCheck());
      client->SetSendProgress([&Work](qint64 Sent, qint64 Total) { Work.Progress(Sent, Total); });
      const QString before = TMd5::FileHex(Source);
      if (before.isEmpty()) {
        *failure = QStringLiteral("Cannot read %1").arg(Source);
        return {};
      }
      if (client->Exists(Path)) {
        *failure = QStringLiteral("%1 is already on the server").arg(Path);
        return {};
      }
      client->EnsureCollections(Path);
      const bool stored = client->UploadFile(Source, Path);
      const QString hash = stored ? unchangedHash(before, Source) : QString();
      if (!stored)
        *failure = client->LastFailure().Text();
      else if (hash.isEmpty())
        *failure = QStringLiteral("%1 changed while it was uploaded").arg(Source);
      // A transfer that failed, or bytes that changed meanwhile, leave nothing
      // behind; a cancelled one is not waited for again (a server drops what
      // it did not receive whole).
      if (hash.isEmpty() && !Work.Stopped()) {
        client->SetAbortCheck([] { return WorkersStopping(); });
        client->SetTimeouts(5000, 5);  // a server that stalled is not waited for long
        client->DeleteResource(Path);
      }
      return hash;
    };
    s.LocalCopies = std::move(LocalRoot);
    return s;
  }
  s.Put = [stores = s.Stores, failure](const QString &Source, const QString &Path, TWork &Work) -> QString {
    const std::unique_ptr<IFileStore> store = stores();
    const auto *local = dynamic_cast<const TLocalFileStore *>(store.get());
    if (!local) {
      *failure = QStringLiteral("No file store is open");
      return {};
    }
    return copyStored(Source, QDir(local->Root()).filePath(Path), Work, *failure);
  };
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
  records.DownloadToTemp = [clients = Session.WebDAVClients()](const QString &Path, qint32 FileId, TWork &Work) {
    const std::unique_ptr<TWebDAVClient> client = clients ? clients() : nullptr;
    if (!client) return QString();
    client->SetAbortCheck(Work.StopCheck());
    return client->DownloadToTemp(Path, FileId);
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
