#pragma once
// The file-type editor: the base grid with the file type's picture beside the
// edits. The picture is the stored one, else the icon theme's icon of the
// extension, which is then stored; clicking it picks a picture file instead.
#include <QImage>

#include "masterdata/frm_EditorBase.h"

class QToolButton;
class TFileTypesLogic;

class TedFileTypes : public TfrmEditorBase {
  Q_OBJECT
 public:
  explicit TedFileTypes(IPrompter &Prompter, QWidget *Parent = nullptr);
  int ShowEditor(TFileTypesLogic &Logic);

  QToolButton *imgIcon = nullptr;
  // "Select Icon File": the chosen picture file, empty when cancelled.
  std::function<QString()> AskIconFile;

 protected:
  void BuildExtras(QVBoxLayout *Detail) override;
  void TearDownExtras() override;
  void RecordShown(qint32 Id, const TEditorRecord &Record) override;
  TEditorRecord CollectRecord() const override;

 private:
  void showPicture(const QImage &Image);
  void selectIconFile();
  QColor ground() const;

  TFileTypesLogic *FTypes = nullptr;
  // A picture chosen for a row not saved yet; it is saved with the row.
  QImage FPending;
};
