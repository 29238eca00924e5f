/*
 * Builds the item tree's pieces over one session and wires the item commands to it. MakeItemTree
 * makes the view model over the data model's sub-models, then the node model over that view model.
 * ItemFileStorage gathers the store callbacks: Put and Failure share one failure text, and each
 * Put opens a store of its own. ConnectItemTreeData fills the record commands' callbacks, and each
 * reads the session's data model when it runs. Most lambdas capture the session by reference, so
 * the session must outlive the parts and commands that hold them.
 */
#include "itemtree/unit_ItemTreeSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "shared/dm_TreeImages.h"
#include "unit_FileStore.h"
#include "itemtree/unit_ItemRecordCommands.h"
#include "itemtree/unit_ItemTreeCommands.h"
#include "util/unit_Md5.h"
#include "webdav/unit_WebDAVClient.h"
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
#include "files/unit_ParallelDownloader.h"
#include "startup/unit_Session.h"

TItemTreeParts MakeItemTree(TSession &Session, const TdmTreeImages *Images) {
  TItemTreeParts parts;
  TDataModel *dm = Session.DataModel();
  // With no data model or no logged-in user, both pointers come back empty, and callers must check
  // before use.
  if (!dm || !dm->User()) return parts;
  parts.VM = std::make_unique<TItemTreeVM>(dm->Items(), dm->Users(), dm->History(), dm->Signatures(), dm->Comments(), dm->Tags(),
                                           dm->ItemLinks());
  // The model keeps a reference to *parts.VM. TItemTreeParts declares Model after VM, so members
  // destroyed in reverse order take the model down first.
  parts.Model = std::make_unique<TItemTreeModel>(*parts.VM);
  // Without images, neither the image lists nor the file types are set, so the model's lists stay
  // null.
  if (Images) {
    parts.Model->SetImages(&Images->List(TdmTreeImages::Items), &Images->List(TdmTreeImages::FileTypeImages));
    parts.Model->SetFileTypes(dm->FileTypes().GetFileTypes());
  }
  return parts;
}

TItemFileStorage ItemFileStorage(TSession &Session, std::function<QString()> LocalRoot) {
  TItemFileStorage s;
  // With no store open, every callback is left unset.
  if (!Session.FileStore()) return s;
  // The store open when a command runs: new settings replace the session's.
  s.Stores = Session.FileStores();
  // Read at each call through the captured session reference, so it follows a change of store
  // base.
  s.Base = [&Session] { return Session.StoreBase(); };
  // Put writes this text and Failure reads it, so Failure reports the last failed Put. A later
  // successful Put leaves it as it was.
  auto failure = std::make_shared<QString>();
  s.Failure = [failure] { return *failure; };
  // Only remote mode sets the layout and keeps LocalRoot; otherwise LocalRoot is dropped and
  // Layout keeps its default.
  if (Session.WebDAV()) {
    s.Layout = TStoreLayout::WebDAV;
    s.LocalCopies = std::move(LocalRoot);
  }
  // Each transfer on a worker with a store of its own, by the store's one rule.
  s.Put = [stores = s.Stores, failure](const QString &Source, const QString &Path, TWork &Work) -> QString {
    const std::unique_ptr<IFileStore> store = stores();
    if (!store) {
      *failure = QStringLiteral("No file store is open");
      return {};
    }
    store->SetStopCheck(Work.StopCheck());
    // Work is captured by reference; that is sound only because the store, and this callback with
    // it, ends within this call.
    store->SetProgress([&Work](qint64 Done, qint64 Total) { Work.Progress(Done, Total); });
    const QString hash = store->Put(Source, Path);
    if (hash.isEmpty()) *failure = store->Failure();
    return hash;
  };
  return s;
}

void ConnectItemTreeData(TItemTreeCommands &Commands, TItemTreeVM &VM, TSession &Session) {
  TItemRecordCommands &records = Commands.Records();
  // Gives an empty list when the session has no data model at that moment.
  records.FileTypes = [&Session] {
    TDataModel *dm = Session.DataModel();
    return dm ? dm->FileTypes().GetFileTypes() : std::vector<std::shared_ptr<TFileType>>{};
  };
  records.AllowedFileTypes = [&Session](const std::shared_ptr<TActionType> &Type) {
    TDataModel *dm = Session.DataModel();
    // A null type gives an empty list without asking the action types.
    return dm && Type ? dm->ActionTypes().GetFileTypes(Type->Id) : std::vector<std::shared_ptr<TFileType>>{};
  };
  // Through the store, into the file's own folder of copies (never one handed to another program).
  records.DownloadToTemp = [stores = Session.FileStores()](const QString &Path, qint32 FileId, TWork &Work) {
    // Returns the local target path after a non-empty fetch. Gives an empty string when no store
    // opens, when LocalPathFor gives no target, or when the fetch returns empty.
    const std::unique_ptr<IFileStore> store = stores ? stores() : nullptr;
    const QString target = TParallelDownloader::LocalPathFor(Path, FileId);
    if (!store || target.isEmpty()) return QString();
    store->SetStopCheck(Work.StopCheck());
    store->SetProgress([&Work](qint64 Done, qint64 Total) { Work.Progress(Done, Total); });
    return store->Fetch(Path, target).isEmpty() ? QString() : target;
  };
  // Shared by toggle and query: with Toggle set it flips the favourite, then reports the state
  // after the flip.
  const auto favourite = [&Session, &VM](const TItem &Item, bool Toggle) {
    TDataModel *dm = Session.DataModel();
    if (!dm) return false;
    // Where the item is stored now: another writer may have moved it since the tree read it.
    qint32 project = Item.ProjectID, folder = Item.FolderID;
    // When StoredPlace fails, the item is neither toggled nor reported as a favourite.
    if (!dm->Favorites().StoredPlace(ftItem, project, folder, Item.Id)) return false;
    if (Toggle) dm->Favorites().ToggleFavorite(VM.UserId(), ftItem, project, folder, Item.Id, Item.Title);
    return dm->Favorites().IsFavorite(VM.UserId(), ftItem, project, folder, Item.Id);
  };
  records.ToggleFavorite = [favourite](const TItem &Item) { favourite(Item, true); };
  records.IsFavoriteOf = [favourite](const TItem &Item) { return favourite(Item, false); };
  Commands.AutoFill = [&Session](qint32 TemplateId, const std::shared_ptr<TItem> &Item) {
    TDataModel *dm = Session.DataModel();
    const auto user = Session.User();
    if (!dm || !user) return QString();
    auto &templates = dm->Templates();
    // The user's name is first and last name joined by a space and trimmed, so an empty first name
    // yields the last name alone.
    return templates.BuildAutoFillData(templates.GetTemplateById(TemplateId), Item,
                                       (user->FirstName + u' ' + user->LastName).trimmed());
  };
}
