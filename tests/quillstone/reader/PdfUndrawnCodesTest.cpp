/*
 * Assembles one-page PDFs object by object, showing an invoice's QR code as pictures, masks,
 * vector shapes, glyphs or patterns, or showing none, and checks which of them give up the code
 * without being drawn. Small helpers turn the grid of modules into image bytes, path operators or
 * a font, and Fixtures wraps these through OnePage into files paired with the expected outcome.
 * The first test runs each file through the drawing module and then through CPdfSource. The last
 * one reuses the files to show that words and codes read in one go equal those read separately.
 */
#include "quillstone/reader/PdfDrawing.h"
#include "quillstone/reader/PdfInvoiceIdentity.h"
#include "quillstone/reader/PdfSource.h"
#include "tests/support/QrInvoicePdf.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTransform>

#include <gtest/gtest.h>

#include <map>

namespace
{
// With the height below, 210 by 148 mm. The contents further down repeat 595 and 420 as plain
// text, for the scan's matrix and the forms' boxes, so a new size has to be carried over there.
constexpr int kPageWidthPt = 595;
constexpr int kPageHeightPt = 420;

// The filter /FlateDecode expects the zlib stream from the first byte on, so the four bytes in
// front have to go.
QByteArray Deflated(const QByteArray& bytes)
{
    // qCompress puts the length before the zlib stream.
    return qCompress(bytes, 9).mid(4);
}

// PDF has no exponent notation for numbers, so fixed notation is forced. Three decimals keep the
// rounding within 0.0005 pt.
QByteArray Num(double d)
{
    return QByteArray::number(d, 'f', 3);
}

// The length counts the data alone; the line break before endstream is not part of it. The data
// may be binary, as nothing here looks into it.
QByteArray Stream(const QByteArray& entries, const QByteArray& data)
{
    return "<< " + entries + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// One page, its objects from 5 on (the content stream is 4): extra objects are numbered in order.
QByteArray OnePage(const QByteArray& content, const QByteArray& resources,
                   const std::vector<QByteArray>& extra, const QByteArray& pageEntries = {})
{
    // Objects are known by their place, the first being 1, and the references 2 0 R to 4 0 R rest
    // on this order. One put in between would shift the extra objects, and every 5 0 R in the
    // fixtures would miss its target.
    std::vector<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(kPageWidthPt) + ' ' +
            QByteArray::number(kPageHeightPt) + "] /Resources << " + resources + " >> /Contents 4 0 R " +
            pageEntries + ">>",
        Stream("", content),
    };
    objects.insert(objects.end(), extra.begin(), extra.end());
    return QrInvoicePdf::ClassicPdf(objects);
}

using Modules = std::vector<std::vector<bool>>;

// One bit a pixel, rows padded to bytes: 1 where the picture is light.
QByteArray BitBytes(const QImage& image)
{
    // Reads one byte a pixel, so the picture must be 8-bit grey.
    QByteArray bytes;
    for (int y = 0; y < image.height(); ++y)
    {
        // Rounded up to whole bytes: 33 pixels take 5 bytes, the last with seven bits unused.
        QByteArray row((image.width() + 7) / 8, '\0');
        for (int x = 0; x < image.width(); ++x)
        {
            // The leftmost pixel is the highest bit. Pixel 10, for one, is bit 0x80 >> 2 = 0x20 of
            // byte 1.
            if (image.constScanLine(y)[x] >= 128)
                row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        }
        bytes += row;
    }
    return bytes;
}

QByteArray Jpeg(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Turned into RGB first, so that the JPEG has the three components that the fixture declares
    // with /DeviceRGB. The compression loses detail, so the code is read from slightly blurred
    // edges.
    image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 92);
    return bytes;
}

// The size must be that of the data handed to Stream, or the rows would be split in the wrong
// places. The colour space, the depth and the filter come in the last argument.
QByteArray ImageEntries(int w, int h, const QByteArray& rest)
{
    return "/Type /XObject /Subtype /Image /Width " + QByteArray::number(w) + " /Height " +
           QByteArray::number(h) + ' ' + rest;
}

// The text of a code-less invoice in a face the system has (not embedded), and a table's rules.
QByteArray InvoiceText()
{
    // Colours and line widths are set between q and Q, so they do not leak into the code appended
    // afterwards. The line break at the end lets the next operators follow directly.
    QByteArray content =
        "q 0 0 0 rg BT /F1 12 Tf 200 380 Td (INVOICE 24000017) Tj ET\n"
        "BT /F1 9 Tf 140 330 Td (Number 24000017  Date 2026-12-14  Amount 3600.00) Tj ET Q\n";
    content += "q 0.5 w 0.6 0 0 RG 30 60 535 240 re S 30 200 m 565 200 l S Q\n";
    return content;
}
// Fixtures with a second font cut the last three characters, a space and the closing brackets, and
// add their own entry, so the string has to go on ending that way.
const QByteArray kFont = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";

// The code's modules as vector squares in user space: its top left at (x, y) (y up), d a module.
QByteArray Squares(const Modules& modules, double x, double y, double d)
{
    // A rectangle is placed by its lower edge, hence r + 1: with x = 34, y = 385 and a module of 1
    // pt, the first module is the rectangle 34 384 1 1. The path is only built here; the caller
    // appends the operator that fills it.
    QByteArray content;
    for (std::size_t r = 0; r < modules.size(); ++r)
        for (std::size_t c = 0; c < modules.size(); ++c)
            if (modules[r][c])
                content += Num(x + static_cast<double>(c) * d) + ' ' +
                           Num(y - static_cast<double>(r + 1) * d) + ' ' + Num(d) + ' ' + Num(d) + " re\n";
    return content;
}

