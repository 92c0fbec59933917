#include "morrowfen/drawing/ViewContex.h"
#include "morrowfen/objectmodel/QvTrailer.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "tests/morrowfen/drawing/DrawingFixture.h"
#include "tests/support/RecordingViewDevice.h"

#include <QTemporaryDir>

#include <stdexcept>

namespace
{
using Rec = RecordingViewDevice;

// A reader's page: remembers what it was asked to draw and marks the page on the device, so the order of
// page and overlays shows in the device's record.
class CPaintingViewPort : public CViewPort
{
public:
    int OnDraw(CViewDevice* pDC, const QRect& rcPage, const QRect& rcWindow, double dAngle, double, double,
               int, double dLeft, double dTop, double dRight, double dBottom, CViewContex* pContext) override
    {
        // The arguments are stored before the throw, so a test of a failing page can still see
        // that the page was reached. The throw comes while Draw is under way, before anything is
        // put on the device.
        ++m_nCalls;
        m_rcPage = rcPage;
        m_rcWindow = rcWindow;
        m_dAngle = dAngle;
        m_deflates = {dLeft, dTop, dRight, dBottom};
        m_pContext = pContext;
        if (m_bThrow)
            throw std::runtime_error("reader failure");
        // A device that takes whole source pages records a placement, others a grey fill. Order()
        // recognises the page by that fill, so it does not show a page that was placed.
        if (pDC->CanPlaceSourcePage())
            pDC->PlaceSourcePage(CSourcePage{QStringLiteral("/发票/a.pdf"), 0}, QRectF(rcPage), dAngle);
        else
            pDC->FillRect(QRectF(rcWindow), Qt::gray);
        return 1;
    }

    int m_nCalls = 0;
    QRect m_rcPage;
    QRect m_rcWindow;
    double m_dAngle = -1;
    std::vector<double> m_deflates;
    CViewContex* m_pContext = nullptr;
    bool m_bThrow = false;
};

class CCountingMeter : public CHostAppProgressMeter
{
public:
    void Start(const QString&) override {}
    void Stop() override {}
    void MeterProgress() override { ++m_nSteps; }
    void SetLimit(int) override {}
    void SetPrefix(const QString&) override {}
    int m_nSteps = 0;
};

// Reports a cancel from the first query on, so Draw meets it before any output.
class CCancelledContex : public CViewContex
{
public:
    int IsSignaledCancel() override { return 1; }
};

// The using declaration makes SetTrailer callable from the fixture, which needs it to install the
// trailer it has appended.
class CTrailerProject : public CInforProject
{
public:
    using CInforProject::SetTrailer;
};

class DrawWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The trailer is appended before SetTrailer is called, and the page before its id is read,
        // since the window and the project find their objects through the ids that appending
        // gives.
        m_trailer = new CQvTrailer;
        m_project.AppendInforObject(m_trailer);
        m_project.SetTrailer();
        m_viewPort = new CPaintingViewPort;
        m_project.AppendInforObject(m_viewPort);
        m_window.SetViewPort(m_viewPort->ObjectId());
        m_window.SetSize(DwSize(100.0, 50.0));
        m_context.m_pProject = &m_project;
        m_context.m_pProgressMeter = &m_meter;
        // These settings are static and outlive the test; without the copies the stamps and
        // watermarks set here would leak into later tests.
        m_nSavedTaskType = MainUserPreference::m_nTaskType;
        m_savedPrint = MainUserPreference::m_cPrintSettingConfig;
        m_savedPdf = MainUserPreference::m_cPdfConvertConfig;
    }
    void TearDown() override
    {
        MainUserPreference::m_nTaskType = m_nSavedTaskType;
        MainUserPreference::m_cPrintSettingConfig = m_savedPrint;
        MainUserPreference::m_cPdfConvertConfig = m_savedPdf;
    }

    // A stamp whose picture is n x n pixels, drawn at its own size; the size names it in the record.
    CStampConfig Stamp(int n, int nType)
    {
        // The file is named after the size, so two stamps of equal n in one test would share a
        // picture and could not be told apart in Order().
        QImage image(n, n, QImage::Format_ARGB32);
        image.fill(Qt::red);
        const QString strPath = m_dir.filePath(QStringLiteral("%1.png").arg(n));
        EXPECT_TRUE(image.save(strPath, "PNG"));
        CStampConfig stamp;
        stamp.m_strStampPictureName = strPath;
        stamp.m_nStampType = nType;
        stamp.m_nStampScale = 100;
        return stamp;
    }

    // The picture sizes and page marks in the order the device received them.
    static std::vector<int> Order(const Rec& device)
    {
        // Text calls are left out, so watermarks do not show in the list. The page appears as 0, a
        // value no stamp picture can have as its width.
        std::vector<int> order;
        for (const auto& call : device.m_calls)
        {
            if (call.m_kind == Rec::eImage)
                order.push_back(call.m_imageSize.width());
            else if (call.m_kind == Rec::eFill)
                order.push_back(0);
        }
        return order;
    }

    CTrailerProject m_project;
    QvSmartPtr<CQvTrailer> m_trailer;
    QvSmartPtr<CPaintingViewPort> m_viewPort;
    CDrawingWindow m_window;
    CViewContex m_context;
    CCountingMeter m_meter;
    QTemporaryDir m_dir;
    int m_nSavedTaskType = 0;
    CPrintSettingConfig m_savedPrint;
    CPdfConvertConfig m_savedPdf;
};

