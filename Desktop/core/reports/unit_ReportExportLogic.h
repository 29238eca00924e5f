#pragma once
// What the report export dialog works with, without widgets: the lines of
// its item list, the protocol templates the items use, the report data of
// the checked items (tags, comments, signature from the data model; remote
// preview pictures fetched first) and the preview file.
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "models/unit_SignatureModel.h"
#include "reports/unit_ReportBuilder.h"

class TDataModel;
class TItem;
class TSettings;
class TTemplateModel;
class TWebDAVClient;

struct TReportLine {
  QString Caption;
  std::shared_ptr<TItem> Item;
};

// Everything the dialog needs: the lines, the logo and a way to get the
// report data of the checked items (it may throw; the dialog reports it).
struct TReportExportSource {
  std::vector<TReportLine> Lines;
  QString LogoPath;
  std::function<std::vector<TReportItemData>(const std::vector<std::shared_ptr<TItem>> &)> ItemData;
};

class TReportExportLogic {
 public:
  TReportExportLogic() = delete;

  // A procedure with its descendants from AllItems, depth first, indented
  // two blanks per level; any other item alone; no item: all of AllItems.
  static std::vector<TReportLine> Lines(const std::shared_ptr<TItem> &Item, const std::vector<std::shared_ptr<TItem>> &AllItems);
  // The templates of every protocol of the listed items, by id.
  static TReportTemplates CollectTemplates(TTemplateModel &Templates, const std::vector<TReportLine> &Lines);
  // One record per item, in order.
  static std::vector<TReportItemData> ItemData(TDataModel &DataModel, const std::vector<std::shared_ptr<TItem>> &Items,
                                               const TReportTemplates &Templates, const QString &StorageRoot);
  // Downloads the preview pictures of the items' files that are not below
  // StorageRoot yet; a failed download only leaves the picture out.
  // The pictures of a signed item's files that were made from its signed
  // bytes: the stored one its signature holds, or one made from bytes
  // checked against it (by the thumbnail strip).
  static std::map<qint32, QString> SignedPicturesOf(const TItem &Item, const TSignatureCheck &Check, const QString &StorageRoot);
  static void FetchRemotePreviews(TWebDAVClient &Client, const QString &StorageRoot,
                                  const std::vector<std::shared_ptr<TItem>> &Items);
  // The source for the dialog from the data model and the settings (may be
  // null: no logo, no pictures, local mode).
  static TReportExportSource MakeSource(TDataModel &DataModel, TSettings *Settings, const std::shared_ptr<TItem> &Item,
                                        const std::vector<std::shared_ptr<TItem>> &AllItems);

  // The report of the data, or the fixed page when nothing is chosen.
  static QString ReportHtml(const std::vector<TReportItemData> &Items, const TReportOptions &Options);
  static QString NoItemsPage();

  // A new, unique file in the private temporary folder (created empty);
  // throws std::runtime_error when there is none.
  static QString NewPreviewFile();
  // Writes the page UTF-8 with a byte-order mark and CR LF line ends;
  // throws std::runtime_error naming the file on failure.
  static void WritePreviewFile(const QString &Path, const QString &Html);
};
