#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// The printer and paper choice of a print settings dialog: the chosen printer, paper code, size (tenths of
// a millimetre, width not greater than length) and paper name, and what the two combo boxes and the two
// size edits show. The embedding dialog copies its settings in, calls the operations on its controls'
// events, mirrors the lists into its combo boxes and copies the choice back. No widgets here.
class CPrinterPaperChooser
{
public:
    // Which dialog embeds the chooser: the printer and PLT page starts an unknown size at A4 or Letter.
    enum EHost
    {
        ePageSettings,
        ePltPage,
    };

    explicit CPrinterPaperChooser(EHost eHost = ePageSettings) : m_eHost(eHost) {}

    static QString NoneText();
    static QString CustomPaperText();

    // The chooser state.
    QString m_strPrinterName;
    int m_nPaperSize = 256;
    int m_nWidth = 0;
    int m_nLength = 0;
    int m_nUnitsSystem = 1;
    QString m_strPaperName;

    // What the controls show. Printer entries are sorted; paper entries carry their code.
    QStringList m_printerItems;
    int m_nPrinterSel = -1;
    std::vector<std::pair<QString, int>> m_paperItems;
    int m_nPaperSel = -1;
    bool m_bSizeEditable = false;
    QString m_strWidthText;
    QString m_strLengthText;
    // The printers that the list held when it was filled, "<无>" aside.
    QStringList m_listedPrinters;

    // Whether the paper chooser offers papers; "<无>" alone when no printer can be read.
    bool HasPapers() const { return !(m_paperItems.size() == 1 && m_paperItems[0].first == NoneText()); }

    void FillPrinterChooser();
    void OnPrinterSelected(int nIndex);
    void FillPaperChooser(bool bNewPrinter);
    void OnPaperSelected(int nIndex);
    void ShowPaperSize();
    // Takes a paper chosen in the printer's properties, as the driver's dialog would hand it back.
    void TakeDriverPaper(int nCode);

    // The combo box's prefix search: case ignored, from the second entry on, wrapping round; -1 when none.
    static int FindPrefix(const QStringList& items, const QString& strText);
    int FindPaperPrefix(const QString& strText) const;
    int FindPaperCode(int nCode) const;

private:
    void Nearest();

    EHost m_eHost;
};