// The meter has to advance for a window that draws nothing as well; otherwise progress would fall
// short of the number of windows.
TEST_F(DrawWindowTest, DisabledWindowDrawsNothingButStepsTheMeter)
{
    m_window.SetEnablePrint(0);
    Rec device;
    m_window.Draw(&device, 0, 0, 1.0, 1.0, 1.0, 1, 0, &m_context);
    EXPECT_TRUE(device.m_calls.empty());
    EXPECT_EQ(m_meter.m_nSteps, 1);
    EXPECT_EQ(m_viewPort->m_nCalls, 0);
}

TEST_F(DrawWindowTest, CancelledContextLeavesTheDeviceUntouched)
{
    CCancelledContex context;
    context.m_pProgressMeter = &m_meter;
    Rec device;
    m_window.Draw(&device, 0, 0, 1.0, 1.0, 1.0, 1, 0, &context);
    EXPECT_TRUE(device.m_calls.empty());
    EXPECT_EQ(m_meter.m_nSteps, 1);
}

TEST_F(DrawWindowTest, UntrimmedWindowClipsWithABorderAllowance)
{
    struct Case
    {
        const char* name;
        double margin;
        int grow;
    };
    // The allowance is 2 units of window size on each side, 2 x 4 = 8 pixels here. A trim of
    // 0.0001 on one side is enough to drop it on all four.
    const Case cases[] = {{"no margins: W grown by 8 at scale 4", 0.0, 8},
                          {"a margin of 0.0001: W exactly", 1e-4, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_window.SetDeflate(0, 0, 0, c.margin);
        Rec device(QRect(0, 0, 1000, 1000), 0);
        m_window.Draw(&device, 10, 20, 4.0, 1.0, 1.0, 1, 0, &m_context);
        // The lower edge is cut to a whole pixel as a position on the device, before the top is
        // taken off: 49.9999 x 4 + 20 = 219.9996 becomes 219, so the trimmed window is 199 pixels
        // high and not 200.
        const QRect rcWindow(10, 20, 400, static_cast<int>((50 - c.margin) * 4 + 20) - 20);
        const auto fills = device.Of(Rec::eFill);
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0].m_rcClip, rcWindow.adjusted(-c.grow, -c.grow, c.grow, c.grow));
        EXPECT_EQ(m_viewPort->m_rcWindow, rcWindow);
        EXPECT_FALSE(device.IsClipped());
    }
}

