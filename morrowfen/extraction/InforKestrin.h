#pragma once

#include "morrowfen/extraction/InforTableFilter.h"
#include "orrery/kernel/GeoArray.h"

#include <vector>

class CInforKestrinConfig;
class CInforTable;
class CKestrinContex;
class CViewPort;

// Places the configured tables on one page, hands them the page's texts and frame lines and turns them
// into information tables, which then belong to the caller. Used by a file reader, one page at a time,
// on one thread.
class CInforFilter
{
public:
    CInforFilter() = default;
    CInforFilter(const CInforFilter&) = delete;
    CInforFilter& operator=(const CInforFilter&) = delete;
    ~CInforFilter() = default;

    // A null configuration stands for the application's default one. Mode 1 gives the lines to the
    // tables and analyses them; mode 2 keeps them in the driver; other modes give them to the tables
    // without analysis. Returns 0.
    int InitUsingConfig(const DwPoint& ptLowerLeft, const DwPoint& ptUpperRight, double dScale,
                        CInforKestrinConfig* pConfig, int nMode);
    int Accept(const CText& text, int nMode);
    int Accept(const DwPoint& p1, const DwPoint& p2);
    CInforFieldFilter* HitTest(const DwPoint& point);
    int AnalysisTableDefine();
    // Appends the tables, merging the records of a table whose name and fields match one already in the
    // array. 1, or 0 when a table cannot be allocated.
    int SortOut(std::vector<CInforTable*>& tables, int bFixed);
    // Empties the collected texts and the driver's own lines; the placed frames stay.
    void Clear();

    int AddInforTableFilter(const CInforTableFilter& filter);
    // The access operations throw std::invalid_argument for an index or range outside the filters.
    CInforTableFilter& GetInforTableFilterAt(int nIndex);
    void SetInforTableFilterAt(int nIndex, const CInforTableFilter& filter);
    void RemoveInforTableFilterAt(int nIndex, int nCount = 1);
    int GetInforTableFilterArraySize() const { return static_cast<int>(m_tableFilters.size()); }

    CGeoObjectArray& GetHorizontalLines() { return m_horizontalLines; }
    CGeoObjectArray& GetVerticalLines() { return m_verticalLines; }
    double GetScale() const { return m_dScale; }
    int GetMode() const { return m_nMode; }

protected:
    double m_dScale = 1.0;
    int m_nMode = 1;
    std::vector<CInforTableFilter> m_tableFilters;
    CGeoObjectArray m_horizontalLines;
    CGeoObjectArray m_verticalLines;
};

// The driver with the last step of an extraction: filling the system fields of the tables from the page.
class CInforKestrin : public CInforFilter
{
public:
    CInforKestrin() = default;
    virtual ~CInforKestrin() = default;

    // Gives every record the page's value of each system field; returns 0.
    virtual int ResolveSysProperty(CViewPort* pViewPort, std::vector<CInforTable*>& tables,
                                   CKestrinContex* pContext);
};
