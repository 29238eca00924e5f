/*
 * Edits one protocol template's name, description, category, active flag and form schema, with a
 * live HTML preview, and also provides the category chooser used for re-importing templates. The
 * schema lives in tvSchema as a tree of SchemaItem objects. Each item holds its own TSchemaNode
 * without children, so SchemaText rebuilds the nested document by walking the tree. The property
 * form shows the current item's node: showProps fills the form, and propsEdited and optionsEdited
 * write it back. FUpdatingProps stops signals fired during the fill from writing back half-loaded
 * values. In JSON mode, memJson holds the schema text instead of the tree. Every change goes
 * through schedulePreview, whose single-shot timer merges bursts of edits into one preview.
 */
#include "templates/dlg_ProtocolTemplateEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "entities/Entities.h"
#include "templates/unit_TemplateHtmlGenerator.h"
#include "shared/unit_BorrowedFrame.h"
#include "templates/unit_ProtocolTemplateLogic.h"
#include "unit_QORPluginCore.h"
#include "settings/unit_Settings.h"
#include "shared/unit_ThemeDetect.h"
#include "templates/unit_JsonHighlighter.h"

namespace {

// Settings section under which the splitter widths of the tree and property columns are loaded and
// saved.
const QString kSection = QStringLiteral("dlgTemplateEditor");

// Tree item that owns a copy of one schema node. nodeOf static_casts every tvSchema item to this
// type, so items must only be added through addNode.
class SchemaItem : public QTreeWidgetItem {
 public:
  // Children are dropped because nesting is held by the tree items themselves; addNode recreates
  // them as child items and SchemaText gathers them back.
  explicit SchemaItem(TSchemaNode N) : Node(std::move(N)) {
    Node.Children.clear();
    setText(0, Node.DisplayText());
  }
  TSchemaNode Node;
};

// Creates a named push button owned by Parent, appends it to Layout and returns it so the caller
// can connect it.
QPushButton *button(const QString &Caption, const char *Name, QWidget *Parent, QBoxLayout *Layout) {
  auto *b = new QPushButton(Caption, Parent);
  b->setObjectName(QString::fromLatin1(Name));
  Layout->addWidget(b);
  return b;
}

}  // namespace

