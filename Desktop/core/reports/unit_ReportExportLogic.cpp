/*
 * Supplies the report export dialog with its item list, templates, per-item report data and
 * preview file. MakeSource runs Lines and then CollectTemplates once. It returns a closure that,
 * for the checked items, may first fetch missing remote preview pictures over WebDAV and then
 * calls ItemData. ItemData reads tags, comments and the signature of each item, and for a signed
 * item whose records match it keeps only the pictures SignedPicturesOf finds. ReportHtml turns
 * that data into a page and WritePreviewFile stores it in a file from NewPreviewFile.
 */
#include "reports/unit_ReportExportLogic.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <set>
#include <stdexcept>

#include "entities/Entities.h"
#include "models/unit_CommentModel.h"
#include "models/unit_SignatureModel.h"
#include "models/unit_TagModel.h"
#include "models/unit_TemplateModel.h"
#include "unit_DataModel.h"
#include "files/unit_PreviewFiles.h"
#include "unit_FileStore.h"
#include "unit_WebDAVFileStore.h"
#include "unit_PrivateFiles.h"
#include "settings/unit_Settings.h"
#include "util/unit_TempFolder.h"
#include "webdav/unit_WebDAVClient.h"

namespace {

// Appends each child of Parent in the order of All and recurses into it before the next sibling,
// so the result is depth first; depth 1 is indented two blanks and depth 2 four.
void addDescendants(const TItem &Parent, const std::vector<std::shared_ptr<TItem>> &All, int Depth, std::set<const TItem *> &Seen,
                    std::vector<TReportLine> &Out) {
  // Stored parent links can loop; a depth bound and the seen set end it.
  if (Depth > MaxItemNesting) return;
  for (const auto &child : All) {
    // Seen.insert both tests and marks, so an item reached a second time, or a null entry, is
    // skipped.
    if (!child || child->Parent != Parent.Id || !Seen.insert(child.get()).second) continue;
    Out.push_back({QString(2 * Depth, u' ') + child->Title, child});
    addDescendants(*child, All, Depth + 1, Seen, Out);
  }
}

// Adds the slash only when it is missing, so "/data" and "/data/" both give "/data/"; an empty
// root stays empty.
QString withSlash(QString Root) {
  if (!Root.isEmpty() && !Root.endsWith(u'/')) Root += u'/';
  return Root;
}

}  // namespace

std::vector<TReportLine> TReportExportLogic::Lines(const std::shared_ptr<TItem> &Item,
                                                   const std::vector<std::shared_ptr<TItem>> &AllItems) {
  std::vector<TReportLine> out;
  // No item: every non-null entry of AllItems, unindented and in order, with no tree walk.
  if (!Item) {
    for (const auto &i : AllItems)
      if (i) out.push_back({i->Title, i});
    return out;
  }
  // Only a procedure is expanded; seen starts with the procedure itself, so a link back to it is
  // not listed again.
  if (Item->Level != TItemLevel::Proc) return {{Item->Title, Item}};
  out.push_back({Item->Title + QStringLiteral(" [Procedure]"), Item});
  std::set<const TItem *> seen{Item.get()};
  addDescendants(*Item, AllItems, 1, seen, out);
  return out;
}

TReportTemplates TReportExportLogic::CollectTemplates(TTemplateModel &Templates, const std::vector<TReportLine> &Lines) {
  TReportTemplates out;
  // Every id looked up goes into tried, even when the model returns nothing, so each id is queried
  // at most once and an unknown template is simply absent from the map.
  std::set<qint32> tried;
  for (const TReportLine &l : Lines)
    for (const auto &e : l.Item->Entries.Items()) {
      const auto p = std::dynamic_pointer_cast<TProtocol>(e);
      const auto id = p ? p->FormTemplateId() : std::nullopt;
      if (!id || !tried.insert(*id).second) continue;
      if (auto t = Templates.GetTemplateById(*id)) out.emplace(*id, std::move(t));
    }
  return out;
}

std::vector<TReportItemData> TReportExportLogic::ItemData(TDataModel &DataModel, const std::vector<std::shared_ptr<TItem>> &Items,
                                                          const TReportTemplates &Templates, const QString &StorageRoot) {
  std::vector<TReportItemData> out;
  out.reserve(Items.size());
  for (const auto &item : Items) {
    TReportItemData d;
    d.Item = item;
    d.Tags = DataModel.Tags().GetTagsForItem(item->Id);
    d.Comments = DataModel.Comments().GetComments(item->Id);
    d.Signature = DataModel.Signatures().GetSignature(item->Id);
    d.HasSignature = d.Signature != nullptr;
    if (d.HasSignature) {
      // PicturesChecked is set for every signed item, so when the records do not match, or there
      // is no storage root, the signed item shows no pictures instead of the stored ones.
      const TSignatureCheck check = DataModel.Signatures().CheckSignature(item->Id);
      d.IntegrityOk = check.RecordsMatch;
      d.PicturesChecked = true;
      d.SignatureCovers = check.Kind == TSignatureKind::Current
                              ? QStringLiteral("the records, each value's type and role, and the SHA-256 of each file's bytes")
                              : QStringLiteral("the records' text and numbers and each file's MD5 (a signature of the earlier "
                                               "kind: not the values' types and roles)");
      if (check.RecordsMatch && !StorageRoot.isEmpty()) d.Pictures = SignedPicturesOf(*item, check, StorageRoot);
    }
    // Only a pointer is kept, so these records are valid only while Templates lives; in MakeSource
    // that is the shared map the closure holds.
    d.Templates = &Templates;
    d.StorageRoot = StorageRoot;
    out.push_back(std::move(d));
  }
  return out;
}

