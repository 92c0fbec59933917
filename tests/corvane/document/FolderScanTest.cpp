#include "tests/corvane/document/DocTestSupport.h"

#include "morrowfen/settings/PdfConvertConfig.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "quillstone/reader/OwnOutputMark.h"

#include <QFile>
#include <QStandardPaths>

namespace
{
class FolderScanTest : public DocTestBase
{
protected:
    // A folder of 10,000 files that are not invoices, in ten subfolders, and three invoices among them.
    QString MakeFolder()
    {
        const QString strRoot = m_dir.filePath(QStringLiteral("big"));
        for (int i = 0; i < 10000; ++i)
        {
            const QString strSub = strRoot + QStringLiteral("/d%1").arg(i % 10);
            if (i < 10)
                QDir().mkpath(strSub);
            static const char* const kNames[] = {"a%1.txt", "b%1.pdf.bak", "c%1.PDFX", "d%1", "e%1.docx"};
            QFile file(strSub + u'/' + QString::fromLatin1(kNames[i % 5]).arg(i));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
        m_invoices = {strRoot + QStringLiteral("/d1/x.PDF"), strRoot + QStringLiteral("/d3/y.pdf"),
                      strRoot + QStringLiteral("/top.pdf")};
        for (const QString& strPath : m_invoices)
            QFile(strPath).open(QIODevice::WriteOnly);
        m_invoices.sort();
        return strRoot;
    }
    QStringList m_invoices;
};

TEST_F(FolderScanTest, TenThousandOtherFilesAreScannedWithProgressAndCanBeCancelled)
{
    const QString strRoot = MakeFolder();
    CountingMeter meter;
    CKestrinContex context;
    context.m_pProgressMeter = &meter;
    QStringList files{QStringLiteral("stale")};
    ASSERT_TRUE(ScanInvoiceFolder(strRoot, true, &context, files));
    EXPECT_EQ(files, m_invoices);
    EXPECT_EQ(meter.m_nLimit, 10003);
    EXPECT_EQ(meter.m_nSteps, 10003);
    EXPECT_EQ(meter.m_nStarts, 1);
    EXPECT_EQ(meter.m_nStops, 1);

    // Not recursive: only the top folder's invoice.
    ASSERT_TRUE(ScanInvoiceFolder(strRoot, false, nullptr, files));
    EXPECT_EQ(files, QStringList{strRoot + QStringLiteral("/top.pdf")});

    // Cancelled part-way: no files, the meter stopped, the context cancelled.
    CountingMeter cancelling;
    CKestrinContex cancelled;
    cancelled.m_pProgressMeter = &cancelling;
    cancelling.m_pCancel = &cancelled;
    cancelling.m_nCancelAfter = 2500;
    EXPECT_FALSE(ScanInvoiceFolder(strRoot, true, &cancelled, files));
    EXPECT_TRUE(files.isEmpty());
    EXPECT_EQ(cancelling.m_nSteps, 2500);
    EXPECT_EQ(cancelling.m_nStops, 1);
    EXPECT_EQ(cancelled.m_nStatus, QvStatus::Cancelled);
}

TEST_F(FolderScanTest, TheAddFolderCommandOfOtherFilesAddsNothingAndLeavesTheTaskAsItWas)
{
    const QString strRoot = m_dir.filePath(QStringLiteral("others"));
    QDir().mkpath(strRoot);
    for (int i = 0; i < 300; ++i)
        QFile(strRoot + QStringLiteral("/n%1.txt").arg(i)).open(QIODevice::WriteOnly);
    const QStringList good = MakeInvoices(strRoot + QStringLiteral("/good"), 0, 2);

    RecordingHost host;
    CountingMeter meter;
    host.m_pMeter = &meter;
    ListView view;
    CPressyardDoc doc(&host);
    doc.SetSheafrunView(&view);
    ASSERT_TRUE(doc.OnNewDocument());
    host.m_strFolder = strRoot;
    doc.OnAddFolder();
    EXPECT_EQ(doc.Project().DrawingDocList.size(), 2u);
    EXPECT_EQ(view.m_arranged.size(), 2u);
    EXPECT_EQ(host.m_lines.filter(QStringLiteral("加载成功！")).size(), 2);
}

TEST(InvoiceExtensionTest, TheLastFourCharactersDecideIgnoringCase)
{
    struct Case
    {
        const char* lpszPath;
        bool bAccepted;
    };
    for (const Case& c : {Case{"a.pdf", true}, Case{"a.PDF", true}, Case{"dir.pdf/a.txt", false},
                          Case{"a.pdf ", false}, Case{"a.pdfx", false}, Case{"pdf", false},
                          Case{"x.dwg", true}, Case{".pdf", true}, Case{"a.KmG", true},
                          Case{"a.p\xc3\x90"
                               "f",
                               false},
                          // The Kelvin sign lowers to an ASCII k.
                          Case{"a.\xe2\x84\xaamg", true}})
    {
        SCOPED_TRACE(c.lpszPath);
        EXPECT_EQ(IsAcceptedInvoiceExtension(QString::fromUtf8(c.lpszPath)), c.bAccepted);
    }
}
} // namespace

// The output folders of the settings, by kind: the chosen folder (the documents folder when none is
// written) with or without its sub-folder, and the sub-folder beside the invoices; folders made of fields
// and files of the other kind are no output. Scanned, the output is left out and listed.
TEST_F(FolderScanTest, TheOutputFoldersOfTheSettingsAreLeftOutOfAScan)
{
    const QString strRoot = m_dir.filePath(QStringLiteral("scan"));
    const QString strChosen = m_dir.filePath(QStringLiteral("chosen"));
    const QString strDocuments = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const struct
    {
        const char* pszCase;
        int nPdfOption;
        QString strPdfPath;
        int bPdfSub;
        const char* pszPdfSub;
        int nPltOption;
        QString strPltPath;
        QString strPath;
        bool bOwn;
    } cases[] = {
        {"a PDF in the sub-folder beside the invoices", 0, {}, 1, "PDF", 1, {}, strRoot + "/PDF/a.pdf", true},
        {"an invoice beside it", 0, {}, 1, "PDF", 1, {}, strRoot + "/a.pdf", false},
        {"a plot in the PDF sub-folder", 0, {}, 1, "PDF", 0, {}, strRoot + "/PDF/a.plt", false},
        {"no sub-folder beside the invoices", 0, {}, 0, "PDF", 0, {}, strRoot + "/PDF/a.pdf", false},
        {"a sub-folder made of fields", 0, {}, 1, "[代号]", 0, {}, strRoot + "/[代号]/a.pdf", false},
        {"a PDF in the chosen folder's sub-folder",
         1,
         strChosen,
         1,
         "PDF",
         0,
         {},
         strChosen + "/PDF/b.pdf",
         true},
        {"a PDF in the chosen folder itself, its sub-folder asked for",
         1,
         strChosen,
         1,
         "PDF",
         0,
         {},
         strChosen + "/b.pdf",
         false},
        {"a PDF in the chosen folder without a sub-folder",
         1,
         strChosen,
         0,
         "PDF",
         0,
         {},
         strChosen + "/b.pdf",
         true},
        {"a plot in the documents' PLT folder", 0, {}, 0, "PDF", 1, {}, strDocuments + "/PLT/c.plt", true},
        {"a plot in the chosen PLT folder", 0, {}, 0, "PDF", 1, strChosen, strChosen + "/PLT/c.plt", true},
        {"a PDF in the PLT folder", 0, {}, 0, "PDF", 1, strChosen, strChosen + "/PLT/c.pdf", false},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.pszCase);
        CPdfConvertConfig pdf;
        pdf.m_nPDFFilePathOption = k.nPdfOption;
        pdf.m_strPDFFilePath = k.strPdfPath;
        pdf.m_bUseSubDirectory = k.bPdfSub;
        pdf.m_strSubDirectoryName = QString::fromUtf8(k.pszPdfSub);
        CPrintSettingConfig print;
        print.m_nPLTFilePathOption = k.nPltOption;
        print.m_strPLTFilePath = k.strPltPath;
        print.m_bUseSubDirectory = 1;
        print.m_strSubDirectoryName = QStringLiteral("PLT");
        EXPECT_EQ(COwnOutputFilter(print, pdf).IsOwnOutput(k.strPath), k.bOwn);
    }