// Builds three splitter columns: the schema tree or JSON text, the property form and the preview
// host. It then wires every button and editor to the tree-editing methods and the preview timer.
TdlgTemplateEditor::TdlgTemplateEditor(IPrompter &Prompter, QObject *HtmlViewer, TSettings *Settings, QWidget *Parent)
    : QDialog(Parent), FPrompter(Prompter), FSettings(Settings), FSavedParent(std::make_unique<TBorrowedFrame>()) {
  setObjectName(QStringLiteral("dlgTemplateEditor"));
  setWindowTitle(QStringLiteral("Template Editor"));
  resize(788, 473);
  // Kept until LoadSchema replaces it with the loaded document's colour. SchemaText writes it back
  // even though no widget shows it.
  FSchemaAccentColor = DefaultAccentColor;

  auto *head = new QHBoxLayout;
  edtName = new QLineEdit(this);
  edtName->setObjectName(QStringLiteral("edtName"));
  edtDescription = new QLineEdit(this);
  edtDescription->setObjectName(QStringLiteral("edtDescription"));
  edtCategory = new QLineEdit(this);
  edtCategory->setObjectName(QStringLiteral("edtCategory"));
  chkActive = new QCheckBox(QStringLiteral("Active"), this);
  chkActive->setObjectName(QStringLiteral("chkActive"));
  for (auto [caption, edit] : {std::pair{"Name:", edtName}, {"Description:", edtDescription}, {"Category:", edtCategory}}) {
    head->addWidget(new QLabel(QString::fromLatin1(caption), this));
    head->addWidget(edit);
  }
  head->addWidget(chkActive);
  auto *btnPreview = button(QStringLiteral("Preview"), "btnPreview", this, head);
  auto *btnLoadExample = button(QStringLiteral("Load Example..."), "btnLoadExample", this, head);

  pnlTreeCol = new QWidget(this);
  pnlTreeCol->setObjectName(QStringLiteral("pnlTreeCol"));
  auto *tl = new QVBoxLayout(pnlTreeCol);
  tl->addWidget(new QLabel(QStringLiteral("Structure:"), pnlTreeCol));
  tvSchema = new QTreeWidget(pnlTreeCol);
  tvSchema->setObjectName(QStringLiteral("tvSchema"));
  tvSchema->setHeaderHidden(true);
  memJson = new QPlainTextEdit(pnlTreeCol);
  memJson->setObjectName(QStringLiteral("memJson"));
  // The highlighter is constructed on memJson's document. Its light or dark colours are fixed from
  // the palette at construction time.
  new TJsonHighlighter(memJson->document(), IsDarkPalette(palette()));
  // memJson and tvSchema share the column; ToggleJson shows one of them at a time.
  memJson->hide();
  tl->addWidget(tvSchema, 1);
  tl->addWidget(memJson, 1);
  auto *tb = new QHBoxLayout;
  auto *btnAddSection = button(QStringLiteral("+Section"), "btnAddSection", pnlTreeCol, tb);
  auto *btnAddRow = button(QStringLiteral("+Row"), "btnAddRow", pnlTreeCol, tb);
  auto *btnAddField = button(QStringLiteral("+Field"), "btnAddField", pnlTreeCol, tb);
  tl->addLayout(tb);
  auto *tb2 = new QHBoxLayout;
  auto *btnDelete = button(QStringLiteral("Delete"), "btnDelete", pnlTreeCol, tb2);
  auto *btnUp = button(QStringLiteral("Up"), "btnUp", pnlTreeCol, tb2);
  auto *btnDown = button(QStringLiteral("Down"), "btnDown", pnlTreeCol, tb2);
  btnJson = button(QStringLiteral("JSON"), "btnJson", pnlTreeCol, tb2);
  tl->addLayout(tb2);

  pnlPropsCol = new QWidget(this);
  pnlPropsCol->setObjectName(QStringLiteral("pnlPropsCol"));
  auto *pl = new QVBoxLayout(pnlPropsCol);
  lblProps = new QLabel(QStringLiteral("Properties:"), pnlPropsCol);
  lblProps->setObjectName(QStringLiteral("lblProps"));
  pl->addWidget(lblProps);
  // Kept so showProps can hide whole form rows, label included, according to the current node's
  // kind and field type.
  auto *form = FPropsForm = new QFormLayout;
  edtSectionTitle = new QLineEdit(pnlPropsCol);
  edtSectionTitle->setObjectName(QStringLiteral("edtSectionTitle"));
  lblRowInfo = new QLabel(pnlPropsCol);
  lblRowInfo->setObjectName(QStringLiteral("lblRowInfo"));
  edtFieldName = new QLineEdit(pnlPropsCol);
  edtFieldName->setObjectName(QStringLiteral("edtFieldName"));
  edtFieldLabel = new QLineEdit(pnlPropsCol);
  edtFieldLabel->setObjectName(QStringLiteral("edtFieldLabel"));
  cmbFieldType = new QComboBox(pnlPropsCol);
  cmbFieldType->setObjectName(QStringLiteral("cmbFieldType"));
  cmbFieldType->addItems(SchemaFieldTypes);
  cmbAutoFill = new QComboBox(pnlPropsCol);
  cmbAutoFill->setObjectName(QStringLiteral("cmbAutoFill"));
  cmbAutoFill->setEditable(true);
  cmbAutoFill->addItems(SchemaAutoFillSources);
  seFlex = new QSpinBox(pnlPropsCol);
  seFlex->setObjectName(QStringLiteral("seFlex"));
  // Flex is limited to 1..4 and Rows to 1..20, so showProps clamps stored values outside these
  // ranges when it displays them.
  seFlex->setRange(1, 4);
  edtPlaceholder = new QLineEdit(pnlPropsCol);
  edtPlaceholder->setObjectName(QStringLiteral("edtPlaceholder"));
  seRows = new QSpinBox(pnlPropsCol);
  seRows->setObjectName(QStringLiteral("seRows"));
  seRows->setRange(1, 20);
  sgOptions = new QTableWidget(0, 2, pnlPropsCol);
  sgOptions->setObjectName(QStringLiteral("sgOptions"));
  sgOptions->setHorizontalHeaderLabels({QStringLiteral("Value"), QStringLiteral("Label")});
  sgOptions->setColumnWidth(0, 240);
  sgOptions->setColumnWidth(1, 260);
  form->addRow(QStringLiteral("Section Title:"), edtSectionTitle);
  form->addRow(lblRowInfo);
  form->addRow(QStringLiteral("Field Name:"), edtFieldName);
  form->addRow(QStringLiteral("Field Label:"), edtFieldLabel);
  form->addRow(QStringLiteral("Field Type:"), cmbFieldType);
  form->addRow(QStringLiteral("AutoFill:"), cmbAutoFill);
  form->addRow(QStringLiteral("Flex:"), seFlex);
  form->addRow(QStringLiteral("Placeholder:"), edtPlaceholder);
  form->addRow(QStringLiteral("Rows:"), seRows);
  form->addRow(QStringLiteral("Options:"), sgOptions);
  pl->addLayout(form);
  auto *ob = new QHBoxLayout;
  // These two buttons are the only push buttons inside pnlPropsCol. showProps relies on that when
  // it toggles every push button there together with the options grid.
  auto *btnAddOption = button(QStringLiteral("Add Option"), "btnAddOption", pnlPropsCol, ob);
  auto *btnRemoveOption = button(QStringLiteral("Remove Option"), "btnRemoveOption", pnlPropsCol, ob);
  pl->addLayout(ob);
  pl->addStretch();
  // The status line is hidden here; setStatus only shows it in JSON mode, where ToggleJson moves
  // it under the JSON text.
  lblStatus = new QLabel(this);
  lblStatus->setObjectName(QStringLiteral("lblStatus"));
  lblStatus->setWordWrap(true);
  lblStatus->hide();
  pl->addWidget(lblStatus);

  pnlPreview = new QWidget(this);
  pnlPreview->setObjectName(QStringLiteral("pnlPreview"));
  auto *vl = new QVBoxLayout(pnlPreview);
  vl->addWidget(new QLabel(QStringLiteral("Preview:"), pnlPreview));

  auto *split = new QSplitter(this);
  split->addWidget(pnlTreeCol);
  split->addWidget(pnlPropsCol);
  split->addWidget(pnlPreview);
  // The tree and property column widths come from settings (defaults 230 and 260) and the preview
  // starts at 300. Without settings the splitter keeps its own sizing.
  if (FSettings)
    split->setSizes({FSettings->LoadUIValue(kSection, QStringLiteral("pnlTreeCol"), 230),
                     FSettings->LoadUIValue(kSection, QStringLiteral("pnlPropsCol"), 260), 300});
  auto *btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  auto *btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  auto *bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(btnOK);
  bottom->addWidget(btnCancel);
  auto *top = new QVBoxLayout(this);
  top->addLayout(head);
  top->addWidget(split, 1);
  top->addLayout(bottom);

  // Debounce timer: every schedulePreview restarts it, so only the last edit within 100 ms causes
  // a render.
  FPreviewTimer = new QTimer(this);
  FPreviewTimer->setSingleShot(true);
  FPreviewTimer->setInterval(100);
  // Timer-driven refreshes pass true, so the JSON status line follows typing; the Preview button
  // passes false.
  connect(FPreviewTimer, &QTimer::timeout, this, [this] { RefreshPreview(true); });

  // Borrow the HTML viewer's frame for the preview.
  if (auto *viewer = qobject_cast<IViewerPlugin *>(HtmlViewer); viewer && FSavedParent->Borrow(viewer->GetFrame(), vl))
    FHtmlViewer = viewer;

  // Selecting another tree item refills the property form from that item's node.
  connect(tvSchema, &QTreeWidget::currentItemChanged, this, [this] { showProps(); });
  connect(btnAddSection, &QPushButton::clicked, this, &TdlgTemplateEditor::AddSection);
  connect(btnAddRow, &QPushButton::clicked, this, &TdlgTemplateEditor::AddRow);
  connect(btnAddField, &QPushButton::clicked, this, &TdlgTemplateEditor::AddField);
  connect(btnDelete, &QPushButton::clicked, this, &TdlgTemplateEditor::DeleteNode);
  connect(btnUp, &QPushButton::clicked, this, [this] { MoveNode(-1); });
  connect(btnDown, &QPushButton::clicked, this, [this] { MoveNode(1); });
  connect(btnJson, &QPushButton::clicked, this, &TdlgTemplateEditor::ToggleJson);
  connect(btnPreview, &QPushButton::clicked, this, [this] { RefreshPreview(false); });
  connect(btnOK, &QPushButton::clicked, this, &TdlgTemplateEditor::btnOKClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  for (QLineEdit *e : {edtSectionTitle, edtFieldName, edtFieldLabel, edtPlaceholder})
    connect(e, &QLineEdit::textEdited, this, [this] { propsEdited(); });
  // activated fires only on user choice, not on showProps' setCurrentIndex. propsEdited copies
  // FieldType only when this combo is the sender.
  connect(cmbFieldType, qOverload<int>(&QComboBox::activated), this, [this] { propsEdited(); });
  // editTextChanged and valueChanged also fire during showProps' programmatic fill; FUpdatingProps
  // makes propsEdited ignore them.
  connect(cmbAutoFill, &QComboBox::editTextChanged, this, [this] { propsEdited(); });
  for (QSpinBox *s : {seFlex, seRows}) connect(s, &QSpinBox::valueChanged, this, [this] { propsEdited(); });
  // cellChanged fires for each setItem in showProps as well, so optionsEdited checks
  // FUpdatingProps in the same way.
  connect(sgOptions, &QTableWidget::cellChanged, this, [this] { optionsEdited(); });
  // A new blank row changes nothing in the node until a cell in it is edited.
  connect(btnAddOption, &QPushButton::clicked, this, [this] { sgOptions->insertRow(sgOptions->rowCount()); });
  // Removes the last row but always leaves one for typing, then rebuilds the node's options from
  // what remains.
  connect(btnRemoveOption, &QPushButton::clicked, this, [this] {
    if (sgOptions->rowCount() > 1) sgOptions->removeRow(sgOptions->rowCount() - 1);
    optionsEdited();
  });
  // Opens a schema file, starting in the templates folder when it exists. An empty name is filled
  // from the file name: "cell_culture.v2.json" gives "cell_culture.v2". In JSON mode the raw text
  // goes into the editor unchecked; otherwise LoadSchema replaces the tree with it.
  connect(btnLoadExample, &QPushButton::clicked, this, [this] {
    const QString dir = ProtocolTemplatesFolder(FSettings);
    const QString file =
        QFileDialog::getOpenFileName(this, QStringLiteral("Load Example Schema"), QDir(dir).exists() ? dir : QString(),
                                     QStringLiteral("JSON Files (*.json);;All Files (*.*)"));
    if (file.isEmpty()) return;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
      FPrompter.Error(QStringLiteral("Cannot read %1: %2").arg(file, f.errorString()));
      return;
    }
    const QString text = QString::fromUtf8(f.readAll());
    if (edtName->text().trimmed().isEmpty()) edtName->setText(QFileInfo(file).completeBaseName());
    if (FJsonMode)
      memJson->setPlainText(text);
    else
      LoadSchema(text);
    schedulePreview();
  });
  showProps();
}

