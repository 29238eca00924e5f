#pragma once
// The reviewer's queue: protocols in review or rejected, a preview in the
// protocol viewer's frame (borrowed for the dialog's lifetime and always
// given back), and Approve, Reject and Edit.
#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

#include "shared/unit_BorrowedFrame.h"
#include "itemtree/unit_ReviewPackageLogic.h"

class IPrompter;
class IViewerPlugin;
class QComboBox;
class QPushButton;
class QSplitter;
class QTreeWidget;
class QWidget;
class TSettings;

class TdlgProtocolReview : public QDialog {
  Q_OBJECT
 public:
  // Plugin (may be null) is the protocol viewer; Settings (may be null) keeps
  // the list's width.
  TdlgProtocolReview(TProtocolReviewLogic &Logic, IPrompter &Prompter, QObject *Plugin, TSettings *Settings,
                     QWidget *Parent = nullptr);
  ~TdlgProtocolReview() override;

  void LoadList();
  void SelectionChanged();
  void ApproveClick();
  void RejectClick();
  void EditClick();
  const TReviewRow *SelectedRow() const;
  // The reason box and the protocol editor are replaceable so that tests answer in their place.
  std::function<std::optional<QString>()> AskReason;
  std::function<void(const std::shared_ptr<TProtocol> &)> EditProtocol;

  static void ShowQueue(QWidget *Owner, TDataModel &DataModel, qint32 UserId, TDBRole Role, IPrompter &Prompter, QObject *Plugin,
                        TSettings *Settings, const std::function<void(const std::shared_ptr<TProtocol> &)> &EditProtocol = {});

  QWidget *pnlTop = nullptr;
  QComboBox *cmbFilter = nullptr;
  QPushButton *btnRefresh = nullptr;
  QWidget *pnlLeft = nullptr;
  QTreeWidget *ListView = nullptr;
  QSplitter *Splitter = nullptr;
  QWidget *pnlPreview = nullptr;
  QWidget *pnlBottom = nullptr;
  QPushButton *btnApprove = nullptr;
  QPushButton *btnReject = nullptr;
  QPushButton *btnView = nullptr;
  QPushButton *btnClose = nullptr;

 private:
  void giveFrameBack();

  TProtocolReviewLogic &FLogic;
  IPrompter &FPrompter;
  TSettings *FSettings;
  std::vector<TReviewRow> FProtocols;
  QPointer<QObject> FPluginObject;
  IViewerPlugin *FPlugin = nullptr;
  TBorrowedFrame FBorrowed;
};
