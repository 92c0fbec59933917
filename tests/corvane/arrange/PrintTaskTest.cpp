/*
 * Checks how ClassifyPrintTask groups sheets into print jobs. Jobs makes empty sheets that differ
 * in their paper index alone, runs the grouping under the project's current settings and writes
 * each job as a string, so a case is a list of indexes and the strings expected. An index is a
 * place in the candidate list filled by SetUp; -1 names none of those papers.
 */
#include "tests/corvane/arrange/ArrangeTestSupport.h"

#include "corvane/printing/PrintTask.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
class PrintTaskTest : public ArrangeTestBase
{
protected:
    void SetUp() override
    {
        ArrangeTestBase::SetUp();
        // The order matters: the cut-sheet paper becomes index 0 and the roll index 1, as the
        // cases below expect.
        m_papers->Add(Paper(2100, 2970, 1, QStringLiteral("P0")));
        m_papers->Add(Paper(6100, 2970, 0, QStringLiteral("P1")));
        m_print->m_strPrinterName = QStringLiteral("LJ");
    }
    // Each job as "kind:paper:printer:sheets", the sheets by their place in the view.
    QStringList Jobs(const std::vector<int>& paperIndices)
    {
        m_pages.clear();
        for (int nIndex : paperIndices)
        {
            m_pages.push_back(std::make_unique<CPrintPage>());
            m_pages.back()->m_nPaperIndex = nIndex;
        }
        CPrintTaskArray tasks;
        tasks.push_back(std::make_unique<CPrintTask>()); // a leftover of an earlier pass
        ClassifyPrintTask(m_pages, m_pDoc->Project(), tasks);
        QStringList out;
        for (const auto& pTask : tasks)
        {
            QStringList sheets;
            for (CPrintPage* pPage : pTask->m_pages)
            {
                // A job points to the very sheets in m_pages, so a sheet's place is found by
                // comparing addresses.
                const auto it = std::find_if(m_pages.begin(), m_pages.end(),
                                             [pPage](const auto& p) { return p.get() == pPage; });
                sheets.append(QString::number(std::distance(m_pages.begin(), it)));
            }
            out.append(QStringLiteral("%1:%2:%3:%4")
                           .arg(pTask->m_nKind)
                           .arg(pTask->m_nPaperIndex)
                           .arg(pTask->m_strPrinterName, sheets.join(u',')));
        }
        return out;
    }
};

TEST_F(PrintTaskTest, JobsFollowTheKindThePaperAndTheWholeTaskOptions)
{
    // A sheet's own paper decides whether it can share a job: sheets 1 and 2 on cut paper P0 go
    // together, 3 and 4 on roll P1 get one each. For -1 the media type in the print settings
    // counts instead. The PDF printer's name is matched whole and regardless of case; an empty one
    // falls back to the default name.
    const struct
    {
        const char* name;
        int nTaskType;
        const char* pdfPrinter;
        int nTaskToPdf;
        int bPlt;
        int nTaskToPlt;
        int nMediaType;
        int nPrinterOption;
        std::vector<int> sheets;
        QStringList jobs;
    } cases[] = {
        {"PDFCreator, a file per sheet",
         1,
         "PDFCreator",
         0,
         0,
         0,
         1,
         0,
         {-1, -1},
         {"3:-1:PDFCreator:0", "3:-1:PDFCreator:1"}},
        {"PDFCreator in other letters, one file",
         1,
         "pdfcreator",
         1,
         0,
         0,
         1,
         0,
         {-1, -1},
         {"3:-1:pdfcreator:0,1"}},
        {"a name that only begins so", 1, "PDFCreator 3.5", 0, 0, 0, 1, 0, {-1}, {"2:-1:PDFCreator 3.5:0"}},
        {"no PDF printer named", 1, "", 0, 0, 0, 1, 0, {-1}, {"3:-1:PDFCreator:0"}},
        {"single sheets, one document", 0, "", 0, 0, 0, 1, 0, {-1, -1, -1}, {"0:-1:LJ:0,1,2"}},
        {"roll, a document per sheet", 0, "", 0, 0, 0, 0, 0, {-1, -1}, {"0:-1:LJ:0", "0:-1:LJ:1"}},
        {"PLT whole task", 0, "", 0, 1, 1, 1, 0, {-1, -1}, {"1:-1:LJ:0,1"}},
        {"PLT per sheet", 0, "", 0, 1, 0, 1, 0, {-1, -1}, {"1:-1:LJ:0", "1:-1:LJ:1"}},
        {"papers on their printers",
         0,
         "",
         0,
         0,
         0,
         1,
         1,
         {-1, 0, 0, 1, 1},
         {"0:-1:LJ:0", "0:0:P0:1,2", "0:1:P1:3", "0:1:P1:4"}},
        {"the first sheet's paper names the default printer",
         0,
         "",
         0,
         0,
         0,
         0,
         1,
         {1, -1},
         {"0:1:P1:0", "0:-1:P1:1"}},
        {"apart sheets of one paper share a job",
         0,
         "",
         0,
         0,
         0,
         0,
         1,
         {0, 1, 0},
         {"0:0:P0:0,2", "0:1:P1:1"}},
        {"whole-task sheets join the first job", 0, "", 0, 0, 0, 1, 1, {0, -1}, {"0:0:P0:0,1"}},
        {"no sheets, no jobs", 0, "", 0, 0, 0, 1, 0, {}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // All cases share one document, so each pass writes every option; one left over from the
        // row before would change the grouping.
        m_pDoc->Project().TaskType = c.nTaskType;
        m_pdf->m_strVirtualPrinterName = QString::fromUtf8(c.pdfPrinter);
        m_pdf->m_nTaskToPDFOption = c.nTaskToPdf;
        m_print->m_bPrintToPltFile = c.bPlt;
        m_print->m_nTaskToPLTOption = c.nTaskToPlt;
        m_print->m_nMediaType = c.nMediaType;
        m_print->m_nPrinterOption = c.nPrinterOption;
        EXPECT_EQ(Jobs(c.sheets), c.jobs);
    }
}

// The list holds two papers, so 2 is the first index past its end. It must throw instead of
// falling back to the default printer as -1 does.
TEST_F(PrintTaskTest, ASheetOnAPaperOutsideTheListIsRefused)
{
    EXPECT_THROW(Jobs({-1, 2}), std::out_of_range);
}
} // namespace