// The destructor body runs before Qt deletes the child widgets, so the column widths can still be
// read here. The borrowed viewer frame is also given back here.
TdlgTemplateEditor::~TdlgTemplateEditor() {
  if (FSettings) {
    FSettings->SaveUIValue(kSection, QStringLiteral("pnlTreeCol"), pnlTreeCol->width());
    FSettings->SaveUIValue(kSection, QStringLiteral("pnlPropsCol"), pnlPropsCol->width());
  }
  FSavedParent->GiveBack();
}

// Loads the template into a modal editor and writes the fields back only when OK is accepted,
// stamping ModifiedDate with the current time. On cancel the template is left as it was.
bool TdlgTemplateEditor::Execute(QWidget *Owner, TTemplate &Template, IPrompter &Prompter, QObject *HtmlViewer,
                                 TSettings *Settings) {
  TdlgTemplateEditor dlg(Prompter, HtmlViewer, Settings, Owner);
  dlg.edtName->setText(Template.Name);
  dlg.edtDescription->setText(Template.Description);
  dlg.edtCategory->setText(Template.Category);
  dlg.chkActive->setChecked(Template.IsActive);
  dlg.LoadSchema(Template.FormSchema);
  // The first preview is queued and renders once the dialog's event loop runs.
  dlg.schedulePreview();
  if (dlg.exec() != QDialog::Accepted) return false;
  Template.Name = dlg.edtName->text();
  Template.Description = dlg.edtDescription->text();
  Template.Category = dlg.edtCategory->text();
  Template.IsActive = dlg.chkActive->isChecked();
  Template.FormSchema = dlg.SchemaText();
  Template.ModifiedDate = TDateTime::Now();
  return true;
}

