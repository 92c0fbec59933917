#pragma once

#include "corvane/dialogs/output/PageSetState.h"

#include <QDialog>

class QAbstractButton;
class QButtonGroup;
class CLineWidthGroup;
class CQualityGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QScrollBar;
class QSlider;

// The modal dialog "排版打印设置": the output kind (printer, PLT or PDF files), printer and paper, roll or
// sheet paper, layout, quality, colour, line widths, units and the duplicate-file option of the
// application-wide defaults. It edits the copies
// of its CPageSetState; only OK validates, writes them back and saves them into the registry store and
// " LastSettings". Controls are named by their ids. User-interface thread only.
class CPageSetDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CPageSetDlg(QWidget* pParent = nullptr);

    CPageSetState& State() { return m_state; }

    void accept() override;

private:
    void BuildControls();
    void LoadControls();
    void ShowValues();
    // The colour radios show the colour mode of the output kind chosen.
    void ShowColorMode();
    // Reads every edit as losing the focus would.
    // False when a margin or inset text is beyond any stored value; that one keeps its value.
    bool ReadEdits();
    void ShowChooser();
    void UpdatePicture();
    void EnableMarginEdits();
    void OnPrinterSelected(int nIndex);
    void OnPaperSelected(int nIndex);
    void OnPrinterProperties();
    void OnSizeEdited(QLineEdit* pEdit, bool bWidth);
    void OnUnits(int nUnits);
    // The queue list shows every printer, the chosen one always checked, and the queues that share its jobs.
    void ShowSpreadQueues();
    void OnSpreadQueueChanged();

    CPageSetState m_state;

    // Printer, PLT files, PDF files.
    QRadioButton* m_pKinds[3] = {};
    QRadioButton* m_pMetric = nullptr;
    QRadioButton* m_pImperial = nullptr;
    QComboBox* m_pPrinters = nullptr;
    QComboBox* m_pPapers = nullptr;
    // Other queues that print a job's sheets with the printer, each a contiguous range.
    QListWidget* m_pSpreadQueues = nullptr;
    QRadioButton* m_pSheet = nullptr;
    QRadioButton* m_pRoll = nullptr;
    QLabel* m_pPicture = nullptr;
    QLineEdit* m_pWidth = nullptr;
    QLineEdit* m_pLength = nullptr;
    QLabel* m_pSizeUnit = nullptr;
    QCheckBox* m_pForbidDuplicate = nullptr;
    QCheckBox* m_pWarnDuplicate = nullptr;
    QRadioButton* m_pOwnLog = nullptr;
    QRadioButton* m_pServerLog = nullptr;
    QLineEdit* m_pLogLocation = nullptr;
    QCheckBox* m_pAutoFit = nullptr;
    QLineEdit* m_pHGap = nullptr;
    QScrollBar* m_pHSpin = nullptr;
    QLabel* m_pHGapUnit = nullptr;
    QLineEdit* m_pVGap = nullptr;
    QScrollBar* m_pVSpin = nullptr;
    QLabel* m_pVGapUnit = nullptr;
    QCheckBox* m_pAdditional = nullptr;
    QLineEdit* m_pMargins[4] = {};
    QLabel* m_pMarginLabels[4] = {};
    QCheckBox* m_pDeflate = nullptr;
    QLineEdit* m_pDeflates[4] = {};
    QLabel* m_pDeflateLabels[4] = {};
    CQualityGroup* m_pQuality = nullptr;
    QRadioButton* m_pColors[3] = {};
    CLineWidthGroup* m_pLineWidth = nullptr;
    // Cut guides and stacking: off, dashed lines, corner marks; the numbered order; the stack order.
    QComboBox* m_pCutLines = nullptr;
    QCheckBox* m_pCutOrder = nullptr;
    QCheckBox* m_pStackOrder = nullptr;
    // Two-sided printing: off, long edge, short edge; blank backs.
    QComboBox* m_pDuplex = nullptr;
    QCheckBox* m_pSummarySheet = nullptr;
    QCheckBox* m_pBlankBacks = nullptr;
};
