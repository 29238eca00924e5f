// The wizard framework's navigation: validation only going forward, reload
// only when entered going forward, refusals keep the current page, hidden
// pages are skipped, and the button row follows the page's buttons.
#include <gtest/gtest.h>

#include <QStringList>

#include "startup/unit_WizardFlow.h"

namespace {

// Tests drive a four-page flow made of fake pages that log each entry and leave. An entry is
// logged with "(load)" and a leave with "(check)" only when the flow passes true. Each page
// answers with its own AllowEnter or AllowLeave switch, so a test can make a page refuse. Flow
// treats the indexes listed in Hidden as invisible.
struct FakePage : IWizardPage {
  FakePage(QString name, QStringList &log, TWizardButtons buttons = wbGoPrev | wbGoNext | wbCancel)
      : Name(std::move(name)), Log(log), Buttons(buttons) {}
  bool Activate(bool LoadData) override {
    Log << Name + (LoadData ? ".enter(load)" : ".enter");
    return AllowEnter;
  }
  bool Deactivate(bool CheckData) override {
    Log << Name + (CheckData ? ".leave(check)" : ".leave");
    return AllowLeave;
  }
  TWizardButtons PageButtons() const override { return Buttons; }

  QString Name;
  QStringList &Log;
  TWizardButtons Buttons;
  bool AllowEnter = true;
  bool AllowLeave = true;
};

struct Flow : TWizardFlow {
  bool IsPageVisible(int Index) const override { return !Hidden.contains(Index); }
  QList<int> Hidden;
};

class WizardFlowTest : public ::testing::Test {
 protected:
  WizardFlowTest() {
    flow.SetPages({&a, &b, &c, &d});
    flow.Start();
    // Start has already entered page a with a load, so clearing the log leaves each test only the
    // steps it triggers.
    log.clear();
  }
  QStringList log;
  // Page a has no Previous, and page d has Previous and Finish only. Pages b and c take the
  // default buttons, which ButtonRowFollowsThePage reads back as the button state.
  FakePage a{"a", log, wbGoNext | wbCancel}, b{"b", log}, c{"c", log}, d{"d", log, wbGoPrev | wbFinish};
  Flow flow;
};

}  // namespace

TEST_F(WizardFlowTest, StartEntersFirstPageAsIfGoingForward) {
  QStringList startLog;
  FakePage first("p", startLog);
  Flow f;
  EXPECT_EQ(f.CurrentPage(), -1);
  f.SetPages({&first});
  f.Start();
  EXPECT_EQ(f.CurrentPage(), 0);
  EXPECT_EQ(startLog, QStringList{"p.enter(load)"});
}

TEST_F(WizardFlowTest, ForwardChecksAndLoadsBackwardDoesNeither) {
  ASSERT_TRUE(flow.GoForward());
  ASSERT_TRUE(flow.GoBackward());
  EXPECT_EQ(log, (QStringList{"a.leave(check)", "b.enter(load)", "b.leave", "a.enter"}));
  EXPECT_EQ(flow.CurrentPage(), 0);
}

TEST_F(WizardFlowTest, HiddenPagesAreSkippedBothWays) {
  flow.Hidden = {1, 2};
  ASSERT_TRUE(flow.GoForward());
  EXPECT_EQ(flow.CurrentPage(), 3);
  ASSERT_TRUE(flow.GoBackward());
  EXPECT_EQ(flow.CurrentPage(), 0);
  // Neither hidden page was entered or left in either direction, so no entry starting with "b."
  // appears; the log is printed if one does.
  EXPECT_FALSE(log.join(',').contains("b.")) << log.join(',').toStdString();
}

TEST_F(WizardFlowTest, RefusalsKeepTheCurrentPage) {
  b.AllowEnter = false;
  EXPECT_FALSE(flow.GoForward());
  EXPECT_EQ(flow.CurrentPage(), 0);

  b.AllowEnter = true;
  a.AllowLeave = false;
  log.clear();
  EXPECT_FALSE(flow.GoForward());
  EXPECT_EQ(flow.CurrentPage(), 0);
  EXPECT_EQ(log, QStringList{"a.leave(check)"}) << "a refused leave must not enter the next page";
}

TEST_F(WizardFlowTest, NoPageBeyondTheEnds) {
  EXPECT_FALSE(flow.GoBackward());
  EXPECT_EQ(flow.CurrentPage(), 0);
  flow.Hidden = {1, 2};
  ASSERT_TRUE(flow.GoForward());
  // Page 3 is the last one, so with no visible page after it GoForward fails and the flow stays on
  // page 3.
  EXPECT_FALSE(flow.GoForward());
  EXPECT_EQ(flow.CurrentPage(), 3);
}

TEST_F(WizardFlowTest, ButtonRowFollowsThePage) {
  struct Case {
    int page;
    bool back, forward, close, finish;
  } cases[] = {
      {0, false, true, true, false},  // [next, cancel]
      {1, true, true, true, false},   // [prev, next, cancel]
      {3, true, false, true, true},   // [prev, finish]
  };
  for (const Case &c : cases) {
    while (flow.CurrentPage() < c.page) ASSERT_TRUE(flow.GoForward());
    const TWizardButtonState s = flow.Buttons();
    EXPECT_EQ(s.BackwardEnabled, c.back) << "page " << c.page;
    EXPECT_EQ(s.ForwardEnabled, c.forward) << "page " << c.page;
    EXPECT_EQ(s.CloseEnabled, c.close) << "page " << c.page;
    EXPECT_EQ(s.CloseIsFinish, c.finish) << "page " << c.page;
  }
}
