#pragma once
// The metadata and write tools over the real data layer and file store: the
// small notebook on the MariaDB test service, grown with what these tools
// read and move, and a private folder of the WebDAV test service as store.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <memory>
#include <string>

#include "NotebookBuilder.h"
#include "TestServices.h"
#include "db/MariaDbConnection.h"
#include "entities/Entities.h"
#include "orm/ObjectManager.h"
#include "unit_DataModel.h"
#include "unit_ManagerToolData.h"
#include "unit_ToolsMetadata.h"
#include "unit_ToolsWrite.h"
#include "webdav/unit_WebDAVClient.h"

namespace qormcp::testing {

using namespace qormcp::fixtures;

// What the grown notebook holds besides the small one.
struct TMoreNotebook {
  qint32 SharedFolderId = 0;       // "Inbox" of the shared project
  qint32 PolishId = 0, MapId = 0;  // second child and grandchild of the procedure
  qint32 MeltBId = 0;              // procedure in the sub-folder
  qint32 SignedFolderId = 0, SignedParentId = 0, SignedChildId = 0;
  qint32 DatTypeId = 0, TxtTypeId = 0;
  qint32 ProcFileId = 0, MapFileId = 0, MeltBFileId = 0;  // stored files
  qint32 EmptyProjectId = 0;
  qint32 TagAId = 0, TagBId = 0;
  qint32 FilmId = 0;
  qint32 ProtocolId = 0, BareProtocolId = 0;
  qint32 EquipmentTypeId = 0, EquipmentId = 0, BareEquipmentId = 0, ActionTypeId = 0;
};

class ToolsOnServices : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  Json Call(const std::string &tool, const Json &args) { return FRegistry->Execute(tool, &args); }
  // The tool's error text; "" when it succeeded.
  std::string ErrorOf(const std::string &tool, const Json &args);
  // Every row of the tables the tools touch and every stored object with its
  // size, as one text: equal before and after means nothing changed.
  std::string State();
  // The call is refused with exactly that message and changes nothing.
  void ExpectRefused(const std::string &tool, const Json &args, const std::string &message);
  void ActAs(qint32 userId) { FRegistry->Context().UserId = userId; }

  // Stored path of a file as the tools compute it, read from the database.
  QString StoredPathOf(qint32 fileId);
  bool Stored(const QString &path) const { return QFile::exists(FDavRoot + "/" + path); }
  QByteArray StoredBytes(const QString &path) const;
  void Store(const QString &path, const QByteArray &bytes);
  std::int64_t AuditRows();
  // The newest audit row's description and user.
  std::pair<std::string, qint32> LastAudit();
  std::shared_ptr<qor::db::MariaDbConnection> OtherSession();

  TMariaDbServer FServer;
  const QString FDatabase = QStringLiteral("qor_mcp_tools");
  std::shared_ptr<qor::db::MariaDbConnection> FLock;  // holds the database's lock
  QString FName;                                      // this test's store folder
  TSmallNotebook N;
  TMoreNotebook M;
  QString FDavRoot;  // this test's store folder on disk
  std::unique_ptr<TWebDAVClient> FDav;
  std::unique_ptr<TConnectionModule> FModule;
  std::unique_ptr<TObjectManager> FManager;
  std::unique_ptr<TManagerToolData> FData;
  std::unique_ptr<TToolRegistry> FRegistry;
};

}  // namespace qormcp::testing
