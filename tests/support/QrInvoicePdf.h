#pragma once

// Chinese invoices with QR codes, as the tax platform and scanners make them, for the tests and benchmarks
// of invoice identities: old-format and fully digital, the code as a picture or as vector squares, pages
// turned a quarter, small codes, image-only scans at 200 dpi with noise and blur, text in an embedded font
// (Qt's writer) or in the non-embedded STSong-Light (a file written here), red-letter invoices naming the
// one they cancel, and the download count and producer that make two downloads of one invoice differ.
// Needs a GUI application (fonts); links zxing-cpp for the codes.

#include "morrowfen/invoice/InvoiceIdentity.h"

#define ZX_USE_UTF8 1
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QByteArray>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

#include <ostream>
#include <random>
#include <vector>

struct QrInvoice
{
    enum class ECode
    {
        Picture,
        Vectors,
        None,
    };
    DwInvoiceIdentity m_identity; // what the invoice says (its type, code, number, date, amount, check)
    ECode m_eCode = ECode::Picture;
    double m_dCodeMm = 20;
    QPointF m_codeMm{10, 6}; // the code's top left, millimetres from the page's
    bool m_bTurned = false;  // the page turned a quarter
    bool m_bScan = false;    // an image-only scan at 200 dpi with noise and blur
    bool m_bStSong = false;  // text in the non-embedded STSong-Light
    bool m_bFields = true;   // the printed fields
    int m_nDownload = 1;     // printed on the page: every download differs
    QString m_strProducer = QStringLiteral("Invoice Platform 1.0");
    // Printed in the seller's block (销售方), below the buyer's on the older layout, right of it on the fully
    // digital one; the buyer's block prints its own name and id the same way.
    QString m_strSeller = QStringLiteral("深圳市示例科技有限公司");
    QString m_strSellerTaxId = QStringLiteral("91440300MA5FABCDE1");
    QString m_strBuyer = QStringLiteral("北京某某大学");
    QString m_strBuyerTaxId = QStringLiteral("121100004000000001");
    // Printed fields that differ from the code, to see the code hold.
    QDate m_printedDate;
    QString m_strCodeText; // the code's text when not the identity's payload
};