TEST_F(DrawWindowTest, TurnedWindowPassesThePageInPaperDirections)
{
    m_window.SetSize(DwSize(297.0, 210.0));
    // With a second argument of 1 the size stays as set, 297 wide on the paper. With 0, as in the
    // test of placed pages, the sides change places.
    m_window.SetRotated(1, 1);
    // The order is left, right, top, bottom of the unturned page, while OnDraw receives left, top,
    // right, bottom: 10, 0, 5, 5 arrives as 10, 5, 0, 5.
    m_window.SetDeflate(10, 0, 5, 5);
    Rec device(QRect(0, 0, 1000, 1000), 0);
    m_window.Draw(&device, 100, 100, 1.0, 0.5, 2.0, 1, 0, &m_context);
    ASSERT_EQ(m_viewPort->m_nCalls, 1);
    // dl = 5, dt = 10, dr = 5, db = 0 on the paper; trimmed 287 x 200.
    EXPECT_EQ(m_viewPort->m_rcPage, QRect(QPoint(95, 90), QPoint(392 - 1, 300 - 1)));
    EXPECT_EQ(m_viewPort->m_rcWindow, QRect(100, 100, 287, 200));
    EXPECT_EQ(m_viewPort->m_dAngle, 90.0);
    EXPECT_EQ(m_viewPort->m_deflates, (std::vector<double>{10, 5, 0, 5}));
    EXPECT_EQ(m_viewPort->m_pContext, &m_context);
}

// A window moved by whole pixels passes the same page and window sizes wherever it stands, also when its
// trimmed border or the window itself reaches left of or above the device: a screen keeps the page's
// picture only while its size stays.
TEST_F(DrawWindowTest, PageAndWindowKeepTheirSizeWhereverTheyStand)
{
    m_window.SetDeflate(6, 6, 3.3, 0);
    const double dScale = 3.7795;
    Rec reference(QRect(-2000, -2000, 4000, 4000), 0);
    m_window.Draw(&reference, 140, 75, dScale, 1.0, 1.0, 1, 0, &m_context);
    ASSERT_EQ(m_viewPort->m_nCalls, 1);
    const QRect rcPage = m_viewPort->m_rcPage;
    const QRect rcWindow = m_viewPort->m_rcWindow;
    // Left 6 mm and top 3.3 mm trimmed at 3.7795 px/mm: 22.677 px and 12.47 px beyond the window.
    EXPECT_EQ(rcWindow.topLeft() - rcPage.topLeft(), QPoint(23, 13));
    // Rounding has to go downwards and not towards zero. At y = 5 the page's top lies at 5 - 12.47
    // = -7.47: downwards gives -8 and keeps the 13 pixels of border, towards zero would give -7
    // and a page one pixel shorter.
    const struct
    {
        const char* name;
        int x, y;
    } cases[] = {{"at the origin", 0, 0},
                 {"its border beyond the origin", 10, 5},
                 {"half left of and above the device", -150, -40}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rec device(QRect(-2000, -2000, 4000, 4000), 0);
        m_window.Draw(&device, c.x, c.y, dScale, 1.0, 1.0, 1, 0, &m_context);
        EXPECT_EQ(m_viewPort->m_rcPage, rcPage.translated(c.x - 140, c.y - 75));
        EXPECT_EQ(m_viewPort->m_rcWindow, rcWindow.translated(c.x - 140, c.y - 75));
    }
}

TEST_F(DrawWindowTest, DeviceThatPlacesPagesGetsThePageInsideTheClip)
{
    m_window.SetRotated(1, 0);
    Rec device;
    device.m_bCanPlace = 1;
    m_window.Draw(&device, 10, 10, 2.0, 1.0, 1.0, 1, 0, &m_context);
    const auto placed = device.Of(Rec::ePlace);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].m_rc, QRectF(m_viewPort->m_rcPage));
    EXPECT_EQ(placed[0].m_dAngle, 90.0);
    // Turned with a second argument of 0, the 100 x 50 window covers 50 x 100, which is 100 x 200
    // pixels at scale 2; the border allowance is then 4 pixels.
    EXPECT_EQ(placed[0].m_rcClip, QRect(10, 10, 100, 200).adjusted(-4, -4, 4, 4));
    EXPECT_FALSE(device.IsClipped());
}

