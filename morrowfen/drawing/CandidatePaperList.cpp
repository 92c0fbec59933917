/*
 * Keeps an ordered list of papers, reads and writes it as XML, and picks the paper that suits a
 * picture of a given size. Reading and writing share the name tables and the two accessors that
 * turn a field number into a margin, so a table and its accessor must keep the same order. Papers
 * are known to callers by their index, which changes when an earlier one is removed. Choosing
 * tries the papers that hold the picture first, then near misses if allowed, and last the widest
 * usable paper.
 */
#include "morrowfen/drawing/CandidatePaperList.h"

#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/objectmodel/QvNumber.h"

#include <QFileInfo>

#include <cmath>
#include <stdexcept>

QV_IMPLEMENT_DYNCREATE(CCandidatePaperList, CSettingConfig)

namespace
{
// Portrait margins before landscape ones, as the file orders them: left, right, top, bottom of each.
const char* const kMargins[] = {"LMarginP", "RMarginP", "TMarginP", "BMarginP",
                                "LMarginL", "RMarginL", "TMarginL", "BMarginL"};

// nField indexes kMargins: the quotient by 4 picks the orientation and the remainder the side.
// Field 6 gives 1 and 2, the landscape top margin, which is TMarginL in the table. Returning a
// reference lets the same function serve loading and saving.
double& Margin(CCandidatePaper& paper, int nField)
{
    const int i = nField / 4;
    switch (nField % 4)
    {
    case 0:
        return paper.m_dLeftMargin[i];
    case 1:
        return paper.m_dRightMargin[i];
    case 2:
        return paper.m_dTopMargin[i];
    default:
        return paper.m_dBottomMargin[i];
    }
}

double& Additional(CCandidatePaper& paper, int nField)
{
    switch (nField)
    {
    case 0:
        return paper.m_dAdditionalLeft;
    case 1:
        return paper.m_dAdditionalRight;
    case 2:
        return paper.m_dAdditionalTop;
    default:
        return paper.m_dAdditionalBottom;
    }
}

// The order must match the cases of Additional, or margins would be stored under the wrong side.
const char* const kAdditional[] = {"ALMargin", "ARMargin", "ATMargin", "ABMargin"};

// The paper is taken by value because Margin and Additional need a non-const object, even just to
// read. The first failed append stops the rest and gives false; what was already appended is not
// removed here.
bool SavePaper(pugi::xml_node papers, CCandidatePaper paper)
{
    pugi::xml_node element = QvXml::AppendField(papers, "Paper", 1);
    if (!element)
        return false;
    const int nLevel = 2;
    bool bOk =
        QvXml::AppendTextField(element, "SizeId", QvXml::FormatInt(paper.m_nSizeId), nLevel) &&
        QvXml::AppendTextField(element, "Name", paper.m_strName, nLevel) &&
        QvXml::AppendTextField(element, "Width", QvXml::FormatInt(paper.m_nWidth), nLevel) &&
        QvXml::AppendTextField(element, "Length", QvXml::FormatInt(paper.m_nLength), nLevel) &&
        QvXml::AppendTextField(element, "CanBeLandscape", QvXml::FormatInt(paper.m_bCanBeLandscape), nLevel);
    for (int i = 0; i < 8 && bOk; ++i)
        bOk = QvXml::AppendTextField(element, kMargins[i], QvXml::FormatDouble(Margin(paper, i)), nLevel);
    for (int i = 0; i < 4 && bOk; ++i)
        bOk = QvXml::AppendTextField(element, kAdditional[i], QvXml::FormatDouble(Additional(paper, i)),
                                     nLevel);
    return bOk && QvXml::AppendTextField(element, "Printer", paper.m_strPrinter, nLevel) &&
           QvXml::AppendTextField(element, "MediaType", QvXml::FormatInt(paper.m_nMediaType), nLevel) &&
           QvXml::AppendTextField(element, "Available", QvXml::FormatInt(paper.m_bAvailable), nLevel) &&
           QvXml::CloseElement(element, nLevel);
}

// Starts from a default paper, so a field absent from the element keeps its default, such as 2100
// for the width. Unknown names are ignored, and of a repeated field the last one counts.
CCandidatePaper LoadPaper(pugi::xml_node element)
{
    CCandidatePaper paper;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    {
        // Text and comment nodes between the fields are passed over.
        if (child.type() != pugi::node_element)
            continue;
        const QString strText = QvXml::Text(child);
        if (QvXml::NameIs(child, "SizeId"))
            paper.m_nSizeId = QvNumber::LeadingInt(strText);
        else if (QvXml::NameIs(child, "Name"))
            paper.m_strName = strText;
        else if (QvXml::NameIs(child, "Width"))
            paper.m_nWidth = QvNumber::LeadingInt(strText);
        else if (QvXml::NameIs(child, "Length"))
            paper.m_nLength = QvNumber::LeadingInt(strText);
        else if (QvXml::NameIs(child, "CanBeLandscape"))
            paper.m_bCanBeLandscape = QvNumber::LeadingInt(strText);
        else if (QvXml::NameIs(child, "Printer"))
            paper.m_strPrinter = strText;
        else if (QvXml::NameIs(child, "MediaType"))
            paper.m_nMediaType = QvNumber::LeadingInt(strText);
        else if (QvXml::NameIs(child, "Available"))
            paper.m_bAvailable = QvNumber::LeadingInt(strText);
        else
        {
            for (int i = 0; i < 8; ++i)
            {
                if (QvXml::NameIs(child, kMargins[i]))
                    Margin(paper, i) = QvNumber::LeadingDouble(strText);
            }
            for (int i = 0; i < 4; ++i)
            {
                if (QvXml::NameIs(child, kAdditional[i]))
                    Additional(paper, i) = QvNumber::LeadingDouble(strText);
            }
        }
    }
    return paper;
}
} // namespace

