#pragma once

#include "corvane/dialogs/output/PrinterPaperChooser.h"
#include "morrowfen/drawing/CandidatePaperList.h"
#include "morrowfen/extraction/BomConfig.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/settings/PdfConvertConfig.h"
#include "morrowfen/settings/PredefineDrawingFormList.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "morrowfen/settings/ProportionList.h"

// What the page and print settings dialog edits: copies of the seven default settings objects and of the
// task type and duplicate-file preferences, taken when it is built, and the printer and paper choice. Only
// Apply writes them back into MainUserPreference and saves them; dropping the state discards every edit.
class CPageSetState
{
public:
    CPageSetState();

    // Limits the stored values as the dialog shows them, fills the printer and paper choice and gives an
    // empty candidate paper list its one paper.
    void Load();
    // The printer, paper and size of the choice into the working print settings.
    void TakeChoice();
    // Validates and, when everything passes, writes back and saves; 0, or the id of the message to show
    // (the working copies are then as they were, the defaults and the store untouched).
    int Apply(const QString& strHGap, const QString& strVGap, bool bRollPaper);
    // The printer that vanished since the dialog opened, for the message.
    const QString& VanishedPrinter() const { return m_strVanishedPrinter; }

    // Line-width helpers: the factor shown for a stored value and the value for a typed factor.
    static QString LineWidthText(int nLineWithScale);
    static int LineWidthFromText(const QString& strText);

    // The colour mode of the output kind chosen: PDF files have theirs in the PDF settings, printers and
    // PLT files in the print settings. The dialog's colour radios show and set it.
    int32_t& ChosenColorMode()
    {
        return m_nTaskType == QvOutputKind::Pdf ? m_cPdfConvertConfig.m_nColorMode
                                                : m_cPrintSettingConfig.m_nColorMode;
    }

    int m_nTaskType = QvOutputKind::Printer;
    int m_nFileRehandleOption = 0;
    // The print log's location: empty for the user's own file, else a postgresql:// location.
    QString m_strPrintLogLocation;
    CProportionList m_cProportionList;
    CPredefineDrawingFormList m_cPredefineDrawingFormList;
    CCandidatePaperList m_cCandidatePaperList;
    CPrintSettingConfig m_cPrintSettingConfig;
    CPdfConvertConfig m_cPdfConvertConfig;
    CInforKestrinConfig m_cInforKestrinConfig;
    CBOMConfig m_cBomConfig;
    CPrinterPaperChooser m_chooser;

private:
    // The gaps, kinds and options taken, everything written back and saved; 0.
    int ApplyOthers(const QString& strHGap, const QString& strVGap, bool bRollPaper);
    // The paper made for an empty candidate list takes the chosen printer and paper.
    void HoldChosenSheet();

    QString m_strVanishedPrinter;
    // Whether the candidate list was empty when the dialog opened and got its paper.
    bool m_bMadePaper = false;
    // The paper of the settings as they were loaded, kept when no printer offers papers.
    struct
    {
        int nCode = 0;
        int nWidth = 0;
        int nLength = 0;
    } m_storedPaper;
};