TEST_F(DrawWindowTest, ScreenGetsThePageWithoutWaterMarksOrStamps)
{
    MainUserPreference::m_cPrintSettingConfig.SetStampConfigs({Stamp(10, 2), Stamp(20, 0)});
    // The 0 makes this a screen device. The default device of the next test counts as output and
    // does get the stamps.
    Rec device(QRect(0, 0, 1000, 1000), 0);
    m_window.Draw(&device, 0, 0, 1.0, 1.0, 1.0, 1, 0, nullptr);
    EXPECT_EQ(Order(device), std::vector<int>{0});
}

TEST_F(DrawWindowTest, StampsUnderThePageComeBeforeItAndTheOthersAfter)
{
    CWaterMarkConfig watermark;
    watermark.m_nWaterMarkType = 2;
    watermark.m_strWaterMarkText = QStringLiteral("样本");
    MainUserPreference::m_cPrintSettingConfig.SetWaterMarkConfigs({watermark});
    MainUserPreference::m_cPrintSettingConfig.SetStampConfigs(
        {Stamp(10, 2), Stamp(20, 0), Stamp(30, 2), Stamp(40, 1)});
    MainUserPreference::m_nTaskType = 0;
    Rec device;
    m_window.Draw(&device, 0, 0, 1.0, 1.0, 1.0, 1, 0, nullptr);
    // Type 2 goes under the page and type 0 over it, in the order of the settings within each
    // group. The stamp of type 1 does not appear at all.
    EXPECT_EQ(Order(device), (std::vector<int>{10, 30, 0, 20}));
    // The watermark lies under everything.
    size_t nFirstText = device.m_calls.size();
    size_t nFirstImage = device.m_calls.size();
    // Walking backwards leaves the lowest index of each kind. A kind that never occurs keeps the
    // size of the record, so a lost watermark fails the comparison too.
    for (size_t i = device.m_calls.size(); i-- > 0;)
    {
        if (device.m_calls[i].m_kind == Rec::eText)
            nFirstText = i;
        if (device.m_calls[i].m_kind == Rec::eImage)
            nFirstImage = i;
    }
    EXPECT_LT(nFirstText, nFirstImage);
    EXPECT_FALSE(device.IsClipped());
}

// A text watermark's scale field shows the scale each window prints at; the rest of the text stays.
TEST_F(DrawWindowTest, TheScaleFieldOfAWatermarkShowsTheWindowsScale)
{
    // The percentage is rounded, 70.71 to 71, and every occurrence of the field is replaced. The
    // last case shows that the field must match exactly: with a blank before the closing brace it
    // stays plain text.
    struct Case
    {
        double dAutoFit;
        const char16_t* text;
        const char16_t* shown;
    } cases[] = {{0.7071, u"缩放{缩放}", u"缩放71%"},
                 {1.0, u"{缩放} / {缩放}", u"100% / 100%"},
                 {0.5, u"样本", u"样本"},
                 {0.5, u"{缩放 }", u"{缩放 }"}};
    MainUserPreference::m_nTaskType = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        CWaterMarkConfig watermark;
        watermark.m_nWaterMarkType = 2;
        watermark.m_strWaterMarkText = QString::fromUtf16(c.text);
        MainUserPreference::m_cPrintSettingConfig.SetWaterMarkConfigs({watermark});
        m_window.SetAutoFitScale(c.dAutoFit);
        Rec device;
        m_window.Draw(&device, 0, 0, 1.0, 1.0, 1.0, 1, 0, nullptr);
        const std::vector<Rec::Call> texts = device.Of(Rec::eText);
        ASSERT_FALSE(texts.empty());
        for (const Rec::Call& call : texts)
            EXPECT_EQ(call.m_strText, QString::fromUtf16(c.shown));
    }
    MainUserPreference::m_cPrintSettingConfig.SetWaterMarkConfigs({});
    m_window.SetAutoFitScale(1.0);
}

