#pragma once
// Typed query dictionaries: each member yields the criteria path of one
// entity member ("Title", "Project.Owner.Id"). They are expanded from the
// entity field lists, so they cannot drift from the mapping.
//
//   TItemDictionary Dic;
//   m.Query<TItem>().Where(Eq(Dic.ProjectID(), 3) && Eq(Dic.ActionType().Title(), "Anneal"));
#include "entities/EntityFields.h"
#include "entities/unit_Types.h"
#include "orm/Criteria.h"
#include "orm/FieldMacros.h"

namespace qor::orm {

class TDictionary {
 public:
  explicit TDictionary(QString alias = {}) : FAlias(std::move(alias)) {}
  const QString &Alias() const { return FAlias; }
  // The alias and "." (empty for a top-level dictionary).
  QString Prefix() const { return FAlias.isEmpty() ? QString() : FAlias + QLatin1Char('.'); }
  // The alias after its last ".".
  QString AssociationName() const { return FAlias.mid(FAlias.lastIndexOf(QLatin1Char('.')) + 1); }

 protected:
  TProp prop(const QString &member) const { return TProp(Prefix() + member); }

 private:
  QString FAlias;
};

}  // namespace qor::orm

#define QOR_DEFINE_DICTIONARY(Cls, Base)                                     \
  class Cls##Dictionary : public Base {                                      \
   public:                                                                   \
    explicit Cls##Dictionary(QString alias = {}) : Base(std::move(alias)) {} \
    QOR_FIELDS_##Cls(QOR_DICT_FIELD)                                         \
  };

// In reference order: a dictionary is defined before those that join to it.
QOR_DEFINE_DICTIONARY(TUser, qor::orm::TDictionary)
QOR_DEFINE_DICTIONARY(TUsersHistory, qor::orm::TDictionary)
QOR_DEFINE_DICTIONARY(TProject, qor::orm::TDictionary)
QOR_DEFINE_DICTIONARY(TFolder, qor::orm::TDictionary)
QOR_DEFINE_DICTIONARY(TProjectPermission, qor::orm::TDictionary)
QOR_DEFINE_DICTIONARY(TEquipmentType, qor::orm::TDictionary)
QOR_DEFINE_DICTIONARY(TEquipment, qor::orm::TDictionary)
QOR_DEFINE_DICTIONARY(TActionType, qor::orm::TDictionary)
QOR_DEFINE_DICTIONARY(TFileType, qor::orm::TDictionary)
QOR_DEFINE_DICTIONARY(TFileTypeLink, qor::orm::TDictionary)
QOR_DEFINE_DICTIONARY(TValueType, qor::orm::TDictionary)
QOR_DEFINE_DICTIONARY(TItem, qor::orm::TDictionary)
QOR_DEFINE_DICTIONARY(TFile, qor::orm::TDictionary)
QOR_DEFINE_DICTIONARY(TValue, qor::orm::TDictionary)
QOR_DEFINE_DICTIONARY(TLabEntry, qor::orm::TDictionary)
QOR_DEFINE_DICTIONARY(TProtocol, TLabEntryDictionary)
QOR_DEFINE_DICTIONARY(TTemplate, qor::orm::TDictionary)
QOR_DEFINE_DICTIONARY(TProtocolStatusChange, qor::orm::TDictionary)
QOR_DEFINE_DICTIONARY(TAuditLog, qor::orm::TDictionary)
QOR_DEFINE_DICTIONARY(TSignature, qor::orm::TDictionary)
QOR_DEFINE_DICTIONARY(TFavorite, qor::orm::TDictionary)
QOR_DEFINE_DICTIONARY(TTag, qor::orm::TDictionary)
QOR_DEFINE_DICTIONARY(TItemTag, qor::orm::TDictionary)
QOR_DEFINE_DICTIONARY(TComment, qor::orm::TDictionary)
QOR_DEFINE_DICTIONARY(TExperimentTemplate, qor::orm::TDictionary)
QOR_DEFINE_DICTIONARY(TItemLink, qor::orm::TDictionary)
QOR_DEFINE_DICTIONARY(TViewerState, qor::orm::TDictionary)
