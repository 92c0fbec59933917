#include "tests/quillstone/PdfFixtures.h"
#include "tests/support/Patience.h"

#include <qpdf/QPDF.hh>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace PdfFixtures;

namespace
{
struct ProbeRun
{
    int m_nExit = -1;
    QStringList m_mapped;
    QString m_strError;
};

// Composes files in a process of its own, as the program does; strLibraryDir, when given, is searched for
// the project's libraries first.
ProbeRun RunProbe(const QString& strOut, const QStringList& files, const QString& strLibraryDir = QString(),
                  bool bGrey = false)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!strLibraryDir.isEmpty())
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"), strLibraryDir);
    if (bGrey)
        environment.insert(QStringLiteral("QV_PROBE_BLACK_WHITE"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QV_COMPOSE_PROBE), QStringList{strOut} + files);
    ProbeRun run;
    if (!process.waitForFinished(QvTestPatience::kMs))
        return run;
    run.m_nExit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n'))
    {
        if (line.startsWith("mapped="))
            run.m_mapped << QString::fromLocal8Bit(line.mid(7));
        else if (line.startsWith("error="))
            run.m_strError = QString::fromUtf8(line.mid(6));
    }
    return run;
}

bool MapsQpdf(const ProbeRun& run)
{
    return std::any_of(run.m_mapped.begin(), run.m_mapped.end(),
                       [](const QString& strName)
                       { return strName.startsWith(QLatin1String("libqpdf")) || strName.contains("_qpdf"); });
}

int PageCount(const QString& strPath)
{
    QPDF pdf;
    pdf.processFile(QFile::encodeName(strPath).constData());
    return static_cast<int>(pdf.getAllPages().size());
}
} // namespace

class ComposeModulesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (int i = 0; i < 3; ++i)
        {
            InvoicePage page;
            page.m_sizeMm = QSizeF(210, 99);
            page.m_strTitle = QStringLiteral("发票 %1").arg(i);
            page.m_colorBlock = Qt::darkGreen;
            m_plain << m_dir.filePath(QStringLiteral("invoice%1.pdf").arg(i));
            ASSERT_TRUE(WriteInvoice(m_plain.back(), {page}));
        }
        // A printable annotation: flattened through qpdf.
        RawPage sealed;
        sealed.m_annotPt[0] = 20;
        sealed.m_annotPt[1] = 20;
        sealed.m_annotPt[2] = 60;
        sealed.m_annotPt[3] = 60;
        m_strSealed = m_dir.filePath(QStringLiteral("sealed.pdf"));
        ASSERT_TRUE(WriteRaw(m_strSealed, {sealed}));
    }

    QTemporaryDir m_dir;
    QStringList m_plain;
    QString m_strSealed;
};

// A job of plain files loads the composer's library but neither qpdf nor its side of the composer, in colour
// and in black and white (its sources recoloured in the reader's workers, its captions written grey); a
// file that is not plain loads them when its turn comes. Either way every invoice is on the sheets.
TEST_F(ComposeModulesTest, OnlyAJobWithAFileThatIsNotPlainLoadsQpdf)
{
    const struct
    {
        const char* m_pszName;
        bool m_bSealed;
        bool m_bQpdf;
        bool m_bGrey;
    } cases[] = {
        {"plain invoices", false, false, false},
        {"plain invoices in black and white", false, false, true},
        {"with an annotated file", true, true, false},
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.m_pszName);
        QStringList files = m_plain;
        if (each.m_bSealed)
            files << m_strSealed;
        const QString strOut = m_dir.filePath(QStringLiteral("out.pdf"));
        QFile::remove(strOut);
        const ProbeRun run = RunProbe(strOut, files, QString(), each.m_bGrey);
        ASSERT_EQ(run.m_nExit, 0) << qPrintable(run.m_strError);
        EXPECT_TRUE(run.m_mapped.contains(QStringLiteral("libquillstone_compose.so")))
            << qPrintable(run.m_mapped.join(' '));
        EXPECT_EQ(MapsQpdf(run), each.m_bQpdf) << qPrintable(run.m_mapped.join(' '));
        EXPECT_EQ(PageCount(strOut), (static_cast<int>(files.size()) + 1) / 2);
    }
}

// Without the qpdf library beside the others, plain files still compose; a file that needs qpdf fails the
// job with the reason, and the program goes on.
TEST_F(ComposeModulesTest, AMissingQpdfLibraryFailsOnlyJobsThatNeedIt)
{
    QTemporaryDir libraries;
    ASSERT_TRUE(libraries.isValid());
    for (const char* pszName : {"libquillstone.so", "libquillstone_compose.so", "libquillstone_poppler.so"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(QV_QUILLSTONE_DIR "/") + QLatin1String(pszName),
                                libraries.filePath(QLatin1String(pszName))));
    const QString strOut = m_dir.filePath(QStringLiteral("plain.pdf"));
    const ProbeRun plain = RunProbe(strOut, m_plain, libraries.path());
    ASSERT_EQ(plain.m_nExit, 0) << qPrintable(plain.m_strError);
    EXPECT_FALSE(MapsQpdf(plain)) << qPrintable(plain.m_mapped.join(' '));
    EXPECT_EQ(PageCount(strOut), 2);

    const ProbeRun sealed = RunProbe(m_dir.filePath(QStringLiteral("sealed-out.pdf")),
                                     m_plain + QStringList{m_strSealed}, libraries.path());
    EXPECT_EQ(sealed.m_nExit, 1);
    EXPECT_TRUE(sealed.m_strError.contains(QLatin1String("cannot be loaded")))
        << qPrintable(sealed.m_strError);
    EXPECT_TRUE(sealed.m_strError.contains(QLatin1String("libquillstone_qpdf.so")))
        << qPrintable(sealed.m_strError);
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("sealed-out.pdf"))));
}
