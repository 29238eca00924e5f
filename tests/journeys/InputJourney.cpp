// The harness's own input: a click reaches the widget it is meant for also
// when what the program handles while the pointer comes moves that widget,
// and typed text comes as a keyboard gives it.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include "Journey.h"
#include "startup/frm_Login.h"

namespace {

// Widgets of its own on the display, driven by the harness; no program runs.
class JourneyInput : public ::testing::Test {
 protected:
  int argc = 1;
  char name[14] = "test_journeys";
  char *argv[2] = {name, nullptr};
  QApplication app{argc, argv};
  journey::TJourney J;
};

}  // namespace

TEST_F(JourneyInput, AClickFollowsAWidgetMovedWhileThePointerCame) {
  QWidget window;
  window.setFixedSize(300, 200);
  auto *button = new QPushButton(QStringLiteral("Login"), &window);
  button->setGeometry(10, 160, 280, 22);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
  // The pointer's arrival is followed by a layout that puts the button 40
  // pixels higher; where the button stood before is empty then.
  struct TMoveOnPointer : QObject {
    QPushButton *Button;
    bool Moved = false;
    explicit TMoveOnPointer(QPushButton *B) : Button(B) {}
    bool eventFilter(QObject *, QEvent *Event) override {
      if (Event->type() == QEvent::MouseMove && !Moved) {
        Moved = true;
        QMetaObject::invokeMethod(
            Button, [b = Button] { b->move(b->x(), b->y() - 40); }, Qt::QueuedConnection);
      }
      return false;
    }
  } mover(button);
  window.windowHandle()->installEventFilter(&mover);
  J.Click(button);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(button->y(), 120);
}

// Capitals come with Shift, as from a keyboard: the login form sees no Caps
// Lock in a password like "Owner pass 1" and keeps its size while it is typed.
TEST_F(JourneyInput, CapitalsAreTypedWithShift) {
  TfrmLogin form(TLoginRequest{});
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const QSize size = form.size();
  int capsShown = 0;
  struct TCount : QObject {
    int &Shown;
    explicit TCount(int &S) : Shown(S) {}
    bool eventFilter(QObject *, QEvent *Event) override {
      Shown += Event->type() == QEvent::Show;
      return false;
    }
  } count(capsShown);
  form.lblCapsLock->installEventFilter(&count);
  J.Type(form.edPassword, QStringLiteral("Owner pass 1"));
  EXPECT_EQ(form.edPassword->text(), QStringLiteral("Owner pass 1"));
  EXPECT_EQ(capsShown, 0);
  EXPECT_EQ(form.size(), size);
}
