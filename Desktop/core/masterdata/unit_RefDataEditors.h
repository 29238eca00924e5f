#pragma once
// The reference-data editors: file types, equipment types, equipment,
// action types (with their file-type links) and value types (with the
// category list).
#include <QHash>
#include <QImage>

#include "masterdata/unit_MasterDataLogic.h"

class TValueType;

class TFileTypesLogic : public TMasterDataLogic {
 public:
  using TMasterDataLogic::TMasterDataLogic;
  QString Caption() const override { return QStringLiteral("File Types"); }
  QString Command() const override { return QStringLiteral("actEdFileTypes"); }
  QList<TGridColumn> Columns() const override;
  QList<TEditorField> Fields() const override;

  // The record member carrying a picture for a row not saved yet: the
  // "Icon" field's bytes in Base64; saved with the row.
  static QString IconMember() { return QStringLiteral("Icon"); }
  // The row's stored picture; null when it has none.
  QImage StoredIcon(qint32 Id) const;
  // Stores the picture (32 x 32, BMP) into the saved row at once, with its
  // audit row; the refusal is shown and returned, empty on success.
  QString SetIcon(qint32 Id, const QImage &Icon);

 protected:
  std::vector<TEntityPtr> Query() override;
  TEntityPtr NewEntity() const override;
  QString CanDelete(qint32 Id) override;
  void Apply(TEntity &Row, const TEditorRecord &Record) override;
  // An extension is part of stored file names: no blanks, quotes, control
  // characters or characters a file name cannot hold.
  QString Validate(const TEditorRecord &Record) const override;
  // Nor does it change while files use the type: their stored names hold it.
  QString ValidateChange(const TEntity &Row, const TEditorRecord &Record) override;
  TAuditEntityType AuditKind() const override { return aetFileType; }
  QString AuditName(const TEntity &Row) const override;
};

class TEquipmentTypesLogic : public TMasterDataLogic {
 public:
  using TMasterDataLogic::TMasterDataLogic;
  QString Caption() const override { return QStringLiteral("Equipment Types"); }
  QString Command() const override { return QStringLiteral("actEdEquipmentTypes"); }
  QList<TGridColumn> Columns() const override;
  QList<TEditorField> Fields() const override;

 protected:
  std::vector<TEntityPtr> Query() override;
  TEntityPtr NewEntity() const override;
  QString CanDelete(qint32 Id) override;
  TAuditEntityType AuditKind() const override { return aetEquipmentType; }
  QString AuditName(const TEntity &Row) const override;
};

class TEquipmentLogic : public TMasterDataLogic {
 public:
  using TMasterDataLogic::TMasterDataLogic;
  QString Caption() const override { return QStringLiteral("Equipment"); }
  QString Command() const override { return QStringLiteral("actEdEquipment"); }
  QList<TGridColumn> Columns() const override;
  QList<TEditorField> Fields() const override;
  TEditorRecord Read(qint32 Id) const override;
  // Type name, model, manufacturer, location, booking URL, info URL, description.
  TRowOutcome ImportCSVRow(const QStringList &Values, const QStringList &FieldNames) override;

 protected:
  std::vector<TEntityPtr> Query() override;
  TEntityPtr NewEntity() const override;
  QString CanDelete(qint32 Id) override;
  void Apply(TEntity &Row, const TEditorRecord &Record) override;
  QString Validate(const TEditorRecord &Record) const override;
  TAuditEntityType AuditKind() const override { return aetEquipment; }
  QString AuditName(const TEntity &Row) const override;

 private:
  QStringList typeNames() const;
  std::vector<qint32> typeIds() const;
};

class TActionTypesLogic : public TMasterDataLogic {
 public:
  using TMasterDataLogic::TMasterDataLogic;
  static const QStringList &KindNames();
  static const QStringList &ItemTypeNames();

  QString Caption() const override { return QStringLiteral("Action Types"); }
  QString Command() const override { return QStringLiteral("actEdActionTypes"); }
  QList<TGridColumn> Columns() const override;
  // Equipment lists "(none)" and the equipment of the record's type; the
  // widget asks again when the type changes (EquipmentChoices).
  QList<TEditorField> Fields() const override;
  QString CellText(const TEntity &Row, const QString &Member) const override;
  TEditorRecord Read(qint32 Id) const override;
  // Kind, item type, title, equipment type name, description.
  TRowOutcome ImportCSVRow(const QStringList &Values, const QStringList &FieldNames) override;

