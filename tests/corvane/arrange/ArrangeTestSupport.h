/*
 * Sets up a fresh document and lets a test fill it, arrange it and read the result back as plain
 * numbers. SetUp keeps three settings objects open for writing, so a test changes options through
 * m_print, m_pdf and m_papers before it calls Arrange. AddWindow feeds m_windows, the arranger
 * works from that list and puts its sheets into m_pages, and Shape and SheetRects turn those into
 * counts and rectangles to compare. Paper sizes are in tenths of a millimetre, window sizes and
 * margins in millimetres.
 */
#pragma once

#include "corvane/printing/PrintPage.h"
#include "corvane/printing/SheafrunArrange.h"
#include "corvane/shell/PressyardDoc.h"
#include "morrowfen/drawing/CandidatePaperList.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/settings/PdfConvertConfig.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "tests/corvane/document/DocTestSupport.h"

#include <memory>
#include <vector>

// A new task with a batch print view's two lists (windows and sheets), windows made by hand (no page
// behind them) and settings the tests change in place. Printer margins are 5 mm on every side.
class ArrangeTestBase : public DocTestBase
{
protected:
    void SetUp() override
    {
        DocTestBase::SetUp();
        m_pDoc = std::make_unique<CPressyardDoc>(&m_host);
        ASSERT_TRUE(m_pDoc->OnNewDocument());
        m_pDoc->Project().m_dPrinterGeometry.fill(5.0);
        m_print = QvSmartPtr<CPrintSettingConfig>(
            m_pDoc->Project().PrintSettingConfig().SafeOpenObject(QvDw::eWrite, false));
        m_pdf = QvSmartPtr<CPdfConvertConfig>(
            m_pDoc->Project().PdfConvertConfig().SafeOpenObject(QvDw::eWrite, false));
        m_papers = QvSmartPtr<CCandidatePaperList>(
            m_pDoc->Project().CandidatePaperList().SafeOpenObject(QvDw::eWrite, false));
        ASSERT_TRUE(m_print && m_pdf && m_papers);
        // A plain start: cut A4 sheets, no extra margins, no deflates, no shrinking.
        m_print->m_nPrinterOption = 0;
        m_print->m_nMediaType = 1;
        m_print->m_nPaperSize = 9;
        m_print->m_nPaperWidth = 2100;
        m_print->m_nPaperLength = 2970;
        m_print->m_bAdditionalMargin = 0;
        m_print->m_bDeflate = 0;
        m_print->m_bAutoFit = 0;
        m_print->m_nHGap = 2;
        m_print->m_nVGap = 2;
        m_print->m_nArrangeMode = 0;
        m_print->m_nArrangeSortMode = 0;
        m_print->m_nAlignMode = 0;
        m_print->m_bPrintToPltFile = 0;
        m_print->m_bCanBeLandscape = 1;
        m_pdf->m_bDeflate = 0;
        // Emptied so that the first paper a test adds gets index 0; sheets refer to their paper by
        // its place in this list.
        m_papers->RemoveAll();
    }
    void TearDown() override
    {
        // Rows point back to the document and the smart pointers hold objects opened from it, so
        // both are let go before m_pDoc is reset.
        m_pages.clear();
        m_print.Release();
        m_pdf.Release();
        m_papers.Release();
        m_pDoc.reset();
        DocTestBase::TearDown();
    }

    CInforDbObjectID AddWindow(double dWidth, double dLength, const QString& strKey = QString(),
                               int bCanRotate = 1, DwPoint at = DwPoint())
    {
        auto* pWindow = new CDrawingWindow;
        pWindow->SetSize(DwSize(dWidth, dLength));
        pWindow->SetKey(strKey);
        pWindow->SetCanRotate(bCanRotate);
        pWindow->SetPosition(at);
        // The id goes into two lists, the project's and the view's. A test that starts over with
        // new windows has to take the old ones out of both.
        CInforDbObjectID id = m_pDoc->Project().AppendInforObject(pWindow);
        m_pDoc->Project().DrawingWindowList.push_back(id);
        m_windows.push_back(id);
        return id;
    }
    static QvSmartPtr<CDrawingWindow> Window(const CInforDbObjectID& id)
    {
        return QvSmartPtr<CDrawingWindow>(id.SafeOpenObject(QvDw::eWrite, false));
    }
    static CCandidatePaper Paper(int nWidth, int nLength, int nMediaType,
                                 const QString& strPrinter = QString(), int bCanTurn = 1)
    {
        CCandidatePaper paper;
        // Stays 9 whatever the size, so papers made here differ by their measures, media type and
        // printer, not by this id.
        paper.m_nSizeId = 9;
        paper.m_nWidth = nWidth;
        paper.m_nLength = nLength;
        paper.m_nMediaType = nMediaType;
        paper.m_strPrinter = strPrinter;
        paper.m_bCanBeLandscape = bCanTurn;
        for (int i = 0; i < 2; ++i)
            paper.m_dLeftMargin[i] = paper.m_dRightMargin[i] = paper.m_dTopMargin[i] =
                paper.m_dBottomMargin[i] = 5.0;
        return paper;
    }
    CSheafrunArrange Arranger() { return CSheafrunArrange(*m_pDoc, m_windows, m_pages); }
    int Arrange(CReport* pReport = nullptr) { return Arranger().Arrange(pReport); }

    // Per sheet, the number of windows of each row.
    std::vector<std::vector<int>> Shape() const
    {
        // Two sheets, the first with rows of two and one windows, the second with one row of
        // three, give {{2, 1}, {3}}.
        std::vector<std::vector<int>> shape;
        for (const auto& pPage : m_pages)
        {
            std::vector<int> rows;
            for (const CPrintPageRow* pRow : pPage->m_rows)
                rows.push_back(static_cast<int>(pRow->m_windows.size()));
            shape.push_back(rows);
        }
        return shape;
    }
    // Every window's rectangle on its sheet, in millimetres from the sheet's corner, as the screen puts it.
    static std::vector<QRectF> SheetRects(const CPrintPage& page)
    {
        std::vector<QRectF> rects;
        // The device rectangle has whole-number coordinates, so a large zoom keeps hundredths of a
        // millimetre: 5 mm comes back as 500 and is divided to 5.0.
        constexpr double kZoom = 100.0;
        for (const CPrintPageRow* pRow : page.m_rows)
            for (const CInforDbObjectID& id : pRow->m_windows)
            {
                const QRect rc = page.WindowRectOnDevice(*pRow, *Window(id), kZoom, 0, 0);
                rects.emplace_back(rc.left() / kZoom, rc.top() / kZoom, rc.width() / kZoom,
                                   rc.height() / kZoom);
            }
        return rects;
    }

    // Declared before m_pDoc, which is given its address, so that it is destroyed after the
    // document.
    RecordingHost m_host;
    std::unique_ptr<CPressyardDoc> m_pDoc;
    QvSmartPtr<CPrintSettingConfig> m_print;
    QvSmartPtr<CPdfConvertConfig> m_pdf;
    QvSmartPtr<CCandidatePaperList> m_papers;
    std::list<CInforDbObjectID> m_windows;
    CPrintPageList m_pages;
};
