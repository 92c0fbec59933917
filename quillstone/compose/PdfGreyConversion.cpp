#include "quillstone/compose/PdfGreyConversion.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>

QString GreyConverterProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("gs"));
}

bool ConvertPdfToGrey(const QString& strIn, const QString& strOut, int nPages, QString& strError)
{
    const QString strProgram = GreyConverterProgram();
    if (strProgram.isEmpty())
    {
        strError = QStringLiteral("grey output needs Ghostscript (gs), which is not installed");
        return false;
    }
    const QStringList args = {
        QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
        QStringLiteral("-dSAFER"),
        // Ghostscript 10.0's new PDF reader cuts text maps written as ranges of arrays (as Qt's PDF writer
        // writes them) to one byte, and the texts no longer read back; its older reader keeps them. Later
        // versions without that reader ignore the switch.
        QStringLiteral("-dNEWPDF=false"), QStringLiteral("-sDEVICE=pdfwrite"),
        QStringLiteral("-sColorConversionStrategy=Gray"), QStringLiteral("-sProcessColorModel=DeviceGray"),
        // The plain weighted sum, as pictures and the screen turn grey, not a colour-managed lightness.
        QStringLiteral("-dUseFastColor=true"),
        // Sheets keep the orientation they were composed in, whatever way their texts run.
        QStringLiteral("-dAutoRotatePages=/None"), QStringLiteral("-sOutputFile=") + strOut,
        QStringLiteral("-f"), strIn};
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(strProgram, args);
    if (!process.waitForStarted())
    {
        strError = QStringLiteral("cannot start %1: %2").arg(strProgram, process.errorString());
        return false;
    }
    // A page takes milliseconds; a converter stuck on a hostile page is stopped instead of waited for.
    const int nBoundMs = 120000 + 2000 * std::max(0, nPages);
    if (!process.waitForFinished(nBoundMs))
    {
        process.kill();
        process.waitForFinished();
        QFile::remove(strOut);
        strError = QStringLiteral("the grey conversion did not end within %1 s").arg(nBoundMs / 1000);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    {
        QFile::remove(strOut);
        const QString strSaid =
            QString::fromLocal8Bit(process.readAllStandardError() + process.readAllStandardOutput())
                .trimmed();
        strError = QStringLiteral("the grey conversion failed (exit %1): %2")
                       .arg(process.exitCode())
                       .arg(strSaid.left(400));
        return false;
    }
    return true;
}
