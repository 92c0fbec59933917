/*
 * Keeps a printer, a paper code and a sheet size consistent with each other and prepares the lists
 * and texts a page shows for them. FillPrinterChooser comes first: it settles the printer and a
 * starting paper, then hands over to FillPaperChooser, which builds the paper list and picks an
 * entry. The selection handlers take indexes into the lists built there. Sizes are whole tenths of
 * a millimetre, and ShowPaperSize turns them into text in the current units.
 */
#include "corvane/dialogs/output/PrinterPaperChooser.h"

#include "corvane/dialogs/output/OutputUnits.h"
#include "corvane/dialogs/output/PrinterPaperQuery.h"
#include "morrowfen/objectmodel/ResourceString.h"

#include <algorithm>

QString CPrinterPaperChooser::NoneText()
{
    return QStringLiteral("<无>");
}

QString CPrinterPaperChooser::CustomPaperText()
{
    return CResourceString(40058, QStringLiteral("最大自定义纸张"));
}

int CPrinterPaperChooser::FindPrefix(const QStringList& items, const QString& strText)
{
    const int n = static_cast<int>(items.size());
    // Index 0 is tried last: three items are searched in the order 1, 2, 0. The first entry that
    // begins with the text wins, even if a later one equals it. An empty list skips the loop, so
    // there is no modulo by zero.
    for (int k = 1; k <= n; ++k)
    {
        const int i = k % n;
        if (items[i].startsWith(strText, Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

int CPrinterPaperChooser::FindPaperPrefix(const QString& strText) const
{
    QStringList names;
    for (const auto& item : m_paperItems)
        names.append(item.first);
    return FindPrefix(names, strText);
}

int CPrinterPaperChooser::FindPaperCode(int nCode) const
{
    for (size_t i = 0; i < m_paperItems.size(); ++i)
    {
        if (m_paperItems[i].second == nCode)
            return static_cast<int>(i);
    }
    return -1;
}

// Replaces code and size together by the closest sheet the printer offers. If the printer can't be
// read, the code stays but the size becomes 0 x 0, which FillPrinterChooser takes as a cue to ask
// for the default paper.
void CPrinterPaperChooser::Nearest()
{
    // The search writes its outputs only when it could read the printer: start from nothing.
    int nCode = m_nPaperSize, nWidth = 0, nLength = 0;
    CPrinterPaperQuery::FindNearestPaper(m_strPrinterName, m_nWidth, m_nLength, nCode, nWidth, nLength);
    m_nPaperSize = nCode;
    m_nWidth = nWidth;
    m_nLength = nLength;
}

void CPrinterPaperChooser::FillPrinterChooser()
{
    m_printerItems = CPrinterPaperQuery::EnumPrinterNames();
    m_printerItems.sort(Qt::CaseInsensitive);
    // Copied before the "none" entry may be added, so this list holds only printers that were
    // really enumerated.
    m_listedPrinters = m_printerItems;
    // No printer chosen yet (a new user): the system's default printer, not whichever the list offers, with
    // that printer's own default paper rather than sizes no printer was asked for.
    const bool bNoPrinterYet = m_strPrinterName.isEmpty();
    m_nPrinterSel = bNoPrinterYet ? -1 : FindPrefix(m_printerItems, m_strPrinterName);
    if (m_nPrinterSel < 0)
    {
        const QString strDefault = CPrinterPaperQuery::GetDefaultPrinterName();
        if (!strDefault.isEmpty())
            m_strPrinterName = strDefault;
        if (m_strPrinterName.isEmpty())
        {
            m_printerItems.append(NoneText());
            m_printerItems.sort(Qt::CaseInsensitive);
            m_nPrinterSel = 0;
        }
        else
        {
            // The system default is looked up by its exact name first, since the prefix search
            // could stop at a longer name that begins the same way.
            m_nPrinterSel = bNoPrinterYet && m_printerItems.contains(m_strPrinterName)
                                ? static_cast<int>(m_printerItems.indexOf(m_strPrinterName))
                                : FindPrefix(m_printerItems, m_strPrinterName);
            // The printer shown is the printer used.
            if (m_nPrinterSel >= 0)
                m_strPrinterName = m_printerItems[m_nPrinterSel];
        }
    }
    else
    {
        m_strPrinterName = m_printerItems[m_nPrinterSel];
    }
    // Without any printer the stored paper stays: there is no default paper to take.
    if (bNoPrinterYet && m_nPrinterSel >= 0 && !m_strPrinterName.isEmpty())
    {
        // Zero sizes skip the check of the stored paper and lead into the default paper branch
        // below.
        m_nWidth = 0;
        m_nLength = 0;
    }

    // A stored size must still match what this printer reports for the code: 2100 x 2960 against a
    // reported 2100 x 2970 goes to the nearest paper. A custom size has no fixed sheet to compare
    // with and is kept.
    if (m_nWidth != 0 && m_nLength != 0 && m_nPaperSize != CPrinterPaperQuery::kCustomPaper)
    {
        int nWidth = 0, nLength = 0;
        m_strPaperName = CPrinterPaperQuery::GetPaperById(m_strPrinterName, m_nPaperSize, nWidth, nLength);
        if (nWidth == 0 || nLength == 0 || nWidth != m_nWidth || nLength != m_nLength)
            Nearest();
    }
    if (m_nWidth == 0 || m_nLength == 0)
    {
        int nWidth = m_nWidth, nLength = m_nLength, nCode = m_nPaperSize;
        if (CPrinterPaperQuery::GetDefaultPaper(m_strPrinterName, nWidth, nLength, nCode))
        {
            m_nWidth = nWidth;
            m_nLength = nLength;
            m_nPaperSize = nCode;
        }
        // The PLT page starts from A4 (210 x 297 mm) or Letter (8.5 x 11 in), whatever size the
        // printer's default has. FillPaperChooser then reconciles this size with the paper code.
        if (m_eHost == ePltPage)
        {
            const bool bMetric = m_nUnitsSystem != OutputUnits::kImperial;
            m_nWidth = bMetric ? 2100 : 2159;
            m_nLength = bMetric ? 2970 : 2794;
        }
    }
    FillPaperChooser(false);
}

void CPrinterPaperChooser::OnPrinterSelected(int nIndex)
{
    if (nIndex < 0 || nIndex >= m_printerItems.size())
    {
        m_nPrinterSel = -1;
        m_strPrinterName.clear();
        return;
    }
    m_nPrinterSel = nIndex;
    m_strPrinterName = m_printerItems[nIndex];
    // Passing true lets a custom paper take the new printer's largest size instead of keeping the
    // old printer's.
    FillPaperChooser(true);
}

// Rebuilds the list as the driver's papers in their order plus the custom entry, then selects in
// three steps: the current code if its sheet has exactly the current size, else the custom entry
// if that is the code, else the nearest paper. A printer without a port gets a single "none" entry
// with code 0, and the stored paper code and size stay as they are.
void CPrinterPaperChooser::FillPaperChooser(bool bNewPrinter)
{
    m_paperItems.clear();
    m_nPaperSel = -1;
    QString strPort;
    if (m_strPrinterName.isEmpty() || !CPrinterPaperQuery::GetPrinterPort(m_strPrinterName, strPort))
    {
        m_paperItems.emplace_back(NoneText(), 0);
        m_nPaperSel = 0;
        m_bSizeEditable = false;
        ShowPaperSize();
        return;
    }
    std::vector<CDriverPaper> papers;
    CPrinterPaperQuery::GetDriverPapers(m_strPrinterName, papers);
    int nFound = -1;
    for (const CDriverPaper& paper : papers)
    {
        if (nFound < 0 && paper.nCode == m_nPaperSize)
        {
            // Taken before the entry is appended, so it is that entry's index. The first paper
            // wins if a driver lists a code twice.
            nFound = static_cast<int>(m_paperItems.size());
            m_strPaperName = paper.strName;
        }
        m_paperItems.emplace_back(paper.strName, paper.nCode);
    }
    m_paperItems.emplace_back(CustomPaperText(), CPrinterPaperQuery::kCustomPaper);

    int nWidth = 0, nLength = 0;
    if (nFound >= 0)
        CPrinterPaperQuery::GetPaperById(m_strPrinterName, m_nPaperSize, nWidth, nLength);
    if (nFound >= 0 && nWidth != 0 && nLength != 0 && nWidth == m_nWidth && nLength == m_nLength)
    {
        m_nPaperSel = nFound;
    }
    else
    {
        bool bDone = false;
        if (m_nPaperSize == CPrinterPaperQuery::kCustomPaper)
        {
            m_strPaperName = CustomPaperText();
            const int nCustom = FindPaperPrefix(m_strPaperName);
            if (nCustom >= 0)
            {
                m_nPaperSel = nCustom;
                bDone = true;
                // Refilling for the same printer must not overwrite a custom size already set.
                if (bNewPrinter)
                    CPrinterPaperQuery::GetLargestCustomPaper(m_strPrinterName, m_nWidth, m_nLength);
            }
        }
        if (!bDone)
        {
            Nearest();
            m_nPaperSel = FindPaperCode(m_nPaperSize);
            if (m_nPaperSel < 0)
            {
                // The nearest code may be missing from the list. Entry 0 exists in any case,
                // because the custom entry was appended above.
                m_nPaperSel = 0;
                m_nPaperSize = m_paperItems[0].second;
                CPrinterPaperQuery::GetPaperById(m_strPrinterName, m_nPaperSize, m_nWidth, m_nLength);
            }
        }
    }
    // The name is the entry shown, also when the nearest paper replaced the one asked for.
    if (m_nPaperSel >= 0 && m_nPaperSel < static_cast<int>(m_paperItems.size()))
        m_strPaperName = m_paperItems[static_cast<size_t>(m_nPaperSel)].first;
    m_bSizeEditable = m_strPaperName.compare(CustomPaperText(), Qt::CaseInsensitive) == 0;
    ShowPaperSize();
}

void CPrinterPaperChooser::OnPaperSelected(int nIndex)
{
    if (nIndex < 0 || nIndex >= static_cast<int>(m_paperItems.size()))
    {
        m_nPaperSel = -1;
        m_strPaperName.clear();
        return;
    }
    m_nPaperSel = nIndex;
    m_strPaperName = m_paperItems[nIndex].first;
    m_nPaperSize = m_paperItems[nIndex].second;
    // The custom entry has no sheet of its own, so it starts from the largest one the printer
    // takes.
    if (m_nPaperSize == CPrinterPaperQuery::kCustomPaper)
        CPrinterPaperQuery::GetLargestCustomPaper(m_strPrinterName, m_nWidth, m_nLength);
    else
        CPrinterPaperQuery::GetPaperById(m_strPrinterName, m_nPaperSize, m_nWidth, m_nLength);
    m_bSizeEditable = m_strPaperName.compare(CustomPaperText(), Qt::CaseInsensitive) == 0;
    ShowPaperSize();
}

void CPrinterPaperChooser::ShowPaperSize()
{
    // 2100 becomes "210.0" in millimetres, and 2159 becomes "8.5" in inches.
    const double dFactor = m_nUnitsSystem == OutputUnits::kImperial ? 0.1 / 25.4 : 0.1;
    m_strWidthText = QString::asprintf("%.1f", m_nWidth * dFactor);
    m_strLengthText = QString::asprintf("%.1f", m_nLength * dFactor);
}

// Takes over a paper code from outside the list. The size is read after the code is settled, so it
// belongs to the replacement when an unknown code falls back to entry 0.
void CPrinterPaperChooser::TakeDriverPaper(int nCode)
{
    if (nCode != m_nPaperSize)
    {
        m_nPaperSize = nCode;
        m_nPaperSel = FindPaperCode(nCode);
        if (m_nPaperSel < 0 && !m_paperItems.empty())
        {
            m_nPaperSel = 0;
            m_nPaperSize = m_paperItems[0].second;
        }
    }
    int nWidth = 0, nLength = 0;
    const QString strName = CPrinterPaperQuery::GetPaperById(m_strPrinterName, m_nPaperSize, nWidth, nLength);
    // The size is kept upright, with the shorter side as width: 4200 x 2970 becomes 2970 x 4200.
    if (nWidth > nLength)
        std::swap(nWidth, nLength);
    m_nWidth = nWidth;
    m_nLength = nLength;
    ShowPaperSize();
    // A name the list doesn't have means the list no longer fits the printer, so it is rebuilt and
    // the selection made anew.
    if (FindPaperPrefix(strName) < 0)
        FillPaperChooser(false);
}
