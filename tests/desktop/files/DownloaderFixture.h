#pragma once
#include <QString>

#include <utility>
#include <vector>

#include "WebDAVFixture.h"
#include "files/unit_ParallelDownloader.h"

// What one download told its caller.
struct TDownloadOutcome {
  bool Done = false;
  bool Success = false;
  QString Path;
  int Status = 0;  // the server's answer about a file it failed to deliver
  int Completions = 0;
  std::vector<std::pair<qint64, qint64>> Progress;
};

// TMPDIR inside the test's folder, so the private download folder is too.
class DownloaderFixture : public WebDAVFixture {
 protected:
  // Starts a download whose events land in Outcome.
  static void start(TParallelDownloader &Downloader, const QString &Remote, qint64 FileId, const QString &Hash,
                    TDownloadOutcome &Outcome);
  // Runs the event loop until Outcome is done (fails the test after a minute).
  static void waitFor(const TDownloadOutcome &Outcome);
  static TDownloadOutcome fetch(TParallelDownloader &Downloader, const QString &Remote, qint64 FileId,
                                const QString &Hash = QString());
  // Files in the download's folder besides the target (staging files left behind).
  static QStringList filesBeside(const QString &Target);
  static QString md5(const QByteArray &Bytes);
};
