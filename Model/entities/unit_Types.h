#pragma once
// Enumerations stored by the tables (as ordinals, first value 0) and the
// shared records of the data layer.
#include <QString>

#include <array>
#include <optional>

#include "settings/unit_ConnectionSettings.h"

enum TDBRole : int { dbGuest, dbUser, dbPowerUser, dbSuper, dbAdmin };
enum class TItemLevel : int { Proc, Item, Action, Folder };
enum class TItemType : int { Synthesis, Treatment, Measurement, Testing, Characterization, Computing, Specimen, Model, Other };
enum class TRecType : int { EXP_CONDITION, TEST_RESULT };
enum TAccessLevel : int { alReadOnly, alReadWrite };
enum TProtocolType : int { ptExperiment, ptMeasurement, ptAnalysis, ptSynthesis, ptTesting, ptOther, ptNote };
enum TValidationStatus : int { vsDraft, vsInReview, vsApproved, vsRejected };
// The first kind is spelled "Synthesys".
enum class TActionKind : int { Synthesys, Testing, Measurement, Analysis, Simulation, Other };
// Kinds after aetSignature name no project's records: accounts, reference
// data and the notebook itself (upgrade steps, user 0).
enum TAuditEntityType : int {
  aetProject,
  aetFolder,
  aetItem,
  aetFile,
  aetProtocol,
  aetNote,
  aetValue,
  aetSignature,
  aetUser,
  aetEquipment,
  aetValueType,
  aetProtocolTemplate,
  aetNotebook,
  aetFileType,
  aetEquipmentType,
  aetActionType
};
constexpr int AuditEntityTypeCount = int(aetActionType) + 1;
// The kinds' names by ordinal, as the audit log and the MCP server show them.
inline constexpr std::array<const char *, AuditEntityTypeCount> AuditEntityTypeNames{
    "Project", "Folder",    "Item",             "File",     "Protocol", "Note",          "Value",     "Signature",
    "User",    "Equipment", "ValueType",        "ProtocolTemplate", "Notebook", "FileType", "EquipmentType", "ActionType"};
enum TAuditOperation : int { aoCreate, aoUpdate, aoDelete };
enum TAuditSeverity : int { asError, asWarning };
enum TFavoriteType : int { ftProject, ftFolder, ftItem };
// Computed, never stored. paNone: neither owner nor shared with the user.
enum TProjectAccess : int { paOwner, paReadWrite, paReadOnly, paNone };

// The name of an item type ("Synthesis" ... "Other"), also the image name of
// that type in the item tree's image list; empty out of range.
QString ItemTypeName(TItemType Type);
// Words a user reads, not the names the program's data carries.
QString ProtocolTypeName(TProtocolType Type);
QString ValidationStatusName(TValidationStatus Status);

// Display name of a role: "Guest", "User", "PowerUser", "Supervisor", "Admin".
QString RoleName(TDBRole role);
// A role as people write it: any case, with or without blanks, hyphens or
// underscores ("Power User", "power-user"), "Administrator" for Admin;
// nothing for any other text.
std::optional<TDBRole> RoleFromText(const QString &Text);
// Name of an item level in data for programs (MCP, packages): "Proc", "Item", "Action", "Folder".
QString ItemLevelName(TItemLevel Level);
// The level as people read it: "Procedure", "Item", "Action", "Folder".
QString ItemLevelDisplayName(TItemLevel Level);
