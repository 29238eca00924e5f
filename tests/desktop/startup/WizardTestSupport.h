#pragma once
// A connection wizard's logic with a scripted prompter and a recording
// connection test, for the tests that drive the pages without widgets.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "QtTestHelpers.h"
#include "ScriptedPrompter.h"
#include "db/MariaDbConnection.h"
#include "startup/unit_ConnectionWizardLogic.h"

class WizardLogicFixture : public ::testing::Test {
 protected:
  void TearDown() override { prompter.VerifyDone(); }

  TConnectionWizardLogic &start(const TNCWParams &params = {}) {
    wizard = std::make_unique<TConnectionWizardLogic>(
        params, prompter,
        [this](const TConnectionSettings &s) {
          tested.push_back(s);
          if (!testFailure.isEmpty()) throw std::runtime_error(testFailure.toStdString());
          // The driver's rule: an accepted certificate must be the one shown.
          const QString accepted = qor::db::NormalizedSha256(s.ServerCertSHA256);
          if (!s.CAFile.isEmpty() || accepted.isEmpty()) return;
          if (serverSha256.isEmpty())
            throw qor::db::EUntrustedServer(qor::db::EUntrustedServer::TlsWithdrawn, {}, "no longer offers TLS");
          if (accepted != serverSha256)
            throw qor::db::EUntrustedServer(qor::db::EUntrustedServer::CertificateChanged, serverSha256,
                                            "shows a certificate other than the one accepted");
        },
        [this](const TConnectionSettings &) {
          ++certificateReads;
          return qor::db::ServerCertificate{!serverSha256.isEmpty(), serverSha256, {}};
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
  QString serverSha256;  // the certificate the server shows; empty: it offers no TLS
  int certificateReads = 0;
  std::unique_ptr<TConnectionWizardLogic> wizard;
};
