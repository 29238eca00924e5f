#include "unit_ToolsFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdlib>

#include "unit_FileToolData.h"
#include "unit_MCPDateTime.h"
#include "unit_PluginHost.h"
#include "unit_ReadGates.h"
#include "util/unit_TempFolder.h"
#include "unit_WebDAVFileStore.h"
#include "webdav/unit_WebDAVClient.h"
#include "unit_MCPLog.h"

namespace qormcp {

namespace {

QString Q(const std::string &s) { return QString::fromStdString(s); }

Json ListFiles(const TToolArgs &args, TToolContext &ctx) {
  const std::int64_t itemId = args.RequiredInt("item_id");
  if (!ReadableItem(ctx, RequireReader(ctx), itemId)) throw EToolError("Item not found: " + std::to_string(itemId));
  auto files = ctx.Files->ItemFiles(itemId);
  if (!files) throw EToolError("Item not found: " + std::to_string(itemId));
  Json list = Json::array();
  for (const auto &f : *files) {
    Json o = Json::object();
    o["id"] = f.Id;
    o["title"] = f.Title;
    o["extension"] = f.Extension;
    o["file_type"] = f.FileTypeDescription;
    o["hash"] = f.Hash;
    o["created_date"] = DateTimeJson(f.CreatedDate);
    o["modified_date"] = DateTimeJson(f.ModifiedDate);
    list.push_back(std::move(o));
  }
  return Wrapped("files", std::move(list));
}

Json ListFileTypes(const TToolArgs &, TToolContext &ctx) {
  Json list = Json::array();
  for (const auto &t : ctx.Files->FileTypes())
    list.push_back(Json{{"id", t.Id}, {"extension", t.Extension}, {"description", t.Description}});
  return Wrapped("file_types", std::move(list));
}

// The downloaded copy and its folder are removed once the viewer has read
// it, so the private folder does not fill up with every file ever extracted.
class TTempCopy {
 public:
  explicit TTempCopy(std::string path) : Path(std::move(path)) {}
  ~TTempCopy() {
    QFile::remove(Q(Path));
    QDir().rmdir(QFileInfo(Q(Path)).absolutePath());
  }
  TTempCopy(const TTempCopy &) = delete;
  TTempCopy &operator=(const TTempCopy &) = delete;
  const std::string Path;
};

// Finds the file, downloads it and hands the local copy and the file type's
// extension to extract; a failure after the file was found becomes the
// result {"error": message}.
Json Extract(const TToolArgs &args, TToolContext &ctx, const char *member,
             const std::function<Json(TPluginHost &host, const QString &path, const QString &ext)> &extract) {
  const std::int64_t fileId = args.RequiredInt("file_id");
  const TReader reader = RequireReader(ctx);
  const auto file = ctx.Files->File(fileId);
  // Through its item; a file of no item belongs to no project. One the
  // reader may not see is answered as one that does not exist.
  const auto item = file ? ctx.Data->Item(file->ItemId) : std::nullopt;
  if (!file || (item ? !MaySee(reader, *item) : !reader.Every))
    throw EToolError("File not found: " + std::to_string(fileId));
  Json content;
  try {
    TTempCopy copy(DownloadFileToTemp(ctx, fileId));
    if (!ctx.PluginHost) throw EToolError("No plugin found for extension: " + file->Extension);
    content = extract(*ctx.PluginHost, Q(copy.Path), Q(file->Extension));
  } catch (const std::exception &e) {
    qor::log::Caught(lcMcp, QStringLiteral("Reading file %1").arg(fileId));
    return Json{{"error", e.what()}};
  }
  Json o = Json::object();
  o["file_id"] = file->Id;
  o["file_title"] = file->Title;
  o["extension"] = file->Extension;
  o[member] = std::move(content);
  return o;
}

Json ExtractFileData(const TToolArgs &args, TToolContext &ctx) {
  return Extract(args, ctx, "data", [](TPluginHost &host, const QString &path, const QString &ext) {
    const Json parsed = Json::parse(host.ExtractDetailedInfo(path, ext).toStdString(), nullptr, false);
    return parsed.is_discarded() ? Json::object() : CompactCopy(parsed);
  });
}

Json ExtractFileKeyValues(const TToolArgs &args, TToolContext &ctx) {
  return Extract(args, ctx, "key_values", [](TPluginHost &host, const QString &path, const QString &ext) {
    Json list = Json::array();
    for (const TPluginKeyValue &kv : host.ExtractKeyValues(path, ext)) {
      Json o = Json::object();
      o["name"] = kv.Name.toStdString();
      o["value"] = CompactNumber(kv.Value);
      o["units"] = kv.Units.toStdString();
      if (kv.RecType == prCondition)
        o["rec_type"] = "CONDITION";
      else if (kv.RecType == prResult)
        o["rec_type"] = "RESULT";
      o["is_key"] = kv.IsKey;
      o["description"] = kv.Description.toStdString();
      list.push_back(std::move(o));
    }
    return list;
  });
}

}  // namespace

std::string DownloadFileToTemp(const TToolContext &ctx, std::int64_t fileId) {
  const std::string remote = ctx.Files->FilePathDAV(fileId);
  if (remote.empty()) throw EToolError("File path could not be resolved for file " + std::to_string(fileId));
  const QString failed = QStringLiteral("Failed to download file %1 from WebDAV (%2)").arg(fileId).arg(Q(remote));
  // The desktop keeps its copies in folders of the notebook; ours go to a
  // fresh folder per download, so a copy the server removes is never one a
  // person has open, nor one another server is reading.
  const QString area = PrivateTempSubFolder(QStringLiteral("mcp"));
  const QString name = Q(remote).section(QLatin1Char('/'), -1);
  if (!ctx.DAV || area.isEmpty() || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
    throw EToolError(failed.toStdString());
  QByteArray folder = QFile::encodeName(area + QStringLiteral("/%1-XXXXXX").arg(fileId));
  if (!::mkdtemp(folder.data())) throw EToolError(failed.toStdString());
  const QString local = QFile::decodeName(folder) + QLatin1Char('/') + name;
  // The store's one road for stored bytes (large files in parts at once).
  TWebDAVFileStore store(*ctx.DAV);
  if (store.Fetch(Q(remote), local).isEmpty()) {
    QDir(QFile::decodeName(folder)).removeRecursively();
    throw EToolError(failed.toStdString());
  }
  return local.toStdString();
}

void RegisterFileTools(TToolRegistry &registry) {
  registry.Register("list_files",
                    "List all files attached to an item. Returns file metadata including title, extension, file "
                    "type description, hash, and dates.",
                    TSchemaBuilder().Integer("item_id", "Item ID to list files for").Required({"item_id"}).Build(), ListFiles);
  registry.Register("list_file_types",
                    "List all registered file types. Returns the extension and description for each file type "
                    "supported by the system.",
                    TSchemaBuilder().Build(), ListFileTypes);
  registry.Register("extract_file_data",
                    "Extract detailed structured data from a file using the appropriate viewer plugin. Returns "
                    "parsed JSON data containing the file's full content (parameters, curves, metadata) as "
                    "understood by the plugin.",
                    TSchemaBuilder().Integer("file_id", "File ID to extract data from").Required({"file_id"}).Build(),
                    ExtractFileData);
  registry.Register("extract_file_key_values",
                    "Extract key measurement values from a file using the appropriate viewer plugin. Returns an "
                    "array of named values with units, record type (CONDITION or RESULT), and key flag. Useful for "
                    "quick data extraction without full file parsing.",
                    TSchemaBuilder().Integer("file_id", "File ID to extract key values from").Required({"file_id"}).Build(),
                    ExtractFileKeyValues);
}

}  // namespace qormcp
