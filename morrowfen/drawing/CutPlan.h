#pragma once

#include <QLineF>
#include <QRectF>

#include <vector>

// The straight through cuts that part the invoices placed on one sheet, worked out from their rectangles
// alone, so that every arrangement mode and any mix of sizes gets the same treatment: a piece of the
// sheet is cut across where no invoice spans the cut, first along every such line of one direction
// (rows before columns), then each part on its own, the order a guillotine takes them in. A piece whose
// invoices no through cut parts (rows that reach into each other) is not a guillotine piece; its
// invoices get their own outline instead, kept off every other invoice. A plain value.
class CCutPlan
{
public:
    // How the cuts are shown on a sheet.
    enum ECutLines : int
    {
        eCutLinesOff = 0,
        eCutLinesDashed = 1,
        eCutLinesCornerMarks = 2,
    };

    struct Cut
    {
        QLineF m_line;        // in the gap, from one edge of the piece it parts to the other
        int m_nOrder = 0;     // 1 for the first cut a guillotine makes
        bool m_bAcross = true; // true: a horizontal line (parts rows)
    };

    // The plan for invoices (rectangles, millimetres, y downward) lying in area. Rectangles count as
    // touching when closer than dTolerance.
    static CCutPlan Make(const std::vector<QRectF>& rects, const QRectF& area, double dTolerance = 0.01);

    const std::vector<Cut>& Cuts() const { return m_cuts; }
    // False when some invoices cannot be parted by through cuts; the cuts then are not numbered.
    bool IsGuillotine() const { return m_bGuillotine; }
    // Every line to draw: the cuts, and around each invoice of a piece that is not a guillotine piece, the
    // outline halfway into its gaps; each cut into the stretches that lie on no invoice.
    std::vector<QLineF> Lines() const;
    // Short stretches of the lines at their ends, where each cut meets the piece's edge (dLength at most,
    // half the line at most).
    std::vector<QLineF> CornerMarks(double dLength) const;

    // The dashes of a line: dDash drawn, dGap left out, starting with a dash at the line's start.
    static std::vector<QLineF> Dashes(const QLineF& line, double dDash, double dGap);
    // The stretches of an axis-parallel line that lie on none of the rectangles (their edges count as off
    // them).
    static std::vector<QLineF> OffRects(const QLineF& line, const std::vector<QRectF>& rects,
                                        double dTolerance);

private:
    void Split(const std::vector<int>& members, const QRectF& piece);
    bool SplitAlong(const std::vector<int>& members, const QRectF& piece, bool bAcross);

    std::vector<QRectF> m_rects;
    std::vector<Cut> m_cuts;
    std::vector<QLineF> m_outlines;
    double m_dTolerance = 0.01;
    bool m_bGuillotine = true;
};
