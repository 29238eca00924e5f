#include "unit_OfficeConverter.h"

#include "util/unit_TempFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <mutex>
#include <stdexcept>

namespace {
std::string Text(const QString& text) { return text.toStdString(); }

QString FileHash(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("Cannot read " + Text(fileName) + ": " + Text(file.errorString()));
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&file)) throw std::runtime_error("Cannot read " + Text(fileName));
  return QString::fromLatin1(hash.result().toHex());
}
}  // namespace

TOfficeConverter::TOfficeConverter() : Program(QStandardPaths::findExecutable(QStringLiteral("soffice"))) {}

bool TOfficeConverter::IsOfficeDocument(const QString& fileName) {
  static const QStringList suffixes{QStringLiteral("docx"), QStringLiteral("xlsx"), QStringLiteral("pptx"),
                                    QStringLiteral("doc"),  QStringLiteral("xls"),  QStringLiteral("ppt")};
  return suffixes.contains(QFileInfo(fileName).suffix().toLower());
}

QString TOfficeConverter::ToPdf(const QString& fileName) const {
  if (!Available()) throw std::runtime_error("LibreOffice is not installed");
  const QString folder = CacheFolder.isEmpty() ? PrivateTempSubFolder(QStringLiteral("office-pdf")) : CacheFolder;
  if (folder.isEmpty() || !QDir().mkpath(folder)) throw std::runtime_error("No private temporary folder");
  const QString cached = folder + QLatin1Char('/') + FileHash(fileName) + QStringLiteral(".pdf");
  if (QFileInfo(cached).size() > 0) return cached;
  // One conversion at a time in this process (a preview on a worker, a display
  // being prepared): two LibreOffice runs on one profile hand each other the
  // work, and one of them silently converts nothing. The one waited for may
  // have been this very document.
  static std::mutex running;
  const std::lock_guard<std::mutex> lock(running);
  if (QFileInfo(cached).size() > 0) return cached;

  // The document is converted from a copy with a plain name, so nothing in
  // the user's file name can reach LibreOffice as an option, and the output
  // name is known.
  QTemporaryDir work(folder + QStringLiteral("/work-XXXXXX"));
  if (!work.isValid()) throw std::runtime_error("Cannot create a folder in " + Text(folder));
  const QString source = work.filePath(QStringLiteral("document.") + QFileInfo(fileName).suffix().toLower());
  if (!QFile::copy(fileName, source)) throw std::runtime_error("Cannot copy " + Text(fileName));

  // A profile of our own: with the user's profile, a LibreOffice the user has
  // open would take the request and the conversion would silently not happen.
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  const QStringList arguments{
      QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(folder + QStringLiteral("/profile")).toString(),
      QStringLiteral("--headless"),
      QStringLiteral("--norestore"),
      QStringLiteral("--convert-to"),
      QStringLiteral("pdf"),
      QStringLiteral("--outdir"),
      work.path(),
      source};
  process.start(Program, arguments);
  if (!process.waitForStarted()) throw std::runtime_error("Cannot start " + Text(Program) + ": " + Text(process.errorString()));
  if (!process.waitForFinished(TimeoutMs)) {
    process.kill();
    process.waitForFinished(5000);
    throw std::runtime_error("LibreOffice did not convert " + Text(QFileInfo(fileName).fileName()) + " within " +
                             std::to_string(TimeoutMs / 1000) + " s");
  }
  const QString output = work.filePath(QStringLiteral("document.pdf"));
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || QFileInfo(output).size() == 0)
    throw std::runtime_error("LibreOffice could not convert " + Text(QFileInfo(fileName).fileName()) + ": " +
                             Text(QString::fromLocal8Bit(process.readAll()).trimmed()));
  // Another process may have cached the same document meanwhile; either copy
  // is the same.
  if (!QFile::rename(output, cached) && QFileInfo(cached).size() == 0)
    throw std::runtime_error("Cannot keep the converted file in " + Text(folder));
  return cached;
}
