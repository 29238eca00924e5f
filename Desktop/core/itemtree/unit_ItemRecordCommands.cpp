/*
 * Record-level commands of the item tree: signing and integrity checks, favourites, tags,
 * comments, links, exports, value extraction, file export and file replacement. The commands look
 * the item and file up through FVM, check rights through editRefusal or the project access, open
 * dialogs through FDialogs and report through FPrompter. Work on stored bytes goes through a
 * TStoreWork made from FStorage, run on a worker behind a progress window. Optional callbacks such
 * as ReadValues, DownloadToTemp, FileTypes or Owed are tested before use; an unset one gives a
 * fallback or makes the command do nothing.
 */
#include "itemtree/unit_ItemRecordCommands.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <set>

#include "models/unit_ProjectAccess.h"
#include "models/unit_SignatureModel.h"
#include "shared/unit_CommandRunner.h"
#include "unit_BytesReplacement.h"
#include "unit_FileRelocation.h"
#include "unit_FileStore.h"
#include "unit_PrivateFiles.h"
#include "itemtree/unit_ItemTreeVM.h"
#include "shared/unit_Prompter.h"
#include "shared/unit_SharedRoutines.h"
#include "shared/unit_DesktopLog.h"

namespace {

QString quoted(const QString &s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

// Example: Description "Text" and Ext ".txt" give "Text (*.txt)|*.txt".
QString typeFilter(const TFileType &T) { return QStringLiteral("%1 (*%2)|*%2").arg(T.Description, T.Ext); }

}  // namespace

// Returns a tool-call text that names the node by its id; any other kind of node gives an empty
// text.
QString McpLinkText(TItemNodeKind Kind, qint32 ItemId, qint32 FileId) {
  switch (Kind) {
    case TItemNodeKind::Item:
      return QStringLiteral("get_item(item_id: %1)").arg(ItemId);
    case TItemNodeKind::Entry:
      return QStringLiteral("get_protocols(item_id: %1)").arg(ItemId);
    case TItemNodeKind::File:
      return QStringLiteral("extract_file_data(file_id: %1)").arg(FileId);
    default:
      return {};
  }
}

QString StoredFileLocation(const QString &Base, const QString &RelativePath) {
  if (RelativePath.isEmpty()) return {};
  // Examples: Base "/data" or "/data/" with "a/b" gives "/data/a/b"; an empty Base gives "a/b"
  // alone.
  if (Base.isEmpty() || Base.endsWith(QLatin1Char('/'))) return Base + RelativePath;
  return Base + QLatin1Char('/') + RelativePath;
}

QString ReplacementFilter(const std::shared_ptr<TFileType> &Own, const std::vector<std::shared_ptr<TFileType>> &Allowed) {
  QStringList parts;
  std::set<QString> seen;
  // The file's own type comes first. The lowercased extension keeps duplicates out, so ".TXT"
  // followed by ".txt" gives one entry, and "All files" is always last.
  if (Own) {
    parts << typeFilter(*Own);
    seen.insert(Own->Ext.toLower());
  }
  for (const auto &t : Allowed)
    if (t && seen.insert(t->Ext.toLower()).second) parts << typeFilter(*t);
  parts << QStringLiteral("All files (*.*)|*.*");
  return parts.join(QLatin1Char('|'));
}

std::shared_ptr<TFile> TItemRecordCommands::fileOf(const std::shared_ptr<TItem> &Item, qint32 FileId) const {
  if (!Item) return nullptr;
  for (const auto &f : Item->Files.Items())
    if (f->Id == FileId) return f;
  return nullptr;
}

QString TItemRecordCommands::editRefusal(const std::shared_ptr<TItem> &Item) const {
  // The rule the file tracker applies too, then the place shown, which may
  // be read-only although the item's own project is not.
  if (const QString no = FVM.ChangeRefusal(Item->Id); !no.isEmpty()) return no;
  if (!CanWriteProject(FVM.ProjectAccess())) return QStringLiteral("The project is read-only.");
  return {};
}

QString TItemRecordCommands::FilePath(qint32 ItemId, qint32 FileId) {
  const auto item = FVM.FindItem(ItemId);
  const auto file = fileOf(item, FileId);
  // Base is a callback; when it is unset or returns empty, no path is given.
  const QString base = FStorage.Base ? FStorage.Base() : QString();
  if (!file || base.isEmpty()) return {};
  return StoredFileLocation(base, FVM.StoredFilePathOf(*item, file->FullName(), FStorage.Layout));
}

bool TItemRecordCommands::Sign(qint32 ItemId) {
  const auto item = FVM.FindItem(ItemId);
  if (!item) return false;
  if (FVM.IsItemSigned(ItemId)) {
    FPrompter.Inform(QStringLiteral("This item is already signed."));
    return false;
  }
  if (FVM.IsReadOnly() || !CanWriteProject(FVM.AccessTo(item->ProjectID))) {
    FPrompter.Warn(QStringLiteral("The project is read-only."));
    return false;
  }
  TItemSignInput in;
  if (!FDialogs.SignDialog(*item, in)) return false;
  // The signature covers what is stored for each file (nothing, where nothing
  // is): read first, on a worker.
  TStoreWork store = StoreWorkOf(FStorage);
  std::optional<TFileDigests> digests;
  QString why;
  // An item without files gets an empty digest set, so signing goes on with no bytes to cover.
  if (item->Files.Items().empty()) {
    digests.emplace();
  } else {
    if (!store.Store()) {
      FPrompter.Error(QStringLiteral("No file store is open: the item's files cannot be read, so it is not signed."));
      return false;
    }
    const std::vector<TStoredFilePlace> refs = FVM.StoredFileRefsOf(*item, FStorage.Layout);
    const QString text = QStringLiteral("Reading the stored files of %1...").arg(quoted(item->Title));
    // A cancelled read returns false without a message. A failed read leaves digests empty and a
    // reason in why for the error below.
    if (!store.Run(text, true, [&](IFileStore &Store, TWork &) { digests = ReadFileDigests(refs, Store, true, &why); }))
      return false;
  }
  if (!digests) {
    FPrompter.Error(why + QStringLiteral(": the item is not signed."));
    return false;
  }
  bool ok = false;
  // When the runner fails the result is still true, so the caller reloads. A false ok from
  // SignItem is reported as a password failure.
  if (!RunCommand(FPrompter, [&] { ok = FVM.SignItem(item, in.Password, in.Meaning, in.Comment, *digests); })) return true;
  if (!ok) {
    FPrompter.Error(QStringLiteral("Signing failed. Please check your password."));
    return false;
  }
  FPrompter.Inform(QStringLiteral("Item signed successfully."));
  FVM.SelectItem(ItemId, 0);
  return true;
}

void TItemRecordCommands::ViewSignature(qint32 ItemId) {
  if (const auto item = FVM.FindItem(ItemId)) FDialogs.SignatureView(*item);
}

namespace {

QString kindText(TSignatureKind Kind) {
  return Kind == TSignatureKind::Current
             ? QStringLiteral("The signature covers the records, each value's type and role, and the SHA-256 of every "
                              "file's stored bytes.")
             : QStringLiteral("The signature is of the earlier kind: it covers the records' text and numbers and each "
                              "file's MD5, not the values' types and roles nor the SHA-256 of the files' bytes.");
}

}  // namespace

void TItemRecordCommands::VerifyIntegrity(qint32 ItemId) {
  TSignatureCheck check;
  // Nothing more happens when the check itself could not run.
  if (!RunCommand(FPrompter, [&] { check = FVM.CheckSignature(ItemId); })) return;
  const auto item = FVM.FindItem(ItemId);
  const QString title = item ? quoted(item->Title) : QString::number(ItemId);
  // A failure is recorded only for a signed item; the message then also states the kind of
  // signature.
  const auto fail = [&](const QString &Text, const QString &Detail) {
    if (check.Signed)
      RunCommand(FPrompter, [&] {
        FVM.RecordVerification(ItemId, QStringLiteral("Integrity check FAILED for item %1: %2").arg(title, Detail));
      });
    FPrompter.Error(Text + (check.Signed ? QStringLiteral("\n\n") + kindText(check.Kind) : QString()));
  };
  if (!check.RecordsMatch) {
    fail(QStringLiteral("Integrity check FAILED! Content has been altered since signing."), QStringLiteral("the records differ"));
    return;
  }
  // The rows are what was signed; the stored bytes of each file must be too.
  // Read on a worker: the SHA-256 the signature holds, or for the earlier
  // kind the MD5 the rows hold.
  TStoreWork store = StoreWorkOf(FStorage);
  const auto &files = check.Files;
  if (item && !files.empty()) {
    if (!store.Store()) {
      FPrompter.Error(QStringLiteral("No file store is open: the stored files cannot be checked."));
      return;
    }
    const bool current = check.Kind == TSignatureKind::Current;
    // One read entry per file is filled on the worker. Entries for empty paths, or left over after
    // a stop, stay empty.
    std::vector<QString> paths, read(files.size());
    for (const auto &f : files) paths.push_back(FVM.StoredFilePathOf(*item, f.FullName, FStorage.Layout));
    const QString text = QStringLiteral("Reading the stored files of %1...").arg(title);
    if (!store.Run(text, true, [&](IFileStore &Store, TWork &Work) {
          for (size_t i = 0; i < files.size() && !Work.Stopped(); ++i) {
            Work.Progress(qint64(i), qint64(files.size()), text);
            if (paths[i].isEmpty()) continue;
            // For the earlier kind, the fetched text is compared with the row's hash. For the
            // current kind the SHA-256 is used; when there is none and nothing is stored, "-" is
            // used, and when there is none but something is stored the entry stays empty.
            if (!current)
              read[i] = Store.Fetch(paths[i], QString());
            else if (!(read[i] = StoredSha256(Store, paths[i])).isEmpty() || !Store.Absent(paths[i]))
              continue;
            else
              read[i] = QStringLiteral("-");  // nothing stored there
          }
        }))
      return;
    QStringList differ;
    for (size_t i = 0; i < files.size(); ++i) {
      // "-" stands for a file signed with nothing stored, so it matches only when nothing is
      // stored now.
      const QString expected = current ? (files[i].Signed.Bytes.isEmpty() ? QStringLiteral("-") : files[i].Signed.Bytes)
                                       : files[i].Hash;
      // Case is ignored, so upper- and lower-case hex text match. An empty read against a
      // non-empty expected value is named as unreadable.
      if (read[i].compare(expected, Qt::CaseInsensitive) != 0)
        differ << (read[i].isEmpty() && !expected.isEmpty()
                       ? QStringLiteral("%1 (its bytes cannot be read)").arg(quoted(files[i].Title))
                       : quoted(files[i].Title));
    }
    if (!differ.isEmpty()) {
      fail(QStringLiteral("Integrity check FAILED! The stored bytes of these files differ from the signed content:\n") +
               differ.join(QLatin1Char('\n')),
           QStringLiteral("the stored bytes of %1 differ").arg(differ.join(QStringLiteral(", "))));
      return;
    }
  }
  // A pass is recorded first and only then shown.
  RunCommand(FPrompter, [&] {
    FVM.RecordVerification(ItemId, QStringLiteral("Integrity check PASSED for item %1 (%2)")
                                       .arg(title, check.Kind == TSignatureKind::Current ? QStringLiteral("types, roles and SHA-256 of the files' bytes")
                                                                                        : QStringLiteral("signature of the earlier kind")));
  });
  FPrompter.Inform(QStringLiteral("Integrity check PASSED. Content matches the signature.\n\n") + kindText(check.Kind));
}

void TItemRecordCommands::Favorite(qint32 ItemId) {
  const auto item = FVM.FindItem(ItemId);
  // Nothing happens without the item or without the ToggleFavorite callback.
  if (item && ToggleFavorite) RunCommand(FPrompter, [&] { ToggleFavorite(*item); });
}

bool TItemRecordCommands::IsFavorite(qint32 ItemId) const {
  const auto item = FVM.FindItem(ItemId);
  return item && IsFavoriteOf && IsFavoriteOf(*item);
}

void TItemRecordCommands::Tags(qint32 ItemId) {
  if (const auto item = FVM.FindItem(ItemId)) FDialogs.TagsDialog(*item);
}

void TItemRecordCommands::Comments(qint32 ItemId) {
  const auto item = FVM.FindItem(ItemId);
  if (!item) return;
  const auto user = FVM.CurrentUser();
  FDialogs.CommentsDialog(*item, FVM.UserId(), user ? user->FirstName + QLatin1Char(' ') + user->LastName : QString());
}

void TItemRecordCommands::Links(qint32 ItemId, const std::function<void(qint32, qint32, TProjectAccess)> &Navigate) {
  if (const auto item = FVM.FindItem(ItemId)) FDialogs.LinksDialog(*item, Navigate);
}

void TItemRecordCommands::ExportPackage() {
  // Nothing happens without an open project (id 0 or below).
  if (FVM.ProjectId() <= 0) return;
  if (FVM.ItemOrder().empty()) {
    FPrompter.Inform(QStringLiteral("No items to export."));
    return;
  }
  FDialogs.PackageExportDialog(FVM.ItemsWithValues());
}

void TItemRecordCommands::ExportReport(qint32 ItemId) {
  const auto item = FVM.FindItem(ItemId);
  if (FVM.ProjectId() <= 0 || !item) return;
  if (FVM.ItemOrder().empty()) {
    FPrompter.Inform(QStringLiteral("No items to report."));
    return;
  }
  FDialogs.ReportExportDialog(item, FVM.ItemsWithValues());
}

void TItemRecordCommands::Analyze(qint32 ItemId) {
  const auto item = FVM.FindItem(ItemId);
  if (item && item->Level == TItemLevel::Proc) FDialogs.AnalysisDialog(item->ProjectID, item->FolderID);
}

QString TItemRecordCommands::localCopy(const std::shared_ptr<TItem> &Item, const std::shared_ptr<TFile> &File, bool Warn) {
  // A WebDAV store is downloaded to a temporary file; a local store is read in place under Base.
  const bool remote = FStorage.Layout == TStoreLayout::WebDAV;
  const QString relative = FVM.StoredFilePathOf(*Item, File->FullName(), FStorage.Layout);
  QString path;
  if (remote) {
    // On a worker while the user waits; Cancel gives it up, and nothing is said.
    bool fetched = true;
    // fetched starts true, so an unset DownloadToTemp or an empty relative path ends in the
    // download message below.
    if (DownloadToTemp && !relative.isEmpty())
      fetched = RunWithProgress(FStorage.Progress, QStringLiteral("Downloading %1...").arg(quoted(File->Title)), true,
                                [&, fileId = File->Id](TWork &Work) { path = DownloadToTemp(relative, fileId, Work); });
    // A cancelled download returns an empty path and says nothing.
    if (!fetched) return {};
    if (path.isEmpty()) {
      FPrompter.Inform(QStringLiteral("Could not download file from the WebDAV server."));
      return {};
    }
  } else {
    path = relative.isEmpty() || !FStorage.Base ? QString() : StoredFileLocation(FStorage.Base(), relative);
  }
  // ExportFile passes true and gets a warning; ExtractValues passes false and is told the path.
  if (!QFileInfo(path).isFile()) {
    if (Warn)
      FPrompter.Warn(QStringLiteral("Source file not found."));
    else
      FPrompter.Inform(QStringLiteral("File not found: ") + path);
    return {};
  }
  return path;
}

bool TItemRecordCommands::ExtractValues(qint32 ItemId, qint32 FileId) {
  const auto item = FVM.FindItem(ItemId);
  const auto file = fileOf(item, FileId);
  if (!file) return false;
  // The values are stored on the item: the same right as editing it.
  if (const QString no = editRefusal(item); !no.isEmpty()) {
    FPrompter.Warn(no);
    return false;
  }
  const auto type = file->FileType.Get();
  const QString ext = type ? type->Ext : QString();
  std::vector<TExtractKeyValue> values;
  // Without a reader no viewer is known.
  const auto probe = [&](const QString &Path) { return ReadValues ? ReadValues(ext, Path, values) : TValueReadResult::NoViewer; };
  // A viewer for the type is asked for before anything is downloaded.
  const TValueReadResult known = probe(QString());
  if (known == TValueReadResult::NoViewer) {
    FPrompter.Inform(QStringLiteral("No viewer plugin available for this file type."));
    return false;
  }
  if (known == TValueReadResult::NotSupported) {
    FPrompter.Inform(QStringLiteral("This file type does not support value extraction."));
    return false;
  }
  const QString path = localCopy(item, file, false);
  if (path.isEmpty()) return false;
  // The probe may have filled values, so they are cleared before the real read.
  values.clear();
  if (probe(path) != TValueReadResult::Ok) {
    FPrompter.Inform(QStringLiteral("Plugin could not load the file."));
    return false;
  }
  if (values.empty()) {
    FPrompter.Inform(QStringLiteral("No values found in this file."));
    return false;
  }
  if (!FDialogs.ExtractValuesDialog(values, item, FVM.UserId())) return false;
  FVM.SelectItem(ItemId, FileId);
  return true;
}

void TItemRecordCommands::ExportFile(qint32 ItemId, qint32 FileId) {
  const auto item = FVM.FindItem(ItemId);
  const auto file = fileOf(item, FileId);
  if (!file) return;
  const QString path = localCopy(item, file, true);
  if (path.isEmpty()) return;
  const auto type = file->FileType.Get();
  const QString ext = type ? type->Ext : QString();
  const QString filter = QStringLiteral("%1 (*%2)|*%2|All files (*.*)|*.*").arg(type ? type->Description : QString(), ext);
  const QString target = FDialogs.SaveFileDialog(QStringLiteral("Export File"), file->Title + ext, filter, ext.mid(1));
  if (target.isEmpty()) return;
  // Exporting onto the stored file itself is skipped.
  if (QFileInfo(target).absoluteFilePath() == QFileInfo(path).absoluteFilePath()) return;
  // Copied beside the target first, so a failed copy leaves what was there.
  const QString part = target + QStringLiteral(".part");
  // A stale part file is removed first. The existing target is removed only after the copy
  // succeeded; on any failure the part file is removed and an error is shown.
  QFile::remove(part);
  if (!CopyAsNewFile(path, part) || (QFile::exists(target) && !QFile::remove(target)) || !QFile::rename(part, target)) {
    QFile::remove(part);
    FPrompter.Error(QStringLiteral("The file could not be written to %1.").arg(target));
  }
}

// The same test as MayChangeFile, without a message, for deciding what to offer.
bool TItemRecordCommands::FileChangeOffered(qint32 ItemId, qint32 FileId) const {
  const auto item = FVM.FindItem(ItemId);
  return fileOf(item, FileId) && editRefusal(item).isEmpty();
}

bool TItemRecordCommands::MayChangeFile(qint32 ItemId, qint32 FileId) {
  const auto item = FVM.FindItem(ItemId);
  if (!fileOf(item, FileId)) return false;
  if (const QString no = editRefusal(item); !no.isEmpty()) {
    FPrompter.Warn(no);
    return false;
  }
  return true;
}

bool TItemRecordCommands::Reupload(qint32 ItemId, qint32 FileId) {
  // MayChangeFile has already found the file and warned on a refusal, so item and file are present
  // below.
  if (!MayChangeFile(ItemId, FileId)) return false;
  const auto item = FVM.FindItem(ItemId);
  const auto file = fileOf(item, FileId);
  const auto oldType = file->FileType.Get();
  const std::vector<std::shared_ptr<TFileType>> allowed =
      AllowedFileTypes ? AllowedFileTypes(item->ActionType.Get()) : std::vector<std::shared_ptr<TFileType>>{};
  const QString chosen = FDialogs.OpenFileDialog(QStringLiteral("Select replacement file"), ReplacementFilter(oldType, allowed));
  if (chosen.isEmpty()) return false;
  // The file is opened only to test that it can be read; the temporary QFile closes at the end of
  // the statement.
  if (!QFile(chosen).open(QIODevice::ReadOnly)) {
    FPrompter.Warn(QStringLiteral("Cannot read the selected file."));
    return false;
  }
  TStoreWork store = StoreWorkOf(FStorage);
  if (!store.Store()) {
    FPrompter.Error(QStringLiteral("No file store is open."));
    return false;
  }
  const bool remote = FStorage.Layout == TStoreLayout::WebDAV;
  const QString failed =
      remote ? QStringLiteral("Upload to WebDAV server failed.") : QStringLiteral("The replacement file could not be stored.");
  // The type follows the extension when one is known for it.
  auto newType = oldType;
  const QString ext = QLatin1Char('.') + QFileInfo(chosen).suffix().toLower();
  // Only when the extension differs from the old type's (or there is no old type) is the first
  // listed type with that extension taken; otherwise the old type stays. Example: old ".csv" and
  // "data.TXT" give the ".txt" type if it is listed.
  if (!oldType || ext.compare(oldType->Ext, Qt::CaseInsensitive) != 0)
    for (const auto &t : FileTypes ? FileTypes() : std::vector<std::shared_ptr<TFileType>>{})
      if (t && t->Ext.compare(ext, Qt::CaseInsensitive) == 0) {
        newType = t;
        break;
      }
  const QString oldExt = oldType ? oldType->Ext : QString(), newExt = newType ? newType->Ext : QString();
  // The old and new stored names differ only by their extension.
  const QString from = FVM.StoredFilePathOf(*item, StoredFileName(file->Id, file->Title, oldExt), FStorage.Layout);
  const QString to = FVM.StoredFilePathOf(*item, StoredFileName(file->Id, file->Title, newExt), FStorage.Layout);
  if (from.isEmpty() || to.isEmpty()) {
    FPrompter.Error(failed);
    return false;
  }
  // Shared with the other roads that replace stored bytes: what the store
  // cannot do now is done later, also after a restart.
  std::shared_ptr<TOwedBytes> owed = Owed ? Owed() : nullptr;
  if (!owed) owed = std::make_shared<TOwedBytes>();
  bool reload = false;
  RunCommand(FPrompter, [&] {
    // The new bytes travel on a worker while a progress window waits and land
    // beside the stored ones; the row changes only once they are in place,
    // and the former bytes stay until then. Cancel leaves the file as it was.
    TBytesReplacement replacement(*owed, FileId, to, from);
    const QString name = QFileInfo(chosen).fileName();
    const QString storing =
        QStringLiteral("%1 \"%2\"...").arg(remote ? QStringLiteral("Uploading") : QStringLiteral("Storing"), name);
    const bool ran = store.Run(storing, true, [&](IFileStore &Store, TWork &Work) {
      Store.SetProgress([&Work](qint64 Done, qint64 Total) { Work.Progress(Done, Total); });
      replacement.Begin(Store, chosen);
      Store.SetProgress({});
    });
    // Empty when the store is as it was; otherwise what is kept where.
    const auto takeBack = [&]() -> QString {
      store.Run(QStringLiteral("Taking back \"%1\"...").arg(name), false,
                [&](IFileStore &Store, TWork &) { replacement.TakeBack(Store); });
      return replacement.NotBack();
    };
    // ran is false on Cancel. When Begun is false, the new bytes were never placed. Bytes already
    // placed are taken back before anything is reported.
    if (!ran || !replacement.Begun()) {
      const QString notBack = replacement.Begun() ? takeBack() : replacement.NotBack();
      if (!replacement.Failure().isEmpty())
        qCWarning(lcDesktop).noquote() << QStringLiteral("Replacing the stored file %1: %2").arg(from, replacement.Failure());
      // Cancelled: nothing is said unless something waits in the store.
      if (ran)
        FPrompter.ErrorWithDetails(failed, replacement.Failure() + (notBack.isEmpty() ? QString() : QLatin1Char('\n') + notBack));
      else if (!notBack.isEmpty())
        FPrompter.Error(QStringLiteral("File %1 was not replaced. %2").arg(quoted(file->Title), notBack));
      return;
    }
    // The row is changed in memory before UpdateFile; restore sets hash and type back and asks for
    // a reload.
    const QString oldHash = file->Hash;
    file->Hash = replacement.Md5();
    file->FileType = newType;
    const auto restore = [&] {
      file->Hash = oldHash;
      file->FileType = oldType;
      reload = true;
    };
    bool committed = false;
    try {
      committed = FVM.UpdateFile(file);
    } catch (const std::exception &e) {
      restore();
      const QString notBack = takeBack();
      // When everything was taken back, the exception is rethrown for RunCommand to report.
      if (notBack.isEmpty()) throw;
      FPrompter.Error(
          QStringLiteral("File %1 was not replaced: %2. %3").arg(quoted(file->Title), QString::fromUtf8(e.what()), notBack));
      return;
    }
    if (!committed) {
      restore();
      const QString notBack = takeBack();
      FPrompter.Warn(QStringLiteral("File %1 was not replaced: its item is signed and cannot be modified.%2")
                         .arg(quoted(file->Title), notBack.isEmpty() ? QString() : QLatin1Char(' ') + notBack));
      return;
    }
    // The swap is finished only after the row is saved. The stored preview is removed, since it
    // was made from the former bytes.
    store.Run(storing, false, [&](IFileStore &Store, TWork &) {
      replacement.Commit(Store);
      Store.RemoveFile(StoredPreviewPath(FStorage.Layout, ItemId, FileId));
    });
    // A local copy kept under the old name is removed as well.
    if (const QString localCopies = FStorage.LocalCopies ? FStorage.LocalCopies() : QString(); !localCopies.isEmpty()) {
      TLocalFileStore copies(localCopies);
      copies.RemoveFile(FVM.StoredFilePathOf(*item, StoredFileName(file->Id, file->Title, oldExt), TStoreLayout::Local));
    }
    // The cache is cleared after the bytes and row change, before the file is selected again.
    FVM.EvictCache();
    FPrompter.Inform(QStringLiteral("File reuploaded successfully."));
    FVM.SelectItem(ItemId, FileId);
    if (OnFileReplaced) OnFileReplaced(FileId);
    reload = true;
  });
  return reload;
}
