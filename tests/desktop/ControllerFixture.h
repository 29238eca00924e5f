#pragma once
// The main controller with every widget replaced: a recording window, a
// scripted wizard, connection check, login form, administrator dialog and
// splash, and a scripted prompter. Settings, runtime and home folders point
// into a fresh temporary folder; the data lies in real SQLite files.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>

#include "ConnectionModule.h"
#include "ScriptedPrompter.h"
#include "TempDir.h"
#include "shared/dm_TreeImages.h"
#include "mainwindow/unit_MainController.h"

namespace desktoptest {

// Every call of the ports in one list, in call order.
struct Journal {
  QStringList steps;
  void add(const QString &s) { steps << s; }
  // Position of the first step starting with prefix; -1 when none.
  int find(const QString &prefix) const;
  bool has(const QString &prefix) const { return find(prefix) >= 0; }
};

class FakeView : public IMainView {
 public:
  explicit FakeView(Journal &j) : J(j) {}
  void ShowVersion(const QString &v) override { J.add("version " + v); }
  int LoadPlugins(const QString &folder, bool dark) override {
    J.add("plugins " + folder + (dark ? " dark" : ""));
    return PluginCount;
  }
  void BuildThemeMenu() override { J.add("theme menu"); }
  void ScaleForDPI() override { J.add("scale"); }
  void RestoreLayout(TSettings &) override { J.add("restore layout"); }
  void SaveLayout(TSettings &) override { J.add("save layout"); }
  void BindToUser(const TBoundUser &u) override {
    Bound = u;
    J.add("bind " + u.UserName);
  }
  void ClearTrees() override { J.add("clear trees"); }
  void RefreshTrees() override { J.add("refresh trees"); }
  void ReleasePlugins() override { J.add("release plugins"); }
  void AttachDashboard(TDashboard *d) override {
    Dashboard = d;
    J.add(d ? "dashboard" : "no dashboard");
  }
  void ShowDashboard() override { J.add("show dashboard"); }
  void SetDarkCharts(bool dark) override { J.add(dark ? "dark charts" : "light charts"); }
  void CloseWindow() override {
    ++Closed;
    J.add("close");
  }

