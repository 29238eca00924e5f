#pragma once
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <memory>

#include "TempDir.h"

// A temporary folder that also serves as TMPDIR, so the client's private
// download folder lands inside it; TMPDIR is put back after each test, so
// later code in the same process does not meet a folder that is gone.
class WebDAVFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  QString path(const QString &name) const;
  QString writeFile(const QString &name, const QByteArray &bytes) const;
  static QByteArray readFile(const QString &file);
  static QByteArray randomBytes(qsizetype size, unsigned seed);

  std::unique_ptr<qortest::TempDir> FDir;

 private:
  bool FHadTmpDir = false;
  QByteArray FOldTmpDir;
};
