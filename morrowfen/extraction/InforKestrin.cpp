/*
 * Sorts the texts and lines of a drawing into tables. InitUsingConfig lays the configured frames
 * out on the page as field boxes; it discards the filters held before, so filters added by hand
 * have to follow it. Texts and axis-parallel lines are then offered through the Accept methods,
 * and SortOut turns each frame into a table, joining those of the same name and columns. The order
 * of the frames matters throughout, since the first box that contains a point takes it. System
 * fields have no box and are filled from the view port once the tables exist.
 */
#include "morrowfen/extraction/InforKestrin.h"

#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/extraction/InforTable.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "orrery/kernel/Line.h"

#include <cmath>
#include <new>
#include <stdexcept>

namespace
{
// Largest difference between the end coordinates of a line that still counts as horizontal or
// vertical.
constexpr double kAxisTolerance = 1e-4;
// Coordinate of a side without limit, used where a table grows away from its title by an unknown
// number of rows.
constexpr double kOpen = 1e38;

// With L as the lower left and U as the upper right corner of the page, mode 1 gives the upper
// right corner, 3 the upper left, 4 the lower left and other values the lower right. For a page
// from (0,0) to (420,297), mode 3 gives (0,297).
DwPoint Anchor(uint32_t nAlignMode, const DwPoint& L, const DwPoint& U)
{
    switch (nAlignMode)
    {
    case 1:
        return DwPoint(U.x, U.y);
    case 3:
        return DwPoint(L.x, U.y);
    case 4:
        return DwPoint(L.x, L.y);
    default:
        return DwPoint(U.x, L.y);
    }
}

// Column order and value types must agree, because SortOut appends records unchanged and their
// values are found by position. Labels and flags do not count.
bool SamePrototype(const CTablePrototype& a, const CTablePrototype& b)
{
    if (a.GetSize() != b.GetSize())
        return false;
    for (int i = 0; i < a.GetSize(); ++i)
    {
        const CDrawingInfoField& fa = a.m_fields[static_cast<size_t>(i)];
        const CDrawingInfoField& fb = b.m_fields[static_cast<size_t>(i)];
        if (fa.m_strName.compare(fb.m_strName, Qt::CaseInsensitive) != 0 || fa.m_nType != fb.m_nType)
            return false;
    }
    return true;
}
} // namespace

