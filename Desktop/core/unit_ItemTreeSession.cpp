/*
 * Builds the item tree's view-model and tree model from the session's data model, wiring the
 * view-model to the item, user, history, signature, comment, tag and item-link models.
 */
#include "unit_ItemTreeSession.h"

#include "dm_TreeImages.h"
#include "models/unit_FileTypeModel.h"
#include "unit_DataModel.h"
#include "unit_ItemTreeModel.h"
#include "unit_ItemTreeVM.h"
#include "unit_Session.h"

TItemTreeParts MakeItemTree(TSession &Session, const TdmTreeImages *Images) {
  TItemTreeParts parts;
  TDataModel *dm = Session.DataModel();
  // Without a data model or a logged-in user the returned parts stay empty.
  if (!dm || !dm->User()) return parts;
  parts.VM = std::make_unique<TItemTreeVM>(dm->Items(), dm->Users(), dm->History(), dm->Signatures(), dm->Comments(), dm->Tags(),
                                           dm->ItemLinks());
  parts.Model = std::make_unique<TItemTreeModel>(*parts.VM);
  // Images are optional; without them the model gets neither image lists nor file types.
  if (Images) {
    parts.Model->SetImages(&Images->List(TdmTreeImages::Items), &Images->List(TdmTreeImages::FileTypeImages));
    parts.Model->SetFileTypes(dm->FileTypes().GetFileTypes());
  }
  return parts;
}
