/*
 * Sorts the texts and straight lines of a drawing page into the columns and rows of a configured
 * table and turns them into a CInforTable. Accept copies texts into columns and lines into a
 * horizontal or vertical set; Sort then puts the columns in row order, which the band and item-row
 * methods depend on because they stop at the first text past their range. Rows come from the whole
 * column for a property table, from a fixed item height, or from the divide lines that
 * AnalysisRowDivides has merged, filtered and ordered. Rotated tables take the same steps with x
 * and y exchanged. m_bSorted records whether the row order still holds, and storing a text clears
 * it.
 */
#include "morrowfen/extraction/InforTableFilter.h"

#include "morrowfen/extraction/InforTable.h"
#include "orrery/kernel/Line.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

namespace
{
// How far a line may stray from horizontal or vertical, and how close two lines or line ends must
// be to count as one. It is fixed, unlike m_dLineTolerance, which the caller sets for the fit to
// the frame.
constexpr double kAxisTolerance = 1e-4;

double AttachX(const CText* p)
{
    return p->GetAttachPoint().x;
}

double AttachY(const CText* p)
{
    return p->GetAttachPoint().y;
}

// Sorts by a key, ascending or descending.
template <typename Key> void SortBy(std::vector<CText*>& texts, Key key, bool bAscending)
{
    // Both directions use a strict comparison because std::sort requires one. The sort is not
    // stable, so texts with equal keys end up in no particular order.
    if (bAscending)
        std::sort(texts.begin(), texts.end(),
                  [&](const CText* a, const CText* b) { return key(a) < key(b); });
    else
        std::sort(texts.begin(), texts.end(),
                  [&](const CText* a, const CText* b) { return key(a) > key(b); });
}

void DeleteTexts(std::vector<CText*>& texts)
{
    for (CText* p : texts)
        delete p;
    // Emptying the list keeps a later Clear, assignment or destructor from deleting the same texts
    // again.
    texts.clear();
}

// Deep copies; copying stops at the first text that cannot be allocated.
void CopyTexts(const std::vector<CText*>& from, std::vector<CText*>& to)
{
    to.reserve(from.size());
    for (const CText* p : from)
    {
        CText* pCopy = new (std::nothrow) CText(*p);
        if (!pCopy)
            break;
        to.push_back(pCopy);
    }
}

// Walks in increasing t: texts are measured along the rows by t = sign x coordinate.
double WalkSign(int bVertical, int bReversed)
{
    // For rows that run down the page both flags are 0 and the sign is -1: a text at y 95 has t =
    // -95, one at y 85 has t = -85, so t still rises from the first row to the last.
    return (bVertical != 0) == (bReversed == 0) ? 1.0 : -1.0;
}

double RowCoordinate(const CText* p, int bVertical)
{
    return bVertical ? AttachX(p) : AttachY(p);
}

// Turns a rectangle a quarter counterclockwise about c. The old top becomes the new left and the
// old right the new top, so left <= right and bottom <= top still hold. About (0, 0), left 1, top
// 4, right 3, bottom 2 becomes left -4, top 3, right -2, bottom 1.
void RotateRect(double& left, double& top, double& right, double& bottom, const DwPoint& c)
{
    // The edges are references that are overwritten one by one, so the old values must be saved
    // first.
    const double l = left, t = top, r = right, b = bottom;
    left = c.x - (t - c.y);
    right = c.x - (b - c.y);
    bottom = c.y + (l - c.x);
    top = c.y + (r - c.x);
}

// Returns the lines in array order as plain pointers, without taking them out. The separate list
// lets AnalysisRowDivides empty the array and go on working with the lines.
std::vector<CLine*> LinesOf(const CGeoObjectArray& array)
{
    std::vector<CLine*> lines;
    for (int i = 0; i < array.Size(); ++i)
    {
        if (auto* p = dynamic_cast<CLine*>(array[i]))
            lines.push_back(p);
    }
    return lines;
}
} // namespace

CInforCell& CInforCell::operator=(const CInforCell& other)
{
    // Without this check a self-assignment would clear the list before copying it.
    if (this == &other)
        return *this;
    m_texts.clear();
    m_dLeft = other.m_dLeft;
    m_dTop = other.m_dTop;
    m_dRight = other.m_dRight;
    m_dBottom = other.m_dBottom;
    // Copies pointers, not texts: both cells then refer to texts of the field filter and go stale
    // when that filter is cleared, assigned to or destroyed.
    m_texts = other.m_texts;
    m_bHorizontal = other.m_bHorizontal;
    return *this;
}