int CInforFilter::InitUsingConfig(const DwPoint& L, const DwPoint& U, double dScale,
                                  CInforKestrinConfig* pConfig, int nMode)
{
    m_dScale = dScale;
    m_nMode = nMode;
    m_tableFilters.clear();
    if (!pConfig)
        pConfig = &MainUserPreference::m_cInforKestrinConfig;
    // Configurations hold millimetres; a page in inches needs them converted.
    const double dUnit = CSharedGlobals::m_nUnitsSystem == 0 ? 1.0 / 25.4 : 1.0;
    for (int i = 0; i < pConfig->GetTableConfigsCount(); ++i)
    {
        const CInforTableConfig& config = pConfig->GetTableConfigAt(i);
        if (!config.IsActive())
            continue;
        const DwPoint anchor = Anchor(config.m_nAlignMode, L, U);
        const double dXOffset = config.m_dXOffset * dUnit;
        const double dYOffset = config.m_dYOffset * dUnit;
        CInforTableFilter filter;
        filter.m_strName = config.m_strName;
        filter.m_nFlag = static_cast<int>(config.m_nFlag);
        filter.m_nAlignMode = static_cast<int>(config.m_nAlignMode);
        filter.m_nRotateAngle = static_cast<int16_t>(config.m_nRotateAngle);
        // Heights are lengths on paper and are scaled at once, while the offsets stay unscaled
        // until they are added to the field positions.
        filter.m_dTitleHeight = config.m_dTitleHeight * dUnit * dScale;
        filter.m_dItemHeight = config.m_dItemHeight * dUnit * dScale;
        filter.m_nFixedItemCount = config.m_nFixItemNum;
        const bool bProperty = filter.IsPropertyTable();
        for (const CInforField& field : config.m_fields)
        {
            CInforFieldFilter fieldFilter;
            fieldFilter.m_strName = field.m_strName;
            fieldFilter.m_strLabel = field.m_strLabel;
            fieldFilter.m_nType = field.m_nType;
            fieldFilter.m_nFlag = field.m_nFlag;
            fieldFilter.m_strMergeSeparator = config.m_strMergeSeparator;
            // The merge settings belong to the whole table in the configuration, but each field
            // filter carries its own copy.
            if (config.m_nFlag & CInforTableConfig::eNoSeparator)
                fieldFilter.m_nJoinBits |= CInforFieldFilter::eJoinWithoutSeparator;
            // A system field gets no box and must not widen the frame; its value comes from
            // ResolveSysProperty.
            if ((field.m_nFlag & CDrawingInfoField::eSystem) == 0)
            {
                // Position and offset are paper lengths and are scaled together; the anchor is
                // already a drawing coordinate and is added last. In millimetres, left 10, offset
                // 5, scale 2 and anchor 100 give 130.
                fieldFilter.m_dLeft = (field.m_rect.left() * dUnit + dXOffset) * dScale + anchor.x;
                fieldFilter.m_dRight = (field.m_rect.right() * dUnit + dXOffset) * dScale + anchor.x;
                if (bProperty)
                {
                    fieldFilter.m_dTop = (field.m_rect.top() * dUnit + dYOffset) * dScale + anchor.y;
                    fieldFilter.m_dBottom = (field.m_rect.bottom() * dUnit + dYOffset) * dScale + anchor.y;
                }
                else
                {
                    // In a table of rows the boxes start behind the title and stay open at the far
                    // side. With a base of 200 and a title height of 10, rows running down take
                    // 190 to -1e38 and rows running up take 210 to 1e38.
                    const double dBase = dYOffset * dScale + anchor.y;
                    if (filter.RowsDownward())
                    {
                        fieldFilter.m_dTop = dBase - filter.m_dTitleHeight;
                        fieldFilter.m_dBottom = -kOpen;
                    }
                    else
                    {
                        fieldFilter.m_dBottom = dBase + filter.m_dTitleHeight;
                        fieldFilter.m_dTop = kOpen;
                    }
                }
                // Both sides enter each limit, so the frame comes out the same when a rectangle
                // has its sides swapped.
                filter.m_dMinX =
                    std::min(filter.m_dMinX, std::min(fieldFilter.m_dLeft, fieldFilter.m_dRight));
                filter.m_dMaxX =
                    std::max(filter.m_dMaxX, std::max(fieldFilter.m_dLeft, fieldFilter.m_dRight));
                filter.m_dMinY =
                    std::min(filter.m_dMinY, std::min(fieldFilter.m_dTop, fieldFilter.m_dBottom));
                filter.m_dMaxY =
                    std::max(filter.m_dMaxY, std::max(fieldFilter.m_dTop, fieldFilter.m_dBottom));
            }
            filter.m_fields.push_back(std::move(fieldFilter));
        }
        // The boxes are laid out unrotated and turned together about the table's reference point.
        // This has to precede the segment step, which measures a rotated frame along y.
        if (filter.IsRotated())
            filter.Rotate(DwPoint(dXOffset * dScale + anchor.x, dYOffset * dScale + anchor.y));
        // This is 1.5 mm on paper, or 150 drawing units at scale 100 on a millimetre page. It must
        // be set before the filter is stored, because the vector and the segments below take
        // copies.
        filter.SetTableLineTolerance(1.5 * dUnit * dScale);
        m_tableFilters.push_back(filter);

        if ((config.m_nFlag & CInforTableConfig::eSegmented) == 0)
            continue;
        const bool bRotated = filter.IsRotated();
        const double b = bRotated ? filter.m_dMaxY - filter.m_dMinY : filter.m_dMaxX - filter.m_dMinX;
        // Written as a negation so that a width that is not a number is refused too; the width is
        // a divisor below.
        if (!(b > 1e-4))
            continue;
        const double dSpan = bRotated ? U.y - L.y : U.x - L.x;
        // A page 420 wide and a frame 100 wide give 4. The number is limited while it is still a
        // double, since converting one too large for an int is undefined.
        const double dCopies = std::trunc(dSpan / b);
        // A frame far narrower than the page would make copies without end.
        const int n = dCopies > 10000.0 ? 10000 : static_cast<int>(dCopies);
        // Moves the further segments along the row direction until their first row starts at the
        // anchor. With the anchor at 297 and the rows of the first segment starting at 250, the
        // others are raised by 47; a frame that already reaches past the anchor is not shifted.
        double d0 = 0.0;
        if (!bRotated)
        {
            if (filter.RowsDownward())
                d0 = filter.m_dMaxY <= anchor.y ? anchor.y - filter.m_dMaxY : 0.0;
            else
                d0 = anchor.y <= filter.m_dMinY ? anchor.y - filter.m_dMinY : 0.0;
        }
        else if (filter.RowsDownward())
        {
            d0 = anchor.x <= filter.m_dMinX ? anchor.x - filter.m_dMinX : 0.0;
        }
        else
        {
            d0 = filter.m_dMaxX <= anchor.x ? anchor.x - filter.m_dMaxX : 0.0;
        }
        // The filter stored above is the first segment, so n = 4 adds three copies.
        for (int k = 1; k < n; ++k)
        {
            CInforTableFilter copy(filter);
            if (!bRotated)
            {
                // Modes 0 and 1 are anchored at the right edge and step to the left, modes 3 and 4
                // at the left edge and step to the right, so the segments run into the page. At a
                // width of 100 the third copy in mode 0 lies 300 to the left.
                const double dx = (config.m_nAlignMode == 0 || config.m_nAlignMode == 1) ? -k * b : k * b;
                copy.Offset(dx, d0);
            }
            else
            {
                // Rotated frames are stacked vertically instead: down from the top edge for modes
                // 1 and 3, up from the bottom edge for 0 and 4.
                const double dy = (config.m_nAlignMode == 1 || config.m_nAlignMode == 3) ? -k * b : k * b;
                copy.Offset(d0, dy);
            }
            m_tableFilters.push_back(copy);
        }
    }
    return 0;
}

