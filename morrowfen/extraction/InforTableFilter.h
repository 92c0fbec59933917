#pragma once

#include "morrowfen/drawing/Text.h"
#include "morrowfen/objectmodel/DwRect.h"
#include "orrery/kernel/GeoArray.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class CInforTable;

// One cell of an extracted table as the reader sees it: its rectangle and the texts in it. The text
// pointers belong to the field filter that collected them.
class CInforCell
{
public:
    CInforCell() = default;
    CInforCell(const CInforCell& other) = default;
    CInforCell& operator=(const CInforCell& other);
    ~CInforCell() = default;

    double m_dLeft = 0.0;
    double m_dTop = 0.0;
    double m_dRight = 0.0;
    double m_dBottom = 0.0;
    std::vector<CText*> m_texts;
    int m_bHorizontal = 1;
};

// One column of a table being extracted: the configured field with its rectangle on the page and the
// copies of the texts that fell into it, which it owns. Filled and read by one thread.
class CInforFieldFilter
{
public:
    enum : int
    {
        eJoinWithoutSeparator = 1,
    };
    static constexpr size_t kMaxItemRows = 100000;

    CInforFieldFilter() = default;
    CInforFieldFilter(const CInforFieldFilter& other);
    CInforFieldFilter& operator=(const CInforFieldFilter& other);
    ~CInforFieldFilter();

    CInforFieldFilter* HitTest(const DwPoint& point);
    // 1 accepted, 0 refused, -1 out of memory. Mode 0 takes the text as placed; any other mode matches
    // its words, in order, inside the field's name.
    int Accept(const CText& text, int nMode);
    void SortOut(int bVertical, QString& strOut);
    // One string per item row of the given height from start, at most kMaxItemRows; 0 without texts, -1
    // when the texts lie on the wrong side of start.
    int SortOut(int bVertical, double dStart, double dHeight, int bReversed, QStringList& rows);
    QString SortOutCell(int bVertical, int bReversed, double a, double b);
    void GetCellConents(int bVertical, int bReversed, double a, double b, std::vector<CText*>& out);
    void GetCellConents(int bVertical, std::vector<CText*>& out);
    // Joins texts line by line in reading order and appends the result to strOut; a null separator puts
    // nothing between the texts of a line.
    static void SortOutContent(const std::vector<CText*>& texts, int bHorizontal, int bForward,
                               const QString* pSeparator, QString& strOut);
    void Sort(int bVertical, int bAscending);
    void Clear();
    void Offset(double dx, double dy);
    void Rotate(const DwPoint& center);

    QString m_strName;
    QString m_strLabel;
    int m_nType = 8;
    int m_nFlag = 0;
    double m_dLeft = 0.0;
    double m_dTop = 0.0;
    double m_dRight = 0.0;
    double m_dBottom = 0.0;
    std::vector<CText*> m_texts;
    int m_nJoinBits = 0;
    QString m_strMergeSeparator = QStringLiteral(" ");

private:
    bool IsSystem() const { return (m_nFlag & 0x10) != 0; }
    // The texts of the band between a and b, walked in the field's current order.
    std::vector<CText*> TakeBand(int bVertical, int bReversed, double a, double b) const;
    QString Separator() const;
};

// One table being extracted: its columns, its frame on the page and the frame lines collected inside
// it, which it owns. Placed by the extraction driver, filled with the page's texts and lines, then
// analysed and turned into a table.
class CInforTableFilter
{
public:
    enum : int
    {
        ePropertyTable = 0x2,
        eRowsDownward = 0x20,
        eJoinWithoutSeparator = 0x80,
    };

    CInforTableFilter() = default;
    // Copies everything but the collected lines.
    CInforTableFilter(const CInforTableFilter& other);
    // Replaces everything but the collected lines, which stay.
    CInforTableFilter& operator=(const CInforTableFilter& other);
    ~CInforTableFilter() = default;

    void SetTableLineTolerance(double dTolerance) { m_dLineTolerance = dTolerance; }
    CInforFieldFilter* HitTest(const DwPoint& point);
    int Accept(const CText& text, int nMode);
    int Accept(const DwPoint& p1, const DwPoint& p2);
    void Sort();
    void Clear();
    void Offset(double dx, double dy);
    void Rotate(const DwPoint& center);
    int GetCell(int nRow, int nColumn, CInforCell& cell, int bFixed);

    // Keeps the row lines that run across the columns up to the first wide gap and moves the open edge
    // of the frame to the last of them.
    int AnalysisRowDivides();
    // A new table owned by the caller; null when it cannot be allocated.
    CInforTable* SortOut(int bFixed);

    bool IsRotated() const { return m_nRotateAngle != 0; }
    bool IsPropertyTable() const { return (m_nFlag & ePropertyTable) != 0; }
    bool RowsDownward() const { return (m_nFlag & eRowsDownward) != 0; }

    QString m_strName;
    int m_nFlag = 0;
    int m_nAlignMode = 0;
    int16_t m_nRotateAngle = 0;
    double m_dTitleHeight = 0.0;
    double m_dItemHeight = 0.0;
    int m_nFixedItemCount = -1;
    std::vector<CInforFieldFilter> m_fields;
    double m_dMinX = 1e38;
    double m_dMinY = 1e38;
    double m_dMaxX = -1e38;
    double m_dMaxY = -1e38;
    CGeoObjectArray m_horizontalLines;
    CGeoObjectArray m_verticalLines;
    int m_bSorted = 0;
    double m_dLineTolerance = 1e-4;

private:
    double BaseEdge() const;
};