// Gives the new filter its own texts. A vector of filters also comes through here when it grows,
// as the class has no move constructor, so text pointers taken from a filter before that go stale.
CInforFieldFilter::CInforFieldFilter(const CInforFieldFilter& other)
    : m_strName(other.m_strName), m_strLabel(other.m_strLabel), m_nType(other.m_nType),
      m_nFlag(other.m_nFlag), m_dLeft(other.m_dLeft), m_dTop(other.m_dTop), m_dRight(other.m_dRight),
      m_dBottom(other.m_dBottom), m_nJoinBits(other.m_nJoinBits),
      m_strMergeSeparator(other.m_strMergeSeparator)
{
    CopyTexts(other.m_texts, m_texts);
}

CInforFieldFilter& CInforFieldFilter::operator=(const CInforFieldFilter& other)
{
    // The old texts are deleted before the copies are made, so a self-assignment would otherwise
    // copy from an emptied list.
    if (this == &other)
        return *this;
    m_strName = other.m_strName;
    m_strLabel = other.m_strLabel;
    m_nType = other.m_nType;
    m_nFlag = other.m_nFlag;
    m_dLeft = other.m_dLeft;
    m_dTop = other.m_dTop;
    m_dRight = other.m_dRight;
    m_dBottom = other.m_dBottom;
    m_nJoinBits = other.m_nJoinBits;
    m_strMergeSeparator = other.m_strMergeSeparator;
    DeleteTexts(m_texts);
    CopyTexts(other.m_texts, m_texts);
    return *this;
}

CInforFieldFilter::~CInforFieldFilter()
{
    DeleteTexts(m_texts);
}

CInforFieldFilter* CInforFieldFilter::HitTest(const DwPoint& point)
{
    // All four edges count as inside, and y grows upward, so bottom must not exceed top. A point
    // on the edge shared by two columns hits both, and the table filter takes the one that comes
    // first in m_fields.
    if (m_dLeft <= point.x && point.x <= m_dRight && m_dBottom <= point.y && point.y <= m_dTop)
        return this;
    return nullptr;
}

int CInforFieldFilter::Accept(const CText& text, int nMode)
{
    if (text.GetContents().isEmpty())
        return 0;
    if (nMode != 0)
    {
        const QString strTrimmed = text.GetContents().trimmed();
        if (strTrimmed.isEmpty())
            return 0;
        const QStringList words = strTrimmed.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        qsizetype nFrom = 0;
        // Each word is looked for after the end of the one before, as a case-sensitive substring.
        // In the name "Part Number" the text "Part Num" matches, but "Number Part" does not,
        // because nothing is left to search after "Number".
        for (const QString& word : words)
        {
            const qsizetype nAt = m_strName.indexOf(word, nFrom, Qt::CaseSensitive);
            if (nAt < 0)
                return 0;
            nFrom = nAt + word.size();
        }
    }
    // The copy keeps the contents untrimmed. It goes to the end of the list, which breaks the row
    // order; the table filter notes that by clearing m_bSorted.
    CText* pCopy = new (std::nothrow) CText(text);
    if (!pCopy)
        return -1;
    m_texts.push_back(pCopy);
    return 1;
}

QString CInforFieldFilter::Separator() const
{
    return (m_nJoinBits & eJoinWithoutSeparator) ? QString() : m_strMergeSeparator;
}

// Joins the whole column into one value along the reading direction: by y for vertical text,
// otherwise by x. This reorders m_texts itself, so the row order set by Sort is lost; the table
// filter calls it for property tables, which have no rows.
void CInforFieldFilter::SortOut(int bVertical, QString& strOut)
{
    strOut.clear();
    if (m_texts.empty())
        return;
    if (m_texts.size() >= 2)
        SortBy(m_texts, bVertical ? AttachY : AttachX, true);
    const QString strSeparator = Separator();
    for (size_t i = 0; i < m_texts.size(); ++i)
    {
        if (i > 0)
            strOut += strSeparator;
        strOut += m_texts[i]->GetContents();
    }
    strOut = strOut.trimmed();
}

