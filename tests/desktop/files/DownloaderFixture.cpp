/*
 * Helpers that run a TParallelDownloader and collect what it reports. start binds the progress and
 * completion callbacks to a TDownloadOutcome, waitFor turns the event loop until completion, and
 * fetch chains the two. The callbacks capture the outcome by reference, so it must outlive the
 * download.
 */
#include "DownloaderFixture.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>

void DownloaderFixture::start(TParallelDownloader &Downloader, const QString &Remote, qint64 FileId, const QString &Hash,
                              TDownloadOutcome &Outcome) {
  Downloader.Download(
      Remote, FileId, Hash, [&Outcome](qint64 received, qint64 total) { Outcome.Progress.emplace_back(received, total); },
      [&Outcome](bool success, const QString &path, int status) {
        // Completions counts every call, so a test can catch a download that reports more than
        // once.
        Outcome.Done = true;
        Outcome.Success = success;
        Outcome.Path = path;
        Outcome.Status = status;
        ++Outcome.Completions;
      });
}

void DownloaderFixture::waitFor(const TDownloadOutcome &Outcome) {
  const QDeadlineTimer guard(60000);
  while (!Outcome.Done && !guard.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  ASSERT_TRUE(Outcome.Done) << "the download never reported";
  // Reports queued late (a second completion) would show up here.
  QCoreApplication::processEvents();
}

TDownloadOutcome DownloaderFixture::fetch(TParallelDownloader &Downloader, const QString &Remote, qint64 FileId,
                                          const QString &Hash) {
  TDownloadOutcome outcome;
  start(Downloader, Remote, FileId, Hash, outcome);
  waitFor(outcome);
  return outcome;
}

QStringList DownloaderFixture::filesBeside(const QString &Target) {
  const QFileInfo info(Target);
  // Hidden files are listed too, so staging files whose names start with a dot are not missed.
  QStringList names = info.dir().entryList(QDir::Files | QDir::Hidden);
  names.removeAll(info.fileName());
  return names;
}

QString DownloaderFixture::md5(const QByteArray &Bytes) {
  // Lowercase hex of the MD5 digest.
  return QString::fromLatin1(QCryptographicHash::hash(Bytes, QCryptographicHash::Md5).toHex());
}