// Returns a mutable reference to the node stored inside the item. This works from a const method
// because the node belongs to the item, not the dialog.
TSchemaNode &TdlgTemplateEditor::nodeOf(QTreeWidgetItem *Item) const { return static_cast<SchemaItem *>(Item)->Node; }

// Adds the node under Parent, or at top level when Parent is null, then recurses so each child
// node becomes a child item in the same order.
QTreeWidgetItem *TdlgTemplateEditor::addNode(const TSchemaNode &Node, QTreeWidgetItem *Parent) {
  auto *item = new SchemaItem(Node);
  if (Parent)
    Parent->addChild(item);
  else
    tvSchema->addTopLevelItem(item);
  for (const auto &c : Node.Children) addNode(c, item);
  return item;
}

// Replaces the whole tree with the parsed document. Title and accent colour are kept only in
// fields, so SchemaText can write them back.
void TdlgTemplateEditor::LoadSchema(const QString &Json) {
  tvSchema->clear();
  const TSchemaDocument doc = LoadSchemaDocument(Json);
  FSchemaTitle = doc.Title;
  FSchemaAccentColor = doc.AccentColor;
  for (const auto &s : doc.Sections) addNode(s, nullptr);
  tvSchema->expandAll();
  showProps();
}

// In JSON mode the editor text is returned verbatim. Otherwise each top-level item is read
// recursively into a section with nested children and serialised with the current name and
// category.
QString TdlgTemplateEditor::SchemaText() const {
  if (FJsonMode) return memJson->toPlainText();
  TSchemaDocument doc;
  doc.Title = FSchemaTitle;
  doc.AccentColor = FSchemaAccentColor;
  std::function<TSchemaNode(QTreeWidgetItem *)> read = [&](QTreeWidgetItem *I) {
    TSchemaNode n = nodeOf(I);
    for (int i = 0; i < I->childCount(); ++i) n.Children.push_back(read(I->child(i)));
    return n;
  };
  for (int i = 0; i < tvSchema->topLevelItemCount(); ++i) doc.Sections.push_back(read(tvSchema->topLevelItem(i)));
  return WriteSchemaDocument(doc, edtName->text(), edtCategory->text());
}

