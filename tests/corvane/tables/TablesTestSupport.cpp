/*
 * Builds small PDF files byte by byte as test input, with no PDF library. The batch writer calls
 * the single-file writer once per index and takes each code from InvoiceCode, so a test can work
 * out the expected codes from the same function. Nothing is shared between calls except the files
 * on disk.
 */
#include "tests/corvane/tables/TablesTestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

bool WriteTitleBlockInvoice(const QString& strPath, const QString& strCode, const QString& strName)
{
    // Millimetres to points; the title block's number sits 6 mm and its name 24 mm above the bottom edge,
    // 45 mm left of the right edge of a 420 x 297 mm page.
    const auto pt = [](double dMm) { return QByteArray::number(dMm * 72 / 25.4, 'f', 2); };
    const QByteArray content = "BT /F1 9 Tf " + pt(375) + " " + pt(6) + " Td (" + strCode.toLatin1() +
                               ") Tj ET\nBT /F1 9 Tf " + pt(375) + " " + pt(24) + " Td (" +
                               strName.toLatin1() + ") Tj ET\n";
    // The position in this list sets the object number (index + 1), so references such as "5 0 R"
    // hold only while the order stays.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + pt(420) + " " + pt(297) +
            "] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i)
    {
        // Taken before the object is appended, so it points at its "N 0 obj" line; the first is 9,
        // the length of the header.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype nXref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes, so the zero padding and the space before the newline
    // both matter.
    for (qsizetype nOffset : offsets)
        pdf += QByteArray::number(nOffset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(nXref) + "\n%%EOF\n";
    QDir().mkpath(QFileInfo(strPath).absolutePath());
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size();
}

QString InvoiceCode(int i)
{
    return QStringLiteral("QV-%1").arg(i, 4, 10, QChar(u'0'));
}

QStringList WriteTitleBlockInvoices(const QString& strFolder, int nCount)
{
    QStringList paths;
    for (int i = 0; i < nCount; ++i)
    {
        const QString strPath =
            QDir(strFolder).filePath(QStringLiteral("invoice-%1.pdf").arg(i, 4, 10, QChar(u'0')));
        // Names repeat every seven files while codes stay unique. The first failure ends the run,
        // leaving earlier files on disk.
        if (!WriteTitleBlockInvoice(strPath, InvoiceCode(i), QStringLiteral("GEAR-%1").arg(i % 7)))
            return {};
        paths << strPath;
    }
    return paths;
}
