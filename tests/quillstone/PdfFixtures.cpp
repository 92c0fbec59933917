/*
 * Makes PDF files for the tests and measures how far two images differ. One writer goes through
 * Qt's painter in millimetres, with the origin at the top left; another builds page dictionaries
 * and content streams in qpdf, in points from the bottom left; a third joins plain object texts
 * and works out the cross-reference table itself. The two that write to disk return false on
 * failure, while the text builder returns the bytes and leaves the writing to its caller.
 */
#include "tests/quillstone/PdfFixtures.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QFile>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <sys/stat.h>

#include <cmath>

namespace PdfFixtures
{
// Red grows with x and green with y in steps of 4, up to 252 at pixel 63, so a mirrored or turned
// picture differs from the right one.
QImage PicturePattern()
{
    QImage image(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 4, 128));
    return image;
}

// Needs at least one page, as the first one sets the paper size before painting begins. Returns
// false if the painter cannot start on the file.
bool WriteInvoice(const QString& strPath, const std::vector<InvoicePage>& pages)
{
    // A fifo an earlier case put in the invoice's place goes first: writing into it would wait for a reader.
    struct stat info = {};
    // lstat looks at the path itself and does not follow a link; a path that does not exist fails
    // the call and is left alone.
    if (::lstat(QFile::encodeName(strPath).constData(), &info) == 0 && S_ISFIFO(info.st_mode))
        QFile::remove(strPath);
    QPdfWriter writer(strPath);
    writer.setResolution(1200);
    // Without margins the painter's origin is the corner of the paper, so the millimetre constants
    // count from there.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(
        QPageSize(pages.front().m_sizeMm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    for (std::size_t i = 0; i < pages.size(); ++i)
    {
        const InvoicePage& page = pages[i];
        if (i > 0)
        {
            // The size must be set before newPage, because it applies to the page that is started
            // next.
            writer.setPageSize(
                QPageSize(page.m_sizeMm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
            writer.newPage();
        }
        // Saved and restored for each page, otherwise the scale below would multiply from page to
        // page.
        painter.save();
        // At 1200 dpi a millimetre is about 47.24 device units; after this call one unit is one
        // millimetre, including the font's pixel size of 5.
        painter.scale(1200 / 25.4, 1200 / 25.4);
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(5);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(kTitleXMm, kTitleYMm), page.m_strTitle);
        painter.fillRect(kBlockMm, page.m_colorBlock);
        if (page.m_bPicture)
            painter.drawImage(kPictureMm, PicturePattern());
        painter.restore();
    }
    return painter.end();
}

namespace
{
// Takes two corners, not a corner and a size: {0, 0, 400, 200} is 400 by 200 points. The red
// rectangle of a RawPage differs, as its last two values are width and height.
QPDFObjectHandle Box(const double v[4])
{
    return QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(v[0], v[1], v[2], v[3]));
}
} // namespace

// Builds the pages in memory, collects form fields on the way, and adds the form once all pages
// are in. An exception from qpdf at any step ends in false.
bool WriteRaw(const QString& strPath, const std::vector<RawPage>& pages, EEncrypt eEncrypt)
{
    try
    {
        QPDF pdf;
        pdf.emptyPDF();
        // One indirect object, shared by the pages and the form.
        QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
        std::vector<QPDFObjectHandle> fields;
        for (const RawPage& raw : pages)
        {
            // The text goes into a PDF string unescaped, so parentheses in it must balance and a
            // backslash starts an escape. With the defaults the red rectangle covers x 200 to 300
            // and y 50 to 100.
            std::string content = "1 0 0 rg " + std::to_string(raw.m_redPt[0]) + " " +
                                  std::to_string(raw.m_redPt[1]) + " " + std::to_string(raw.m_redPt[2]) +
                                  " " + std::to_string(raw.m_redPt[3]) + " re f\n0 g BT /F1 20 Tf " +
                                  std::to_string(raw.m_textPt[0]) + " " + std::to_string(raw.m_textPt[1]) +
                                  " Td (" + raw.m_strText.toStdString() + ") Tj ET\n";
            QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
            page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
            // A box of zero size is written as is: hostile files are among the fixtures.
            page.replaceKey("/MediaBox", Box(raw.m_mediaPt));
            if (raw.m_cropPt[2] != 0 || raw.m_cropPt[3] != 0)
                page.replaceKey("/CropBox", Box(raw.m_cropPt));
            if (raw.m_nRotate != 0)
                page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(raw.m_nRotate));
            if (raw.m_dUserUnit != 1.0)
                page.replaceKey("/UserUnit", QPDFObjectHandle::newReal(raw.m_dUserUnit, 3));
            QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
            QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
            fonts.replaceKey("/F1", font);
            resources.replaceKey("/Font", fonts);
            page.replaceKey("/Resources", resources);
            page.replaceKey("/Contents", pdf.newStream(content));
            // Only the right edge decides: a rectangle whose third value is 0 writes no
            // annotation.
            if (raw.m_annotPt[2] != 0)
            {
                const double* a = raw.m_annotPt;
                // The appearance is drawn from its own origin and its box has the size of /Rect,
                // so it is placed without scaling: {100, 50, 150, 80} gives a form of 50 by 30.
                QPDFObjectHandle appearance = pdf.newStream("0 0 1 rg 0 0 " + std::to_string(a[2] - a[0]) +
                                                            " " + std::to_string(a[3] - a[1]) + " re f\n");
                appearance.replaceDict(QPDFObjectHandle::parse(
                    "<< /Type /XObject /Subtype /Form /BBox [0 0 " + std::to_string(a[2] - a[0]) + " " +
                    std::to_string(a[3] - a[1]) + "] /Resources << >> >>"));
                QPDFObjectHandle annot = QPDFObjectHandle::newDictionary();
                annot.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
                annot.replaceKey("/Subtype", QPDFObjectHandle::newName("/Square"));
                annot.replaceKey("/Rect", Box(a));
                annot.replaceKey("/F", QPDFObjectHandle::newInteger(raw.m_nAnnotFlags));
                QPDFObjectHandle ap = QPDFObjectHandle::newDictionary();
                ap.replaceKey("/N", appearance);
                annot.replaceKey("/AP", ap);
                page.replaceKey("/Annots", QPDFObjectHandle::newArray({pdf.makeIndirectObject(annot)}));
            }
            if (!raw.m_strFieldValue.isEmpty())
            {
                // Field and widget share one dictionary. With no /AP, a reader has to make the
                // look from /V and /DA.
                QPDFObjectHandle field = pdf.makeIndirectObject(QPDFObjectHandle::parse(
                    "<< /Type /Annot /Subtype /Widget /FT /Tx /F 4 /DA (/Helv 12 Tf 0 g) >>"));
                // The count before the push gives each field its own name over all pages: field0,
                // field1 and so on.
                field.replaceKey("/T",
                                 QPDFObjectHandle::newUnicodeString("field" + std::to_string(fields.size())));
                field.replaceKey("/V", QPDFObjectHandle::newUnicodeString(raw.m_strFieldValue.toStdString()));
                field.replaceKey("/Rect", Box(raw.m_fieldPt));
                // A square annotation may already have made the array. Handles refer to the same
                // array, so the item appended below also reaches the page when the array is new.
                QPDFObjectHandle annots = page.getKey("/Annots");
                if (!annots.isArray())
                {
                    annots = QPDFObjectHandle::newArray();
                    page.replaceKey("/Annots", annots);
                }
                annots.appendItem(field);
                fields.push_back(field);
            }
            // false appends at the end, which keeps the order of the input.
            QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
        }
        if (!fields.empty())
        {
            QPDFObjectHandle form = QPDFObjectHandle::newDictionary();
            form.replaceKey("/Fields", QPDFObjectHandle::newArray(fields));
            QPDFObjectHandle dr = QPDFObjectHandle::newDictionary();
            QPDFObjectHandle drFonts = QPDFObjectHandle::newDictionary();
            // The fields' /DA strings name /Helv, which is looked up in these form resources.
            drFonts.replaceKey("/Helv", font);
            dr.replaceKey("/Font", drFonts);
            form.replaceKey("/DR", dr);
            form.replaceKey("/DA", QPDFObjectHandle::newString("/Helv 0 Tf 0 g"));
            pdf.getRoot().replaceKey("/AcroForm", form);
        }
        // Kept in a variable so the pointer given to the writer stays valid until it is done.
        const QByteArray name = QFile::encodeName(strPath);
        QPDFWriter writer(pdf, name.constData());
        if (eEncrypt != EEncrypt::None)
        {
            // Both encrypted kinds get the same owner password and permissions and differ only in
            // the user password.
            const char* user = eEncrypt == EEncrypt::User ? "secret" : "";
            writer.setR6EncryptionParameters(user, "owner", true, true, true, true, true, true, qpdf_r3p_full,
                                             true);
        }
        writer.write();
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

double MeanDifference(const QImage& a, const QImage& b)
{
    const QImage ia = a.convertToFormat(QImage::Format_RGB32);
    const QImage ib = b.convertToFormat(QImage::Format_RGB32);
    const int w = std::min(ia.width(), ib.width());
    const int h = std::min(ia.height(), ib.height());
    // Nothing in common counts as the greatest difference, so an image that failed to load cannot
    // pass as equal.
    if (w <= 0 || h <= 0)
        return 255;
    double sum = 0;
    for (int y = 0; y < h; ++y)
    {
        // Reading a line as QRgb relies on the conversion to 32-bit pixels above.
        const QRgb* pa = reinterpret_cast<const QRgb*>(ia.constScanLine(y));
        const QRgb* pb = reinterpret_cast<const QRgb*>(ib.constScanLine(y));
        for (int x = 0; x < w; ++x)
            sum += std::abs(qRed(pa[x]) - qRed(pb[x])) + std::abs(qGreen(pa[x]) - qGreen(pb[x])) +
                   std::abs(qBlue(pa[x]) - qBlue(pb[x]));
    }
    // For example, 10 of 100 pixels that are off by 30 in one channel give 300 / 300 = 1.0.
    return sum / (3.0 * w * h);
}
// Entries follow the order of the list, so the object at position k must carry the number k + 1.
std::string HandWrittenFile(const std::vector<std::pair<std::string, std::string>>& objects)
{
    std::string file = "%PDF-1.7\n";
    std::string xref = "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const auto& [head, body] : objects)
    {
        char entry[32];
        // The size before appending is the object's offset; the first is 9, the length of the
        // header line. A header such as "7 1 obj" gets generation 1, others 0. Each entry is
        // exactly 20 bytes, as readers compute its place from that.
        std::snprintf(entry, sizeof entry, "%010zu %05d n \n", file.size(), head.find(" 1 obj") != head.npos);
        xref += entry;
        file += head + "\n" + body + "\nendobj\n";
    }
    // Taken before the table is joined on, so startxref points at the word xref.
    const std::size_t nXref = file.size();
    return file + xref + "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(nXref) + "\n%%EOF\n";
}

} // namespace PdfFixtures