namespace QrInvoicePdf
{
// The QR code's modules, true for dark, row by row.
inline std::vector<std::vector<bool>> Modules(const QString& strText)
{
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    writer.setMargin(0);
    writer.setEccLevel(2);
    const ZXing::BitMatrix matrix = writer.encode(strText.toStdString(), 1, 1);
    std::vector<std::vector<bool>> modules(static_cast<std::size_t>(matrix.height()),
                                           std::vector<bool>(static_cast<std::size_t>(matrix.width())));
    for (int y = 0; y < matrix.height(); ++y)
    {
        for (int x = 0; x < matrix.width(); ++x)
            modules[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = matrix.get(x, y);
    }
    return modules;
}

// One text of the page: where its baseline starts (millimetres from the top left) and its size in points.
struct Text
{
    double m_dX, m_dY, m_dPt;
    QString m_str;
    // Drawn in a Latin face: Qt's writer gives some digits and letters after Latin letters in the CJK face no
    // text a reader can take back.
    bool m_bLatin = false;
};

// The page is 210 x 148 mm (A5 landscape) before it is turned.
constexpr double kWidthMm = 210;
constexpr double kHeightMm = 148;

inline std::vector<Text> Texts(const QrInvoice& invoice)
{
    const DwInvoiceIdentity& id = invoice.m_identity;
    const bool bDigital = id.m_strCode.isEmpty();
    std::vector<Text> texts;
    texts.push_back(
        {70, 18, 16,
         bDigital ? QStringLiteral("电子发票（普通发票）") : QStringLiteral("广东增值税电子普通发票")});
    if (!invoice.m_bFields)
        return texts;
    double dY = 16;
    if (!bDigital)
    {
        texts.push_back({140, dY, 9, QStringLiteral("发票代码：") + id.m_strCode});
        dY += 6;
    }
    texts.push_back({140, dY, 9, QStringLiteral("发票号码：") + id.m_strNumber});
    dY += 6;
    const QDate date = invoice.m_printedDate.isValid() ? invoice.m_printedDate : id.m_date;
    texts.push_back({140, dY, 9,
                     QStringLiteral("开票日期：%1年%2月%3日")
                         .arg(date.year())
                         .arg(date.month(), 2, 10, QLatin1Char('0'))
                         .arg(date.day(), 2, 10, QLatin1Char('0'))});
    dY += 6;
    if (!id.m_strCheck.isEmpty())
    {
        QString strCheck;
        for (int i = 0; i < id.m_strCheck.size(); i += 5)
            strCheck += (i ? QStringLiteral(" ") : QString()) + id.m_strCheck.mid(i, 5);
        texts.push_back({140, dY, 9, QStringLiteral("校验码：") + strCheck});
    }
    // A block's label a character a line, left of its lines.
    const auto stacked = [&](double dX, double dY, double dStep, const QString& strLabel)
    {
        for (qsizetype i = 0; i < strLabel.size(); ++i)
            texts.push_back({dX, dY + dStep * static_cast<double>(i), 9, strLabel.mid(i, 1)});
    };
    if (bDigital)
    {
        // Buyer left, seller right, on the same lines.
        stacked(10, 38, 5, QStringLiteral("购买方信息"));
        stacked(106, 38, 5, QStringLiteral("销售方信息"));
        texts.push_back({18, 43, 9, QStringLiteral("名称：") + invoice.m_strBuyer});
        texts.push_back({114, 43, 9, QStringLiteral("名称：") + invoice.m_strSeller});
        texts.push_back({18, 53, 7, QStringLiteral("统一社会信用代码/纳税人识别号：")});
        texts.push_back({60, 53, 7, invoice.m_strBuyerTaxId, true});
        texts.push_back({114, 53, 7, QStringLiteral("统一社会信用代码/纳税人识别号：")});
        texts.push_back({156, 53, 7, invoice.m_strSellerTaxId, true});
        texts.push_back({12, 66, 9, QStringLiteral("项目名称")});
        texts.push_back({12, 72, 9, QStringLiteral("*信息技术服务*技术服务费")});
    }
    else
    {
        // The buyer's block on top with the cipher area beside it, the seller's below the items.
        stacked(10, 40, 6, QStringLiteral("购买方"));
        texts.push_back({18, 40, 9, QStringLiteral("名")});
        texts.push_back({26, 40, 9, QStringLiteral("称：") + invoice.m_strBuyer});
        texts.push_back({18, 46, 9, QStringLiteral("纳税人识别号：")});
        texts.push_back({42, 46, 9, invoice.m_strBuyerTaxId, true});
        texts.push_back({18, 52, 9, QStringLiteral("地址、电话：北京市海淀区某路1号")});
        texts.push_back({120, 40, 9, QStringLiteral("03*5<>+-/1298<<4*7>")});
        texts.push_back({120, 46, 9, QStringLiteral("-<9*23+>>/0715*<-6")});
        texts.push_back({12, 66, 9, QStringLiteral("货物或应税劳务、服务名称")});
        texts.push_back({12, 72, 9, QStringLiteral("*信息技术服务*技术服务费")});
        stacked(10, 104, 6, QStringLiteral("销售方"));
        texts.push_back({18, 104, 9, QStringLiteral("名")});
        texts.push_back({26, 104, 9, QStringLiteral("称：") + invoice.m_strSeller});
        texts.push_back({18, 110, 9, QStringLiteral("纳税人识别号：")});
        texts.push_back({42, 110, 9, invoice.m_strSellerTaxId, true});
        texts.push_back({120, 104, 9, QStringLiteral("备注")});
    }
    const int64_t nTax = id.m_nAmountCents * 13 / 100;
    const auto money = [](int64_t nCents)
    {
        DwInvoiceIdentity value;
        value.m_bAmount = true;
        value.m_nAmountCents = nCents;
        return QStringLiteral("¥") + value.AmountText();
    };
    texts.push_back({12, 90, 9, QStringLiteral("合计")});
    texts.push_back({120, 90, 9, money(id.m_nAmountCents)});
    texts.push_back({170, 90, 9, money(nTax)});
    texts.push_back({12, 98, 9, QStringLiteral("价税合计（大写）")});
    texts.push_back({120, 98, 9, QStringLiteral("（小写）") + money(id.m_nAmountCents + nTax)});
    if (!id.m_strCancelledNumber.isEmpty())
    {
        texts.push_back({12, 126, 9,
                         id.m_strCancelledCode.isEmpty()
                             ? QStringLiteral("被红冲蓝字数电发票号码：") + id.m_strCancelledNumber
                             : QStringLiteral("对应正数发票代码:%1号码:%2")
                                   .arg(id.m_strCancelledCode, id.m_strCancelledNumber)});
    }
    texts.push_back({12, 140, 7, QStringLiteral("下载次数：%1").arg(invoice.m_nDownload)});
    return texts;
}

inline QString CodeText(const QrInvoice& invoice)
{
    return invoice.m_strCodeText.isEmpty() ? InvoiceIdentity::FormatQrPayload(invoice.m_identity)
                                           : invoice.m_strCodeText;
}

// The page drawn in millimetres, upright: texts, a frame and the code.
inline void Paint(QPainter& painter, const QrInvoice& invoice, bool bCodeAsPicture)
{
    painter.setPen(QPen(QColor(150, 60, 40), 0.3));
    painter.drawRect(QRectF(8, 30, kWidthMm - 16, 90));
    painter.setPen(Qt::black);
    for (const Text& text : Texts(invoice))
    {
        // A point size is drawn at the device's resolution in user units, which are millimetres here.
        QFont font(text.m_bLatin ? QStringLiteral("DejaVu Sans") : QStringLiteral("Noto Sans CJK SC"));
        font.setPointSizeF(text.m_dPt * 25.4 / painter.device()->logicalDpiY());
        painter.setFont(font);
        painter.drawText(QPointF(text.m_dX, text.m_dY), text.m_str);
    }
    if (invoice.m_eCode == QrInvoice::ECode::None)
        return;
    const std::vector<std::vector<bool>> modules = Modules(CodeText(invoice));
    const int n = static_cast<int>(modules.size());
    const double dModule = invoice.m_dCodeMm / n;
    const QPointF origin = invoice.m_codeMm;
    if (bCodeAsPicture)
    {
        constexpr int k = 8;
        QImage image(n * k, n * k, QImage::Format_Grayscale8);
        image.fill(255);
        for (int y = 0; y < n * k; ++y)
        {
            uchar* pLine = image.scanLine(y);
            for (int x = 0; x < n * k; ++x)
                pLine[x] =
                    modules[static_cast<std::size_t>(y / k)][static_cast<std::size_t>(x / k)] ? 0 : 255;
        }
        painter.drawImage(QRectF(origin, QSizeF(invoice.m_dCodeMm, invoice.m_dCodeMm)), image);
        return;
    }
    for (int y = 0; y < n; ++y)
    {
        for (int x = 0; x < n; ++x)
        {
            if (modules[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)])
                painter.fillRect(QRectF(origin.x() + x * dModule, origin.y() + y * dModule, dModule, dModule),
                                 Qt::black);
        }
    }
}

// A scan at 200 dpi: the page drawn as a picture, with noise and blur.
inline QImage Scan(const QrInvoice& invoice)
{
    constexpr double kDpi = 200;
    const int w = static_cast<int>(kWidthMm / 25.4 * kDpi);
    const int h = static_cast<int>(kHeightMm / 25.4 * kDpi);
    QImage page(w, h, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(kDpi / 25.4, kDpi / 25.4);
        QrInvoice vectors = invoice;
        vectors.m_eCode =
            invoice.m_eCode == QrInvoice::ECode::None ? invoice.m_eCode : QrInvoice::ECode::Vectors;
        Paint(painter, vectors, false);
    }
    QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
    QImage out(grey.size(), QImage::Format_Grayscale8);
    std::mt19937 random(static_cast<unsigned>(invoice.m_identity.m_strNumber.toULongLong() % 100000 + 7));
    std::normal_distribution<double> noise(0, 18);
    for (int y = 0; y < h; ++y)
    {
        uchar* pOut = out.scanLine(y);
        for (int x = 0; x < w; ++x)
        {
            int nSum = 0, nCount = 0;
            for (int dy = -1; dy <= 1; ++dy)
            {
                for (int dx = -1; dx <= 1; ++dx)
                {
                    const int yy = std::clamp(y + dy, 0, h - 1), xx = std::clamp(x + dx, 0, w - 1);
                    nSum += grey.constScanLine(yy)[xx] * (dx == 0 && dy == 0 ? 4 : 1);
                    nCount += dx == 0 && dy == 0 ? 4 : 1;
                }
            }
            pOut[x] = static_cast<uchar>(std::clamp(nSum / nCount + static_cast<int>(noise(random)), 0, 255));
        }
    }
    return out;
}

// Through Qt's writer: fonts embedded.
inline bool WriteQt(const QString& strPath, const QrInvoice& invoice)
{
    QPdfWriter writer(strPath);
    writer.setCreator(invoice.m_strProducer);
    writer.setTitle(QStringLiteral("发票 %1").arg(invoice.m_nDownload));
    writer.setResolution(254);
    writer.setPageLayout(QPageLayout(QPageSize(QSizeF(kHeightMm, kWidthMm), QPageSize::Millimeter),
                                     invoice.m_bTurned ? QPageLayout::Portrait : QPageLayout::Landscape,
                                     QMarginsF(0, 0, 0, 0)));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    // Ten device units to the millimetre.
    painter.scale(10, 10);
    if (invoice.m_bTurned)
    {
        painter.translate(kHeightMm, 0);
        painter.rotate(90);
    }
    if (invoice.m_bScan)
        painter.drawImage(QRectF(0, 0, kWidthMm, kHeightMm), Scan(invoice));
    else
        Paint(painter, invoice, invoice.m_eCode == QrInvoice::ECode::Picture);
    return painter.end();
}

// The code's modules as a grey picture, nPixels a module, dark modules black, with a quiet zone of two
// modules.
inline QImage CodePicture(const std::vector<std::vector<bool>>& modules, int nPixels)
{
    const int n = static_cast<int>(modules.size()) + 4;
    QImage image(n * nPixels, n * nPixels, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < image.height(); ++y)
    {
        for (int x = 0; x < image.width(); ++x)
        {
            const int my = y / nPixels - 2, mx = x / nPixels - 2;
            if (my >= 0 && mx >= 0 && my < n - 4 && mx < n - 4 &&
                modules[static_cast<std::size_t>(my)][static_cast<std::size_t>(mx)])
                image.scanLine(y)[x] = 0;
        }
    }
    return image;
}

// An eight-bit grey picture's samples, row after row, as a PDF image stream holds them.
inline QByteArray GreyBytes(const QImage& image)
{
    QByteArray bytes;
    for (int y = 0; y < image.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(image.constScanLine(y)), image.width());
    return bytes;
}

// A PDF file of the objects, numbered from 1 in order, with a classic cross-reference table; the catalog
// is object 1, trailerEntries are added to the trailer.
inline QByteArray ClassicPdf(const std::vector<QByteArray>& objects, const QByteArray& trailerEntries = {},
                             const QByteArray& header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n")
{
    QByteArray file = header;
    std::vector<qsizetype> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i)
    {
        offsets.push_back(file.size());
        file += QByteArray::number(static_cast<qulonglong>(i + 1)) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype nXref = file.size();
    file += "xref\n0 " + QByteArray::number(static_cast<qulonglong>(objects.size() + 1)) +
            "\n0000000000 65535 f \n";
    for (const qsizetype nOffset : offsets)
        file += QByteArray::number(static_cast<qlonglong>(nOffset)).rightJustified(10, '0') + " 00000 n \n";
    return file + "trailer\n<< /Size " + QByteArray::number(static_cast<qulonglong>(objects.size() + 1)) +
           " /Root 1 0 R" + trailerEntries + " >>\nstartxref\n" +
           QByteArray::number(static_cast<qlonglong>(nXref)) + "\n%%EOF\n";
}

inline QByteArray Hex(const QString& str)
{
    QByteArray out = "<";
    for (const QChar c : str)
        out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
    return out + ">";
}

inline QByteArray Number(double d)
{
    return QByteArray::number(d, 'f', 3);
}

// A file of its own: the texts in STSong-Light with UniGB-UCS2-H, not embedded, the code as vector squares;
// a turned page is turned by its /Rotate.
inline bool WriteStSong(const QString& strPath, const QrInvoice& invoice)
{
    constexpr double k = 72 / 25.4;
    QByteArray content = "q 0 0 0 rg\n";
    for (const Text& text : Texts(invoice))
        content += "BT /F1 " + Number(text.m_dPt) + " Tf " + Number(text.m_dX * k) + ' ' +
                   Number((kHeightMm - text.m_dY) * k) + " Td " + Hex(text.m_str) + " Tj ET\n";
    if (invoice.m_eCode != QrInvoice::ECode::None)
    {
        const std::vector<std::vector<bool>> modules = Modules(CodeText(invoice));
        const double dModule = invoice.m_dCodeMm / static_cast<double>(modules.size()) * k;
        for (std::size_t y = 0; y < modules.size(); ++y)
        {
            for (std::size_t x = 0; x < modules.size(); ++x)
            {
                if (modules[y][x])
                    content += Number(invoice.m_codeMm.x() * k + static_cast<double>(x) * dModule) + ' ' +
                               Number((kHeightMm - invoice.m_codeMm.y()) * k -
                                      static_cast<double>(y + 1) * dModule) +
                               ' ' + Number(dModule) + ' ' + Number(dModule) + " re\n";
            }
        }
        content += "f\n";
    }
    content += "Q\n";
    const QByteArray rotate = invoice.m_bTurned ? " /Rotate 90" : "";
    const std::vector<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Number(kWidthMm * k) + ' ' + Number(kHeightMm * k) +
            "]" + rotate + " /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light /Encoding /UniGB-UCS2-H /DescendantFonts [6 "
        "0 R] >>",
        "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (GB1) /Supplement 4 >> /FontDescriptor 7 0 R /DW 1000 /W [1 95 500] >>",
        "<< /Type /FontDescriptor /FontName /STSong-Light /Flags 6 /FontBBox [-25 -254 1000 880] "
        "/ItalicAngle 0 "
        "/Ascent 880 /Descent -120 /CapHeight 880 /StemV 93 >>",
        "<< /Producer " + Hex(invoice.m_strProducer).replace("<", "<FEFF") + " /Title (download " +
            QByteArray::number(invoice.m_nDownload) + ") >>",
    };
    const QByteArray file = ClassicPdf(objects, " /Info 8 0 R");
    QFile out(strPath);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(file) == file.size();
}

inline bool Write(const QString& strPath, const QrInvoice& invoice)
{
    return invoice.m_bStSong && !invoice.m_bScan ? WriteStSong(strPath, invoice) : WriteQt(strPath, invoice);
}

// The n-th of a varied set: old-format and fully digital, picture and vector codes, turned pages, small
// codes, scans and both kinds of font, each with its own identity.
inline QrInvoice Varied(int n)
{
    QrInvoice invoice;
    DwInvoiceIdentity& id = invoice.m_identity;
    const bool bDigital = n % 2 == 1;
    id.m_strType = bDigital ? QStringLiteral("32") : QStringLiteral("10");
    id.m_strCode =
        bDigital ? QString() : QStringLiteral("0440319001%1").arg(n % 100, 2, 10, QLatin1Char('0'));
    id.m_strNumber = bDigital ? QStringLiteral("264420000000%1").arg(n, 8, 10, QLatin1Char('0'))
                              : QStringLiteral("%1").arg(n, 8, 10, QLatin1Char('0'));
    id.m_date = QDate(2026, 1, 1).addDays(n % 340);
    id.m_bAmount = true;
    id.m_nAmountCents = 100 + (static_cast<int64_t>(n) * 7919) % 9999900;
    id.m_strCheck = bDigital ? QString() : QStringLiteral("%1").arg(n * 37 + 11, 20, 10, QLatin1Char('0'));
    id.m_strSource = QStringLiteral("qr");
    invoice.m_eCode = (n / 2) % 2 == 0 ? QrInvoice::ECode::Picture : QrInvoice::ECode::Vectors;
    invoice.m_bTurned = (n / 4) % 3 == 0;
    invoice.m_dCodeMm = (n / 3) % 4 == 0 ? 15 : 20;
    invoice.m_bScan = n % 7 == 3;
    invoice.m_bStSong = n % 5 == 2;
    invoice.m_nDownload = 1;
    return invoice;
}
} // namespace QrInvoicePdf

// Readable identities in test failures.
inline void PrintTo(const DwInvoiceIdentity& identity, std::ostream* pOut)
{
    *pOut << '"' << InvoiceIdentity::ToStored(identity).toStdString() << '"';
}