// Walks from the current item up through its parents, starting with the item itself. With a field
// selected, ancestor(snkSection) returns the section two levels up. Returns null when nothing is
// selected or no such kind is on the path.
QTreeWidgetItem *TdlgTemplateEditor::ancestor(int Kind) const {
  for (QTreeWidgetItem *i = tvSchema->currentItem(); i; i = i->parent())
    if (nodeOf(i).Kind == Kind) return i;
  return nullptr;
}

// Titles the row children "Row 1", "Row 2" and so on, by their order among rows only. Other kinds
// of children are skipped and not counted.
void TdlgTemplateEditor::renumber(QTreeWidgetItem *Section) {
  int n = 0;
  for (int i = 0; i < Section->childCount(); ++i) {
    QTreeWidgetItem *c = Section->child(i);
    if (nodeOf(c).Kind != snkRow) continue;
    nodeOf(c).SectionTitle = QStringLiteral("Row %1").arg(++n);
    c->setText(0, nodeOf(c).DisplayText());
  }
}

// Appends a top-level section and selects it, which triggers showProps through currentItemChanged.
void TdlgTemplateEditor::AddSection() {
  TSchemaNode s;
  s.Kind = snkSection;
  s.SectionTitle = QStringLiteral("New Section");
  tvSchema->setCurrentItem(addNode(s, nullptr));
  schedulePreview();
}

// Accepts a selected section or anything inside one, and appends the new row at the end of that
// section.
void TdlgTemplateEditor::AddRow() {
  QTreeWidgetItem *section = ancestor(snkSection);
  if (!section) {
    FPrompter.Inform(QStringLiteral("Select a section first."));
    return;
  }
  TSchemaNode r;
  r.Kind = snkRow;
  QTreeWidgetItem *row = addNode(r, section);
  renumber(section);
  section->setExpanded(true);
  tvSchema->setCurrentItem(row);
  schedulePreview();
}

