#pragma once
// The logic of the protocol review queue and of the package dialogs: which
// protocols are waiting, the Approve and Reject steps of the review workflow
// (the status model's rules decide who may take them), and the checks and
// runs of package export and import.
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include "entities/unit_Types.h"
#include "models/unit_ProjectAccess.h"
#include "projecttree/unit_Location.h"

class IPrompter;
class TDataModel;
class TItem;
class TProtocol;

// The nine fields of a protocol's display text for the protocol viewer.
struct TReviewPreview {
  QString ProtocolType, Status, CreatedDate, ModifiedDate, FormData, TemplateHtml, EquipModel, EquipManufacturer, EquipLocation;
  // The fields joined by U+0001, in this order.
  QString Text() const;
};

struct TReviewRow {
  std::shared_ptr<TProtocol> Protocol;
  QString Title, ItemTitle, CreatedBy;
};

class TProtocolReviewLogic {
 public:
  enum class TFilter { InReview, Rejected, All };
  struct TButtons {
    bool Edit = false, Approve = false, Reject = false;
  };

  TProtocolReviewLogic(TDataModel &DataModel, qint32 UserId, TDBRole Role)
      : FDataModel(DataModel), FUserId(UserId), FRole(Role) {}

  static QStringList FilterNames() { return {QStringLiteral("In Review"), QStringLiteral("Rejected"), QStringLiteral("All")}; }
  // In review first, then rejected, each oldest first; only protocols of
  // projects the reviewer may read.
  std::vector<TReviewRow> Load(TFilter Filter);
  // The row to select after a reload: the same index when still there, else the first.
  static int RowAfterReload(int OldIndex, int Count) {
    return OldIndex >= 0 && OldIndex < Count ? OldIndex : (Count > 0 ? 0 : -1);
  }
  TButtons Buttons(const TProtocol *Protocol) const;
  TReviewPreview Display(const TProtocol &Protocol);
  // Asks first; true when approved.
  bool Approve(const std::shared_ptr<TProtocol> &Protocol, IPrompter &Prompter);
  // Reason nothing: the user cancelled. An empty reason still rejects.
  bool Reject(const std::shared_ptr<TProtocol> &Protocol, const std::optional<QString> &Reason);

 private:
  bool may(const TProtocol *Protocol, TValidationStatus To) const;
  // The reviewer's access to the project of the protocol's item.
  TProjectAccess accessTo(const TProtocol &Protocol) const;

  TDataModel &FDataModel;
  qint32 FUserId;
  TDBRole FRole;
};

// ---------------------------------------------------------------- packages

inline constexpr const char *PackageFilter = "QOR Package (*.qorpkg);;All Files (*)";

class TPackageImportLogic {
 public:
  // The importer's summary, or its "Invalid package file.".
  static QString Preview(TDataModel &DataModel, const QString &Path);
  // The "Import" button's check; errors keep the dialog open.
  static bool CheckFile(const QString &Path, IPrompter &Prompter);
};

// What the export dialog gives back.
struct TPackageExportChoice {
  std::vector<std::shared_ptr<TItem>> Items;  // the ticked ones, in list order
  QString Path;                               // as typed
  bool IncludeFiles = true;
  bool IncludeHistory = true;
};

class TPackageExportLogic {
 public:
  static QString DefaultFileName() { return QStringLiteral("export.qorpkg"); }
  // The "Export" button's check.
  static bool Check(const QString &Path, int CheckedCount, IPrompter &Prompter);
  // The file the package is written to: a name typed without an extension
  // gets ".qorpkg", so that the import dialog's filter shows it.
  static QString OutputPath(const QString &Typed);
  // Writes the package as the logged-in user and says how it went; what the
  // exporter raises passes on.
  static bool Export(TDataModel &DataModel, const TPackageExportChoice &Choice, IPrompter &Prompter);
};