// Expects m_texts in the order set by Sort, with t rising from the first row to the last.
int CInforFieldFilter::SortOut(int bVertical, double dStart, double dHeight, int bReversed, QStringList& rows)
{
    rows.clear();
    if (m_texts.empty())
        return 0;
    const double s = WalkSign(bVertical, bReversed);
    const double v = RowCoordinate(m_texts.back(), bVertical);
    // In that order the last text is the farthest, so if even it lies before the start, no text
    // falls into a row.
    if (s * v < s * dStart)
        return -1;
    // Written as a negation so that a height that is not a number is refused along with zero and
    // negative ones.
    if (!(dHeight > 0))
        return -1;
    // A text far beyond the rows (or a tiny item height) must not make rows without end.
    const double dRows = std::trunc(std::fabs(v - dStart) / dHeight) + 1;
    // With start 100, height 10 and rows running down, a last text at y 72 gives trunc(2.8) + 1 =
    // 3 rows. The limit is compared as a double, before the cast, because a huge value would not
    // fit the integer type.
    const auto n = dRows < static_cast<double>(kMaxItemRows) ? static_cast<size_t>(dRows) : kMaxItemRows;
    std::vector<std::vector<CText*>> bands(n);
    const double t0 = s * dStart;
    size_t k = 0;
    for (CText* p : m_texts)
    {
        const double t = s * RowCoordinate(p, bVertical);
        if (t < t0)
            continue;
        const double dBand = std::floor((t - t0) / dHeight);
        // The texts that follow lie at least as far out, so the walk can end here.
        if (dBand >= static_cast<double>(kMaxItemRows))
            break;
        // The row index never falls: a text that is out of order joins the latest row reached, not
        // an earlier one.
        k = std::max(k, static_cast<size_t>(dBand));
        // A text out of order or one rounded past the last band gets a row of its own.
        if (k >= bands.size())
            bands.resize(k + 1);
        bands[k].push_back(p);
    }
    const QString strSeparator = Separator();
    // Rows without texts still yield an empty string, so index k means the same item row in every
    // column.
    for (const std::vector<CText*>& band : bands)
    {
        QString strRow;
        SortOutContent(band, !bVertical, 1, &strSeparator, strRow);
        rows.append(strRow.trimmed());
    }
    return static_cast<int>(bands.size());
}

// The range is half open: its near edge belongs to the band, its far edge to the next one. For
// rows running down, the band from 100 to 90 takes a text at y 100 but leaves one at y 90 to the
// following row, so no text is counted twice. a and b may come in either order.
std::vector<CText*> CInforFieldFilter::TakeBand(int bVertical, int bReversed, double a, double b) const
{
    const double s = WalkSign(bVertical, bReversed);
    const double tLow = std::min(s * a, s * b);
    const double tHigh = std::max(s * a, s * b);
    std::vector<CText*> taken;
    for (CText* p : m_texts)
    {
        const double t = s * RowCoordinate(p, bVertical);
        if (t < tLow)
            continue;
        // Relies on the order set by Sort; in an unsorted list this would drop texts that belong
        // to the band.
        if (t >= tHigh)
            break;
        taken.push_back(p);
    }
    return taken;
}

QString CInforFieldFilter::SortOutCell(int bVertical, int bReversed, double a, double b)
{
    const std::vector<CText*> taken = TakeBand(bVertical, bReversed, a, b);
    QString strResult;
    const QString strSeparator = Separator();
    SortOutContent(taken, !bVertical, 1, &strSeparator, strResult);
    return strResult.trimmed();
}

// Replaces out with pointers that the field still owns, ordered along the reading direction.
// m_texts keeps its row order.
void CInforFieldFilter::GetCellConents(int bVertical, int bReversed, double a, double b,
                                       std::vector<CText*>& out)
{
    out = TakeBand(bVertical, bReversed, a, b);
    if (out.size() >= 2)
        SortBy(out, bVertical ? AttachY : AttachX, true);
}

// Takes the whole column and, unlike the band form, sorts m_texts itself, so the row order is
// lost.
void CInforFieldFilter::GetCellConents(int bVertical, std::vector<CText*>& out)
{
    SortBy(m_texts, bVertical ? AttachY : AttachX, true);
    out = m_texts;
}