// Accepts a selected row or a field inside one; the field is appended with a placeholder name and
// label.
void TdlgTemplateEditor::AddField() {
  QTreeWidgetItem *row = ancestor(snkRow);
  if (!row) {
    FPrompter.Inform(QStringLiteral("Select a row first."));
    return;
  }
  TSchemaNode f;
  f.Kind = snkField;
  f.FieldName = QStringLiteral("newField");
  f.FieldLabel = QStringLiteral("New Field");
  QTreeWidgetItem *field = addNode(f, row);
  row->setExpanded(true);
  tvSchema->setCurrentItem(field);
  schedulePreview();
}

// Only a section with contents asks for confirmation, defaulting to No. Deleting the item also
// deletes its subtree. The parent is captured first so sibling rows can be renumbered afterwards.
void TdlgTemplateEditor::DeleteNode() {
  QTreeWidgetItem *n = tvSchema->currentItem();
  if (!n) return;
  if (nodeOf(n).Kind == snkSection && n->childCount() > 0 &&
      FPrompter.Ask(QStringLiteral("Delete this section and all its contents?"), IPrompter::Yes | IPrompter::No, IPrompter::No) !=
          IPrompter::Yes)
    return;
  QTreeWidgetItem *parent = n->parent();
  const bool row = nodeOf(n).Kind == snkRow;
  delete n;
  if (row && parent) renumber(parent);
  showProps();
  schedulePreview();
}

// Moves the current item one place within its own parent and never across parents. For example,
// the first item with Delta -1 gives j = -1 and nothing happens. The expanded state is saved
// because taking and reinserting the item loses it. Rows are renumbered afterwards.
void TdlgTemplateEditor::MoveNode(int Delta) {
  QTreeWidgetItem *n = tvSchema->currentItem();
  if (!n) return;
  QTreeWidgetItem *parent = n->parent();
  const int count = parent ? parent->childCount() : tvSchema->topLevelItemCount();
  const int i = parent ? parent->indexOfChild(n) : tvSchema->indexOfTopLevelItem(n), j = i + Delta;
  if (j < 0 || j >= count) return;
  const bool expanded = n->isExpanded();
  if (parent) {
    parent->takeChild(i);
    parent->insertChild(j, n);
    renumber(parent);
  } else {
    tvSchema->takeTopLevelItem(i);
    tvSchema->insertTopLevelItem(j, n);
  }
  n->setExpanded(expanded);
  tvSchema->setCurrentItem(n);
  schedulePreview();
}

// With no current item the kind is -1, which hides every form row. Placeholder shows for text,
// number, date and textarea fields; Rows shows for textarea and richtext; Options shows for select
// and checkbox-group.
void TdlgTemplateEditor::showProps() {
  QTreeWidgetItem *n = tvSchema->currentItem();
  const int kind = n ? nodeOf(n).Kind : -1;
  const QString type = n ? nodeOf(n).FieldType : QString();
  auto show = [this](QWidget *W, bool Visible) { FPropsForm->setRowVisible(W, Visible); };
  const bool field = kind == snkField;
  show(edtSectionTitle, kind == snkSection);
  show(lblRowInfo, kind == snkRow);
  for (QWidget *w : std::initializer_list<QWidget *>{edtFieldName, edtFieldLabel, cmbFieldType, cmbAutoFill, seFlex})
    show(w, field);
  show(edtPlaceholder, field && (type == u"text" || type == u"number" || type == u"date" || type == u"textarea"));
  show(seRows, field && (type == u"textarea" || type == u"richtext"));
  const bool options = field && (type == u"select" || type == u"checkbox-group");
  show(sgOptions, options);
  for (auto *b : pnlPropsCol->findChildren<QPushButton *>()) b->setVisible(options);
  lblProps->setText(kind == snkSection ? QStringLiteral("Section Properties:")
                    : kind == snkRow   ? QStringLiteral("Row Properties:")
                    : field            ? QStringLiteral("Field Properties:")
                                       : QStringLiteral("Properties:"));
  // Everything below loads values into widgets whose signals would call propsEdited, so
  // FUpdatingProps is held until the fill ends.
  if (!n) return;
  FUpdatingProps = true;
  const TSchemaNode &d = nodeOf(n);
  edtSectionTitle->setText(d.SectionTitle);
  lblRowInfo->setText(QStringLiteral("Row with %1 field(s)").arg(n->childCount()));
  edtFieldName->setText(d.FieldName);
  edtFieldLabel->setText(d.FieldLabel);
  // A field type not in the list gives indexOf -1, which is shown as the first type. The node
  // keeps its own type until the user picks one.
  cmbFieldType->setCurrentIndex(std::max<int>(0, int(SchemaFieldTypes.indexOf(d.FieldType))));
  cmbAutoFill->setEditText(d.AutoFill);
  seFlex->setValue(d.Flex);
  edtPlaceholder->setText(d.Placeholder);
  seRows->setValue(d.RowCount);
  sgOptions->setRowCount(0);
  for (const auto &o : d.Options) {
    const int r = sgOptions->rowCount();
    sgOptions->insertRow(r);
    sgOptions->setItem(r, 0, new QTableWidgetItem(o.Value));
    sgOptions->setItem(r, 1, new QTableWidgetItem(o.Label_));
  }
  // An empty option list still gets one blank row so there is a cell to type into.
  if (sgOptions->rowCount() == 0) sgOptions->insertRow(0);
  FUpdatingProps = false;
}