// The dark runs of each row as one rectangle each.
QByteArray Rows(const Modules& modules, double x, double y, double d)
{
    QByteArray content;
    const std::size_t n = modules.size();
    for (std::size_t r = 0; r < n; ++r)
    {
        for (std::size_t c = 0; c < n;)
        {
            if (!modules[r][c])
            {
                ++c;
                continue;
            }
            // Finds the end of the run, one past its last dark module: modules 2, 3 and 4 dark
            // give c = 2 and e = 5, a rectangle three modules wide. The bound is tested before the
            // module is read, for runs that reach the edge.
            std::size_t e = c;
            while (e < n && modules[r][e])
                ++e;
            content += Num(x + static_cast<double>(c) * d) + ' ' + Num(y - static_cast<double>(r + 1) * d) +
                       ' ' + Num(static_cast<double>(e - c) * d) + ' ' + Num(d) + " re\n";
            // Module e is light or past the end, and e is greater than c, so the loop always moves
            // on.
            c = e;
        }
    }
    return content;
}

// The dark runs of each row as stroked lines a module wide.
QByteArray Strokes(const Modules& modules, double x, double y, double d)
{
    // The line is as wide as a module, and its ends are cut flat at the end points, so a stroke
    // covers just the rectangle it replaces.
    QByteArray content = "q " + Num(d) + " w 0 J\n";
    // The runs come from the text that Rows writes, as x, y, width, height and operator, and not
    // from the modules; a change to that layout must be followed here.
    QByteArray rows = Rows(modules, x, y, d);
    for (const QByteArray& line : rows.split('\n'))
    {
        const QList<QByteArray> v = line.split(' ');
        // Splitting at line breaks leaves an empty piece at the end, which has one field and is
        // passed over.
        if (v.size() != 5)
            continue;
        // A stroke spreads to both sides of its path, so the line is raised by half a module to
        // the middle of the row.
        const double x0 = v[0].toDouble(), y0 = v[1].toDouble() + d / 2;
        content += Num(x0) + ' ' + Num(y0) + " m " + Num(x0 + v[2].toDouble()) + ' ' + Num(y0) + " l\n";
    }
    return content + "S Q\n";
}

