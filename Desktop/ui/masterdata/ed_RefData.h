#pragma once
// The plain grid editors: file types, equipment types and equipment use the
// base form as it is (their logic names the columns and edits).
#include "masterdata/frm_EditorBase.h"

class TedFileTypes : public TfrmEditorBase {
 public:
  explicit TedFileTypes(IPrompter &Prompter, QWidget *Parent = nullptr) : TfrmEditorBase(Prompter, Parent) {
    setObjectName(QStringLiteral("edFileTypes"));
  }
};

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
