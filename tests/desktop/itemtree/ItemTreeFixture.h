#pragma once
// A small notebook for the item tree, on either backend:
//
//   olga (user) owns Lab with folder Runs; gus is a guest, rita a reader.
//   Runs, in list order (the child S1 sorts before its procedure P1):
//     S1 "Sample A" (Specimen, item under P1)
//     P1 "Anneal" (Synthesis, "heat 500C"): note "Oven log", protocol
//        "Hardness" (approved), file "curve.dat" ("raw xyz data")
//     P2 "Polish" (Treatment): action A2 "Xyz check" (Testing), with a
//        value whose description is "qqq"
//     P3 "Signed run" (Measurement): two comments, tags red and blue, one
//        link to P2, signed by olga
//   Lab's top level: procedure T1 "Top" with note "Idle" (made first, so
//   entry and file keys differ).
#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

#include "ModelTestSupport.h"
#include "db/CountingConnection.h"
#include "orm/ObjectManager.h"
#include "shared/dm_TreeImages.h"
#include "shared/unit_IconTable.h"
#include "entities/Entities.h"
#include "unit_DataModel.h"
#include "itemtree/unit_ItemTreeModel.h"
#include "itemtree/unit_ItemTreeVM.h"
#include "models/unit_CommentModel.h"
#include "models/unit_ItemLinkModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_SignatureModel.h"
#include "models/unit_TagModel.h"
#include "models/unit_UserHistoryModel.h"
#include "models/unit_UserModel.h"

namespace itemtest {

class ItemTreeFixture : public qortest::BothBackends {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::shared_ptr<TItem> addItem(const QString &title, TItemType type, TItemLevel level, qint32 parent = 0,
                                 const QString &description = {}, qint32 folder = -2);
  void login(const std::shared_ptr<TUser> &user);
  std::unique_ptr<TItemTreeVM> makeVM();

  std::unique_ptr<TConnectionModule> module;
  std::unique_ptr<TDataModel> dm;
  // The image lists' names from the icon table (no pictures).
  TImageList itemImages, fileTypeImages;
  std::shared_ptr<TUser> olga, gus, rita;
  std::shared_ptr<TProject> lab;
  std::shared_ptr<TFolder> runs;
  std::shared_ptr<TItem> s1, p1, p2, a2, p3, t1;
  std::shared_ptr<TProtocol> ovenLog, hardness;
  std::shared_ptr<TFile> curve;
  std::shared_ptr<TFileType> dat;
};

// The item tree on a manager of its own whose statements are counted.
struct CountedTree {
  CountedTree(TConnectionModule &Module, qint32 UserId)
      : counting(std::make_shared<qor::db::CountingConnection>(Module.DBConnection())),
        manager(counting, Module.Schema()),
        items(manager),
        users(manager),
        history(manager),
        signatures(manager),
        comments(manager),
        tags(manager),
        links(manager),
        vm(items, users, history, signatures, comments, tags, links),
        tree(vm) {
    history.LoadHistory(UserId);
  }
  std::shared_ptr<qor::db::CountingConnection> counting;
  TObjectManager manager;
  TItemModel items;
  TUserModel users;
  TUserHistoryModel history;
  TSignatureModel signatures;
  TCommentModel comments;
  TTagModel tags;
  TItemLinkModel links;
  TItemTreeVM vm;
  TItemTreeModel tree;
};

// Indented lines "icon | column 0 | column 1" of the whole tree.
QStringList TreeLines(const QAbstractItemModel &model);

}  // namespace itemtest