int CInforFilter::Accept(const CText& text, int nMode)
{
    if (text.GetContents().isEmpty())
        return 0;
    if (nMode == 0)
    {
        // In mode 0 the first box that contains the attach point decides alone, even when it does
        // not take the text; no later frame is asked.
        for (CInforTableFilter& filter : m_tableFilters)
        {
            if (CInforFieldFilter* pField = filter.HitTest(text.GetAttachPoint()))
            {
                const int nResult = pField->Accept(text, 0);
                // A table read before (GetCell sorts it) must sort again to take the new text in order.
                if (nResult == 1)
                    filter.m_bSorted = 0;
                return nResult;
            }
        }
        return 0;
    }
    int nResult = 0;
    for (CInforTableFilter& filter : m_tableFilters)
    {
        const int n = filter.Accept(text, nMode);
        if (n < 0)
            return -1;
        // In the other modes each frame is offered the text, and the highest result is returned; a
        // negative one ends the search at once.
        nResult = std::max(nResult, n);
    }
    return nResult;
}

int CInforFilter::Accept(const DwPoint& p1, const DwPoint& p2)
{
    const bool bHorizontal = std::fabs(p1.y - p2.y) < kAxisTolerance;
    const bool bVertical = std::fabs(p1.x - p2.x) < kAxisTolerance;
    // The two are equal for a slanted line, where neither holds, and for one shorter than the
    // tolerance, where both do; neither kind can divide rows.
    if (bHorizontal == bVertical)
        return 0;
    if (m_nMode == 2)
    {
        CLine* pLine = new (std::nothrow) CLine(C3Point(p1.x, p1.y, 0.0), C3Point(p2.x, p2.y, 0.0));
        if (!pLine)
            return -1;
        CGeoObjectArray& lines = bHorizontal ? m_horizontalLines : m_verticalLines;
        // The array takes over the line only when it reports success; until then the line belongs
        // to this method and has to be deleted here.
        if (lines.Add(pLine) != RC_SUCCESS)
        {
            delete pLine;
            return -1;
        }
        return 1;
    }
    int nResult = 0;
    for (CInforTableFilter& filter : m_tableFilters)
    {
        if ((filter.m_nFlag & CInforTableConfig::eInactive) || filter.IsPropertyTable())
            continue;
        // Row dividers run horizontally in an upright table and vertically in a rotated one; the
        // other direction is skipped.
        if (bHorizontal == filter.IsRotated())
            continue;
        const int n = filter.Accept(p1, p2);
        if (n < 0)
            return n;
        nResult = std::max(nResult, n);
    }
    return nResult;
}

CInforFieldFilter* CInforFilter::HitTest(const DwPoint& point)
{
    for (CInforTableFilter& filter : m_tableFilters)
    {
        if (CInforFieldFilter* pField = filter.HitTest(point))
            return pField;
    }
    return nullptr;
}

int CInforFilter::AnalysisTableDefine()
{
    if (m_nMode != 1)
        return 0;
    int nResult = 0;
    for (CInforTableFilter& filter : m_tableFilters)
    {
        if ((filter.m_nFlag & CInforTableConfig::eInactive) || filter.IsPropertyTable())
            continue;
        // The loop stops at the first negative result. Otherwise the value returned is that of the
        // last table analysed, not the highest one as in Accept.
        nResult = filter.AnalysisRowDivides();
        if (nResult < 0)
            break;
    }
    return nResult;
}

