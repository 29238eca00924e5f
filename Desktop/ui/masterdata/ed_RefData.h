#pragma once
// The plain grid editors: equipment types and equipment use the base form as
// it is (their logic names the columns and edits).
#include "masterdata/frm_EditorBase.h"

class TedEquipmentTypes : public TfrmEditorBase {
 public:
  explicit TedEquipmentTypes(IPrompter &Prompter, QWidget *Parent = nullptr) : TfrmEditorBase(Prompter, Parent) {
    setObjectName(QStringLiteral("edEquipmentTypes"));
  }
};

class TedEquipment : public TfrmEditorBase {
 public:
  explicit TedEquipment(IPrompter &Prompter, QWidget *Parent = nullptr) : TfrmEditorBase(Prompter, Parent) {
    setObjectName(QStringLiteral("edEquipment"));
  }
};