// Only the papers are copied; the base class starts from its default state, and assignment
// likewise leaves the base part of the target alone.
CCandidatePaperList::CCandidatePaperList(const CCandidatePaperList& other) : CSettingConfig()
{
    m_papers = other.m_papers;
}

CCandidatePaperList& CCandidatePaperList::operator=(const CCandidatePaperList& other)
{
    if (this != &other)
        m_papers = other.m_papers;
    return *this;
}

// Order matters: the same papers in another order count as different. The sizes are compared
// first, so indexing the other list stays in range.
unsigned long CCandidatePaperList::Compare(const CCandidatePaperList& other) const
{
    if (m_papers.size() != other.m_papers.size())
        return 2;
    for (size_t i = 0; i < m_papers.size(); ++i)
    {
        if (const unsigned long nResult = m_papers[i].Compare(other.m_papers[i]))
            return nResult;
    }
    return 0;
}

CCandidatePaper& CCandidatePaperList::GetAt(int i)
{
    if (i < 0 || i >= GetSize())
        throw std::out_of_range("CCandidatePaperList::GetAt");
    return m_papers[static_cast<size_t>(i)];
}

const CCandidatePaper& CCandidatePaperList::GetAt(int i) const
{
    return const_cast<CCandidatePaperList*>(this)->GetAt(i);
}

void CCandidatePaperList::RemoveAt(int i)
{
    // Called only for its range check, which throws before erase could be given an invalid
    // iterator.
    GetAt(i);
    m_papers.erase(m_papers.begin() + i);
}

int CCandidatePaperList::Load(const QString& strSetName)
{
    // A set without the file, or with a file that cannot be read, is not a set that offers no paper:
    // the list stays as it is and the caller learns that nothing was read.
    const LoadOutcome outcome = LoadSettingsFile(strSetName, kFileForm);
    if (outcome.m_bFileMissing)
        return 0;
    return outcome.m_nResult;
}

int CCandidatePaperList::Save(const QString& strSetName)
{
    return SaveSettingsFile(strSetName, kFileForm);
}

int CCandidatePaperList::SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext)
{
    if (!SaveInforObjectField(element, nLevel, pContext))
        return 0;
    pugi::xml_node papers = QvXml::AppendField(element, "Papers", nLevel);
    if (!papers)
        return 0;
    for (const CCandidatePaper& paper : m_papers)
    {
        if (!SavePaper(papers, paper))
            return 0;
    }
    if (!QvXml::CloseElement(papers, nLevel + 1))
        return 0;
    return QvXml::CloseElement(element, nLevel) ? 1 : 0;
}

int CCandidatePaperList::LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData)
{
    // Loading replaces the list rather than adding to it, so an element without Papers leaves it
    // empty.
    m_papers.clear();
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    {
        if (QvXml::NameIs(child, "CInforObject"))
            CInforObject::LoadFromXML(child, pContext, pData);
        else if (QvXml::NameIs(child, "Papers"))
        {
            for (pugi::xml_node paper = child.first_child(); paper; paper = paper.next_sibling())
            {
                if (QvXml::NameIs(paper, "Paper"))
                    m_papers.push_back(LoadPaper(paper));
            }
        }
    }
    return 1;
}

