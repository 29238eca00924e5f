#pragma once
// Fetches an attached file of the remote store in the background for viewing:
// the size comes from a HEAD; a local copy with the row's hash is reused;
// otherwise the file arrives in one stream or, above 2 MiB on servers that
// accept byte ranges, in four ranged parts at once. Events reach the thread
// that created the downloader (the main thread) through its event loop, and
// only for the latest download.
#include <QString>

#include <functional>
#include <memory>

#include "unit_WebDAVFileStore.h"

class QObject;

using TDownloadProgressEvent = std::function<void(qint64 BytesReceived, qint64 TotalBytes)>;
// LocalPath is empty when the download failed; Status is then the server's
// HTTP answer about the file (404: not on the server), 0 when it gave none.
using TDownloadCompleteEvent = std::function<void(bool Success, const QString &LocalPath, int Status)>;

class TParallelDownloader {
 public:
  // Files strictly larger than this come in four parts when the server accepts
  // ranges (the store's way of fetching large files).
  static constexpr qint64 kParallelThreshold = TWebDAVFileStore::kPartsAbove;

  TParallelDownloader(const QString &BaseUrl, const QString &UserName, const QString &Password,
                      const QString &CAFile = QString());
  // Cancels and returns at once: the workers see the cancellation within about
  // a second (also while a server stalls), report nothing and end on their own.
  ~TParallelDownloader();
  TParallelDownloader(const TParallelDownloader &) = delete;
  TParallelDownloader &operator=(const TParallelDownloader &) = delete;

  // Cancels the running download and starts this one; returns at once.
  // The file lands in the file's folder of copies (FileCopiesFolder), under
  // the remote file's name. A copy already there is reused only when its MD5
  // equals ExpectedHash (no hash: always fetched). OnComplete is called once
  // unless a newer download or Cancel silences this one.
  void Download(const QString &RemotePath, qint64 FileId, const QString &ExpectedHash, TDownloadProgressEvent OnProgress,
                TDownloadCompleteEvent OnComplete);
  // The running download stops and reports nothing more.
  void Cancel();
  bool IsBusy() const;

  // Where Download puts RemotePath for FileId; empty when it cannot (no
  // private folder, no usable file name, no id).
  static QString LocalPathFor(const QString &RemotePath, qint64 FileId);
  // The MD5 of a copy a download delivered (hashed on its worker while it
  // arrived, or when a kept copy was checked), while the file is as it was
  // then (same size and time); empty otherwise. The main thread never reads a
  // large file through to learn it.
  static QString KnownHash(const QString &LocalPath);
  // Notes Hash as the present content of LocalPath (learnt off the main thread).
  static void RememberHash(const QString &LocalPath, const QString &Hash);

  struct TState;

 private:
  std::shared_ptr<TState> FState;
  std::unique_ptr<QObject> FReceiver;
};