// Groups the texts into lines by the top of their boxes, or by the left side for vertical text,
// then orders each line by attachment point. With bForward set, lines run from top to bottom, or
// from left to right for vertical text.
void CInforFieldFilter::SortOutContent(const std::vector<CText*>& texts, int bHorizontal, int bForward,
                                       const QString* pSeparator, QString& strOut)
{
    if (texts.empty())
        return;
    if (texts.size() == 1)
    {
        strOut += texts.front()->GetContents();
        return;
    }
    const auto BoxTop = [](const CText* p) { return p->GetBoundingBox().MaxY(); };
    const auto BoxLeft = [](const CText* p) { return p->GetBoundingBox().MinX(); };
    // Sorts a copy, so the caller's list keeps its order.
    std::vector<CText*> sorted = texts;
    if (bHorizontal)
        SortBy(sorted, BoxTop, !bForward);
    else
        SortBy(sorted, BoxLeft, bForward != 0);

    std::vector<std::vector<CText*>> lines;
    for (CText* p : sorted)
    {
        const double dKey = bHorizontal ? BoxTop(p) : BoxLeft(p);
        if (!lines.empty())
        {
            const CText* pFirst = lines.back().front();
            const double dFirst = bHorizontal ? BoxTop(pFirst) : BoxLeft(pFirst);
            // The distance is measured from the first text of the line, not the previous one, so a
            // line cannot drift. With a first text of height 3 and top 50 the limit is 2.1: a top
            // at 48.2 joins the line, one at 47 starts a new one.
            if (!(std::fabs(dKey - dFirst) > 0.7 * pFirst->GetHeight()))
            {
                lines.back().push_back(p);
                continue;
            }
        }
        lines.push_back({p});
    }
    for (size_t i = 0; i < lines.size(); ++i)
    {
        std::vector<CText*>& line = lines[i];
        SortBy(line, bHorizontal ? AttachX : AttachY, bForward != 0);
        for (size_t j = 0; j < line.size(); ++j)
        {
            if (j > 0 && pSeparator)
                strOut += *pSeparator;
            strOut += line[j]->GetContents();
        }
        // Lines are separated by a carriage return, which is left out when the text so far already
        // ends with one.
        if (i + 1 < lines.size() && !strOut.endsWith(QChar(13)))
            strOut += QChar(13);
    }
}

// The axis is the opposite of the one SortOut uses: here the key runs from row to row, there along
// a line of text.
void CInforFieldFilter::Sort(int bVertical, int bAscending)
{
    SortBy(m_texts, bVertical ? AttachX : AttachY, bAscending != 0);
}

void CInforFieldFilter::Clear()
{
    DeleteTexts(m_texts);
}

// Moves the rectangle but not the texts collected so far, so a field should be placed before it is
// filled. The same holds for Rotate.
void CInforFieldFilter::Offset(double dx, double dy)
{
    m_dLeft += dx;
    m_dRight += dx;
    m_dTop += dy;
    m_dBottom += dy;
}

void CInforFieldFilter::Rotate(const DwPoint& center)
{
    RotateRect(m_dLeft, m_dTop, m_dRight, m_dBottom, center);
}

// The sorted flag can be copied with the fields, because copied columns keep the order of their
// texts.
CInforTableFilter::CInforTableFilter(const CInforTableFilter& other)
    : m_strName(other.m_strName), m_nFlag(other.m_nFlag), m_nAlignMode(other.m_nAlignMode),
      m_nRotateAngle(other.m_nRotateAngle), m_dTitleHeight(other.m_dTitleHeight),
      m_dItemHeight(other.m_dItemHeight), m_nFixedItemCount(other.m_nFixedItemCount),
      m_fields(other.m_fields), m_dMinX(other.m_dMinX), m_dMinY(other.m_dMinY), m_dMaxX(other.m_dMaxX),
      m_dMaxY(other.m_dMaxY), m_bSorted(other.m_bSorted), m_dLineTolerance(other.m_dLineTolerance)
{
}

