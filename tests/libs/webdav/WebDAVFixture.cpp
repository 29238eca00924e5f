/*
 * Gives each test a fresh temporary folder and points TMPDIR at its tmp subfolder while the test
 * runs, then restores the earlier TMPDIR or unsets it if there was none. The helpers build paths
 * in that folder, write and read files there, and make repeatable pseudo-random bytes from a seed.
 */
#include "WebDAVFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <random>

void WebDAVFixture::SetUp() {
  FDir = std::make_unique<qortest::TempDir>();
  QDir().mkpath(path("tmp"));
  FHadTmpDir = qEnvironmentVariableIsSet("TMPDIR");
  FOldTmpDir = qgetenv("TMPDIR");
  qputenv("TMPDIR", path("tmp").toUtf8());
}

void WebDAVFixture::TearDown() {
  if (FHadTmpDir)
    qputenv("TMPDIR", FOldTmpDir);
  else
    qunsetenv("TMPDIR");
  // The folder is released only after TMPDIR is put back, so TMPDIR never names a removed folder.
  FDir.reset();
}

QString WebDAVFixture::path(const QString &name) const { return QString::fromStdString(FDir->path().string()) + '/' + name; }

QString WebDAVFixture::writeFile(const QString &name, const QByteArray &bytes) const {
  const QString file = path(name);
  QDir().mkpath(QFileInfo(file).absolutePath());
  QFile f(file);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  return file;
}

QByteArray WebDAVFixture::readFile(const QString &file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray WebDAVFixture::randomBytes(qsizetype size, unsigned seed) {
  std::mt19937 gen(seed);
  QByteArray out(size, '\0');
  for (char &c : out) c = static_cast<char>(gen());
  return out;
}
