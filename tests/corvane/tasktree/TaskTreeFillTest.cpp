#include "tests/corvane/tasktree/TaskTreeTestSupport.h"

namespace
{
class TaskTreeFillTest : public TaskTreeTestBase
{
};

int Image(QStandardItem* pItem)
{
    return pItem ? pItem->data(CTaskTreeCore::eImageRole).toInt() : -1;
}
} // namespace

TEST_F(TaskTreeFillTest, EachModeListsTheTaskItsWay)
{
    AddInvoices(5);
    // invoice-04 waits off the layout, invoice-02 was printed, invoice-01 is selected in the view and
    // does not print.
    m_view.m_arranged.remove(WindowAt(4));
    m_doc.Project().DrawingWindowPrintedList.push_back(WindowAt(2));
    m_view.m_selection.push_back(WindowAt(1));
    Window(WindowAt(1))->SetEnablePrint(0);

    struct Case
    {
        int nMode;
        const char* pszTree;
    };
    const Case cases[] = {
        {1323, "[ ]发票清单 +\n"
               "  [ ]第1页 +\n    [ ]invoice-00\n    [x]invoice-01\n"
               "  [ ]第2页 +\n    [ ]invoice-02\n    [ ]invoice-03\n"},
        {1321, "[ ]幅面清单 +\n"
               "  [ ]正打印 +\n    [ ]ISO A4 +\n      [ ]invoice-00\n      [ ]invoice-02\n"
               "    [ ]ISO A5 +\n      [x]invoice-01\n      [ ]invoice-03\n"
               "  [ ]待打印 +\n    [ ]ISO A4 +\n      [ ]invoice-04\n"
               "  [ ]已打印 +\n    [ ]ISO A4 +\n      [ ]invoice-02\n"},
        {1324, "[ ]文件清单 +\n  [ ]invoice-00.pdf\n  [ ]invoice-01.pdf\n  [ ]invoice-02.pdf\n"
               "  [ ]invoice-03.pdf\n  [ ]invoice-04.pdf\n"},
        {33093, "[ ]图纸清单 +\n  [ ]invoice-00 +\n  [ ]invoice-01 +\n  [ ]invoice-02 +\n  [ ]invoice-03 +\n"
                "  [ ]invoice-04 +\n"},
    };
    CTaskTreeCore core(&m_host);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nMode);
        core.OnMode(c.nMode);
        core.FillTree(&m_doc, 1);
        EXPECT_EQ(Dump(core.Root()), QString::fromUtf8(c.pszTree));
    }
    // The images follow the items' kinds and the windows' print flags.
    core.OnMode(1321);
    QStandardItem* pArranged = core.Root()->child(0);
    EXPECT_EQ(Image(core.Root()), 1);
    EXPECT_EQ(Image(pArranged), 1);
    EXPECT_EQ(Image(pArranged->child(0)), 2);
    EXPECT_EQ(Image(Find(pArranged, QStringLiteral("invoice-01"))), 8);
    EXPECT_EQ(Image(Find(pArranged, QStringLiteral("invoice-03"))), 3);
    core.OnMode(1323);
    EXPECT_EQ(Image(core.Root()), 0);
    EXPECT_EQ(Image(core.Root()->child(0)), 4);
    EXPECT_EQ(Image(Find(core.Root(), QStringLiteral("invoice-01"))), 8);
    core.OnMode(33093);
    EXPECT_EQ(Image(core.Root()), 13);
    // Parts with their design drawing.
    EXPECT_EQ(Image(core.Root()->child(0)), 18);

    // When every window is on the layout the sizes lie directly under the root.
    m_view.m_arranged.push_back(WindowAt(4));
    core.OnMode(1321);
    EXPECT_EQ(Dump(core.Root()),
              QStringLiteral(
                  "[ ]幅面清单 +\n  [ ]ISO A4 +\n    [ ]invoice-00\n    [ ]invoice-02\n    [ ]invoice-04\n"
                  "  [ ]ISO A5 +\n    [x]invoice-01\n    [ ]invoice-03\n"));
}

