#pragma once
// The remote file store as the data model sees it (IFileStore): removals and
// moves go to the WebDAV client (libs/webdav), which knows nothing of the model.
#include <QFileInfo>
#include <QSaveFile>
#include <QDir>
#include <QCryptographicHash>
#include <QSet>

#include <memory>

#include "unit_FileStore.h"
#include "util/unit_Md5.h"
#include "webdav/unit_WebDAVClient.h"

class TWebDAVFileStore : public IFileStore {
 public:
  explicit TWebDAVFileStore(TWebDAVClient &Client) : FClient(Client) {}
  // A store with a client of its own (for work on another thread).
  explicit TWebDAVFileStore(std::unique_ptr<TWebDAVClient> Client) : FOwned(std::move(Client)), FClient(*FOwned) {}
  TStoreLayout Layout() const override { return TStoreLayout::WebDAV; }
  // A resource that is not there counts as removed (the client takes 404 as done).
  bool RemoveFile(const QString &RelativePath) override { return FClient.DeleteResource(RelativePath); }
  // MOVE never overwrites ("Overwrite: F"). The folders of a target are
  // made once per store: moving a tree sends one MOVE per file, not the
  // folder chain again each time.
  bool MoveFile(const QString &From, const QString &To) override {
    const QString folder = To.left(To.lastIndexOf(QLatin1Char('/')) + 1);
    const bool known = FMadeFolders.contains(folder);
    if (!known) {
      FClient.EnsureCollections(To);
      FMadeFolders.insert(folder);
    }
    if (FClient.MoveResource(From, To)) return true;
    if (!known) return false;
    // The folder may have gone since: once more after making it again.
    FClient.EnsureCollections(To);
    return FClient.MoveResource(From, To);
  }

  bool CopyFile(const QString &From, const QString &To) override {
    FFailure.clear();
    FClient.ClearFailure();
    FClient.EnsureCollections(To);
    if (FClient.CopyResource(From, To)) return true;
    FFailure = FClient.LastFailure().Text();
    return false;
  }
  bool Exists(const QString &RelativePath) override { return FClient.Exists(RelativePath); }
  bool Absent(const QString &RelativePath) override {
    const int status = FClient.Head(RelativePath).Status;
    return status == 404 || status == 410;
  }
  // Streamed through the hash, never held whole.
  std::optional<QString> Md5Hex(const QString &RelativePath) override {
    QCryptographicHash md5(QCryptographicHash::Md5);
    const TWebDAVResponse r = FClient.Get(RelativePath, [&](const char *Data, size_t Size) {
      md5.addData(QByteArrayView(Data, qsizetype(Size)));
      return true;
    });
    if (r.Status != 200 || !r.Error.isEmpty() || r.Aborted) return std::nullopt;
    return QString::fromLatin1(md5.result().toHex());
  }
  std::optional<QStringList> List(const QString &Folder) override { return FClient.ListCollection(Folder); }
  // DELETE takes a collection with all it holds: it goes only when the server
  // has just said it is empty.
  bool RemoveEmptyFolder(const QString &Folder) override {
    const auto names = FClient.ListCollection(Folder);
    if (!names) return false;
    if (!names->isEmpty()) return false;
    QString folder = Folder;
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return FClient.DeleteResource(folder);
  }
  void SetStopCheck(std::function<bool()> Check) override {
    FStop = Check;
    FClient.SetAbortCheck(std::move(Check));
  }
  void SetProgress(std::function<void(qint64 Done, qint64 Total)> Progress) override {
    FProgress = Progress;
    FClient.SetSendProgress(std::move(Progress));
  }

  QString Put(const QString &Source, const QString &Path) override {
    FFailure.clear();
    FPutLeft = false;
    QFile source(Source);
    if (!source.open(QIODevice::ReadOnly)) return fail(QStringLiteral("Cannot read %1: %2").arg(Source, source.errorString()));
    return Put(source, Path);
  }
  // The same from a file already open for reading: its bytes are read through
  // that one handle, never by name again.
  QString Put(QFile &Source, const QString &Path) {
    FFailure.clear();
    FPutLeft = false;
    FClient.ClearFailure();
    const QString name = Source.fileName();
    const QString before = TMd5::DeviceHex(Source).toLower();
    if (before.isEmpty()) return fail(QStringLiteral("Cannot read %1").arg(name));
    FClient.EnsureCollections(Path);
    bool created = false;
    QString why;
    // Bytes sent without an answer may have landed all the same.
    bool sent = false;
    const auto told = FClient.SendProgress();
    FClient.SetSendProgress([&told, &sent](qint64 Sent, qint64 Total) {
      sent = sent || Sent > 0;
      if (told) told(Sent, Total);
    });
    const bool uploaded = FClient.UploadFile(Source, Path, &created);
    FClient.SetSendProgress(told);
    if (!uploaded)
      why = FClient.LastFailure().Status == 412 ? QStringLiteral("%1 is already stored").arg(Path) : FClient.LastFailure().Text();
    else if (TMd5::DeviceHex(Source).toLower() != before)
      why = QStringLiteral("%1 changed while it was uploaded").arg(name);
    else
      return before;
    if (why.isEmpty()) why = QStringLiteral("Stopped");
    if (created) {
      // What this call wrote goes, also after a cancel; a server that
      // stalled is not waited for long.
      FClient.SetAbortCheck({});
      FClient.SetTimeouts(5000, 5);
      FPutLeft = !FClient.DeleteResource(Path);
      if (FPutLeft) why += QStringLiteral("; %1 could not be removed again").arg(Path);
      FClient.SetTimeouts(10000, 120);
      FClient.SetAbortCheck(FStop);
    } else {
      FPutLeft = sent && FClient.LastFailure().Status == 0;
    }
    return fail(why);
  }

  // Large files (above kPartsAbove) on a server that takes byte ranges come
  // in kParts ranged parts at once, each over a client of its own.
  static constexpr qint64 kPartsAbove = 2 * 1024 * 1024;
  static constexpr int kParts = 4;
  QString Fetch(const QString &Path, const QString &Target) override;
  QString FetchFirst(const QString &Path, const QString &Target, qint64 MaxBytes, bool &Truncated) override;
  // Fetch by a caller that asked the server for the file's size already.
  QString FetchAfterHead(const QString &Path, const QString &Target, const THeadInfo &Head);

 private:
  // GET of Path (First < 0: the whole resource) into Target, or only read.
  QString fetchStream(const QString &Path, const QString &Target, qint64 First, qint64 Last, int &Status);
  QString fetchInParts(const QString &Path, const QString &Target, qint64 Total);

  std::unique_ptr<TWebDAVClient> FOwned;
  TWebDAVClient &FClient;
  QSet<QString> FMadeFolders;
};
