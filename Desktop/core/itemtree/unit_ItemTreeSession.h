#pragma once
// The item tree's view model and node model over a session's data model,
// acting for the session's user; the frame gets them without seeing the
// data model. Null when no user is logged in.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class TSession;
class TItemTreeCommands;
class TItemTreeVM;
class TItemTreeModel;
class TdmTreeImages;
struct TItemFileStorage;

struct TItemTreeParts {
  std::unique_ptr<TItemTreeVM> VM;
  std::unique_ptr<TItemTreeModel> Model;  // works on VM; destroy first
};

TItemTreeParts MakeItemTree(TSession &Session, const TdmTreeImages *Images);

// The session's store as the item commands reach it; LocalRoot gives the
// storage root on disk (in remote mode, where local copies lie).
TItemFileStorage ItemFileStorage(TSession &Session, std::function<QString()> LocalRoot);

// The item commands' reads of the session: file types, whole copies of
// stored files, the favourites of VM's user and the template auto-fill.
void ConnectItemTreeData(TItemTreeCommands &Commands, TItemTreeVM &VM, TSession &Session);