// Copies the form into the current node: the title for sections and all field properties for
// fields. A row has nothing editable, so only its display text is refreshed. A change of field
// type re-runs showProps so the visible rows match the new type.
void TdlgTemplateEditor::propsEdited() {
  if (FUpdatingProps) return;
  QTreeWidgetItem *n = tvSchema->currentItem();
  if (!n) return;
  TSchemaNode &d = nodeOf(n);
  const QString oldType = d.FieldType;
  if (d.Kind == snkSection) d.SectionTitle = edtSectionTitle->text();
  if (d.Kind == snkField) {
    d.FieldName = edtFieldName->text();
    d.FieldLabel = edtFieldLabel->text();
    if (sender() == cmbFieldType) d.FieldType = cmbFieldType->currentText();
    d.AutoFill = cmbAutoFill->currentText();
    d.Flex = seFlex->value();
    d.Placeholder = edtPlaceholder->text();
    d.RowCount = seRows->value();
  }
  n->setText(0, d.DisplayText());
  if (d.FieldType != oldType) showProps();
  schedulePreview();
}

// Rebuilds the current field's options from every grid row, reading missing cells as empty
// strings.
void TdlgTemplateEditor::optionsEdited() {
  if (FUpdatingProps) return;
  QTreeWidgetItem *n = tvSchema->currentItem();
  if (!n || nodeOf(n).Kind != snkField) return;
  std::vector<std::pair<QString, QString>> rows;
  for (int r = 0; r < sgOptions->rowCount(); ++r) {
    auto cell = [&](int c) { return sgOptions->item(r, c) ? sgOptions->item(r, c)->text() : QString(); };
    rows.emplace_back(cell(0), cell(1));
  }
  nodeOf(n).Options = OptionsFromGrid(rows);
  schedulePreview();
}

// An empty error shows "Schema OK" in green; any other text shows in red. The label only becomes
// visible in JSON mode.
void TdlgTemplateEditor::setStatus(const QString &Error) {
  lblStatus->setVisible(FJsonMode);
  lblStatus->setText(Error.isEmpty() ? QStringLiteral("Schema OK") : Error);
  lblStatus->setStyleSheet(Error.isEmpty() ? QStringLiteral("color: green") : QStringLiteral("color: red"));
}

// Going to JSON serialises the tree into the text editor and hides the property column, so the
// status line is moved under the JSON. Going back first validates the text. On an error it stays
// in JSON mode, so invalid text is never loaded into the tree.
void TdlgTemplateEditor::ToggleJson() {
  if (!FJsonMode) {
    memJson->setPlainText(SchemaText());
    FJsonMode = true;
    tvSchema->hide();
    memJson->show();
    pnlPropsCol->hide();
    btnJson->setText(QStringLiteral("Visual"));
    setStatus(TTemplateHtmlGenerator::ValidateSchema(memJson->toPlainText()));
    lblStatus->setParent(pnlTreeCol);
    pnlTreeCol->layout()->addWidget(lblStatus);
    lblStatus->show();
  } else {
    const QString error = TTemplateHtmlGenerator::ValidateSchema(memJson->toPlainText());
    if (!error.isEmpty()) {
      FPrompter.Error(QStringLiteral("Cannot switch to visual mode: ") + error + QStringLiteral("\nFix the JSON first."));
      return;
    }
    FJsonMode = false;
    LoadSchema(memJson->toPlainText());
    memJson->hide();
    tvSchema->show();
    pnlPropsCol->show();
    btnJson->setText(QStringLiteral("JSON"));
    lblStatus->hide();
  }
  schedulePreview();
}