    // A scan with the fresh user's settings: the invoices, a plot beside the PDF output among them, without
    // the PDF sub-folder's PDF files.
    for (const char* pszName : {"/a.pdf", "/PDF/a.pdf", "/PDF/a.plt"})
    {
        QDir().mkpath(strRoot + QStringLiteral("/PDF"));
        QFile(strRoot + QString::fromLatin1(pszName)).open(QIODevice::WriteOnly);
    }
    const COwnOutputFilter own{CPrintSettingConfig(), CPdfConvertConfig()};
    QStringList files;
    QStringList skipped;
    ASSERT_TRUE(ScanInvoiceFolder(strRoot, true, nullptr, files, &own, &skipped));
    EXPECT_EQ(files,
              (QStringList{strRoot + QStringLiteral("/PDF/a.plt"), strRoot + QStringLiteral("/a.pdf")}));
    EXPECT_EQ(skipped, QStringList{strRoot + QStringLiteral("/PDF/a.pdf")});
}

// A large folder is told apart on several threads: every file of the program's own (its mark near the end of
// a file longer than the part read, or in a short one) is left out wherever it lies, among the shares'
// first and last files, and both lists keep the order of the paths.
TEST_F(FolderScanTest, OwnOutputInALargeFolderIsLeftOutWhereverItLies)
{
    const QString strRoot = m_dir.filePath(QStringLiteral("large"));
    QDir().mkpath(strRoot);
    constexpr int kFiles = 1000;
    QStringList expectedFiles, expectedSkipped;
    for (int i = 0; i < kFiles; ++i)
    {
        const bool bText = i % 10 == 3;
        const QString strPath = strRoot + QStringLiteral("/f%1.%2")
                                              .arg(i, 4, 10, QLatin1Char('0'))
                                              .arg(bText ? QStringLiteral("txt") : QStringLiteral("pdf"));
        // Every neighbour of a multiple of 125 (where shares begin and end on any number of threads up to
        // eight), and others along the way.
        const bool bOwn = !bText && (i % 125 == 0 || i % 125 == 124 || i % 41 == 5);
        QByteArray bytes = "%PDF-1.7\n";
        if (i % 2 == 0)
            bytes += QByteArray(40000, ' ');
        bytes += bOwn ? "1 0 obj " + OwnOutputInfo() + " endobj\n"
                      : QByteArray("1 0 obj <</Creator(x)>> endobj\n");
        bytes += "%%EOF\n";
        QFile file(strPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        if (!bText)
            (bOwn ? expectedSkipped : expectedFiles).append(strPath);
    }
    const COwnOutputFilter own{CPrintSettingConfig(), CPdfConvertConfig()};
    QStringList files, skipped;
    ASSERT_TRUE(ScanInvoiceFolder(strRoot, false, nullptr, files, &own, &skipped));
    EXPECT_EQ(files, expectedFiles);
    EXPECT_EQ(skipped, expectedSkipped);
    EXPECT_GT(expectedSkipped.size(), 30);
}