CInforTableFilter& CInforTableFilter::operator=(const CInforTableFilter& other)
{
    if (this == &other)
        return *this;
    m_strName = other.m_strName;
    m_nFlag = other.m_nFlag;
    m_nAlignMode = other.m_nAlignMode;
    m_nRotateAngle = other.m_nRotateAngle;
    m_dTitleHeight = other.m_dTitleHeight;
    m_dItemHeight = other.m_dItemHeight;
    m_nFixedItemCount = other.m_nFixedItemCount;
    m_fields = other.m_fields;
    m_dMinX = other.m_dMinX;
    m_dMinY = other.m_dMinY;
    m_dMaxX = other.m_dMaxX;
    m_dMaxY = other.m_dMaxY;
    m_bSorted = other.m_bSorted;
    m_dLineTolerance = other.m_dLineTolerance;
    return *this;
}

CInforFieldFilter* CInforTableFilter::HitTest(const DwPoint& point)
{
    // The frame is tested first, so a point outside it hits no column even if a column's rectangle
    // reaches beyond the frame.
    if (!(m_dMinX <= point.x && point.x <= m_dMaxX && m_dMinY <= point.y && point.y <= m_dMaxY))
        return nullptr;
    for (CInforFieldFilter& field : m_fields)
    {
        if ((field.m_nFlag & 0x10) == 0 && field.HitTest(point))
            return &field;
    }
    return nullptr;
}

int CInforTableFilter::Accept(const CText& text, int nMode)
{
    if (text.GetContents().isEmpty())
        return 0;
    int nResult = 0;
    if (nMode == 0)
    {
        CInforFieldFilter* pField = HitTest(text.GetAttachPoint());
        if (!pField)
            return 0;
        nResult = pField->Accept(text, 0);
    }
    else
    {
        // The text is offered to each column by name, so several columns may keep a copy of their
        // own.
        for (CInforFieldFilter& field : m_fields)
        {
            const int n = field.Accept(text, nMode);
            if (n < 0)
                return -1;
            nResult = std::max(nResult, n);
        }
    }
    // Only a stored text disturbs the order; a refused one leaves a sorted table sorted.
    if (nResult == 1)
        m_bSorted = 0;
    return nResult;
}

int CInforTableFilter::Accept(const DwPoint& p1, const DwPoint& p2)
{
    const double t = m_dLineTolerance;
    const double dx = std::fabs(p1.x - p2.x);
    const double dy = std::fabs(p1.y - p2.y);
    // Drops dots and specks. With a tolerance of 0.5, a line from (0, 0) to (0.3, 0) is refused.
    if (dx < t && dy < t)
        return 0;
    // Both ends must lie within the frame widened by the tolerance; a line that crosses the frame
    // and ends outside is not shortened but refused.
    for (const DwPoint* p : {&p1, &p2})
    {
        if (p->x < m_dMinX - t || p->x > m_dMaxX + t || p->y < m_dMinY - t || p->y > m_dMaxY + t)
            return 0;
    }
    CGeoObjectArray* pLines = nullptr;
    if (dy < kAxisTolerance)
        pLines = &m_horizontalLines;
    else if (dx < kAxisTolerance)
        pLines = &m_verticalLines;
    else
        return 0;
    CLine* pLine = new (std::nothrow) CLine(C3Point(p1.x, p1.y, 0.0), C3Point(p2.x, p2.y, 0.0));
    if (!pLine)
        return -1;
    if (pLines->Add(pLine) != RC_SUCCESS)
    {
        // The array did not take the line, so it still belongs to this method.
        delete pLine;
        return -1;
    }
    return 1;
}

// Gives the columns the order in which t rises, as WalkSign defines it. The angle and the row
// direction must be set before this, since changing them does not clear m_bSorted.
void CInforTableFilter::Sort()
{
    if (m_bSorted)
        return;
    // Reading order: along y upward unless rows run downward; along x leftward unless they run rightward.
    const int bVertical = IsRotated() ? 1 : 0;
    const int bAscending = IsRotated() ? (RowsDownward() ? 1 : 0) : (RowsDownward() ? 0 : 1);
    for (CInforFieldFilter& field : m_fields)
    {
        if ((field.m_nFlag & 0x10) == 0)
            field.Sort(bVertical, bAscending);
    }
    m_bSorted = 1;
}

void CInforTableFilter::Clear()
{
    for (CInforFieldFilter& field : m_fields)
        field.Clear();
    m_horizontalLines.Purge();
    m_verticalLines.Purge();
}

