#pragma once

#include "corvane/dialogs/output/PrinterPaperChooser.h"
#include "corvane/dialogs/output/SettingsPageHost.h"
#include "morrowfen/drawing/CandidatePaperList.h"
#include "morrowfen/settings/PrintSettingConfig.h"

#include <QWidget>

#include <functional>

class CLineWidthGroup;
class CQualityGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QSlider;
class QTableWidget;

// The tab page "图纸打印/PLT" (template 1399): one printer with its paper or several printers with a
// checked paper list, PLT file output, layout, margins and insets, colour, quality, precision, line widths,
// units and the print watermarks of one CPrintSettingConfig and CCandidatePaperList. It loads once, on its
// first activation; OnOK validates and stores into the host's bundle or set and into the defaults of
// MainUserPreference. User-interface thread only.
class CPltSetDlg : public QWidget
{
    Q_OBJECT

public:
    enum EResult
    {
        // Stored (or not loaded): the page ends confirmed.
        eConfirmed,
        // No paper checked and the user chose to close: nothing stored, the page ends cancelled.
        eCancelled,
        // A check failed or the user stayed: nothing stored, the page stays open.
        eStopped,
    };

    // Opens the PLT output naming dialog on the settings with the file time-out; the shell installs it.
    using OutputSettingsOpener = std::function<void(QWidget*, CPrintSettingConfig&, int nTimeoutMs)>;
    static void SetOutputSettingsOpener(OutputSettingsOpener opener);

    // The host may be null (the page then edits the defaults); it must outlive the page.
    explicit CPltSetDlg(const CSettingsPageHost* pHost, QWidget* pParent = nullptr);

    void LoadConfig();
    void LoadPage();
    EResult OnOK();

    const CPrintSettingConfig& Config() const { return m_config; }
    const CCandidatePaperList& Papers() const { return m_papers; }
    QTableWidget* PaperTable() const { return m_pList; }
    // The paper list dialog on the page's list, as button 1169 opens it.
    void EditPaperList();

private:
    void BuildControls();
    void ShowValues();
    void ShowChooser();
    void FillList();
    void WriteChecks();
    void ShowPrinterMode();
    void ShowMarginEdits(bool bMargins);
    void OnGapSpin(int nWhich, int nPosition);
    void OnSizeEdited(bool bWidth);
    void OnWaterMarks();

    const CSettingsPageHost* m_pHost;
    CPrintSettingConfig m_config;
    CCandidatePaperList m_papers;
    QString m_strSetName;
    bool m_bConfigLoaded = false;
    bool m_bPageLoaded = false;
    CPrinterPaperChooser m_chooser{CPrinterPaperChooser::ePltPage};
    int m_nHGap = 2;
    int m_nVGap = 2;
    int m_nPrecision = 20;
    int m_nLineWithScale = 50;
    double m_dMargins[4] = {};
    double m_dInsets[4] = {};
    int m_nLastSpin[2] = {0, 0};

    QRadioButton* m_pMetric = nullptr;
    QRadioButton* m_pImperial = nullptr;
    QRadioButton* m_pOnePrinter = nullptr;
    QRadioButton* m_pSeveralPrinters = nullptr;
    QList<QWidget*> m_printerControls;
    QComboBox* m_pPrinters = nullptr;
    QComboBox* m_pPapers = nullptr;
    QLineEdit* m_pWidth = nullptr;
    QLineEdit* m_pLength = nullptr;
    QLabel* m_pPicture = nullptr;
    QTableWidget* m_pList = nullptr;
    QPushButton* m_pListButton = nullptr;
    QCheckBox* m_pPltFile = nullptr;
    QPushButton* m_pPltSettings = nullptr;
    QCheckBox* m_pAutoFit = nullptr;
    QLineEdit* m_pGapEdits[2] = {};
    QScrollBar* m_pGapSpins[2] = {};
    QLabel* m_pUnitLabels[7] = {};
    QCheckBox* m_pAdditional = nullptr;
    QPushButton* m_pMarginButton = nullptr;
    QCheckBox* m_pDeflate = nullptr;
    QPushButton* m_pDeflateButton = nullptr;
    QLineEdit* m_pMarginEdits[4] = {};
    QLineEdit* m_pInsetEdits[4] = {};
    QList<QWidget*> m_marginLabels;
    QRadioButton* m_pColors[3] = {};
    CQualityGroup* m_pQuality = nullptr;
    CLineWidthGroup* m_pLineWidth = nullptr;
};
