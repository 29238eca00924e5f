#pragma once
// The project tree and its dialogs' logic over a session's data model,
// acting for the session's user. Widgets get these without seeing the data
// model. Each returns null when no user is logged in.
#include <QObject>

#include <memory>

class TSession;
class TProjectTreeVM;
class TSearchLogic;
class TRecycleBinLogic;
class TServiceImportLogic;
class TdmTreeImages;
class TDataModel;
class IProgress;
struct TProjectTreeModels;

// The models the project tree works through.
TProjectTreeModels ProjectTreeModelsOf(TDataModel &Model);

// Stored files of moves into another project move on a worker while Progress waits.
std::unique_ptr<TProjectTreeVM> MakeProjectTreeVM(TSession &Session, const TdmTreeImages *Images, IProgress *Progress,
                                                  QObject *Parent = nullptr);
std::unique_ptr<TSearchLogic> MakeSearchLogic(TSession &Session);
// A purge removes the stored files on a worker while Progress waits.
std::unique_ptr<TRecycleBinLogic> MakeRecycleBinLogic(TSession &Session, IProgress *Progress);
// The import runs on a worker with a connection of its own while Progress waits.
std::unique_ptr<TServiceImportLogic> MakeServiceImportLogic(TSession &Session, IProgress *Progress);