void CInforTableFilter::Offset(double dx, double dy)
{
    for (CInforFieldFilter& field : m_fields)
        field.Offset(dx, dy);
    m_dMinX += dx;
    m_dMaxX += dx;
    m_dMinY += dy;
    m_dMaxY += dy;
}

void CInforTableFilter::Rotate(const DwPoint& center)
{
    for (CInforFieldFilter& field : m_fields)
        field.Rotate(center);
    RotateRect(m_dMinX, m_dMaxY, m_dMaxX, m_dMinY, center);
}

// Returns 0 for a column past the last one and throws for a negative one. The texts placed in the
// cell stay the property of the column.
int CInforTableFilter::GetCell(int nRow, int nColumn, CInforCell& cell, int bFixed)
{
    if (nColumn < 0)
        throw std::invalid_argument("CInforTableFilter::GetCell");
    if (nColumn >= static_cast<int>(m_fields.size()))
        return 0;
    if (!m_bSorted)
        Sort();
    const int bRotated = IsRotated() ? 1 : 0;
    cell.m_bHorizontal = bRotated ? 0 : 1;
    CInforFieldFilter& field = m_fields[static_cast<size_t>(nColumn)];
    // A property table has one cell per column, so the row number plays no part.
    if (IsPropertyTable())
    {
        cell.m_dLeft = field.m_dLeft;
        cell.m_dTop = field.m_dTop;
        cell.m_dRight = field.m_dRight;
        cell.m_dBottom = field.m_dBottom;
        field.GetCellConents(bRotated, cell.m_texts);
        return 1;
    }
    if (!bFixed)
        return 1;
    const double h = m_dItemHeight;
    double dStart = 0.0;
    double dEnd = 0.0;
    if (!bRotated)
    {
        cell.m_dLeft = field.m_dLeft;
        cell.m_dRight = field.m_dRight;
        if (RowsDownward())
        {
            // With a field top of 200 and an item height of 8, row 2 runs from 184 down to 176.
            cell.m_dTop = field.m_dTop - nRow * h;
            cell.m_dBottom = cell.m_dTop - h;
            dStart = cell.m_dTop;
            dEnd = cell.m_dBottom;
        }
        else
        {
            cell.m_dBottom = field.m_dBottom + nRow * h;
            cell.m_dTop = cell.m_dBottom + h;
            dStart = cell.m_dBottom;
            dEnd = cell.m_dTop;
        }
    }
    else
    {
        cell.m_dBottom = field.m_dBottom;
        cell.m_dTop = field.m_dTop;
        if (RowsDownward())
        {
            cell.m_dLeft = field.m_dLeft + nRow * h;
            cell.m_dRight = cell.m_dLeft + h;
            dStart = cell.m_dLeft;
            dEnd = cell.m_dRight;
        }
        else
        {
            cell.m_dRight = field.m_dRight - nRow * h;
            cell.m_dLeft = cell.m_dRight - h;
            dStart = cell.m_dRight;
            dEnd = cell.m_dLeft;
        }
    }
    // The reversed flag is the opposite of RowsDownward, as in SortOut, so the band is walked in
    // the same direction in which Sort ordered the texts.
    field.GetCellConents(bRotated, RowsDownward() ? 0 : 1, dStart, dEnd, cell.m_texts);
    return 1;
}

// The edge where the first row begins: top or bottom of an upright table, left or right of a
// rotated one. The opposite edge is the open one that AnalysisRowDivides moves.
double CInforTableFilter::BaseEdge() const
{
    if (!IsRotated())
        return RowsDownward() ? m_dMaxY : m_dMinY;
    return RowsDownward() ? m_dMinX : m_dMaxX;
}