// The dark area's outlines, traced edge by edge into closed loops of one path (filled by the nonzero rule:
// holes run the other way).
QByteArray Outlines(const Modules& modules, double x, double y, double d)
{
    const int n = static_cast<int>(modules.size());
    // Whatever lies outside the grid counts as light, so modules at the border get their outer
    // edges too.
    const auto dark = [&](int r, int c)
    {
        return r >= 0 && c >= 0 && r < n && c < n &&
               modules[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
    };
    // Directed edges between grid corners (column, row), dark on their right in the picture's grid.
    std::multimap<std::pair<int, int>, std::pair<int, int>> edges;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
        {
            if (!dark(r, c))
                continue;
            // A module's edges run along the top to the right, down the right side, back along the
            // bottom and up the left side. Each is kept only where the neighbour is light, so
            // joined modules share one outline.
            if (!dark(r - 1, c))
                edges.insert({{c, r}, {c + 1, r}});
            if (!dark(r, c + 1))
                edges.insert({{c + 1, r}, {c + 1, r + 1}});
            if (!dark(r + 1, c))
                edges.insert({{c + 1, r + 1}, {c, r + 1}});
            if (!dark(r, c - 1))
                edges.insert({{c, r + 1}, {c, r}});
        }
    QByteArray content;
    const auto point = [&](std::pair<int, int> p)
    { return Num(x + p.first * d) + ' ' + Num(y - p.second * d); };
    while (!edges.empty())
    {
        // Any edge that is left may begin a loop. It is taken out before the walk, so every edge
        // is used once and the outer loop ends.
        auto it = edges.begin();
        const std::pair<int, int> start = it->first;
        std::pair<int, int> at = it->second;
        content += point(start) + " m\n";
        edges.erase(it);
        // A single module gives the move, three lines and the closing h, which draws the fourth
        // side.
        while (at != start)
        {
            content += point(at) + " l\n";
            // Two edges leave a corner where dark modules touch only diagonally. The multimap
            // holds both; either may be taken, and the other stays for later in this loop or for
            // another one.
            it = edges.find(at);
            // As many edges enter a corner as leave it, so with all edges present the walk finds a
            // next one until it is back at its start.
            if (it == edges.end())
                break;
            at = it->second;
            edges.erase(it);
        }
        content += "h\n";
    }
    return content;
}

// Highest byte first, as TrueType files store numbers: 1000 in two bytes is 03 E8. Bits above the
// requested bytes are dropped.
QByteArray Be(quint32 n, int nBytes)
{
    QByteArray bytes;
    for (int i = nBytes - 1; i >= 0; --i)
        bytes += static_cast<char>((n >> (8 * i)) & 0xff);
    return bytes;
}

// A TrueType face of two glyphs a unit square each: 1 a black square, 2 blank, as 2D-barcode faces set
// modules.
QByteArray BlockFace()
{
    // One contour, its box from 0 to 1000 each way, 3 as the index of its last point, and no
    // instructions. With the flags and the coordinates the glyph takes 14 + 4 + 8 + 8 = 34 bytes.
    QByteArray square = Be(1, 2) + Be(0, 2) + Be(0, 2) + Be(1000, 2) + Be(1000, 2) + Be(3, 2) + Be(0, 2);
    square += QByteArray(4, '\x01');
    // Each coordinate is the step from the point before. Together with the y steps the outline
    // goes (0, 0), (0, 1000), (1000, 1000), (1000, 0).
    for (const int dx : {0, 0, 1000, 0})
        square += Be(static_cast<quint16>(dx), 2);
    // Goes through signed 16 bits, so that -1000 is stored in two's complement as FC18.
    for (const int dy : {0, 1000, 0, -1000})
        square += Be(static_cast<quint16>(static_cast<qint16>(dy)), 2);
    // The tables stand in the order of their tags, as the directory of a TrueType file requires.
    // The glyph offsets in loca are one more than the three glyphs, 0, 0, 34 and 34, so glyphs 0
    // and 2 are empty and glyph 1 is the square.
    const std::vector<std::pair<QByteArray, QByteArray>> tables = {
        {"glyf", square},
        {"head", Be(0x10000, 4) + Be(0x10000, 4) + Be(0, 4) + Be(0x5F0F3CF5, 4) + Be(0, 2) + Be(1000, 2) +
                     QByteArray(16, '\0') + Be(0, 2) + Be(0, 2) + Be(1000, 2) + Be(1000, 2) + Be(0, 2) +
                     Be(8, 2) + Be(2, 2) + Be(1, 2) + Be(0, 2)},
        {"hhea", Be(0x10000, 4) + Be(1000, 2) + Be(0, 2) + Be(0, 2) + Be(1000, 2) + Be(0, 2) + Be(0, 2) +
                     Be(1000, 2) + Be(1, 2) + Be(0, 2) + Be(0, 2) + QByteArray(8, '\0') + Be(0, 2) +
                     Be(3, 2)},
        {"hmtx", (Be(1000, 2) + Be(0, 2)).repeated(3)},
        {"loca", Be(0, 4) + Be(0, 4) + Be(static_cast<quint32>(square.size()), 4) +
                     Be(static_cast<quint32>(square.size()), 4)},
        {"maxp", Be(0x10000, 4) + Be(3, 2) + Be(4, 2) + Be(1, 2) + Be(0, 2) + Be(0, 2) + Be(2, 2) +
                     QByteArray(16, '\0')},
    };
    // The last three figures belong to six tables: 64 is 16 times 4, the largest power of two
    // within 6; 2 is the exponent of that power; and 32 is 6 times 16 less 64. Another number of
    // tables needs others.
    QByteArray face =
        Be(0x10000, 4) + Be(static_cast<quint32>(tables.size()), 2) + Be(64, 2) + Be(2, 2) + Be(32, 2);
    QByteArray data;
    // The data begins behind the header of 12 bytes and an entry of 16 for each table: 12 + 16 * 6
    // = 108.
    const int nStart = 12 + 16 * static_cast<int>(tables.size());
    for (const auto& [tag, table] : tables)
    {
        face += tag + Be(0, 4) + Be(static_cast<quint32>(nStart + data.size()), 4) +
                Be(static_cast<quint32>(table.size()), 4);
        data += table;
        // Each table starts at a multiple of four, while its entry keeps the unpadded length. The
        // 34 bytes of the glyph table are filled up to 36, so the next table starts at 108 + 36 =
        // 144.
        while (data.size() % 4)
            data += '\0';
    }
    return face + data;
}

// The code as text in that face: a line a row, a glyph a module.
QByteArray BlockText(const Modules& modules, double x, double y, double d)
{
    // The font size is the module's size, because a glyph is one em wide and high.
    QByteArray content = "0 g BT /F2 " + Num(d) + " Tf\n";
    for (std::size_t r = 0; r < modules.size(); ++r)
    {
        // Each row sets its position afresh, so no error adds up from row to row. The baseline is
        // the row's lower edge, as the square stands on it.
        content += "1 0 0 1 " + Num(x) + ' ' + Num(y - static_cast<double>(r + 1) * d) + " Tm <";
        // The codes are glyph numbers in two bytes. A light module needs the blank glyph, since
        // its width is what moves the text on to the next module.
        for (std::size_t c = 0; c < modules.size(); ++c)
            content += modules[r][c] ? "0001" : "0002";
        content += "> Tj\n";
    }
    return content + "ET\n";
}

// A finished file with what its reading should yield. The fixtures fill it in the order of the
// fields and leave off the last one where the page has a code.
struct Fixture
{
    QByteArray m_file;
    // The expected return of ReadCodesUndrawn, and thus also of the reading together with the
    // words.
    bool m_bUndrawn = false; // read without drawing the page
    // False for the pages without a code, from which an empty list is expected whichever way they
    // are read.
    bool m_bCode = true;
};

// The code's payload and the fixtures that show it, each drawn about 20 mm wide near the top left corner.
std::vector<std::pair<const char*, Fixture>> Fixtures(const QString& strPayload)
{
    // The same modules go into every fixture that has a code, so any difference in the outcome
    // comes from how the page shows them.
    const Modules modules = QrInvoicePdf::Modules(strPayload);
    const int n = static_cast<int>(modules.size());
    const QImage eight = QrInvoicePdf::CodePicture(modules, 8);
    const QImage one = QrInvoicePdf::CodePicture(modules, 1);
    // An image fills the unit square, which this matrix makes 64 pt wide and high with its lower
    // left corner at (28, 330).
    const QByteArray place = "q 64 0 0 64 28 330 cm /Im1 Do Q\n";
    const QByteArray pictureRes = "/XObject << /Im1 5 0 R >> " + kFont;
    // The picture is object 5, called Im1, on top of the usual text. Operators passed as the last
    // argument replace the standard placing, so they have to draw Im1 themselves.
    const auto picture = [&](const QByteArray& entries, const QByteArray& data, const QByteArray& draw = {})
    { return OnePage(InvoiceText() + (draw.isEmpty() ? place : draw), pictureRes, {Stream(entries, data)}); };
    // The vector codes span 57 pt, about 20 mm, whatever the number of modules. From (34, 385)
    // they reach down to y = 328, the origin used for the glyph and the pattern below.
    const double d = 57.0 / n;
    std::vector<std::pair<const char*, Fixture>> fixtures;
    fixtures.push_back(
        {"JPEG picture",
         {picture(ImageEntries(eight.width(), eight.height(),
                               "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode"),
                  Jpeg(eight)),
          true}});
    fixtures.push_back(
        {"Flate grey picture",
         {picture(ImageEntries(eight.width(), eight.height(),
                               "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode"),
                  Deflated(QrInvoicePdf::GreyBytes(eight))),
          true}});
    // BitBytes sets 1 for light, which is white in one-bit grey, so the data needs no inversion.
    // No filter is named and the bytes go in as they are.
    fixtures.push_back(
        {"one-bit picture, a pixel a module, scaled up",
         {picture(ImageEntries(one.width(), one.height(), "/ColorSpace /DeviceGray /BitsPerComponent 1"),
                  BitBytes(one)),
          true}});
    // A stencil paints where its bit is 0: the dark modules.
    fixtures.push_back(
        {"image mask, a pixel a module",
         {picture(ImageEntries(one.width(), one.height(), "/ImageMask true"), BitBytes(one)), true}});
    // The data of an inline image stands in the content stream itself, so the page has no picture
    // object and its resources name only the font.
    fixtures.push_back(
        {"inline image, two pixels a module",
         {OnePage(InvoiceText() + "q 64 0 0 64 28 330 cm BI /W " + QByteArray::number(one.width() * 2) +
                      " /H " + QByteArray::number(one.height() * 2) + " /CS /G /BPC 8 ID\n" +
                      QrInvoicePdf::GreyBytes(QrInvoicePdf::CodePicture(modules, 2)) + "\nEI Q\n",
                  kFont, {}),
          true}});
    // What the interpreter complains of is drawn: an operator it does not know, a cross-reference that
    // points wrong.
    fixtures.push_back(
        {"an unknown operator",
         {picture(ImageEntries(eight.width(), eight.height(),
                               "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode"),
                  Deflated(QrInvoicePdf::GreyBytes(eight)), "1 2 3 qv_odd\n" + place),
          false}});
    {
        QByteArray damaged =
            picture(ImageEntries(eight.width(), eight.height(),
                                 "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode"),
                    Deflated(QrInvoicePdf::GreyBytes(eight)));
        // The free entry with the line breaks around it is 21 characters long, so this is where
        // the entry of object 1 begins, with its offset in ten digits.
        const qsizetype nTable = damaged.indexOf("\n0000000000 65535 f \n") + 21;
        // Ten digits for ten, so nothing moves in the file: the catalog is simply looked for at
        // byte 1, where it is not.
        damaged.replace(nTable, 10, "0000000001");
        fixtures.push_back({"damaged cross-reference", {damaged, false}});
    }
    // The matrix holds 64 times the cosine and the sine of 30 degrees, 55.43 and 32. The upper
    // left corner swings 32 pt to the left, so the origin moves to x = 60 and the picture still
    // begins at 28.
    fixtures.push_back(
        {"picture turned 30 degrees",
         {picture(ImageEntries(eight.width(), eight.height(),
                               "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode"),
                  Deflated(QrInvoicePdf::GreyBytes(eight)), "q 55.43 32 -32 55.43 60 300 cm /Im1 Do Q\n"),
          true}});
    // A black picture shown through a soft mask that holds the code (light modules transparent).
    {
        // In a soft mask a high value is opaque, so the picture is inverted to let the black
        // through at the dark modules.
        QImage alpha = eight;
        alpha.invertPixels();
        // The picture alone is solid black; the code is to be found only with its mask applied.
        const QByteArray black(eight.width() * eight.height(), '\0');
        fixtures.push_back(
            {"black picture through a soft mask",
             {OnePage(
                  InvoiceText() + place, pictureRes,
                  {Stream(ImageEntries(eight.width(), eight.height(),
                                       "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode "
                                       "/SMask 6 0 R"),
                          Deflated(black)),
                   Stream(ImageEntries(eight.width(), eight.height(),
                                       "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode"),
                          Deflated(QrInvoicePdf::GreyBytes(alpha)))}),
              true}});
    }
    // The same through a stencil mask (its 0 lets the picture through).
    {
        const QByteArray black(one.width() * one.height(), '\0');
        fixtures.push_back(
            {"black picture through a stencil mask",
             {OnePage(InvoiceText() + place, pictureRes,
                      {Stream(ImageEntries(one.width(), one.height(),
                                           "/ColorSpace /DeviceGray /BitsPerComponent 8 /Mask 6 0 R"),
                              black),
                       Stream(ImageEntries(one.width(), one.height(), "/ImageMask true"), BitBytes(one))}),
              true}});
    }
    // Codes a picture shows with little contrast between pixels: faint modules (grey on light grey), and
    // modules of 16 pixels whose edges are smoothed over 11, so that no two neighbouring pixels differ by
    // more than 24 levels.
    {
        // The two levels are 50 apart, 170 for light and 120 for dark, so a fixed threshold at the
        // middle of the scale would happen to part them but a search for strong edges would see
        // little.
        QImage faint = eight;
        for (int y = 0; y < faint.height(); ++y)
            for (int x = 0; x < faint.width(); ++x)
                faint.scanLine(y)[x] = faint.scanLine(y)[x] ? 170 : 120;
        const QImage sharp = QrInvoicePdf::CodePicture(modules, 16);
        QImage soft = sharp;
        for (int y = 0; y < soft.height(); ++y)
            for (int x = 0; x < soft.width(); ++x)
            {
                // Averages up to 11 pixels along the row. Near the border fewer exist, and
                // dividing by the number actually summed keeps the margin from turning darker.
                // Across a sharp edge the average moves by 255 / 11, about 23 levels a pixel.
                int nSum = 0, nCount = 0;
                for (int d = -5; d <= 5; ++d)
                    if (x + d >= 0 && x + d < sharp.width())
                        nSum += sharp.constScanLine(y)[x + d], ++nCount;
                soft.scanLine(y)[x] = static_cast<uchar>(nSum / nCount);
            }
        // A copy of the first pass, for the second to read from while it writes to soft. Working
        // in place would average values that were already averaged down the column.
        const QImage across = soft;
        for (int y = 0; y < soft.height(); ++y)
            for (int x = 0; x < soft.width(); ++x)
            {
                int nSum = 0, nCount = 0;
                for (int d = -5; d <= 5; ++d)
                    if (y + d >= 0 && y + d < across.height())
                        nSum += across.constScanLine(y + d)[x], ++nCount;
                soft.scanLine(y)[x] = static_cast<uchar>(nSum / nCount);
            }
        for (const auto& [pName, image] : {std::pair{"faint picture", faint}, {"soft-edged picture", soft}})
            fixtures.push_back(
                {pName,
                 {picture(ImageEntries(image.width(), image.height(),
                                       "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode"),
                          Deflated(QrInvoicePdf::GreyBytes(image))),
                  true}});
    }
    // A scan: the whole page as one picture at 200 dpi, the code printed on it.
    {
        // The page at 200 dpi: 595 / 72 * 200 = 1653 and 420 / 72 * 200 = 1167 pixels.
        QImage scan(1653, 1167, QImage::Format_Grayscale8);
        scan.fill(250);
        QPainter painter(&scan);
        painter.drawImage(QRect(80, 80, 220, 220), QrInvoicePdf::CodePicture(modules, 1));
        // A broad black bar, so that the code is not the only dark thing in the scan.
        painter.fillRect(QRect(400, 100, 900, 30), Qt::black);
        painter.end();
        fixtures.push_back({"scanned page",
                            {OnePage("q 595 0 0 420 0 0 cm /Im1 Do Q\n", "/XObject << /Im1 5 0 R >>",
                                     {Stream(ImageEntries(scan.width(), scan.height(),
                                                          "/ColorSpace /DeviceGray /BitsPerComponent 8 "
                                                          "/Filter /FlateDecode"),
                                             Deflated(QrInvoicePdf::GreyBytes(scan)))}),
                             true}});
    }
    // All squares form one path with a single fill at the end. The next fixture covers the same
    // area but paints each square by itself, which gives the reader many small fills in place of
    // one large path.
    fixtures.push_back(
        {"vector squares, one a module",
         {OnePage(InvoiceText() + "0 g\n" + Squares(modules, 34, 385, d) + "f\n", kFont, {}), false}});
    fixtures.push_back(
        {"vector squares, one fill each",
         {OnePage(InvoiceText() + Squares(modules, 34, 385, d).replace("re\n", "re f\n"), kFont, {}),
          false}});
    // A one-pixel picture drawn once a dark module.
    {
        // The matrix is set anew between q and Q for each dark module, as it would otherwise
        // multiply with the one before.
        QByteArray content = InvoiceText();
        for (std::size_t r = 0; r < modules.size(); ++r)
            for (std::size_t c = 0; c < modules.size(); ++c)
                if (modules[r][c])
                    content += "q " + Num(d) + " 0 0 " + Num(d) + ' ' + Num(34 + static_cast<double>(c) * d) +
                               ' ' + Num(385 - static_cast<double>(r + 1) * d) + " cm /Im1 Do Q\n";
        fixtures.push_back(
            {"a picture a module",
             {OnePage(content, pictureRes,
                      {Stream(ImageEntries(1, 1, "/ColorSpace /DeviceGray /BitsPerComponent 8"),
                              QByteArray(1, '\0'))}),
              false}});
    }
    // Rows, like Squares, only builds the path and needs the fill appended; Strokes in the next
    // fixture paints its own lines and gets none.
    fixtures.push_back(
        {"rows merged", {OnePage(InvoiceText() + Rows(modules, 34, 385, d) + "f\n", kFont, {}), false}});
    fixtures.push_back(
        {"rows as stroked lines", {OnePage(InvoiceText() + Strokes(modules, 34, 385, d), kFont, {}), false}});
    {
        const QByteArray face = BlockFace();
        // The objects form a chain: 5 is the composite font, 6 its descendant, 7 the descriptor
        // and 8 the font file. The identity mappings make the codes in the text glyph numbers, and
        // the default width of 1000 moves each glyph by one module.
        fixtures.push_back({"text in a face of square blocks",
                            {OnePage(InvoiceText() + BlockText(modules, 34, 385, d),
                                     kFont.left(kFont.size() - 3) + " /F2 5 0 R >>",
                                     {"<< /Type /Font /Subtype /Type0 /BaseFont /Blocks /Encoding "
                                      "/Identity-H /DescendantFonts [6 0 R] >>",
                                      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Blocks "
                                      "/CIDSystemInfo << /Registry (Adobe) "
                                      "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R "
                                      "/CIDToGIDMap /Identity /DW 1000 >>",
                                      "<< /Type /FontDescriptor /FontName /Blocks /Flags 4 /FontBBox [0 0 "
                                      "1000 1000] /ItalicAngle 0 "
                                      "/Ascent 1000 /Descent 0 /CapHeight 1000 /StemV 80 /FontFile2 8 0 R >>",
                                      Stream("/Length1 " + QByteArray::number(face.size()), face)}),
                             false}});
    }
    fixtures.push_back({"traced outlines",
                        {OnePage(InvoiceText() + Outlines(modules, 34, 385, d) + "f\n", kFont, {}), false}});
    // The form's box is the whole page and it has no matrix of its own, so the squares keep their
    // page coordinates and none is clipped.
    fixtures.push_back({"squares inside a form",
                        {OnePage(InvoiceText() + "q /Fm1 Do Q\n", "/XObject << /Fm1 5 0 R >> " + kFont,
                                 {Stream("/Type /XObject /Subtype /Form /BBox [0 0 595 420]",
                                         Squares(modules, 34, 385, d) + "f\n")}),
                         false}});
    // With an identity font matrix and size 1 the glyph is measured in points. Its squares hang
    // down from y = 57 and the text starts at y = 328, so the top falls at 385 as in the other
    // fixtures.
    fixtures.push_back({"squares in a Type 3 glyph",
                        {OnePage(InvoiceText() + "BT /T3 1 Tf 34 328 Td (a) Tj ET\n",
                                 kFont.left(kFont.size() - 3) + " /T3 5 0 R >>",
                                 {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 57 57] /FontMatrix [1 0 0 1 "
                                  "0 0] /CharProcs << /a 6 "
                                  "0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 "
                                  "/LastChar 97 /Widths [57] >>",
                                  Stream("", "57 0 0 0 57 57 d1\n" + Squares(modules, 0, 57, d) + "f\n")}),
                         false}});
    // The matrix moves the cell to (34, 328), where a rectangle of its size is filled. Steps of
    // 600 are wider than that rectangle, so the code shows once.
    fixtures.push_back(
        {"tiling pattern",
         {OnePage(
              InvoiceText() + "q /Pattern cs /P1 scn 34 328 57 57 re f Q\n",
              "/Pattern << /P1 5 0 R >> " + kFont,
              {Stream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 57 57] /XStep 600 "
                      "/YStep 600 /Matrix [1 0 0 1 34 328] /Resources << >>",
                      "0 g\n" + Squares(modules, 0, 57, d) + "f\n")}),
          false}});
    // Code-less invoices: text, a logo, rules.
    {
        // The slanted gradient runs through all the grey levels and holds no code. Being a picture
        // it is still a candidate that must be looked into, and the page is expected to be settled
        // without drawing.
        QImage logo(200, 120, QImage::Format_Grayscale8);
        for (int y = 0; y < logo.height(); ++y)
            for (int x = 0; x < logo.width(); ++x)
                logo.scanLine(y)[x] = static_cast<uchar>((x + 2 * y) % 256);
        fixtures.push_back(
            {"text invoice with a logo",
             {picture(ImageEntries(logo.width(), logo.height(),
                                   "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode"),
                      Deflated(QrInvoicePdf::GreyBytes(logo)), "q 85 0 0 51 450 350 cm /Im1 Do Q\n"),
              true, false}});
    }
    // Rules of a table's cells count as bars: ten go undrawn; twelve small squares are drawn, as a code's
    // pieces could be.
    {
        QByteArray cells = "q 0.5 w\n";
        for (int c = 0; c < 10; ++c)
            cells += Num(100 + 40 * c) + " 200 m " + Num(100 + 40 * c) + " 260 l S\n";
        fixtures.push_back(
            {"ten cell rules", {OnePage(InvoiceText() + cells + "Q\n", kFont, {}), true, false}});
        // Each square is filled on its own, 6 pt wide and 20 apart. The page has no code and yet
        // has to be drawn to find that out, so both flags are false.
        QByteArray squares;
        for (int c = 0; c < 12; ++c)
            squares += Num(100 + 20 * c) + " 100 6 6 re f\n";
        fixtures.push_back(
            {"twelve small squares", {OnePage(InvoiceText() + squares, kFont, {}), false, false}});
    }
    // Two pictures side by side, each half of the code.
    {
        const QImage top = eight.copy(0, 0, eight.width(), eight.height() / 2);
        // The lower part takes what is left after the halving, so an odd height loses no row.
        const QImage bottom =
            eight.copy(0, eight.height() / 2, eight.width(), eight.height() - eight.height() / 2);
        const QByteArray entries = "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode";
        // Each half is 32 pt high and they meet at y = 362, which restores the 64 pt square of the
        // single picture. Neither half can be read alone, so only a drawing of the page brings the
        // code together.
        fixtures.push_back(
            {"code in two pictures",
             {OnePage(InvoiceText() + "q 64 0 0 32 28 362 cm /Im1 Do Q q 64 0 0 32 28 330 cm /Im2 Do Q\n",
                      "/XObject << /Im1 5 0 R /Im2 6 0 R >> " + kFont,
                      {Stream(ImageEntries(top.width(), top.height(), entries),
                              Deflated(QrInvoicePdf::GreyBytes(top))),
                       Stream(ImageEntries(bottom.width(), bottom.height(), entries),
                              Deflated(QrInvoicePdf::GreyBytes(bottom)))}),
              false}});
    }
    return fixtures;
}