  int PluginCount = 0;
  TBoundUser Bound;
  TDashboard *Dashboard = nullptr;
  int Closed = 0;
  Journal &J;
};

class FakeWizard : public IConnectionWizard {
 public:
  explicit FakeWizard(Journal &j) : J(j) {}
  bool Run(TNCWParams &p) override {
    J.add("wizard");
    if (!OnRun) {
      ADD_FAILURE() << "the wizard was not expected";
      return false;
    }
    return OnRun(p);
  }
  bool RunPrefilled(const TNCWParams &in, TNCWParams &out) override {
    J.add("wizard prefilled");
    if (!OnPrefilled) {
      ADD_FAILURE() << "the prefilled wizard was not expected";
      return false;
    }
    return OnPrefilled(in, out);
  }
  std::function<bool(TNCWParams &)> OnRun;
  std::function<bool(const TNCWParams &, TNCWParams &)> OnPrefilled;
  Journal &J;
};

class FakeConnectionCheck : public IConnectionCheck {
 public:
  explicit FakeConnectionCheck(Journal &j) : J(j) {}
  TConnectionCheckResult Run(TSettings &, const QString &error) override {
    J.add("connection check");
    LastError = error;
    if (Answers.empty()) {
      ADD_FAILURE() << "unexpected connection check: " << error.toStdString();
      return TConnectionCheckResult::Exit;
    }
    const auto a = Answers.front();
    Answers.pop_front();
    return a;
  }
  std::deque<TConnectionCheckResult> Answers;
  QString LastError;
  Journal &J;
};

// Answers each login form with the next scripted entry; a form with no entry
// left is cancelled. Each entry is tried through the form's validator, with
// at most three tries as the form allows.
class FakeLogin : public ILoginDialog {
 public:
  struct Entry {
    QString user, password;
    bool remember = false;
  };
  explicit FakeLogin(Journal &j) : J(j) {}
  bool Run(const TLoginRequest &r, TLoginResult &result) override;
  // The next form tries these entries in order.
  void Script(std::vector<Entry> entries) { Forms.push_back(std::move(entries)); }
  std::deque<std::vector<Entry>> Forms;
  std::vector<TLoginRequest> Requests;
  Journal &J;
};

class FakeAdmin : public IAdminAccountDialog {
 public:
  explicit FakeAdmin(Journal &j) : J(j) {}
  bool Run(TCreateAdminLogic &logic) override {
    J.add("create admin");
    Explanation = logic.Explanation();
    if (!Create) return false;
    return logic.Create(Input).Passed();
  }
  bool Create = true;
  QString Explanation;  // what the dialog said last
  TAdminAccountInput Input{"admin", "Ada", "Admin", "secret1", "secret1"};
  Journal &J;
};

class FakeSchemaTooNew : public ISchemaTooNewDialog {
 public:
  explicit FakeSchemaTooNew(Journal &j) : J(j) {}
  bool Run(const QString &url) override {
    J.add("schema too new");
    DownloadUrl = url;
    return Download;
  }
  QString DownloadUrl;
  bool Download = false;
  Journal &J;
};

class FakeSplash : public ISplash {
 public:
  explicit FakeSplash(Journal &j) : J(j) {}
  void SetStatus(const QString &t) override { J.add("status " + t); }
  void AllowDialogs() override { ++Open; }
  void BlockDialogs() override { --Open; }
  int Open = 0;  // dialogs allowed and not blocked again: 0 when balanced
  Journal &J;
};

// The update dialog: each offer is recorded and answered with the next
// scripted action; an offer nobody expected fails the test.
class FakeUpdateDialog : public IUpdateDialog {
 public:
  explicit FakeUpdateDialog(Journal &j) : J(j) {}
  TUpdateAction ShowUpdate(const QString &current, const TUpdateInfo &info, int &days) override {
    J.add("update offered " + info.Version);
    Offers.push_back(info);
    Current = current;
    if (Answers.empty()) {
      ADD_FAILURE() << "the update dialog was not expected for " << info.Version.toStdString();
      return uaClose;
    }
    auto [action, d] = Answers.front();
    Answers.pop_front();
    days = d;
    return action;
  }
  std::deque<std::pair<TUpdateAction, int>> Answers;
  std::vector<TUpdateInfo> Offers;
  QString Current;
  Journal &J;
};

// The settings dialog: hands the filled record to Edit, which changes it and
// says whether OK was chosen.
class FakeSettingsDialog : public ISettingsDialog {
 public:
  explicit FakeSettingsDialog(Journal &j) : J(j) {}
  bool Execute(TSettingsPaths &p) override {
    J.add("settings dialog");
    Shown = p;
    return Edit ? Edit(p) : false;
  }
  std::function<bool(TSettingsPaths &)> Edit;
  TSettingsPaths Shown;
  Journal &J;
};

class FakeConflict : public IConflictDialog {
 public:
  bool Show() override {
    ++Shown;
    return true;
  }
  int Shown = 0;
};

// The demo entry is typed from the hint, as a user would.
class HintLogin : public ILoginDialog {
 public:
  bool Run(const TLoginRequest &r, TLoginResult &out) override {
    const QString prefix = "Demo credentials: demo.admin / ";
    SawHint = r.Hint.startsWith(prefix);
    AllowRemember = r.AllowRemember;
    Password = r.Hint.mid(prefix.size());
    if (!r.Validate("demo.admin", Password)) return false;
    out = {"demo.admin", Password, true};
    return true;
  }
  bool SawHint = false;
  bool AllowRemember = true;
  QString Password;
};

class ControllerFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  QString path(const QString &name) const;
  // A new controller (the previous one is shut down and freed) started with
  // these switches; its result.
  bool Start(const QStringList &args);
  TMainController &Controller() { return *FController; }
  // Stores a local configuration as the wizard would.
  void StoreLocalSettings(const QString &dbFile);
  QString SettingsText() const;

  Journal J;
  FakeView View{J};
  FakeWizard Wizard{J};
  FakeConnectionCheck Check{J};
  FakeLogin Login{J};
  FakeAdmin Admin{J};
  FakeSchemaTooNew SchemaTooNew{J};
  FakeSplash Splash{J};
  FakeUpdateDialog Updates{J};
  FakeSettingsDialog SettingsDialog{J};
  FakeConflict Conflict;
  TScriptedPrompter Prompter;
  ILoginDialog *LoginPort = nullptr;  // replaces Login when set
  qint64 Now = 1000000;
  // The wall clock the controller sees (crash reports, update days, dashboard).
  QDateTime Wall{QDate(2025, 3, 10), QTime(10, 0)};
  QString AppVersion = "3.0.0.0";
  QStringList Opened;  // addresses handed to the desktop

  std::unique_ptr<qortest::TempDir> FDir;
  std::unique_ptr<TConnectionModule> FConnection;
  std::unique_ptr<TdmTreeImages> FImages;
  std::unique_ptr<TMainController> FController;
  QString FIconLibrary;
};

}  // namespace desktoptest