// A stored picture is used only for a current-kind signature that records a picture hash equal to
// the stored file's SHA-256. Otherwise the checked picture is used if it exists, found by the
// signed bytes value for the current kind or by the file hash for the earlier kind. A file with
// neither is left out.
std::map<qint32, QString> TReportExportLogic::SignedPicturesOf(const TItem &Item, const TSignatureCheck &Check,
                                                               const QString &StorageRoot) {
  std::map<qint32, QString> out;
  const bool current = Check.Kind == TSignatureKind::Current;
  for (const TSignedFile &f : Check.Files) {
    const QString stored = withSlash(StorageRoot) + StoredPreviewPath(TStoreLayout::Local, Item.Id, f.Id);
    const QString made = CheckedPicturePath(Item.Id, f.Id, current ? f.Signed.Bytes : f.Hash);
    if (current && !f.Signed.Picture.isEmpty() && QFileInfo::exists(stored) && FileSha256(stored) == f.Signed.Picture)
      out[f.Id] = stored;
    else if (!made.isEmpty() && QFileInfo::exists(made))
      out[f.Id] = made;
  }
  return out;
}

void TReportExportLogic::FetchRemotePreviews(TWebDAVClient &Client, const QString &StorageRoot,
                                             const std::vector<std::shared_ptr<TItem>> &Items) {
  // No root: nothing is fetched; pictures already present locally are skipped, so a repeated
  // export downloads only what is missing.
  if (StorageRoot.isEmpty()) return;
  const QString root = withSlash(StorageRoot);
  TWebDAVFileStore store(Client);
  for (const auto &item : Items)
    for (const auto &f : item->Files.Items()) {
      const QString local = root + StoredPreviewPath(TStoreLayout::Local, item->Id, f->Id);
      if (QFileInfo::exists(local)) continue;
      // Through the store: the picture takes its name only once whole, private to
      // the user; a file without a stored picture simply has none.
      store.Fetch(StoredPreviewPath(TStoreLayout::WebDAV, item->Id, f->Id), local);
    }
}

// DataModel is captured by reference and must outlive the returned source. The templates live in a
// shared map so that the closure keeps them after this call returns.
TReportExportSource TReportExportLogic::MakeSource(TDataModel &DataModel, TSettings *Settings, const std::shared_ptr<TItem> &Item,
                                                   const std::vector<std::shared_ptr<TItem>> &AllItems) {
  TReportExportSource s;
  s.Lines = Lines(Item, AllItems);
  auto templates = std::make_shared<TReportTemplates>(CollectTemplates(DataModel.Templates(), s.Lines));
  if (!Settings) {
    s.ItemData = [&DataModel, templates](const std::vector<std::shared_ptr<TItem>> &Items) {
      return ItemData(DataModel, Items, *templates, QString());
    };
    return s;
  }
  s.LogoPath = Settings->ReportLogoPath();
  const QString root = Settings->StorageRoot();
  // Any mode other than ctLocal counts as remote.
  const bool remote = Settings->Mode() != ctLocal;
  // The WebDAV settings are copied now, so later changes do not reach the closure; each call
  // builds its own client.
  const QString url = Settings->WebDAVUrl(), user = Settings->WebDAVUser(), password = Settings->WebDAVPassword(),
                ca = Settings->WebDAVCAFile();
  s.ItemData = [&DataModel, templates, root, remote, url, user, password, ca](const std::vector<std::shared_ptr<TItem>> &Items) {
    if (remote) {
      TWebDAVClient client(url, user, password, ca);
      FetchRemotePreviews(client, root, Items);
    }
    return ItemData(DataModel, Items, *templates, root);
  };
  return s;
}

QString TReportExportLogic::NoItemsPage() { return QStringLiteral("<html><body><p>No items selected.</p></body></html>"); }

QString TReportExportLogic::ReportHtml(const std::vector<TReportItemData> &Items, const TReportOptions &Options) {
  return Items.empty() ? NoItemsPage() : TReportBuilder::BuildReport(Items, Options);
}

// The XXXXXX part is replaced by unique characters. Turning off auto-remove keeps the empty file
// after the QTemporaryFile object is destroyed.
QString TReportExportLogic::NewPreviewFile() {
  const QString folder = PrivateTempSubFolder(QStringLiteral("reports"));
  if (folder.isEmpty()) throw std::runtime_error("No private temporary folder for the report preview");
  QTemporaryFile file(folder + QStringLiteral("/qor_report_preview-XXXXXX.html"));
  file.setAutoRemove(false);
  if (!file.open()) throw std::runtime_error("Cannot create a preview file in " + folder.toStdString());
  return file.fileName();
}

void TReportExportLogic::WritePreviewFile(const QString &Path, const QString &Html) {
  QString text = Html;
  // All endings are first made LF (CR LF, then a lone CR) and then made CR LF; "a\rb\r\nc" becomes
  // "a\r\nb\r\nc". Doing the last step first would turn CR LF into CR CR LF.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
  text.replace(u'\n', QStringLiteral("\r\n"));
  // QSaveFile replaces Path only on commit, so a failed write leaves any earlier file unchanged.
  QSaveFile out(Path);
  if (!out.open(QIODevice::WriteOnly) || out.write("\xEF\xBB\xBF") != 3 ||
      out.write((text + QStringLiteral("\r\n")).toUtf8()) < 0 || !out.commit())
    throw std::runtime_error("Cannot write " + Path.toStdString() + ": " + out.errorString().toStdString());
}