TEST_F(TaskTreeFillTest, PaperGroupsShareACaptionAndNumberTheirPages)
{
    AddInvoices(7);
    m_view.m_nPerPage = 1;
    // Sheets 1 and 2 on paper 0, sheet 3 on the largest custom paper, sheet 4 without a candidate paper,
    // sheet 5 on paper 0 again; sheet 6 names a paper the list does not have.
    m_view.m_paperIndexes = {0, 0, 1, -1, 0, 7, -1};
    PrintSettings()->m_nPrinterOption = 1;
    {
        QvSmartPtr<CCandidatePaperList> papers(
            m_doc.Project().CandidatePaperList().SafeOpenObject(QvDw::eWrite, false));
        ASSERT_TRUE(papers);
        papers->RemoveAll();
        CCandidatePaper a4;
        a4.m_strPrinter = QStringLiteral("办公室");
        a4.m_strName = QStringLiteral("A4");
        papers->Add(a4);
        CCandidatePaper custom;
        custom.m_strPrinter = QStringLiteral("Plotter");
        custom.m_strName = QStringLiteral("最大自定义纸张");
        custom.m_nWidth = 2100;
        custom.m_nLength = 2970;
        papers->Add(custom);
    }
    CTaskTreeCore core(&m_host);
    core.FillTree(&m_doc, 1);
    EXPECT_EQ(Dump(core.Root()), QStringLiteral("[ ]发票清单 +\n"
                                                "  [ ]办公室_A4 +\n"
                                                "    [ ]第1页 +\n      [ ]invoice-00\n"
                                                "    [ ]第2页 +\n      [ ]invoice-01\n"
                                                "    [ ]第3页 +\n      [ ]invoice-04\n"
                                                "  [ ]Plotter_自定义210 X 297 +\n"
                                                "    [ ]第1页 +\n      [ ]invoice-02\n"
                                                "  [ ]第4页 +\n    [ ]invoice-03\n"
                                                "  [ ]第6页 +\n    [ ]invoice-05\n"
                                                "  [ ]第7页 +\n    [ ]invoice-06\n"));
    EXPECT_EQ(Image(core.Root()->child(0)), 11);

    // A task of PDF output is never grouped by paper.
    m_doc.Project().TaskType = 1;
    core.FillTree(&m_doc, 1);
    EXPECT_EQ(core.Root()->rowCount(), 7);
    EXPECT_EQ(core.Root()->child(6)->text(), QStringLiteral("第7页"));
}

// Filled in steps, the page list comes out as one fill makes it, laid out by paper or not; the tree shown
// stays until the new one is whole, and a fill or the task closing meanwhile drops the steps.
TEST_F(TaskTreeFillTest, APageListFilledInStepsIsTheOneFillMakes)
{
    AddInvoices(7);
    m_view.m_nPerPage = 1;
    m_view.m_paperIndexes = {0, 0, 1, -1, 0, 7, -1};
    {
        QvSmartPtr<CCandidatePaperList> papers(
            m_doc.Project().CandidatePaperList().SafeOpenObject(QvDw::eWrite, false));
        ASSERT_TRUE(papers);
        papers->RemoveAll();
        for (const char* lpszPrinter : {"办公室", "Plotter"})
        {
            CCandidatePaper paper;
            paper.m_strPrinter = QString::fromUtf8(lpszPrinter);
            paper.m_strName = QStringLiteral("A4");
            papers->Add(paper);
        }
    }
    for (const int nPrinterOption : {1, 0})
    {
        SCOPED_TRACE(nPrinterOption);
        PrintSettings()->m_nPrinterOption = nPrinterOption;
        CTaskTreeCore whole(&m_host);
        whole.FillTree(&m_doc, 1);
        const QString strWhole = Dump(whole.Root());

        CTaskTreeCore core(&m_host);
        core.FillTree(nullptr, 1);
        const QString strEmpty = Dump(core.Root());
        int nCalls = 1;
        while (core.FillTreeInSteps(&m_doc, 0) != 0)
        {
            ++nCalls;
            ASSERT_LT(nCalls, 100);
            EXPECT_EQ(Dump(core.Root()), strEmpty);
        }
        EXPECT_GT(nCalls, 2);
        EXPECT_EQ(Dump(core.Root()), strWhole);
        EXPECT_EQ(core.CurrentDocument(), &m_doc);

        // A fill meanwhile is newer: the steps start again from it.
        core.FillTree(nullptr, 1);
        EXPECT_EQ(core.FillTreeInSteps(&m_doc, 0), 1);
        core.FillTree(nullptr, 1);
        EXPECT_EQ(Dump(core.Root()), strEmpty);
        while (core.FillTreeInSteps(&m_doc, 0) != 0)
        {
        }
        EXPECT_EQ(Dump(core.Root()), strWhole);
        // The task going away takes the steps with it.
        core.FillTree(nullptr, 1);
        EXPECT_EQ(core.FillTreeInSteps(&m_doc, 0), 1);
        core.DocumentClosed(&m_doc);
        EXPECT_EQ(Dump(core.Root()), strEmpty);
    }
}

