#pragma once
// Frame of the LAMMPS viewer: a script page with the highlighted editor and a
// data page with the summary, the cross-section controls and the scatter.

#include <QWidget>

struct TLAMMPSDocument;
class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class QStackedWidget;
class QorChart;
class QorCodeView;
class QorTokenHighlighter;

class TframeLAMMPSViewer : public QWidget {
  Q_OBJECT
 public:
  explicit TframeLAMMPSViewer(TLAMMPSDocument* document, QWidget* parent = nullptr);

  // Shows the document after a load; `content` false: only the title changed.
  void ShowDocument(bool content = true);
  // Applies the document's page and cross-section settings.
  void ApplyViewState();
  void BuildChart();
  void CrossSectionChanged();
  void BtnCopyClick();

  QorCodeView* Editor() const { return FEditor; }
  QorChart* Chart() const { return FChart; }
  QStackedWidget* Pages() const { return FPages; }
  QLabel* TitleLabel() const { return FLblTitle; }
  QLabel* InfoLabel() const { return FLblInfo; }
  QLabel* StatusLabel() const { return FStatus; }
  QCheckBox* CrossSectionCheck() const { return FChkCrossSection; }
  QSlider* SlabSlider() const { return FTrkSlab; }
  QLabel* SlabLabel() const { return FLblSlab; }

 private:
  TLAMMPSDocument* FDoc;
  QLabel* FLblTitle;
  QPushButton* FBtnCopy;
  QStackedWidget* FPages;
  QorCodeView* FEditor;
  QorTokenHighlighter* FSyn;
  QLabel* FLblInfo;
  QCheckBox* FChkCrossSection;
  QLabel* FLblSlab;
  QSlider* FTrkSlab;
  QorChart* FChart;
  QLabel* FStatus;
  bool FUpdating = false;
};