class PdfUndrawnCodesTest : public ::testing::Test
{
protected:
    QTemporaryDir m_dir;
};
} // namespace

// Every way a page can show a code still reads it; pages whose only candidates are pictures are read
// without drawing, the others drawn as before.
TEST_F(PdfUndrawnCodesTest, EveryCodeReadsAndOnlyPicturePagesGoUndrawn)
{
    const PdfDrawingModule* pDrawing = PdfDrawing();
    ASSERT_NE(pDrawing, nullptr);
    const QrInvoice invoice = QrInvoicePdf::Varied(17);
    // Taken from the same identity that the last check of the loop compares, so text and key
    // belong together.
    const QString strPayload = InvoiceIdentity::FormatQrPayload(invoice.m_identity);
    int i = 0;
    for (const auto& [pName, fixture] : Fixtures(strPayload))
    {
        SCOPED_TRACE(pName);
        const QString strPath = m_dir.filePath(QStringLiteral("%1.pdf").arg(i++));
        QFile file(strPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(fixture.m_file);
        // Closed by hand, because the file object lives to the end of the round and the bytes must
        // be on disk before Load.
        file.close();

        const std::shared_ptr<CPdfDrawnDocument> pDocument = pDrawing->Load(strPath, QByteArray());
        ASSERT_TRUE(pDocument);
        const std::unique_ptr<CPdfDrawnPage> pPage = pDocument->Page(0);
        ASSERT_TRUE(pPage);
        std::vector<QString> undrawn;
        const bool bUndrawn = pPage->ReadCodesUndrawn(300, undrawn, [] { return false; });
        EXPECT_EQ(bUndrawn, fixture.m_bUndrawn);
        // The list is compared only where the undrawn reading vouches for it. True with an empty
        // list is a full answer, no code on the page, whereas false leaves the question to a
        // drawing.
        if (bUndrawn)
        {
            EXPECT_EQ(undrawn, fixture.m_bCode ? std::vector<QString>{strPayload} : std::vector<QString>{});
        }

        // Through the reader's worker, as the intake reads first pages.
        CPdfSource source;
        ASSERT_EQ(source.Open(strPath), EPdfReadError::None);
        std::vector<QString> codes;
        std::vector<DwInvoiceWord> words;
        // The result is Drawn for pages that were read without drawing as well, so the caller
        // cannot tell the two ways apart and gets the same codes from both.
        ASSERT_EQ(source.ReadInvoicePage(0, 300, codes, words, [] { return false; }), EPdfDrawEnd::Drawn);
        // Exactly one entry is asked for, so a code reported twice would fail, for instance once
        // from the picture and once from the page.
        EXPECT_EQ(codes, fixture.m_bCode ? std::vector<QString>{strPayload} : std::vector<QString>{});
        if (fixture.m_bCode)
        {
            EXPECT_EQ(ReadPdfInvoiceIdentity(source, nullptr).Key(), invoice.m_identity.Key());
        }
    }
}

// Invoices as issuers' software writes them (an embedded TrueType face, a JPEG logo, a frame) go undrawn;
// the same with the code as vector squares is drawn and read.
TEST_F(PdfUndrawnCodesTest, WrittenInvoicesWithoutCodesGoUndrawn)
{
    const PdfDrawingModule* pDrawing = PdfDrawing();
    ASSERT_NE(pDrawing, nullptr);
    for (const auto eCode : {QrInvoice::ECode::None, QrInvoice::ECode::Picture, QrInvoice::ECode::Vectors})
    {
        SCOPED_TRACE(static_cast<int>(eCode));
        // The number passed differs with the kind of code, so the three files are not made from
        // the same call.
        QrInvoice invoice = QrInvoicePdf::Varied(20 + static_cast<int>(eCode));
        invoice.m_eCode = eCode;
        const QString strPath = m_dir.filePath(QStringLiteral("written%1.pdf").arg(static_cast<int>(eCode)));
        ASSERT_TRUE(QrInvoicePdf::Write(strPath, invoice));
        const std::shared_ptr<CPdfDrawnDocument> pDocument = pDrawing->Load(strPath, QByteArray());
        ASSERT_TRUE(pDocument);
        std::vector<QString> codes;
        // Expected to be true for the file without a code and the one with a picture, and false
        // for vector squares.
        EXPECT_EQ(pDocument->Page(0)->ReadCodesUndrawn(300, codes, [] { return false; }),
                  eCode != QrInvoice::ECode::Vectors);
        if (eCode == QrInvoice::ECode::Picture)
        {
            EXPECT_EQ(codes, std::vector<QString>{InvoiceIdentity::FormatQrPayload(invoice.m_identity)});
        }
        else
        {
            // Also covers the vector file: its reading gives up with false and must not leave half
            // a result in the list.
            EXPECT_TRUE(codes.empty());
        }
    }
}

// The words read in the same reading as the pictures' codes are the words the page's text reading finds,
// character boxes and all, and the codes those read alone: invoices, annotations (one printed, one for the
// screen only), a turned page with a crop box cutting its text, text in a form and invisible text.
TEST_F(PdfUndrawnCodesTest, WordsReadWithTheCodesAreThoseReadAlone)
{
    const PdfDrawingModule* pDrawing = PdfDrawing();
    ASSERT_NE(pDrawing, nullptr);
    const QrInvoice invoice = QrInvoicePdf::Varied(17);
    // Name and bytes of each page, gathered first so that hand-made and written files go through
    // one loop.
    std::vector<std::pair<std::string, QByteArray>> pages;
    for (const auto& [pName, fixture] : Fixtures(InvoiceIdentity::FormatQrPayload(invoice.m_identity)))
        pages.push_back({pName, fixture.m_file});
    // A form brings its own resources, so the font is named here again; the page's own entry is
    // not relied on.
    const QByteArray appearance =
        "/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << " + kFont + " >>";
    // Objects 5 and 6 are the annotations, 7 and 8 their looks. They differ in text, in place and
    // in the flags: 4 is the print flag, and 0 leaves the second one for the screen only.
    pages.push_back(
        {"annotations",
         OnePage(InvoiceText(), kFont,
                 {"<< /Type /Annot /Subtype /Stamp /Rect [300 100 500 120] /F 4 /AP << /N 7 0 R >> >>",
                  "<< /Type /Annot /Subtype /Stamp /Rect [300 140 500 160] /F 0 /AP << /N 8 0 R >> >>",
                  Stream(appearance, "BT /F1 10 Tf 2 5 Td (PRINTED STAMP) Tj ET"),
                  Stream(appearance, "BT /F1 10 Tf 2 5 Td (SCREEN NOTE) Tj ET")},
                 "/Annots [5 0 R 6 0 R] ")});
    pages.push_back(
        {"turned page, cropped", OnePage(InvoiceText() + "BT /F1 9 Tf 5 5 Td (CUT OFF AT THE EDGE) Tj ET\n",
                                         kFont, {}, "/Rotate 90 /CropBox [20 20 500 400] ")});
    // Text mode 3 neither fills nor strokes, so the words are on the page without being seen, as
    // in the text layer laid over a scan.
    pages.push_back(
        {"text in a form, invisible text",
         OnePage("q /Fm1 Do Q BT 3 Tr /F1 8 Tf 50 50 Td (SCANNED WORDS) Tj ET\n",
                 "/XObject << /Fm1 5 0 R >> " + kFont,
                 {Stream("/Type /XObject /Subtype /Form /BBox [0 0 595 420] /Resources << " + kFont + " >>",
                         InvoiceText())})});
    // Write only produces files, so these are read back into bytes to join the list, and the loop
    // below writes them out again under its own names.
    for (const auto eCode : {QrInvoice::ECode::None, QrInvoice::ECode::Picture, QrInvoice::ECode::Vectors})
    {
        QrInvoice written = QrInvoicePdf::Varied(30 + static_cast<int>(eCode));
        written.m_eCode = eCode;
        const QString strPath = m_dir.filePath(QStringLiteral("w%1.pdf").arg(static_cast<int>(eCode)));
        ASSERT_TRUE(QrInvoicePdf::Write(strPath, written));
        QFile file(strPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        pages.push_back({"written invoice " + std::to_string(static_cast<int>(eCode)), file.readAll()});
    }
    int i = 0;
    for (const auto& [strName, bytes] : pages)
    {
        SCOPED_TRACE(strName);
        const QString strPath = m_dir.filePath(QStringLiteral("words%1.pdf").arg(i++));
        QFile file(strPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        const auto never = [] { return false; };
        // Each way on a document of its own, the screen-only annotations hidden as the intake hides them.
        const auto page = [&]
        {
            const std::shared_ptr<CPdfDrawnDocument> pDocument = pDrawing->Load(strPath, QByteArray());
            EXPECT_TRUE(pDocument);
            pDocument->SetDrawing(false, true);
            std::unique_ptr<CPdfDrawnPage> pPage = pDocument ? pDocument->Page(0) : nullptr;
            // Done before any reading, as both the words and the codes are to be taken without
            // those annotations.
            if (pPage)
                pPage->HideScreenOnlyAnnotations();
            // The document is handed out along with its page to stay alive as long as it. The
            // members of a pair are destroyed last to first, so the page goes before its document.
            return std::pair{pDocument, std::move(pPage)};
        };
        const auto [pAloneDocument, pAlone] = page();
        const auto [pTogetherDocument, pTogether] = page();
        ASSERT_TRUE(pAlone && pTogether);
        const std::vector<PdfDrawnWord> alone = pAlone->Words(never);
        std::vector<QString> aloneCodes;
        const bool bAloneUndrawn = pAlone->ReadCodesUndrawn(300, aloneCodes, never);

        std::vector<PdfDrawnWord> together;
        std::vector<QString> togetherCodes;
        // The combined reading must also give the same verdict on whether the codes could be read
        // undrawn, and not only the same lists.
        EXPECT_EQ(pTogether->WordsAndCodesUndrawn(300, together, togetherCodes, never), bAloneUndrawn);
        EXPECT_EQ(togetherCodes, aloneCodes);
        // Has to stop on a difference, as the loop goes by the size of one list and indexes both.
        ASSERT_EQ(together.size(), alone.size());
        for (std::size_t w = 0; w < alone.size(); ++w)
        {
            SCOPED_TRACE(alone[w].m_strText.toStdString());
            EXPECT_EQ(together[w].m_strText, alone[w].m_strText);
            // Boxes and character positions are compared exactly, with no tolerance, since both
            // ways should do the same sums on the same page.
            EXPECT_EQ(together[w].m_rcPt, alone[w].m_rcPt);
            EXPECT_EQ(together[w].m_ptFirst, alone[w].m_ptFirst);
            EXPECT_EQ(together[w].m_ptLast, alone[w].m_ptLast);
        }
        // Looks for a whole word: PRINTED STAMP is expected to come as two, so the stamp is sought
        // by its first.
        const auto has = [&](const QString& strWord)
        {
            return std::any_of(together.begin(), together.end(),
                               [&](const PdfDrawnWord& word) { return word.m_strText == strWord; });
        };
        // Two equal lists could both lack the same words, so for the pages with something special
        // a few words are asked for by name.
        if (strName == "annotations")
        {
            EXPECT_TRUE(has(QStringLiteral("PRINTED")));
            EXPECT_FALSE(has(QStringLiteral("SCREEN")));
        }
        // The word stands at (200, 380) in user space, inside the crop box that ends at x = 500
        // and y = 400, so it must survive the cropping and the turn.
        if (strName == "turned page, cropped")
        {
            EXPECT_TRUE(has(QStringLiteral("INVOICE")));
        }
        if (strName == "text in a form, invisible text")
        {
            EXPECT_TRUE(has(QStringLiteral("INVOICE")));
            EXPECT_TRUE(has(QStringLiteral("SCANNED")));
        }
    }
}