// Returns an index, or -1 when the picture has no size or no paper is usable. An index does not
// promise that the picture fits, since the near pass and the final fallback can both give a
// smaller paper. The orientation only selects the margins.
int CCandidatePaperList::Match(double a, double b, int nOrientation, int bAllowNear) const
{
    // The shorter side is always laid across the paper's width.
    if (a > b)
        std::swap(a, b);
    // Also keeps dPicture above zero for the divisions below.
    if (a < 1e-10)
        return -1;
    const double dPicture = a * b;
    int nChosen = -1;
    double dLeastWaste = 0;
    for (size_t i = 0; i < m_papers.size(); ++i)
    {
        const CCandidatePaper& paper = m_papers[i];
        if (!paper.m_bAvailable || !paper.PrinterReady)
            continue;
        const double w = paper.GetPrintableWidth(nOrientation);
        // A roll has no fixed length, so it is taken to be cut just past the picture. For a 180 x
        // 250 picture, a roll with 190 printable wastes about 10 x 250 = 2500, while a sheet with
        // 190 x 277 printable wastes 52630 - 45000 = 7630, so the roll wins.
        const double l = paper.m_nMediaType ? paper.GetPrintableLength(nOrientation) : b + 1e-10;
        if (w >= 1 && l >= 1 && w - a >= 0 && l - b >= 0)
        {
            const double dWaste = l * w - dPicture;
            // The strict comparison keeps the earlier paper on a tie.
            if (nChosen < 0 || dWaste < dLeastWaste)
            {
                nChosen = static_cast<int>(i);
                dLeastWaste = dWaste;
            }
        }
    }
    // With no fitting paper the huge ratio makes sure the near pass runs if it is allowed.
    const double dRatio = nChosen >= 0 ? dLeastWaste / dPicture : 1e308;
    if (bAllowNear && dRatio > 0.3 && !m_papers.empty())
    {
        int nNear = -1;
        double dNearest = 0;
        for (size_t i = 0; i < m_papers.size(); ++i)
        {
            const CCandidatePaper& paper = m_papers[i];
            if (!paper.m_bAvailable || !paper.PrinterReady)
                continue;
            const double w = paper.GetPrintableWidth(nOrientation);
            const double l = paper.m_nMediaType ? paper.GetPrintableLength(nOrientation) : b + 1e-10;
            // Papers that hold the picture were already ranked above; only those too small in some
            // direction are wanted here.
            if (w < 1 || l < 1 || (w - a >= 0 && l - b >= 0))
                continue;
            const double dDistance = std::fabs(dPicture - l * w);
            if (nNear < 0 || dDistance < dNearest)
            {
                nNear = static_cast<int>(i);
                dNearest = dDistance;
            }
        }
        // A near paper replaces even a fitting one, provided its area differs by less than 30% of
        // the picture's. For 200 x 280 = 56000 and a printable 190 x 277 = 52630, the difference
        // is 3370, about 6%, so it is taken.
        if (nNear >= 0 && dNearest / dPicture < 0.3)
            nChosen = nNear;
    }
    return nChosen >= 0 ? nChosen : MaxWidthPaper(1);
}

// Compares full sheet sizes, not printable ones: the greatest width wins, then the greatest
// length, then the lower media type, which puts a roll before a cut sheet of equal size. Full ties
// keep the earlier paper, and -1 means none qualified.
int CCandidatePaperList::MaxWidthPaper(int bUsableOnly) const
{
    int nKept = -1;
    int nWidth = 0;
    int nLength = 0;
    int nMediaType = 1;
    for (size_t i = 0; i < m_papers.size(); ++i)
    {
        const CCandidatePaper& paper = m_papers[i];
        if (bUsableOnly && (!paper.m_bAvailable || !paper.PrinterReady))
            continue;
        // A wider paper resets length and media type too, even if it is shorter, so later ties are
        // judged against the paper now kept.
        if (paper.m_nWidth > nWidth)
        {
            nKept = static_cast<int>(i);
            nWidth = paper.m_nWidth;
            nLength = paper.m_nLength;
            nMediaType = paper.m_nMediaType;
        }
        else if (paper.m_nWidth == nWidth && paper.m_nLength > nLength)
        {
            nKept = static_cast<int>(i);
            nLength = paper.m_nLength;
        }
        else if (paper.m_nWidth == nWidth && paper.m_nLength == nLength && paper.m_nMediaType < nMediaType)
        {
            nKept = static_cast<int>(i);
            nMediaType = paper.m_nMediaType;
        }
    }
    return nKept;
}