// start() restarts a running timer. Three keystrokes 50 ms apart therefore give one refresh 100 ms
// after the last one.
void TdlgTemplateEditor::schedulePreview() { FPreviewTimer->start(); }

// Renders the current schema, from the tree or the JSON text, into the borrowed viewer. When no
// viewer frame was borrowed, only the status line can change.
void TdlgTemplateEditor::RefreshPreview(bool UpdateStatus) {
  const QString schema = SchemaText();
  if (FJsonMode && UpdateStatus) setStatus(TTemplateHtmlGenerator::ValidateSchema(schema));
  if (FHtmlViewer) FHtmlViewer->DisplayText(QStringLiteral("Preview"), SchemaPreviewHtml(schema));
}

// Runs the same check that the template manager applies again after the editor returns. On failure
// the dialog stays open and focus moves to the name when it is blank.
void TdlgTemplateEditor::btnOKClick() {
  const QString error = TemplateEditorCheck(edtName->text(), SchemaText(), edtDescription->text(), edtCategory->text());
  if (!error.isEmpty()) {
    FPrompter.Error(error);
    if (edtName->text().trimmed().isEmpty()) edtName->setFocus();
    return;
  }
  accept();
}

// Lists the folder's immediate subfolders by name, all checked at the start. On Import the list
// and Overwrite are rewritten from the dialog; on Cancel both outputs stay untouched. The list is
// read after exec returns, while the stack dialog still owns it.
bool TdlgCategorySelect::Execute(QWidget *Owner, const QString &TemplatesDir, QStringList &SelectedCategories, bool &Overwrite) {
  QDialog dlg(Owner);
  dlg.setObjectName(QStringLiteral("dlgCategorySelect"));
  dlg.setWindowTitle(QStringLiteral("Select Categories to Import"));
  auto *list = new QListWidget(&dlg);
  list->setObjectName(QStringLiteral("clbCategories"));
  for (const QString &d : QDir(TemplatesDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    auto *i = new QListWidgetItem(d, list);
    i->setFlags(i->flags() | Qt::ItemIsUserCheckable);
    i->setCheckState(Qt::Checked);
  }
  auto *chkOverwrite = new QCheckBox(QStringLiteral("Overwrite existing"), &dlg);
  chkOverwrite->setObjectName(QStringLiteral("chkOverwrite"));
  auto *l = new QVBoxLayout(&dlg);
  l->addWidget(list, 1);
  auto *sel = new QHBoxLayout;
  auto *all = button(QStringLiteral("Select All"), "btnSelectAll", &dlg, sel);
  auto *none = button(QStringLiteral("Select None"), "btnSelectNone", &dlg, sel);
  l->addLayout(sel);
  l->addWidget(chkOverwrite);
  auto *bb = new QHBoxLayout;
  bb->addStretch();
  auto *import = button(QStringLiteral("Import"), "btnImport", &dlg, bb);
  auto *cancel = button(QStringLiteral("Cancel"), "btnCancel", &dlg, bb);
  l->addLayout(bb);
  auto checkAll = [list](Qt::CheckState S) {
    for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(S);
  };
  QObject::connect(all, &QPushButton::clicked, &dlg, [checkAll] { checkAll(Qt::Checked); });
  QObject::connect(none, &QPushButton::clicked, &dlg, [checkAll] { checkAll(Qt::Unchecked); });
  QObject::connect(import, &QPushButton::clicked, &dlg, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
  if (dlg.exec() != QDialog::Accepted) return false;
  SelectedCategories.clear();
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->checkState() == Qt::Checked) SelectedCategories << list->item(i)->text();
  Overwrite = chkOverwrite->isChecked();
  return true;
}