TEST_F(TaskTreeFillTest, WithoutAnyPrintableWindowThePageListHasNoPage)
{
    AddInvoices(3);
    for (int i = 0; i < 3; ++i)
        Window(WindowAt(i))->SetEnablePrint(0);
    CTaskTreeCore core(&m_host);
    core.FillTree(&m_doc, 1);
    EXPECT_EQ(Dump(core.Root()), QStringLiteral("[ ]发票清单 +\n"));
    Window(WindowAt(2))->SetEnablePrint(1);
    core.FillTree(&m_doc, 1);
    EXPECT_EQ(core.Root()->rowCount(), 2);
}

TEST_F(TaskTreeFillTest, ListsSortByTheirLabelsInChineseOrder)
{
    // Pinyin order: an hui, bei jing, guang zhou, shang hai; in code points 上 < 北 < 安 < 广.
    AddNamed({QStringLiteral("上海"), QStringLiteral("北京")}, QStringLiteral("a"));
    AddNamed({QStringLiteral("安徽"), QStringLiteral("广州")}, QStringLiteral("z"));
    const QStringList pinyin = {QStringLiteral("安徽"), QStringLiteral("北京"), QStringLiteral("广州"),
                                QStringLiteral("上海")};
    QStringList reversed = pinyin;
    std::reverse(reversed.begin(), reversed.end());
    const QStringList added = {QStringLiteral("上海"), QStringLiteral("北京"), QStringLiteral("安徽"),
                               QStringLiteral("广州")};

    auto children = [](QStandardItem* pItem, bool bFiles)
    {
        QStringList texts;
        for (int r = 0; r < pItem->rowCount(); ++r)
            texts.append(bFiles ? pItem->child(r)->text().chopped(4) : pItem->child(r)->text());
        return texts;
    };
    // Windows alternate between A4 and A5 sheets; the sheet list sorts inside each size.
    struct Case
    {
        int nSort;
        QStringList files;
        QStringList a4;
        QStringList products;
    };
    const Case cases[] = {
        {0, added, {QStringLiteral("上海"), QStringLiteral("安徽")}, added},
        {1, pinyin, {QStringLiteral("安徽"), QStringLiteral("上海")}, pinyin},
        {2, reversed, {QStringLiteral("上海"), QStringLiteral("安徽")}, reversed},
    };
    CTaskTreeCore core(&m_host);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nSort);
        PrintSettings()->m_nArrangeSortMode = c.nSort;
        core.OnMode(1324);
        core.FillTree(&m_doc, 1);
        EXPECT_EQ(children(core.Root(), true), c.files);
        core.OnMode(1321);
        core.FillTree(&m_doc, 1);
        EXPECT_EQ(children(Find(core.Root(), QStringLiteral("ISO A4")), false), c.a4);
        core.OnMode(33093);
        core.FillTree(&m_doc, 1);
        EXPECT_EQ(children(core.Root(), false), c.products);
    }
}

