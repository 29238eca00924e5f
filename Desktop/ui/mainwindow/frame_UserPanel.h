#pragma once
// The user panel above the project tree: the user's name, role and an
// initials avatar, a button for the dashboard and one for the profile.
#include <QColor>
#include <QWidget>

#include <functional>

#include "entities/unit_Types.h"

class QLabel;
class QToolButton;

// Paints the initials on a rounded square of the avatar colour.
class TAvatarBox : public QWidget {
  Q_OBJECT
 public:
  explicit TAvatarBox(QWidget *Parent = nullptr);
  void SetAvatar(const QString &Initials, const QColor &Color);
  const QString &Initials() const { return FInitials; }
  const QColor &Color() const { return FColor; }

 protected:
  void paintEvent(QPaintEvent *Event) override;

 private:
  QString FInitials;
  QColor FColor;
};

class TframeUserPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TframeUserPanel(QWidget *Parent = nullptr);

  // Stores the user and refreshes the panel.
  void SetUser(const QString &DisplayName, TDBRole Role);
  // The dashboard button calls this; without one the button is hidden.
  void SetOnHomeClick(std::function<void()> Fn);
  // "..." opens the profile; True from it refreshes the panel with the name it gives.
  void SetOnProfile(std::function<bool(QString &DisplayName)> Fn) { FOnProfile = std::move(Fn); }

  QLabel *lblUser = nullptr;
  QLabel *lblRole = nullptr;
  TAvatarBox *pbAvatar = nullptr;
  QToolButton *btnHome = nullptr;
  QToolButton *BitBtn1 = nullptr;

 private:
  void Refresh();

  QString FDisplayName;
  TDBRole FRole = dbGuest;
  std::function<void()> FOnHomeClick;
  std::function<bool(QString &)> FOnProfile;
};