TEST_F(DrawWindowTest, OutputKindChoosesTheSettings)
{
    MainUserPreference::m_cPrintSettingConfig.SetStampConfigs({Stamp(11, 0)});
    MainUserPreference::m_cPdfConvertConfig.SetStampConfigs({Stamp(12, 0)});
    QvSmartPtr<CPdfConvertConfig> projectPdf(new CPdfConvertConfig);
    projectPdf->SetStampConfigs({Stamp(13, 0)});
    m_trailer->m_pdfConvertConfigId = m_project.AppendInforObject(projectPdf);

    struct Case
    {
        const char* name;
        bool withContext;
        int outputKind;
        int taskType;
        int expected;
    };
    // The two cases with a context set the task type against the output kind, which proves that
    // the context decides when there is one. The task type counts only without a context. Each
    // source has its own stamp: 11 default print, 12 default PDF, 13 the project's PDF settings.
    const Case cases[] = {
        {"PDF output uses the project's PDF settings", true, 1, 0, 13},
        {"printer output without project print settings uses the defaults", true, 0, 1, 11},
        {"no context, default task type PDF: the default PDF settings", false, 0, 1, 12},
        {"no context, default task type printer: the default print settings", false, 0, 0, 11},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MainUserPreference::m_nTaskType = c.taskType;
        m_context.m_nOutputKind = c.outputKind;
        Rec device;
        m_window.Draw(&device, 0, 0, 1.0, 1.0, 1.0, 1, 0, c.withContext ? &m_context : nullptr);
        EXPECT_EQ(Order(device), (std::vector<int>{0, c.expected}));
    }
}

TEST_F(DrawWindowTest, SettingsOfAnotherClassThrowAndLeaveNoClip)
{
    QvSmartPtr<CPrintSettingConfig> wrong(new CPrintSettingConfig);
    // The id for the PDF settings leads to an object of the print settings class, so the lookup
    // has to throw and not reinterpret the object.
    m_trailer->m_pdfConvertConfigId = m_project.AppendInforObject(wrong);
    m_context.m_nOutputKind = 1;
    Rec device;
    EXPECT_THROW(m_window.Draw(&device, 0, 0, 1.0, 1.0, 1.0, 1, 0, &m_context), QvErrorNotThatKindOfClass);
    EXPECT_FALSE(device.IsClipped());
}

// The exception passes through Draw to the caller, and the clip set for the page must be undone on
// the way; a clip left behind would cut off whatever is drawn next.
TEST_F(DrawWindowTest, ReaderFailureLeavesNoClip)
{
    m_viewPort->m_bThrow = true;
    Rec device;
    EXPECT_THROW(m_window.Draw(&device, 0, 0, 1.0, 1.0, 1.0, 1, 0, &m_context), std::runtime_error);
    EXPECT_FALSE(device.IsClipped());
}

TEST_F(DrawWindowTest, ErasedPageIsTreatedAsNone)
{
    MainUserPreference::m_nTaskType = 0;
    MainUserPreference::m_cPrintSettingConfig.SetStampConfigs({Stamp(10, 2), Stamp(20, 0)});
    // The window still holds the id, which now leads nowhere. The fixture's own pointer keeps the
    // object alive, so its call count can be read below.
    m_project.RemoveInforObject(m_viewPort->ObjectId());
    Rec device;
    m_window.Draw(&device, 0, 0, 1.0, 1.0, 1.0, 1, 0, nullptr);
    EXPECT_EQ(m_viewPort->m_nCalls, 0);
    EXPECT_EQ(Order(device), (std::vector<int>{10, 20}));
    EXPECT_FALSE(device.IsClipped());
}

TEST_F(DrawWindowTest, ContextClearDestroysReportAndMeter)
{
    CViewContex context;
    EXPECT_EQ(context.m_nStatus, -1);
    EXPECT_EQ(context.m_nOutputKind, 0);
    context.m_pReport = new CReport;
    context.m_pProgressMeter = new CCountingMeter;
    // Copying takes over the report pointer itself and makes no second report. The copy is read
    // before Clear() and not after it.
    const CViewContex copy = context;
    EXPECT_EQ(copy.m_pReport, context.m_pReport);
    context.Clear();
    EXPECT_EQ(context.m_pReport, nullptr);
    EXPECT_EQ(context.m_pProgressMeter, nullptr);
}

