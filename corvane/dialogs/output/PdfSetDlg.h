#pragma once

#include "corvane/dialogs/output/SettingsPageHost.h"
#include "morrowfen/settings/PdfConvertConfig.h"

#include <QWidget>

class CLineWidthGroup;
class CQualityGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;

// One entry of the PDF page's sheet table: name and size in its unit (1 millimetres, 0 inches).
struct CPdfSheetEntry
{
    const char* pszName;
    double dWidth;
    double dLength;
    int nUnit;
};

// The tab page "PDF转换" (template 1400): the virtual PDF printer, the output sheet, margins, inset,
// colour, quality, precision and line widths of one CPdfConvertConfig, and its watermarks. It fills
// itself on its first activation (LoadPage) and OnOK stores into the host's bundle or set and into the
// defaults of MainUserPreference. User-interface thread only.
class CPDFSetDlg : public QWidget
{
    Q_OBJECT

public:
    // The 39 sheets of combo 1215, in order.
    static const CPdfSheetEntry* SheetTable(int& nCount);
    // The entry shown for a stored size: the last one of exactly that size (x 0.1), else the first.
    static int SheetIndexOf(int nWidth, int nLength);

    // The host may be null (the page then edits the defaults); it must outlive the page.
    explicit CPDFSetDlg(const CSettingsPageHost* pHost, QWidget* pParent = nullptr);

    void LoadConfig();
    void LoadPage();
    // False, with a message and nothing stored, when the margins leave nothing of the sheet.
    bool OnOK();

    const CPdfConvertConfig& Config() const { return m_config; }

private:
    void BuildControls();
    void ShowUnits();
    void EnableGroups();
    void OnWaterMarks();

    const CSettingsPageHost* m_pHost;
    CPdfConvertConfig m_config;
    bool m_bConfigLoaded = false;
    bool m_bPageLoaded = false;
    int m_nUnits = 1;
    int m_nPrecision = 25;
    int m_nLineWithScale = 50;
    double m_dMargins[4] = {};
    double m_dInsets[4] = {};

    QRadioButton* m_pMetric = nullptr;
    QRadioButton* m_pImperial = nullptr;
    QComboBox* m_pPrinter = nullptr;
    QRadioButton* m_pGivenSheet = nullptr;
    QRadioButton* m_pOriginalSheet = nullptr;
    QComboBox* m_pSheet = nullptr;
    QCheckBox* m_pHaveMargin = nullptr;
    QLineEdit* m_pMarginEdits[4] = {};
    QLabel* m_pMarginUnits[4] = {};
    QList<QWidget*> m_marginControls;
    QCheckBox* m_pDeflate = nullptr;
    QLineEdit* m_pInsetEdits[4] = {};
    QLabel* m_pInsetUnits[4] = {};
    QList<QWidget*> m_insetControls;
    QRadioButton* m_pColors[3] = {};
    CQualityGroup* m_pQuality = nullptr;
    CLineWidthGroup* m_pLineWidth = nullptr;
};
