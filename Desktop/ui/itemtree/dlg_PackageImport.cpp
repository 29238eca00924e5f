/*
 * Lets the user choose a package file, by browsing or typing, and shows a text preview before the
 * import. The preview comes from a function passed in, which Execute binds to
 * TPackageImportLogic::Preview on the data model. FileChosen records the path, shows it in the
 * field and fills the preview. ImportClick takes the trimmed text of the field, has CheckFile vet
 * it, and only then records it and accepts. After accept, FilePath is therefore the path that was
 * checked.
 */
#include "itemtree/dlg_PackageImport.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "shared/unit_CommandRunner.h"
#include "shared/unit_Prompter.h"

namespace {
const QString kFilter = QString::fromLatin1(PackageFilter);
}

TdlgPackageImport::TdlgPackageImport(IPrompter &Prompter, std::function<QString(const QString &)> Preview, QWidget *Parent)
    : QDialog(Parent), FPrompter(Prompter), FPreview(std::move(Preview)) {
  setObjectName(QStringLiteral("dlgPackageImport"));
  setWindowTitle(QStringLiteral("Import Package"));
  setFixedSize(345, 250);
  (new QLabel(QStringLiteral("Package file:"), this))->move(16, 10);
  edtFile = new QLineEdit(this);
  edtFile->setObjectName(QStringLiteral("edtFile"));
  edtFile->setGeometry(16, 28, 240, 23);
  // A path may be typed or pasted as well as browsed for.
  edtFile->setPlaceholderText(QStringLiteral("Type a path or browse"));
  btnBrowse = new QPushButton(QStringLiteral("Browse..."), this);
  btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
  btnBrowse->setGeometry(264, 25, 70, 25);
  btnBrowse->setAutoDefault(false);
  (new QLabel(QStringLiteral("Package preview:"), this))->move(16, 55);
  mmoPreview = new QPlainTextEdit(this);
  mmoPreview->setObjectName(QStringLiteral("mmoPreview"));
  mmoPreview->setGeometry(16, 73, 318, 120);
  mmoPreview->setReadOnly(true);
  mmoPreview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  btnImport = new QPushButton(QStringLiteral("Import"), this);
  btnImport->setObjectName(QStringLiteral("btnImport"));
  // 250 - 45 + 10 = 215, so the 25-high buttons end at 240, inside the 250-high dialog.
  btnImport->setGeometry(184, 250 - 45 + 10, 75, 25);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setGeometry(265, 250 - 45 + 10, 75, 25);
  btnCancel->setAutoDefault(false);
  connect(btnBrowse, &QPushButton::clicked, this, &TdlgPackageImport::BrowseClick);
  // A typed path is previewed when the user leaves the field or presses Enter.
  connect(edtFile, &QLineEdit::editingFinished, this, [this] {
    const QString typed = edtFile->text().trimmed();
    // Skips blank text, the path already previewed and anything that is not an existing file.
    // Enter followed by leaving the field therefore previews only once.
    if (!typed.isEmpty() && typed != FFilePath && QFileInfo(typed).isFile()) FileChosen(typed);
  });
  connect(btnImport, &QPushButton::clicked, this, &TdlgPackageImport::ImportClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TdlgPackageImport::BrowseClick() {
  QFileDialog dialog(this, QStringLiteral("Select Package"), QString(), kFilter);
  dialog.setDefaultSuffix(QStringLiteral("qorpkg"));
  // Only an existing file can be picked.
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  FileChosen(dialog.selectedFiles().first());
}

void TdlgPackageImport::FileChosen(const QString &Path) {
  FFilePath = Path;
  edtFile->setText(Path);
  QString text;
  // Without a preview function the preview stays empty; the command runs under RunCommand with the
  // prompter.
  RunCommand(FPrompter, [&] { text = FPreview ? FPreview(Path) : QString(); });
  mmoPreview->setPlainText(text);
}

void TdlgPackageImport::ImportClick() {
  const QString path = edtFile->text().trimmed();
  if (!TPackageImportLogic::CheckFile(path, FPrompter)) return;
  // The checked text replaces the previewed path, so a typed path that was never previewed is
  // still the one imported.
  FFilePath = path;
  accept();
}

std::optional<QString> TdlgPackageImport::Execute(QWidget *Owner, TDataModel &DataModel, IPrompter &Prompter) {
  TdlgPackageImport dialog(
      Prompter, [&DataModel](const QString &Path) { return TPackageImportLogic::Preview(DataModel, Path); }, Owner);
  // Nothing on cancel or when no path was recorded.
  if (dialog.exec() != QDialog::Accepted || dialog.FilePath().isEmpty()) return std::nullopt;
  return dialog.FilePath();
}