class DispMessageTest : public DrawWindowTest
{
protected:
    void SetUp() override
    {
        // The base has to run first, since it builds the project and window used here. TearDown
        // goes the other way round and ends with the base.
        DrawWindowTest::SetUp();
        // The global pointer will refer to m_table, a member of this fixture, so the earlier table
        // must be put back before the fixture is destroyed.
        m_pSavedTable = CSharedGlobals::GetResourceInstance();
        m_table.Insert(137, QStringLiteral("文件名:%s"));
        m_table.Insert(138, QStringLiteral("原始大小:%s; 比例：%s"));
        m_table.Insert(139, QStringLiteral("输出大小:%s; 比例：%s"));
        m_table.Insert(40548, QStringLiteral("加长"));
        CSharedGlobals::SetResourceInstance(&m_table);
        CSharedGlobals::SetCurrentUnitsSystem(1);
        m_savedForms = MainUserPreference::m_cPredefineDrawingFormList;
        MainUserPreference::m_cPredefineDrawingFormList.Initial();
    }
    void TearDown() override
    {
        MainUserPreference::m_cPredefineDrawingFormList = m_savedForms;
        CSharedGlobals::SetResourceInstance(m_pSavedTable);
        DrawWindowTest::TearDown();
    }

    std::vector<QString> Lines()
    {
        Rec device;
        m_window.DispMessage(&device, 0, 0, 1.0);
        std::vector<QString> lines;
        for (const auto& call : device.Of(Rec::eText))
            lines.push_back(call.m_strText);
        return lines;
    }

    QvHashStringTable m_table;
    const QvStringTable* m_pSavedTable = nullptr;
    CPredefineDrawingFormList m_savedForms;
};

TEST_F(DispMessageTest, NamesTheFileAndBothFormsAndScales)
{
    QvSmartPtr<CDrawingDoc> doc(new CDrawingDoc);
    doc->SetFileName(QStringLiteral("/票据/invoice.pdf"));
    m_viewPort->SetDrawingDoc(m_project.AppendInforObject(doc));
    m_viewPort->SetUpperRight(DwPoint(210, 297));
    // Half the page's 210 x 297. With the auto-fit scale of 0.6 the output scale comes to 105 /
    // 210 x 0.6 = 0.3, the value in the third line.
    m_window.SetSize(DwSize(105, 148.5));
    m_window.SetAutoFitScale(0.6);
    QString strA4;
    QString strA6;
    int bLengthened = 0;
    int bInexact = 0;
    // The form names are queried and not written out, so the test holds whatever names the form
    // list gives these sizes.
    CSharedGlobals::QueryFormName(210, 297, strA4, bLengthened, bInexact);
    CSharedGlobals::QueryFormName(105, 148.5, strA6, bLengthened, bInexact);
    QString strScale;
    CSharedGlobals::ConvertScale2String(1, 1, strScale);
    const std::vector<QString> expected = {
        QStringLiteral("文件名:/票据/invoice.pdf"),
        QStringLiteral("原始大小:%1; 比例：%2").arg(strA4, strScale),
        QStringLiteral("输出大小:%1; 比例：0.3").arg(strA6),
    };
    EXPECT_EQ(Lines(), expected);
}

TEST_F(DispMessageTest, LengthenedPageFormIsMarked)
{
    // An A4 page twice as long.
    m_viewPort->SetUpperRight(DwPoint(210, 594));
    QString strName;
    int bLengthened = 0;
    int bInexact = 0;
    CSharedGlobals::QueryFormName(210, 594, strName, bLengthened, bInexact);
    // Without this the test would prove nothing: the mark is expected only for a form recognised
    // as lengthened.
    ASSERT_TRUE(bLengthened);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("原始大小:%1加长; ").arg(strName)));
}

// The file name and the original size and scale come from the page, so they turn out empty while
// their labels stay. The output line still gets a scale, 1.0.
TEST_F(DispMessageTest, ErasedPageLeavesItsFieldsEmpty)
{
    m_project.RemoveInforObject(m_viewPort->ObjectId());
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], QStringLiteral("文件名:"));
    EXPECT_EQ(lines[1], QStringLiteral("原始大小:; 比例："));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("比例：1.0")));
}
} // namespace
