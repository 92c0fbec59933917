#include "corvane/frame/ProgressDialogs.h"
#include "quillstone/reader/PdfSource.h"
#include "tests/corvane/printflow/PrintFlowFixture.h"
#include "tests/quillstone/WildPdfFixtures.h"
#include "tests/support/PdfTexts.h"

#include <qpdf/QPDF.hh>

#include <QLabel>

#include <set>

namespace
{
class WildInvoicesTest : public PrintFlowFixture
{
protected:
    WildPdf::CBoundsScope m_bounds;
};
} // namespace

// A user adds a hundred invoices, five of them damaged or hostile in ways real invoices are, and prints the
// task to one PDF file: every page that can be printed is, and the output pane names the five.
TEST_F(WildInvoicesTest, AHundredInvoicesOfWhichFiveAreBadPrintEveryGoodPage)
{
    WildPdf::CBoundsScope::Set(PdfBounds().m_nDrawMs, 8 * 1024 * 1024);
    struct Wild
    {
        QString name;
        QByteArray bytes;
        QStringList texts; // what the output holds of it
    } wild[] = {
        {QStringLiteral("several-streams.pdf"),
         WildPdf::SeveralStreamsOneUndecodable(),
         {QStringLiteral("SEVERAL")}},
        {QStringLiteral("deflate-bomb.pdf"),
         WildPdf::ContentBomb(24 * 1024 * 1024, "0 0 m 1 1 l ", true),
         {}},
        {QStringLiteral("looped-tree.pdf"),
         WildPdf::LoopedTree(),
         {QStringLiteral("ONE"), QStringLiteral("TWO"), QStringLiteral("THREE")}},
        {QStringLiteral("no-header.pdf"), WildPdf::HeaderMissing(), {QStringLiteral("NOHEADER")}},
        {QStringLiteral("poppler-only.pdf"), WildPdf::TrailerOnlyPopplerFinds(), {}},
    };
    QStringList paths;
    for (int i = 0; i < 100; ++i)
    {
        if (i % 20 == 10)
        {
            const Wild& bad = wild[i / 20];
            paths << m_dir.filePath(bad.name);
            ASSERT_TRUE(WildPdf::Write(paths.back(), bad.bytes));
            continue;
        }
        paths << m_dir.filePath(QStringLiteral("invoice-%1.pdf").arg(i));
        QPdfWriter writer(paths.back());
        writer.setPageSize(QPageSize(QPageSize::A5));
        QPainter painter(&writer);
        painter.fillRect(QRect(200, 200, 3000, 800), QColor(40, 40, 200));
        painter.drawText(QPointF(300, 1500), QStringLiteral("INVOICE-%1-END").arg(i));
        painter.end();
    }
    Frame().OnDropFiles(paths);
    ASSERT_TRUE(WaitForIntake(Frame()));
    // 95 invoices, and the bad files' pages: one each but three in the looped tree.
    ASSERT_EQ(m_pView->ArrangedWindows().size(), 102u) << OutputLines().join(u'\n').toStdString();
    MakePdfTask(true);
    RunPrint([] {});
    const QStringList files = OutputFiles();
    ASSERT_EQ(files.size(), 1) << OutputLines().join(u'\n').toStdString();

    m_bounds.Restore();
    int nPages = 0;
    const QString strTexts = PdfFileTexts(QDir(m_strOut).filePath(files.front()), &nPages);
    ASSERT_GT(nPages, 0);
    for (int i = 0; i < 100; ++i)
    {
        if (i % 20 == 10)
            continue;
        EXPECT_TRUE(strTexts.contains(QStringLiteral("INVOICE-%1-END").arg(i))) << i;
    }
    for (const Wild& bad : wild)
        for (const QString& text : bad.texts)
            EXPECT_TRUE(strTexts.contains(text)) << text.toStdString();
    EXPECT_FALSE(strTexts.contains(QStringLiteral("BOMB")));
    // The page only poppler reads is there as a picture: the only one in the file.
    QPDF pdf;
    pdf.processFile(QFile::encodeName(QDir(m_strOut).filePath(files.front())).constData());
    // Pictures, not their masks, in whichever colour space the task's colour mode gave them.
    std::set<QPDFObjGen> masks;
    for (QPDFObjectHandle object : pdf.getAllObjects())
        if (object.isStream() && object.getDict().getKey("/SMask").isStream())
            masks.insert(object.getDict().getKey("/SMask").getObjGen());
    int nPictures = 0;
    for (QPDFObjectHandle object : pdf.getAllObjects())
        nPictures += object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals("/Image") &&
                             masks.count(object.getObjGen()) == 0
                         ? 1
                         : 0;
    EXPECT_EQ(nPictures, 1);

    // The output pane names each of the five, with what became of it.
    const QString strLines = OutputLines().join(u'\n');
    for (const Wild& bad : wild)
        EXPECT_TRUE(strLines.contains(bad.name)) << bad.name.toStdString() << "\n" << strLines.toStdString();
    EXPECT_TRUE(strLines.contains(QStringLiteral("E17:deflate-bomb.pdf:   第1页无法输出，整张发票未打印")))
        << strLines.toStdString();
    EXPECT_TRUE(
        strLines.contains(QStringLiteral("W43:poppler-only.pdf:   第1页无法按原样复制，已以图像方式输出")))
        << strLines.toStdString();
    const QString strPictures = PictureFolder();
    QDir().mkpath(strPictures);
    EXPECT_TRUE(Frame().grab().save(strPictures + QStringLiteral("/wild-invoices-output.png")));
}