// Must run after the lines are collected and before SortOut reads rows from them, because SortOut
// takes the lines in the order they are stored here.
int CInforTableFilter::AnalysisRowDivides()
{
    const bool bRotated = IsRotated();
    CGeoObjectArray& array = bRotated ? m_verticalLines : m_horizontalLines;
    // Along the rows a line sits at its main coordinate and runs along the other one.
    const int nMain = bRotated ? 0 : 1;
    const int nAlong = bRotated ? 1 : 0;
    std::vector<CLine*> lines = LinesOf(array);
    // Ownership passes to the local list: each line is later either deleted or added back.
    array.RemoveAll();

    // With every line starting at its lower end, the steps below can compare starts and ends
    // without checking direction.
    for (CLine* p : lines)
    {
        if (p->StartPoint().Coordinate(nAlong) > p->EndPoint().Coordinate(nAlong))
            p->Reverse();
    }

    // Rows upward or rightward walk the main coordinate ascending, the others descending. Lines within
    // the tolerance of a row's first line share the row and are ordered along it.
    const bool bAscending = bRotated ? RowsDownward() : !RowsDownward();
    const auto Main = [&](const CLine* p) { return p->StartPoint().Coordinate(nMain); };
    const auto Along = [&](const CLine* p) { return p->StartPoint().Coordinate(nAlong); };
    std::sort(lines.begin(), lines.end(),
              [&](const CLine* a, const CLine* b)
              { return bAscending ? Main(a) < Main(b) : Main(a) > Main(b); });
    // The tolerance is applied in a second pass because a comparison with a tolerance is not a
    // valid ordering for std::sort.
    for (size_t i = 0; i < lines.size();)
    {
        size_t j = i + 1;
        while (j < lines.size() && std::fabs(Main(lines[j]) - Main(lines[i])) <= kAxisTolerance)
            ++j;
        std::stable_sort(lines.begin() + static_cast<std::ptrdiff_t>(i),
                         lines.begin() + static_cast<std::ptrdiff_t>(j),
                         [&](const CLine* a, const CLine* b) { return Along(a) < Along(b); });
        i = j;
    }

    for (size_t r = 0; r < lines.size(); ++r)
    {
        CLine* pR = lines[r];
        if (!pR)
            continue;
        for (size_t s = r + 1; s < lines.size(); ++s)
        {
            CLine* pS = lines[s];
            if (!pS)
                continue;
            if (std::fabs(Main(pS) - Main(pR)) > kAxisTolerance)
                break;
            // Joins pieces that overlap or touch: 0 to 40 and 40 to 100 become one line from 0 to
            // 100, while 0 to 40 and 45 to 100 stay apart. The end may grow with each piece, so a
            // chain of pieces merges into one line.
            if (Along(pS) <= pR->EndPoint().Coordinate(nAlong) + kAxisTolerance)
            {
                if (pS->EndPoint().Coordinate(nAlong) > pR->EndPoint().Coordinate(nAlong))
                    pR->SetEndPoint(pS->EndPoint());
                delete pS;
                lines[s] = nullptr;
            }
        }
    }

    const double t = m_dLineTolerance;
    const double dLow = bRotated ? m_dMinY : m_dMinX;
    const double dHigh = bRotated ? m_dMaxY : m_dMaxX;
    for (CLine*& p : lines)
    {
        // Keeps lines that span the whole frame. With a frame from 0 to 180 and a tolerance of
        // 0.5, a line from 0.3 to 179.8 stays and one from 0 to 120 goes. Merging has to come
        // first, or a divide drawn in pieces would be lost.
        if (p && (Along(p) > dLow + t || p->EndPoint().Coordinate(nAlong) < dHigh - t))
        {
            delete p;
            p = nullptr;
        }
    }

    double e = BaseEdge();
    // Without an item height above the tolerance there is no measure for a wide gap, and all
    // spanning lines stay.
    if (m_dItemHeight > t)
    {
        bool bCut = false;
        for (CLine*& p : lines)
        {
            if (!p)
                continue;
            // With height 8 and base 200, lines at 192 and 184 stay; one at 160 lies 24 from the
            // last kept line, more than 16, so it and everything after it go.
            if (bCut || std::fabs(Main(p) - e) > 2 * m_dItemHeight)
            {
                bCut = true;
                delete p;
                p = nullptr;
                continue;
            }
            e = Main(p);
        }
    }

    // If no line is left, the open edge falls onto the base edge and the frame has no extent along
    // the rows.
    double dFar = BaseEdge();
    for (CLine* p : lines)
    {
        if (!p)
            continue;
        dFar = Main(p);
        array.Add(p);
    }
    if (!bRotated)
    {
        if (RowsDownward())
        {
            m_dMinY = dFar;
            for (CInforFieldFilter& field : m_fields)
                field.m_dBottom = dFar;
        }
        else
        {
            m_dMaxY = dFar;
            for (CInforFieldFilter& field : m_fields)
                field.m_dTop = dFar;
        }
    }
    else if (RowsDownward())
    {
        m_dMaxX = dFar;
        for (CInforFieldFilter& field : m_fields)
            field.m_dRight = dFar;
    }
    else
    {
        m_dMinX = dFar;
        for (CInforFieldFilter& field : m_fields)
            field.m_dLeft = dFar;
    }
    return 0;
}

