#pragma once
// A small notebook for the annotation dialogs, on either backend:
//
//   olga (user) owns Lab (folder Runs) and Old (archived); rita (user) owns
//   Shared, where olga may read, and Hidden, where olga has no access; pia is
//   a power user, gus a guest.
//   Lab/Runs, in list order: P1 "Anneal" (Proc) with the action A1 "Heat"
//   and the specimen S1 "Sample" under it; P2 "Polish" (Proc).
//   Shared: X1 "Shared run"; Hidden: H1 "Secret"; Old: O1 "Old run".
#include <gtest/gtest.h>

#include <memory>

#include "ModelTestSupport.h"
#include "ScriptedPrompter.h"
#include "entities/Entities.h"
#include "models/unit_ProjectAccess.h"
#include "unit_DataModel.h"

namespace annotest {

class AnnotationFixture : public qortest::BothBackends {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::shared_ptr<TItem> addItem(const std::shared_ptr<TProject> &project, qint32 folder, const QString &title, TItemLevel level,
                                 qint32 parent = 0);
  void login(const std::shared_ptr<TUser> &user);
  TAccessUser access(const std::shared_ptr<TUser> &user);
  qint64 count(const QString &sql);

  std::unique_ptr<TConnectionModule> module;
  std::unique_ptr<TDataModel> dm;
  TScriptedPrompter prompter;
  std::shared_ptr<TUser> olga, rita, pia, gus;
  std::shared_ptr<TProject> lab, old, shared, hidden;
  std::shared_ptr<TFolder> runs;
  std::shared_ptr<TItem> p1, a1, s1, p2, x1, h1, o1;
};

}  // namespace annotest