int CInforFilter::SortOut(std::vector<CInforTable*>& tables, int bFixed)
{
    for (CInforTableFilter& filter : m_tableFilters)
    {
        CInforTable* pNew = filter.SortOut(bFixed);
        // On a failure the tables appended so far stay in the array, where the caller still has to
        // deal with them.
        if (!pNew)
            return 0;
        CInforTable* pSame = nullptr;
        for (CInforTable* pTable : tables)
        {
            // The search also covers tables that the caller passed in, so records of several runs
            // can gather in one table.
            if (pTable && pTable->m_strName.compare(pNew->m_strName, Qt::CaseInsensitive) == 0 &&
                SamePrototype(pTable->m_prototype, pNew->m_prototype))
            {
                pSame = pTable;
                break;
            }
        }
        if (!pSame)
        {
            tables.push_back(pNew);
            continue;
        }
        // This is how segments become one table again: three segments of 10 rows give 30 rows, in
        // the order of the filters. The records are copied, so the emptied-out table can be
        // deleted afterwards.
        pSame->m_records.insert(pSame->m_records.end(), pNew->m_records.begin(), pNew->m_records.end());
        delete pNew;
    }
    return 1;
}

// Empties the field boxes and the collected lines but keeps the frames, so the layout need not be
// built again.
void CInforFilter::Clear()
{
    for (CInforTableFilter& filter : m_tableFilters)
    {
        for (CInforFieldFilter& field : filter.m_fields)
            field.Clear();
    }
    m_horizontalLines.Purge();
    m_verticalLines.Purge();
}

int CInforFilter::AddInforTableFilter(const CInforTableFilter& filter)
{
    // The vector may move its elements here, so a field pointer from HitTest or a reference from
    // GetInforTableFilterAt must not be kept across this call.
    m_tableFilters.push_back(filter);
    return static_cast<int>(m_tableFilters.size()) - 1;
}

CInforTableFilter& CInforFilter::GetInforTableFilterAt(int nIndex)
{
    if (nIndex < 0 || nIndex >= GetInforTableFilterArraySize())
        throw std::invalid_argument("CInforFilter::GetInforTableFilterAt");
    return m_tableFilters[static_cast<size_t>(nIndex)];
}

void CInforFilter::SetInforTableFilterAt(int nIndex, const CInforTableFilter& filter)
{
    // The range check and its exception come from GetInforTableFilterAt.
    GetInforTableFilterAt(nIndex) = filter;
}

void CInforFilter::RemoveInforTableFilterAt(int nIndex, int nCount)
{
    // A count of 0 is accepted, even with the index just behind the last filter, and removes
    // nothing.
    if (nIndex < 0 || nCount < 0 || nIndex + nCount > GetInforTableFilterArraySize())
        throw std::invalid_argument("CInforFilter::RemoveInforTableFilterAt");
    m_tableFilters.erase(m_tableFilters.begin() + nIndex, m_tableFilters.begin() + nIndex + nCount);
}

int CInforKestrin::ResolveSysProperty(CViewPort* pViewPort, std::vector<CInforTable*>& tables,
                                      CKestrinContex* pContext)
{
    if (!pViewPort)
        return 0;
    for (CInforTable* pTable : tables)
    {
        if (!pTable)
            continue;
        for (int i = 0; i < pTable->m_prototype.GetSize(); ++i)
        {
            const CDrawingInfoField& field = pTable->m_prototype.m_fields[static_cast<size_t>(i)];
            if ((field.m_nFlag & CDrawingInfoField::eSystem) == 0)
                continue;
            for (CTableRecord& record : pTable->m_records)
            {
                QvVariant value;
                // A result of 0 means that the value was supplied; with another result the record
                // keeps what it had.
                if (pViewPort->GetSysProperty(field.m_strName, value, pContext) == 0)
                {
                    // Column i of the prototype is value i of the record, so a record with fewer
                    // values than its prototype cannot take the property.
                    if (i >= record.GetSize())
                        throw std::invalid_argument("CInforKestrin::ResolveSysProperty");
                    record.GetAt(i) = value;
                }
            }
        }
    }
    // The result is 0 whether or not a property was found, so it tells the caller nothing about
    // that.
    return 0;
}
