#pragma once
#include <gtest/gtest.h>

#include <QString>

#include <memory>

#include "TempDir.h"

// Points the user's configuration, runtime and home folders into a fresh
// temporary folder, so no test touches the real ones.
class SettingsFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  QString path(const char *name) const;
  // Whole text of a file; empty when missing.
  static QString slurp(const QString &file);
  static void spit(const QString &file, const QString &text);

  std::unique_ptr<qortest::TempDir> FDir;
};