// A user prints a task to one PDF file and, while it prints, an invoice already drawn on its sheet is
// deleted: the file holds every other invoice and no sheet for the one left out, the output pane names it,
// and only the invoices in the file are logged as printed.
TEST_F(WildInvoicesTest, AnInvoiceDeletedWhileItsTaskPrintsIsLeftOutAndNamed)
{
    AddInvoices(4);
    MakePdfTask(true);
    CLogManager::EventList before;
    int nCount = 0;
    CLogManager::Query(before, nCount, CLogFilter(), nullptr);
    // The export progress shows each window's label once it is drawn: the first one drawn goes.
    QString strGone;
    RunPrint(
        [&]
        {
            CExportProgressDlg* pDialog = Frame().ExportProgressDialog();
            if (strGone.isEmpty() && pDialog && !pDialog->FileLabel()->text().isEmpty())
            {
                strGone = pDialog->FileLabel()->text();
                EXPECT_TRUE(QFile::remove(m_dir.filePath(strGone + QStringLiteral(".pdf"))))
                    << strGone.toStdString();
            }
        });
    ASSERT_FALSE(strGone.isEmpty());
    const QStringList files = OutputFiles();
    ASSERT_EQ(files.size(), 1) << OutputLines().join(u'\n').toStdString();

    int nPages = 0;
    const QString strTexts = PdfFileTexts(QDir(m_strOut).filePath(files.front()), &nPages);
    EXPECT_EQ(nPages, 3);
    for (int i = 0; i < 4; ++i)
    {
        const QString strName = QStringLiteral("invoice-%1").arg(i);
        EXPECT_EQ(strTexts.contains(QStringLiteral("发票 %1").arg(i)), strName != strGone)
            << strName.toStdString() << ": " << strTexts.toStdString();
    }
    const QString strLines = OutputLines().join(u'\n');
    EXPECT_TRUE(strLines.contains(
        strGone + QStringLiteral(".pdf:   第1页无法输出，整张发票未打印（排版后文件已被删除）")))
        << strLines.toStdString();

    CLogManager::EventList after;
    CLogManager::Query(after, nCount, CLogFilter(), nullptr);
    ASSERT_EQ(after.size(), before.size() + 3);
    for (std::size_t i = before.size(); i < after.size(); ++i)
        EXPECT_NE(after[i]->GetDrawingData()->m_strFullPath,
                  m_dir.filePath(strGone + QStringLiteral(".pdf")));
    const QString strPictures = PictureFolder();
    QDir().mkpath(strPictures);
    EXPECT_TRUE(Frame().grab().save(strPictures + QStringLiteral("/invoice-deleted-while-printing.png")));
}
