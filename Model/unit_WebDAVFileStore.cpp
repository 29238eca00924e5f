#include "unit_WebDAVFileStore.h"

#include <QTemporaryFile>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#include "unit_PrivateFiles.h"

namespace {

// Writes Size bytes at Offset of the file open as Fd (parts write at once, each at its own place).
bool writeAt(int Fd, qint64 Offset, const char *Data, size_t Size) {
  while (Size > 0) {
    const ssize_t n = ::pwrite(Fd, Data, Size, static_cast<off_t>(Offset));
    if (n <= 0) return false;
    Data += n;
    Size -= static_cast<size_t>(n);
    Offset += n;
  }
  return true;
}

}  // namespace

QString TWebDAVFileStore::Fetch(const QString &Path, const QString &Target) {
  // Only a large file written to a target needs its size first.
  return FetchAfterHead(Path, Target, Target.isEmpty() ? THeadInfo{} : FClient.Head(Path));
}

QString TWebDAVFileStore::FetchAfterHead(const QString &Path, const QString &Target, const THeadInfo &Head) {
  FFailure.clear();
  FMissing = false;
  // A large file comes in parts at once when the server takes ranges.
  if (!Target.isEmpty() && Head.Status == 200 && Head.AcceptRanges && Head.ContentLength > kPartsAbove)
    return fetchInParts(Path, Target, Head.ContentLength);
  int status = 0;
  return fetchStream(Path, Target, -1, -1, status);
}

QString TWebDAVFileStore::FetchFirst(const QString &Path, const QString &Target, qint64 MaxBytes, bool &Truncated) {
  FFailure.clear();
  FMissing = false;
  Truncated = false;
  if (MaxBytes <= 0 || Target.isEmpty()) return Fetch(Path, Target);
  if (!MakePrivateFolder(QFileInfo(Target).absolutePath())) return fail(QStringLiteral("Cannot write %1").arg(Target));
  // The client reads the range's answer: a range that covered the whole file is no truncation.
  if (!FClient.DownloadPartialTo(Path, MaxBytes, Target, Truncated)) {
    FMissing = FClient.LastFailure().Status == 404 || FClient.LastFailure().Status == 410;
    return fail(FClient.LastFailure().Text());
  }
  MakePrivateFile(Target);
  const QString md5 = TMd5::FileHex(Target, FStop).toLower();
  return md5.isEmpty() ? fail(QStringLiteral("Cannot read %1").arg(Target)) : md5;
}

QString TWebDAVFileStore::fetchStream(const QString &Path, const QString &Target, qint64 First, qint64 Last, int &Status) {
  TMd5 read;
  QSaveFile out(Target);
  if (!Target.isEmpty() && (!MakePrivateFolder(QFileInfo(Target).absolutePath()) || !out.open(QIODevice::WriteOnly)))
    return fail(QStringLiteral("Cannot write %1: %2").arg(Target, out.errorString()));
  qint64 done = 0;
  bool written = true;
  const TWebDAVClient::TSink sink = [&](const char *Data, size_t Size) {
    read.Update(Data, Size);
    done += qint64(Size);
    if (FProgress) FProgress(done, -1);
    if (!Target.isEmpty() && out.write(Data, qint64(Size)) != qint64(Size)) written = false;
    return written;
  };
  const TWebDAVResponse answer = FClient.Get(Path, sink, First, Last);
  Status = answer.Status;
  if (answer.Status != 200 && !(First >= 0 && answer.Status == 206)) {
    FMissing = answer.Status == 404 || answer.Status == 410;
    return fail(FClient.LastFailure().Text());
  }
  if (!written || (!Target.isEmpty() && (!out.commit() || !MakePrivateFile(Target))))
    return fail(QStringLiteral("Cannot write %1: %2").arg(Target, out.errorString()));
  return read.HexDigest().toLower();
}

QString TWebDAVFileStore::fetchInParts(const QString &Path, const QString &Target, qint64 Total) {
  // Written beside the target and named so only once whole: a failed fetch
  // never leaves a half file where a whole one is expected.
  if (!MakePrivateFolder(QFileInfo(Target).absolutePath())) return fail(QStringLiteral("Cannot write %1").arg(Target));
  QTemporaryFile staged(Target + QStringLiteral(".XXXXXX.part"));
  if (!staged.open() || !staged.resize(Total))
    return fail(QStringLiteral("Cannot write %1: %2").arg(Target, staged.errorString()));
  const int fd = staged.handle();
  const qint64 size = (Total + kParts - 1) / kParts;
  std::atomic<bool> failed{false};
  std::mutex lock;  // the progress report and the first failure
  qint64 done = 0;
  QString why;
  const std::function<bool()> stop = FStop;
  std::vector<std::thread> parts;
  for (int i = 0; i < kParts; ++i) {
    const qint64 first = i * size, last = std::min(first + size, Total) - 1;
    if (first > last) continue;
    parts.emplace_back([&, first, last] {
      const std::unique_ptr<TWebDAVClient> client = FClient.Sibling();
      client->SetAbortCheck([&] { return failed.load() || (stop && stop()); });
      qint64 at = first;
      const TWebDAVClient::TSink sink = [&](const char *Data, size_t Size) {
        // More than the range asked for (a server sending the whole file) is never written over the next part.
        if (failed || at + qint64(Size) > last + 1 || !writeAt(fd, at, Data, Size)) return false;
        at += qint64(Size);
        std::lock_guard<std::mutex> guard(lock);
        done += qint64(Size);
        if (FProgress) FProgress(done, Total);
        return true;
      };
      const TWebDAVResponse answer = client->Get(Path, sink, first, last);
      if (answer.Status == 206 && at == last + 1) return;
      std::lock_guard<std::mutex> guard(lock);
      if (!failed.exchange(true))
        why = answer.Status == 206 || answer.Status == 200
                  ? QStringLiteral("GET %1: bytes %2-%3 came back with HTTP %4 up to %5").arg(Path).arg(first).arg(last).arg(answer.Status).arg(at)
                  : client->LastFailure().Text();
    });
  }
  for (std::thread &t : parts) t.join();
  if (failed) return fail(why.isEmpty() || (stop && stop()) ? QStringLiteral("Stopped") : why);
  const QString md5 = TMd5::FileHex(staged.fileName(), stop).toLower();
  if (md5.isEmpty()) return fail(QStringLiteral("Cannot read %1").arg(staged.fileName()));
  staged.close();
  if (std::rename(QFile::encodeName(staged.fileName()).constData(), QFile::encodeName(Target).constData()) != 0)
    return fail(QStringLiteral("Cannot write %1").arg(Target));
  staged.setAutoRemove(false);
  MakePrivateFile(Target);
  return md5;
}
