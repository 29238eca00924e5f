#pragma once
// Signing an item (meaning, comment, password) and the view of an item's
// signature with its integrity check. The sign form signs nothing itself:
// the item tree's Sign command hands what was typed to the signature model.
#include <QDialog>

#include "itemtree/unit_AnnotationLogic.h"

class IPrompter;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TdlgSign : public QDialog {
  Q_OBJECT
 public:
  TdlgSign(IPrompter &Prompter, QWidget *Parent = nullptr);

  // The first meaning is chosen; comment and password start empty.
  void Setup(const QString &ItemTitle);
  TSignInput Input() const;
  void SignClick();

  // True when the user chose to sign; Out then holds what he typed (untrimmed).
  static bool ShowSignDialog(QWidget *Owner, IPrompter &Prompter, const QString &ItemTitle, TSignInput &Out);

  QLineEdit *edItemTitle = nullptr;
  QComboBox *cbMeaning = nullptr;
  QPlainTextEdit *edComment = nullptr;
  QLineEdit *edPassword = nullptr;
  QLabel *lblWarning = nullptr;
  QPushButton *btnSign = nullptr;
  QPushButton *btnCancel = nullptr;

 private:
  IPrompter &FPrompter;
};

class TdlgSignatureView : public QDialog {
  Q_OBJECT
 public:
  TdlgSignatureView(TDataModel &DataModel, IPrompter &Prompter, const TSignatureDetails &Details, QWidget *Parent = nullptr);

  void VerifyClick();
  // Informs when the item carries no signature.
  static void ShowSignatureView(QWidget *Owner, TDataModel &DataModel, IPrompter &Prompter, qint32 ItemId);

  QLineEdit *edSignedBy = nullptr;
  QLineEdit *edDate = nullptr;
  QLineEdit *edMeaning = nullptr;
  QPlainTextEdit *edComment = nullptr;
  QLineEdit *edHash = nullptr;
  QLineEdit *edIntegrity = nullptr;
  QPushButton *btnVerify = nullptr;
  QPushButton *btnClose = nullptr;

 private:
  TDataModel &FDataModel;
  IPrompter &FPrompter;
  qint32 FItemId;
};
