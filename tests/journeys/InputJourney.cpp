// The harness's own input: a click reaches the widget it is meant for also
// when what the program handles while the pointer comes moves that widget.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include "Journey.h"

TEST(JourneyInput, AClickFollowsAWidgetMovedWhileThePointerCame) {
  int argc = 1;
  char name[] = "test_journeys";
  char *argv[] = {name, nullptr};
  QApplication app(argc, argv);
  journey::TJourney J;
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
