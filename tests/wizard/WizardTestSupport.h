#pragma once
// A connection wizard's logic with a scripted prompter and a recording
// connection test, for the tests that drive the pages without widgets.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "QtTestHelpers.h"
#include "ScriptedPrompter.h"
#include "startup/unit_ConnectionWizardLogic.h"

class WizardLogicFixture : public ::testing::Test {
 protected:
  void TearDown() override { prompter.VerifyDone(); }

  TConnectionWizardLogic &start(const TNCWParams &params = {}) {
    wizard = std::make_unique<TConnectionWizardLogic>(params, prompter, [this](const TConnectionSettings &s) {
      tested.push_back(s);
      if (!testFailure.isEmpty()) throw std::runtime_error(testFailure.toStdString());
    });
    wizard->Start();
    return *wizard;
  }
  // Chooses a mode on the type page and goes on to that mode's page.
  void choose(TNCWDBMode mode) {
    ASSERT_EQ(wizard->CurrentPage(), TConnectionWizardLogic::pgDBType);
    wizard->DBTypePage().Choose(mode);
    ASSERT_TRUE(wizard->GoForward());
  }
  void fillRemote(const QString &server = "db1", const QString &database = "qor", const QString &user = "alice") {
    auto &r = wizard->RemoteDBPage();
    r.Server = server;
    r.Database = database;
    r.User = user;
    r.Password = "secret12";
  }

  TScriptedPrompter prompter;
  std::vector<TConnectionSettings> tested;
  QString testFailure;  // non-empty: the connection test raises this
  std::unique_ptr<TConnectionWizardLogic> wizard;
};