// The invoice order follows the label order: by date here, the file without an identity last, and
// windows listed under their sheets the same way.
TEST_F(TaskTreeFillTest, ListsSortByInvoiceDateAfterTheirLabels)
{
    AddNamed({QStringLiteral("d"), QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")});
    const QDate dates[] = {QDate(2026, 1, 1), QDate(), QDate(2026, 1, 9), QDate(2026, 3, 2)}; // d c b a
    int i = 0;
    for (const CInforDbObjectID& id : m_doc.Project().DrawingDocList)
    {
        QvSmartPtr<CDrawingDoc> document(id.SafeOpenObject(QvDw::eWrite, false));
        ASSERT_TRUE(document);
        DwInvoiceIdentity identity;
        if (dates[i].isValid())
        {
            identity.m_strNumber = QStringLiteral("0000000%1").arg(i);
            identity.m_date = dates[i];
        }
        document->SetInvoiceIdentity(identity);
        ++i;
    }
    auto children = [](QStandardItem* pItem, bool bFiles)
    {
        QStringList texts;
        for (int r = 0; r < (pItem ? pItem->rowCount() : 0); ++r)
            texts.append(bFiles ? pItem->child(r)->text().chopped(4) : pItem->child(r)->text());
        return texts;
    };
    CTaskTreeCore core(&m_host);
    PrintSettings()->m_nArrangeSortMode = 1;
    PrintSettings()->m_nInvoiceSortKey = InvoiceIdentity::eSortDate;
    core.OnMode(1324);
    core.FillTree(&m_doc, 1);
    EXPECT_EQ(children(core.Root(), true).join(u' '), QStringLiteral("d b a c"));
    core.OnMode(1321);
    core.FillTree(&m_doc, 1);
    // d and b are on A4 sheets, c and a on the others.
    EXPECT_EQ(children(Find(core.Root(), QStringLiteral("ISO A4")), false).join(u' '), QStringLiteral("d b"));
    PrintSettings()->m_nInvoiceSortKey = InvoiceIdentity::eSortNone;
    core.OnMode(1324);
    core.FillTree(&m_doc, 1);
    EXPECT_EQ(children(core.Root(), true).join(u' '), QStringLiteral("a b c d"));
}

TEST(TaskTreeSortTest, FileKeysIgnoreFolderAndExtension)
{
    struct Case
    {
        const char* pszName;
        const char* pszTitle;
        const char* pszKey;
    };
    const Case cases[] = {
        {"/z/folder/b.pdf", "b.pdf", "b"},
        {"C:\\a\\c.tar.pdf", "c.tar.pdf", "c.tar"},
        {"noseparator", "noseparator", "noseparator"},
        {"/x/.hidden", ".hidden", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(CTaskTreeSort::FileTitle(QString::fromUtf8(c.pszName)), QString::fromUtf8(c.pszTitle));
        EXPECT_EQ(CTaskTreeSort::DocumentKey(QString::fromUtf8(c.pszName)), QString::fromUtf8(c.pszKey));
    }
    // Digits compare by value; letters before the collation's later letters whatever the folder.
    CTaskTreeSort::SetSystemLocale(QLocale(QLocale::Chinese, QLocale::China));
    EXPECT_LT(CTaskTreeSort::Compare(QStringLiteral("发票2"), QStringLiteral("发票10")), 0);
    EXPECT_LT(CTaskTreeSort::Compare(CTaskTreeSort::DocumentKey(QStringLiteral("/z/b.pdf")),
                                     CTaskTreeSort::DocumentKey(QStringLiteral("/a/c.pdf"))),
              0);
    // Outside Japanese, Chinese and Korean systems the order is that of the code points.
    CTaskTreeSort::SetSystemLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_LT(CTaskTreeSort::Compare(QStringLiteral("上海"), QStringLiteral("安徽")), 0);
    CTaskTreeSort::SetSystemLocale(QLocale(QLocale::Chinese, QLocale::China));
    EXPECT_GT(CTaskTreeSort::Compare(QStringLiteral("上海"), QStringLiteral("安徽")), 0);
}

TEST_F(TaskTreeFillTest, ModesAndFillsRebuildOnlyWhenAsked)
{
    AddInvoices(2);
    CTaskTreeCore core(&m_host);
    // A new tree holds the page list's root alone.
    EXPECT_EQ(Dump(core.Root()), QStringLiteral("[ ]发票清单\n"));
    core.FillTree(&m_doc, 1);
    core.Root()->child(0)->setText(QStringLiteral("marked"));
    core.FillTree(&m_doc, 0);
    core.OnMode(1323);
    EXPECT_EQ(core.Root()->child(0)->text(), QStringLiteral("marked"));
    core.FillTree(&m_doc, 1);
    EXPECT_EQ(core.Root()->child(0)->text(), QStringLiteral("第1页"));

    // Without an active document a mode command changes the mode alone.
    m_host.m_pDocument = nullptr;
    core.OnMode(1324);
    EXPECT_EQ(core.ListMode(), 1324);
    EXPECT_EQ(core.Root()->text(), QStringLiteral("发票清单"));
    // A fill without a document leaves the root of the mode.
    core.FillTree(nullptr, 1);
    EXPECT_EQ(Dump(core.Root()), QStringLiteral("[ ]文件清单\n"));
}