CInforTable* CInforTableFilter::SortOut(int bFixed)
{
    CInforTable* pTable = new (std::nothrow) CInforTable;
    if (!pTable)
        return nullptr;
    pTable->m_strName = m_strName;
    if (!m_bSorted)
        Sort();
    // The prototype gets one field per column, and each record below gets one value per column in
    // the same order, with system fields left empty, so values and fields match by index.
    for (const CInforFieldFilter& field : m_fields)
    {
        CDrawingInfoField info;
        info.m_strName = field.m_strName;
        info.m_strLabel = field.m_strLabel;
        info.m_nType = field.m_nType;
        info.m_nFlag = field.m_nFlag;
        pTable->m_prototype.m_fields.push_back(info);
    }
    const int bByX = IsRotated() ? 1 : 0;
    const auto IsSystemField = [](const CInforFieldFilter& field) { return (field.m_nFlag & 0x10) != 0; };
    if (IsPropertyTable())
    {
        CTableRecord record;
        for (CInforFieldFilter& field : m_fields)
        {
            QString strValue;
            if (!IsSystemField(field))
                field.SortOut(bByX, strValue);
            record.m_values.emplace_back(strValue);
        }
        pTable->m_records.push_back(std::move(record));
        return pTable;
    }
    const int bReversed = RowsDownward() ? 0 : 1;
    if (bFixed)
    {
        std::vector<QStringList> columns(m_fields.size());
        int nRows = 0;
        for (size_t i = 0; i < m_fields.size(); ++i)
        {
            CInforFieldFilter& field = m_fields[i];
            double dStart = 0.0;
            if (!IsRotated())
                dStart = RowsDownward() ? field.m_dTop : field.m_dBottom;
            else
                dStart = RowsDownward() ? field.m_dLeft : field.m_dRight;
            // Each column counts from its own edge. The maximum starts at 0, so a column that
            // returns -1 does not affect the row count.
            nRows = std::max(nRows, field.SortOut(bByX, dStart, m_dItemHeight, bReversed, columns[i]));
        }
        for (int k = 0; k < nRows; ++k)
        {
            CTableRecord record;
            for (size_t i = 0; i < m_fields.size(); ++i)
            {
                QString strValue;
                // Columns that end earlier are filled with empty values up to the longest one.
                if (!IsSystemField(m_fields[i]) && k < columns[i].size())
                    strValue = columns[i][k];
                record.m_values.emplace_back(strValue);
            }
            pTable->m_records.push_back(std::move(record));
        }
        return pTable;
    }
    const bool bRotated = IsRotated();
    CGeoObjectArray& array = bRotated ? m_verticalLines : m_horizontalLines;
    double e = BaseEdge();
    bool bStarted = false;
    // Each line closes the row that began at the line before. With base 200 and lines at 200, 192
    // and 184, the first is skipped and two records follow, 200 to 192 and 192 to 184. Texts past
    // the last line enter no record, and without lines the table has no records.
    for (CLine* pLine : LinesOf(array))
    {
        const double p = bRotated ? pLine->StartPoint().x : pLine->StartPoint().y;
        // Only lines before the first row are skipped, so a line drawn on the base edge does not
        // produce an empty record.
        if (!bStarted && std::fabs(p - e) <= m_dLineTolerance)
            continue;
        bStarted = true;
        CTableRecord record;
        for (CInforFieldFilter& field : m_fields)
        {
            QString strValue;
            if (!IsSystemField(field))
                strValue = field.SortOutCell(bByX, bReversed, e, p);
            record.m_values.emplace_back(strValue);
        }
        pTable->m_records.push_back(std::move(record));
        e = p;
    }
    return pTable;
}
