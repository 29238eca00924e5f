/*
 * Implements the chooser that lists templates as cards grouped by category, previews the chosen
 * template's structure, and creates an experiment from it. Each card is a frame tagged with the
 * templateId property. The dialog filters mouse events on every card and its labels, so a click
 * selects a card and a double click selects it and tries to create. Execute builds the command
 * object, runs the dialog, and applies the template only after the dialog is accepted.
 */
#include "templates/dlg_NewFromTemplate.h"

#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "entities/Entities.h"
#include "templates/unit_ExperimentTemplateLogic.h"

namespace {
// Property name that marks a card frame and holds its template id; eventFilter searches upward for
// it.
const char *const kTemplateId = "templateId";
}

TdlgNewFromTemplate::TdlgNewFromTemplate(TExperimentTemplateCommands &Templates, IPrompter &Prompter, QWidget *Parent)
    : QDialog(Parent), FTemplates(Templates), FPrompter(Prompter) {
  setObjectName(QStringLiteral("dlgNewFromTemplate"));
  setWindowTitle(QStringLiteral("New Experiment from Template"));
  resize(900, 600);
  sbTemplates = new QScrollArea(this);
  sbTemplates->setObjectName(QStringLiteral("sbTemplates"));
  sbTemplates->setWidgetResizable(true);
  auto *cards = new QWidget(sbTemplates);
  auto *cardsLayout = new QVBoxLayout(cards);
  tvPreview = new QTreeWidget(this);
  tvPreview->setObjectName(QStringLiteral("tvPreview"));
  tvPreview->setHeaderHidden(true);
  edtTitle = new QLineEdit(this);
  edtTitle->setObjectName(QStringLiteral("edtTitle"));
  btnCreate = new QPushButton(QStringLiteral("Create"), this);
  btnCreate->setObjectName(QStringLiteral("btnCreate"));
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));

  for (const auto &group : BuildChooserGroups(FTemplates.Templates())) {
    auto *box = new QGroupBox(u' ' + group.Category + u' ', cards);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setSpacing(0);
    for (const auto &t : group.Templates) {
      auto *card = new QFrame(box);
      card->setObjectName(QStringLiteral("card%1").arg(t->Id));
      card->setProperty(kTemplateId, qint32(t->Id));
      card->setAutoFillBackground(true);
      card->setCursor(Qt::PointingHandCursor);
      card->setBackgroundRole(QPalette::Base);
      auto *cl = new QVBoxLayout(card);
      cl->setContentsMargins(8, 4, 8, 4);
      auto *name = new QLabel(t->Name, card);
      QFont bold = name->font();
      bold.setBold(true);
      name->setFont(bold);
      cl->addWidget(name);
      // Labels get the same filter as the card, and eventFilter climbs from them to the card.
      name->installEventFilter(this);
      if (!t->Description.isEmpty()) {
        auto *desc = new QLabel(t->Description, card);
        desc->setStyleSheet(QStringLiteral("color: grey"));
        cl->addWidget(desc);
        desc->installEventFilter(this);
      }
      card->installEventFilter(this);
      boxLayout->addWidget(card);
    }
    cardsLayout->addWidget(box);
  }
  cardsLayout->addStretch();
  sbTemplates->setWidget(cards);

  auto *right = new QVBoxLayout;
  right->addWidget(tvPreview, 1);
  right->addWidget(new QLabel(QStringLiteral("Experiment title:"), this));
  right->addWidget(edtTitle);
  auto *middle = new QHBoxLayout;
  middle->addWidget(sbTemplates, 1);
  middle->addLayout(right, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnCreate);
  buttons->addWidget(btnCancel);
  auto *top = new QVBoxLayout(this);
  top->addLayout(middle, 1);
  top->addLayout(buttons);
  connect(btnCreate, &QPushButton::clicked, this, &TdlgNewFromTemplate::btnCreateClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TdlgNewFromTemplate::eventFilter(QObject *Watched, QEvent *Event) {
  if (Event->type() == QEvent::MouseButtonPress || Event->type() == QEvent::MouseButtonDblClick) {
    auto *w = qobject_cast<QWidget *>(Watched);
    while (w && !w->property(kTemplateId).isValid()) w = w->parentWidget();
    // Consumes the event only when a card was found; every other event goes to the base filter.
    if (auto *card = qobject_cast<QFrame *>(w)) {
      SelectCard(card);
      // A double click selects the card again and then tries to create, still subject to
      // btnCreateClick's checks.
      if (Event->type() == QEvent::MouseButtonDblClick) btnCreateClick();
      return true;
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

void TdlgNewFromTemplate::SelectCard(QFrame *Card) {
  // A default QPalette removes the highlight from the previously selected card.
  if (FSelectedPanel) FSelectedPanel->setPalette(QPalette());
  FSelectedPanel = Card;
  QPalette pal = Card->palette();
  pal.setColor(QPalette::Base, QColor(192, 224, 255));
  Card->setPalette(pal);
  // Set before the lookup, so a template that cannot be found or parsed still counts as selected,
  // with an empty preview.
  FSelectedTemplateId = Card->property(kTemplateId).toInt();
  tvPreview->clear();
  const auto t = FTemplates.TemplateById(FSelectedTemplateId);
  if (!t) return;
  auto root = ParseTemplateStructure(t->StructureJSON, false, t->Name);
  // A null parse result leaves the preview empty and the title field unchanged.
  if (!root) return;
  FTemplates.ResolveNames(*root);
  // A std::function is used because the lambda has to call itself for each child.
  std::function<void(const TStructureNode &, QTreeWidgetItem *)> add = [&](const TStructureNode &N, QTreeWidgetItem *Parent) {
    auto *item = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(tvPreview);
    item->setText(0, PreviewNodeText(N.Data));
    for (const auto &c : N.Children) add(c, item);
  };
  add(*root, nullptr);
  tvPreview->expandAll();
  // Pre-fills the experiment title with the root node's title, replacing whatever was typed.
  edtTitle->setText(root->Data.Title);
}

// Trimmed, so a title of only spaces counts as empty in btnCreateClick.
QString TdlgNewFromTemplate::ExperimentTitle() const { return edtTitle->text().trimmed(); }

void TdlgNewFromTemplate::btnCreateClick() {
  if (FSelectedTemplateId <= 0) {
    FPrompter.Warn(QStringLiteral("Please select a template first."));
    return;
  }
  if (ExperimentTitle().isEmpty()) {
    FPrompter.Warn(QStringLiteral("Please enter an experiment title."));
    return;
  }
  // Reached only when a template is selected and the title is not empty.
  accept();
}

std::optional<qint32> TdlgNewFromTemplate::Execute(QWidget *Owner, TDataModel &Dm, IPrompter &Prompter, qint32 ProjectId,
                                                   qint32 FolderId, qint32 UserId) {
  // Shared with the dialog by reference and kept alive until Apply has run.
  TExperimentTemplateCommands templates(Dm, Prompter, UserId);
  TdlgNewFromTemplate dlg(templates, Prompter, Owner);
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  // Reads the id and title from the dialog after exec, while dlg is still alive.
  const auto item = templates.Apply(dlg.SelectedTemplateId(), ProjectId, FolderId, dlg.ExperimentTitle());
  // A null result from Apply means nothing was created, so the caller gets no id.
  if (!item) {
    Prompter.Warn(QStringLiteral("No experiment was created: the template is missing or its structure cannot be used."));
    return std::nullopt;
  }
  return item->Id;
}