  // "(none)" and model (manufacturer) of each equipment of the type at
  // EquipmentTypeIndex ("(none)" = 0); empty when it has none.
  QStringList EquipmentChoices(int EquipmentTypeIndex) const;

  struct TFileTypeLine {
    qint32 FileTypeId = 0;
    QString Text;  // "pdf - Portable document"
    bool Checked = false;
  };
  // The file types whose text contains Filter (ignoring case), checked when
  // linked to the saved action type.
  std::vector<TFileTypeLine> FileTypeLines(qint32 ActionTypeId, const QString &Filter) const;
  // Adds or removes the link at once, audited under the action type;
  // nothing for an unsaved action type. The refusal, empty on success.
  QString SetFileTypeLink(qint32 ActionTypeId, qint32 FileTypeId, bool Linked);

 protected:
  std::vector<TEntityPtr> Query() override;
  TEntityPtr NewEntity() const override;
  QString CanDelete(qint32 Id) override;
  void Apply(TEntity &Row, const TEditorRecord &Record) override;
  TAuditEntityType AuditKind() const override { return aetActionType; }
  QString AuditName(const TEntity &Row) const override;

 private:
  QStringList equipmentTypeChoices() const;
  std::vector<qint32> equipmentTypeIds() const;  // parallel, 0 for "(none)"
  std::vector<qint32> equipmentIds(int EquipmentTypeIndex) const;
};

// Category numbers given to unknown category names met by CSV imports; kept
// for the program's run so a later import gives the same name the same number.
struct TCsvCategoryNumbers {
  QHash<QString, qint32> Map;
  qint32 Next = -1;  // not yet set
};

class TValueTypesLogic : public TMasterDataLogic {
 public:
  TValueTypesLogic(TDataModel &DataModel, IPrompter &Prompter, TCsvCategoryNumbers &Numbers);
  QString Caption() const override { return QStringLiteral("Value Types"); }
  QString Command() const override { return QStringLiteral("actEdValueTypes"); }
  QList<TGridColumn> Columns() const override;
  QList<TEditorField> Fields() const override;
  QString CellText(const TEntity &Row, const QString &Member) const override;
  TEditorRecord Read(qint32 Id) const override;
  // Symbol, title, units, category name, description.
  TRowOutcome ImportCSVRow(const QStringList &Values, const QStringList &FieldNames) override;

  // "All" followed by the category names.
  QStringList CategoryLines() const;
  // 0: "All"; n: category n - 1. Filters the rows.
  void SelectCategory(int Line);
  int SelectedCategory() const { return FSelected; }
  // False (and the message "Category already exists.") for a name present.
  bool AddCategory(const QString &Name);
  void RenameCategory(int Line, const QString &Name);
  void MoveToCategory(qint32 ValueTypeId, qint32 CatId);
  // A value type made from outside the editor (a key value of a file), in
  // category CatId, by the editor's own rules, role and audit; its key, 0
  // when it was refused (the refusal shown).
  qint32 CreateType(const QString &Symbol, const QString &Title, const QString &Units, qint32 CatId);
  std::shared_ptr<TValueType> TypeById(qint32 Id) const;

 protected:
  std::vector<TEntityPtr> Query() override;
  TEntityPtr NewEntity() const override;
  QString CanDelete(qint32 Id) override;
  void Apply(TEntity &Row, const TEditorRecord &Record) override;
  // A value type may have no unit (a ratio, a count).
  bool MayBeEmpty(const QString &Member) const override { return Member == QLatin1String("Units"); }
  TAuditEntityType AuditKind() const override { return aetValueType; }
  QString AuditName(const TEntity &Row) const override;

 private:
  TCsvCategoryNumbers &FNumbers;
  int FSelected = 0;
};

// Inserts Sign into Text after the selection [SelStart, SelStart + SelLength)
// (the selected text stays); the new text and the caret after the sign.
QString InsertSymbol(const QString &Text, int SelStart, int SelLength, const QString &Sign, int *Caret = nullptr);
// The signs of the symbol picker in palette order; "" marks a row break.
const QStringList &SymbolPalette();
