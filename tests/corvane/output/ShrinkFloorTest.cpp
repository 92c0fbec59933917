#include "morrowfen/objectmodel/QvCodes.h"
#include "tests/corvane/output/PassTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// A pass whose host answers the shrink question as the test says and keeps what it was asked.
class ShrinkFloorTest : public PassTestBase
{
protected:
    bool AskShrinkBelowFloor(const QString& strQuestion) override
    {
        m_questions << strQuestion;
        return m_bAnswer;
    }
    QStringList m_questions;
    bool m_bAnswer = true;
};
} // namespace

// An invoice more than twice the size of its sheet, shrunk to fit: below the floor the user is asked (the question
// names the invoice and both scales) and the warning reported; a no prints nothing. At or above the floor
// nobody is asked.
TEST_F(ShrinkFloorTest, PrintingBelowTheFloorIsAskedFirst)
{
    AddInvoices(1, {QSizeF(500, 420)});
    m_print->m_bAutoFit = 1;
    m_print->m_bPrintToPltFile = 1;
    struct Case
    {
        const char* name;
        int nFloor;
        bool bAnswer;
        bool bAsked;
        bool bPrinted;
    } cases[] = {{"below, yes", 70, true, true, true},
                 {"below, no", 70, false, true, false},
                 {"above a lower floor", 30, false, false, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_print->m_nShrinkFloor = c.nFloor;
        m_bAnswer = c.bAnswer;
        m_questions.clear();
        m_report.Empty();
        QDir(m_strOut).removeRecursively();
        QDir().mkpath(m_strOut);
        ASSERT_EQ(ArrangeTestBase::Arrange(), 1);
        CPrintingPass(*this, m_report).OnFilePrint();
        EXPECT_EQ(m_nPosted > 0, true);
        m_nPosted = 0;
        ASSERT_EQ(m_questions.size(), c.bAsked ? 1 : 0);
        const double dScale = Window(m_windows.front())->GetAutoFitScale();
        EXPECT_LT(dScale, 0.5);
        EXPECT_GT(dScale, 0.4);
        if (c.bAsked)
        {
            EXPECT_TRUE(m_questions.front().contains(QStringLiteral("发票00"))) << m_questions.front().toStdString();
            EXPECT_TRUE(m_questions.front().contains(QStringLiteral("%1%").arg(qRound(dScale * 100))))
                << m_questions.front().toStdString();
            EXPECT_TRUE(m_questions.front().contains(QStringLiteral("70%")));
            ASSERT_GE(m_report.nRecords(), 1u);
            EXPECT_EQ(m_report.recordCode(0), QvCode::ShrunkBelowFloor);
        }
        EXPECT_EQ(!QDir(m_strOut).entryList({QStringLiteral("*.PLT")}, QDir::Files).isEmpty(), c.bPrinted);
        // The print log states the scale the invoice came out at, and its one-sheet job.
        if (c.bPrinted)
        {
            const CLogManager::EventList events = Logged();
            ASSERT_FALSE(events.empty());
            const QvSmartPtr<CDrawingEventData> data = events.back()->GetDrawingData();
            ASSERT_FALSE(data.isNull());
            EXPECT_DOUBLE_EQ(data->m_dScale, dScale);
            EXPECT_EQ(data->m_bTurned, Window(m_windows.front())->IsRotated() != 0);
            EXPECT_EQ(data->m_nJobSheets, 1);
            EXPECT_EQ(data->m_nJobPages, 1);
        }
    }
}
