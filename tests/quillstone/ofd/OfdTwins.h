/*
 * Builds test invoices as plain data and turns one description into two files by separate routes.
 * On one route a painter scaled to millimetres draws the description onto a PDF page; on the other
 * a writer emits XML, fonts, pictures and seals into a zip. Both routes share the description, the
 * character splitting and the path geometry, so positions must keep the same meaning in both:
 * millimetres from the page's top left, y downwards. Stacking order must agree as well, since the
 * painter draws objects in the order in which the writer lists them. A seal may itself be such an
 * invoice, so painting and writing each call themselves for it.
 */
#pragma once

#include "tests/quillstone/ofd/TestZip.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryFile>

#include <tiffio.h>

#include <cmath>
#include <map>
#include <vector>

// Test invoices written twice from one description: as PDF, drawn by Qt's painter straight from the
// description, and as OFD, written as XML in a zip the way issuers write them. The reader's PDF of the OFD
// twin is compared with the PDF twin by the programs that read PDF.
namespace OfdTwins
{
// The order matters: the value is added to 101 for the font's resource id and indexes the table of
// font names in COfdTwinWriter::Bytes(). A new font needs an entry in that table at the same
// position and a case in FamilyOf().
enum class EFont
{
    Embedded, // a TrueType file inside the OFD
    Song,     // named only: 宋体
    Hei,      // 黑体
    Kai,      // 楷体
};

struct Text
{
    Text(const QString& strText, const QPointF& ptMm, double dSizeMm = 4, EFont eFont = EFont::Song,
         const QColor& colour = Qt::black, bool bVertical = false, double dStepMm = 0, bool bCtm = false,
         const QString& strId = QString())
        : m_strText(strText), m_ptMm(ptMm), m_dSizeMm(dSizeMm), m_eFont(eFont), m_colour(colour),
          m_bVertical(bVertical), m_dStepMm(dStepMm), m_bCtm(bCtm), m_strId(strId)
    {
    }
    // The constructor sets each of these members, so its default arguments decide the values and
    // the initialisers here do not come into play. A new default belongs in the constructor.
    QString m_strText;
    QPointF m_ptMm; // the first character's origin on its baseline
    double m_dSizeMm = 4;
    EFont m_eFont = EFont::Song;
    QColor m_colour = Qt::black;
    bool m_bVertical = false;
    // Used along the writing direction: across for horizontal text, down for vertical. With 0,
    // Places() takes the font's advance for horizontal text and the character size for vertical
    // text.
    double m_dStepMm = 0; // the step from one character to the next; 0 takes the font's advances
    bool m_bCtm = false;  // written at half size under a matrix that doubles it
    // Left empty, the writer takes the next free number. A text named in Invoice::m_tags needs its
    // id set here, as the tag refers to it by this string.
    QString m_strId;      // the object's id, for the custom tags
};

// One drawing command with its numbers in page millimetres: M and L take 2, Q takes 4, B takes 6,
// A takes 7 (two radii, angle, two flags, end point) and C takes none. PainterPathOf() indexes the
// numbers without checking how many there are, so a short list reads past its end.
struct PathCommand
{
    char m_c;
    std::vector<double> m_args;
};

struct Path
{
    std::vector<PathCommand> m_commands;
    bool m_bFill = false;
    bool m_bStroke = true;
    QColor m_fill = Qt::black;
    QColor m_stroke = Qt::black;
    double m_dWidthMm = 0.3;
    Qt::PenJoinStyle m_join = Qt::MiterJoin;
    // Lengths of dash and gap in millimetres. The PDF route divides them by the line width, so a
    // dashed path needs a width above zero.
    std::vector<double> m_dashMm;
    int m_nAlpha = 255;
    // In page coordinates, like the path's own points; PathXml() shifts it to the object's
    // boundary when writing.
    QRectF m_clipMm; // empty: none
};

struct Image
{
    // Serves three ends: the file's extension inside the package, the choice of encoder in
    // ImageBytes() and, in upper case, Qt's format name.
    QString m_strKind; // png, jpg, bmp, tif
    QRectF m_rcMm;
    QImage m_image;
};

struct Seal
{
    // png or ofd (png-damaged: a PNG whose data after its header is lost; ofd-damaged: an OFD cut short after
    // its first file; ofd-sealed: an OFD that carries an OFD seal of its own, which is not followed;
    // ofd-large: an OFD of fifteen thousand drawings)
    QString m_strKind;
    QRectF m_rcMm;
    // Selects the older nesting in SealDer().
    bool m_bOldStructure = false;
    // SignedValue.dat then holds the same seal structure without its picture element, and the
    // picture is found only in Seal.esl.
    bool m_bInSealFile = false;   // the picture in Seal.esl beside the signature
    bool m_bBoundaryOnly = false; // placed by its boundary alone, without naming its page
    QColor m_ink = QColor(220, 20, 20); // an OFD seal's
};

struct Invoice
{
    QSizeF m_sizeMm{210, 140};
    std::vector<Text> m_texts;
    std::vector<Path> m_paths;
    std::vector<Image> m_images;
    std::vector<Text> m_templateTexts;
    std::vector<Path> m_templatePaths;
    std::vector<Path> m_annotPaths;       // printed
    std::vector<Path> m_hiddenAnnotPaths; // marked not to print
    std::vector<Seal> m_seals;
    // Ids must match the m_strId of a text on the page. Being a map, it holds a tag name once and
    // hands the tags to the writer sorted by name, whatever order they were given in.
    std::map<QString, QString> m_tags; // tag name -> text object id
};

// How the OFD twin is written.
struct Style
{
    // Includes the colon, because it is put directly before each element name; the namespace
    // declaration drops that last character. An empty prefix makes the namespace the default one.
    QString m_strPrefix = QStringLiteral("ofd:");
    bool m_bBackslash = false;
    bool m_bAbsolute = false;
    // Like the backslash and absolute settings, this changes only the locations that pass through
    // Loc(). The zip entries keep their names, so a reader finds "PAGES/PAGE_0/CONTENT.XML" only
    // by ignoring case.
    bool m_bUpperCase = false;
    bool m_bChineseNames = false;
    bool m_bStreaming = false;
    bool m_bGbkNames = false;
};

inline QString EmbeddedFontFile()
{
    return QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
}

// Gives the installed family the PDF twin is drawn with, while the OFD twin names its fonts from a
// table of its own. It needs a running QGuiApplication, as Qt's font database does.
inline QString FamilyOf(EFont eFont)
{
    switch (eFont)
    {
    case EFont::Embedded:
    {
        // The static registers the font file once per process, however often a text asks for it.
        // If registration fails the id is -1, the family list is empty and an empty name is
        // returned, which leaves the choice of font to Qt.
        static const int nId = QFontDatabase::addApplicationFont(EmbeddedFontFile());
        const QStringList families = QFontDatabase::applicationFontFamilies(nId);
        return families.isEmpty() ? QString() : families.front();
    }
    case EFont::Song:
        return QStringLiteral("Noto Serif CJK SC");
    case EFont::Hei:
        return QStringLiteral("Noto Sans CJK SC");
    case EFont::Kai:
        // Falls back to the serif family where the Kai font is not installed, so the glyph shapes
        // then differ from a true Kai face while the text and its origin stay the same.
        return QFontDatabase::families().contains(QStringLiteral("AR PL UKai CN"))
                   ? QStringLiteral("AR PL UKai CN")
                   : QStringLiteral("Noto Serif CJK SC");
    }
    return QString();
}

inline QFont FontOf(EFont eFont)
{
    QFont font(FamilyOf(eFont));
    // Qt takes pixel sizes as whole numbers, so a size such as 3.5 mm cannot be set directly. The
    // font is fixed at 100 and users scale by size / 100; both Places() and PaintText() rely on
    // this 100, and the three must change together.
    font.setPixelSize(100);
    // Characters are measured and drawn singly, so kerning between pairs would have no place to
    // act, and hinting would round advances that are meant to scale linearly.
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Characters one by one (a surrogate pair is one).
inline QStringList Characters(const QString& strText)
{
    QStringList chars;
    for (qsizetype i = 0; i < strText.size();)
    {
        // A high surrogate at the very end of the string has no partner and is taken alone, so
        // mid() never reaches beyond the text and the loop always moves forward.
        const qsizetype n = strText.at(i).isHighSurrogate() && i + 1 < strText.size() ? 2 : 1;
        chars.append(strText.mid(i, n));
        i += n;
    }
    return chars;
}

// Where each character of a text stands.
inline std::vector<QPointF> Places(const Text& text)
{
    const QFont font = FontOf(text.m_eFont);
    const QFontMetricsF metrics(font);
    std::vector<QPointF> places;
    // Starts at the first character's baseline origin and moves on after storing each place, so
    // the result has one entry per character and an empty text gives none. With a step of 2.1 from
    // x = 150 the places are 150, 152.1, 154.2 and so on. Without a step, an advance of 60 at the
    // measuring size of 100 becomes 60 * 4 / 100 = 2.4 mm for 4 mm text.
    QPointF pt = text.m_ptMm;
    for (const QString& ch : Characters(text.m_strText))
    {
        places.push_back(pt);
        if (text.m_bVertical)
            pt.ry() += text.m_dStepMm > 0 ? text.m_dStepMm : text.m_dSizeMm;
        else
            pt.rx() +=
                text.m_dStepMm > 0 ? text.m_dStepMm : metrics.horizontalAdvance(ch) * text.m_dSizeMm / 100;
    }
    return places;
}

// The path, drawn by the painter's own calls (the arcs are half circles across their chord).
inline QPainterPath PainterPathOf(const Path& path)
{
    QPainterPath p;
    for (const PathCommand& c : path.m_commands)
    {
        const std::vector<double>& a = c.m_args;
        switch (c.m_c)
        {
        case 'M':
            p.moveTo(a[0], a[1]);
            break;
        case 'L':
            p.lineTo(a[0], a[1]);
            break;
        case 'Q':
            p.quadTo(a[0], a[1], a[2], a[3]);
            break;
        case 'B':
            p.cubicTo(a[0], a[1], a[2], a[3], a[4], a[5]);
            break;
        case 'A':
        {
            // The arc is rebuilt from its end points, so it is right only when the radius is half
            // the distance between them. From (75, 50) to (55, 50) with radius 10 the centre is
            // (65, 50). The second radius, the angle and the first flag are not used.
            const QPointF from = p.currentPosition();
            const QPointF to(a[5], a[6]);
            const QPointF centre = (from + to) / 2;
            const double r = a[0];
            // Qt measures angles counter-clockwise with y upwards, while the page's y runs down,
            // hence the minus. In the example above the start angle is 0 degrees.
            const double dStart = std::atan2(-(from.y() - centre.y()), from.x() - centre.x()) * 180 / M_PI;
            // Negative sweep is clockwise on the page. A set flag in the example thus runs from
            // the right end through the bottom at (65, 60) to the left end; a cleared one would
            // pass over the top at (65, 40).
            p.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), dStart, a[4] != 0 ? -180 : 180);
            break;
        }
        case 'C':
            p.closeSubpath();
            break;
        }
    }
    return p;
}

// Saves and restores the painter, so the clip and opacity set for one path do not reach the next
// object. Fill comes before stroke, which leaves the line's inner half lying over the fill; at
// partial opacity the fill shows through it there.
inline void PaintPath(QPainter& painter, const Path& path)
{
    painter.save();
    // Intersecting keeps a clip that is already set. The default rectangle is empty and means no
    // clip, so a clip with zero width or height does not hide the path but leaves it whole.
    if (!path.m_clipMm.isEmpty())
        painter.setClipRect(path.m_clipMm, Qt::IntersectClip);
    painter.setOpacity(path.m_nAlpha / 255.0);
    const QPainterPath p = PainterPathOf(path);
    if (path.m_bFill)
        painter.fillPath(p, path.m_fill);
    if (path.m_bStroke)
    {
        QPen pen(path.m_stroke, path.m_dWidthMm);
        pen.setJoinStyle(path.m_join);
        pen.setCapStyle(Qt::FlatCap);
        if (!path.m_dashMm.empty())
        {
            // Qt counts a dash pattern in pen widths, the description in millimetres. Dashes of 3
            // and 1.5 mm on a 0.5 mm line become 6 and 3.
            QList<qreal> dashes;
            for (double d : path.m_dashMm)
                dashes.append(d / path.m_dWidthMm);
            pen.setDashPattern(dashes);
        }
        painter.strokePath(p, pen);
    }
    painter.restore();
}

// Draws each character by itself at the place worked out by Places(). Both split the text with
// Characters(), which keeps the two lists the same length and the index valid.
inline void PaintText(QPainter& painter, const Text& text)
{
    const QFont font = FontOf(text.m_eFont);
    const QStringList chars = Characters(text.m_strText);
    const std::vector<QPointF> places = Places(text);
    painter.save();
    painter.setFont(font);
    painter.setPen(text.m_colour);
    for (qsizetype i = 0; i < chars.size(); ++i)
    {
        // The inner save and restore undo the shift and scale after each character; otherwise they
        // would pile up and the second character would land far off. Moving first and scaling
        // second puts the origin at the place in millimetres, with only the glyph shrunk.
        painter.save();
        painter.translate(places[static_cast<std::size_t>(i)]);
        painter.scale(text.m_dSizeMm / 100, text.m_dSizeMm / 100);
        painter.drawText(QPointF(0, 0), chars[i]);
        painter.restore();
    }
    painter.restore();
}

// The seal's own OFD: a red ring and its words.
inline Invoice SealInvoice(const QColor& ink = QColor(220, 20, 20))
{
    Invoice seal;
    seal.m_sizeMm = QSizeF(40, 40);
    Path ring;
    // Two half circles of radius 16 around (20, 20): from (4, 20) to (36, 20) and back. The radius
    // equals half the 32 mm chord, as PainterPathOf() requires.
    ring.m_commands = {
        {'M', {4, 20}}, {'A', {16, 16, 0, 0, 1, 36, 20}}, {'A', {16, 16, 0, 0, 1, 4, 20}}, {'C', {}}};
    ring.m_stroke = ink;
    ring.m_dWidthMm = 1.5;
    seal.m_paths.push_back(ring);
    seal.m_texts.push_back({QStringLiteral("专用章"), QPointF(11, 23), 6, EFont::Song, ink});
    return seal;
}

// Made afresh on each call with the same pixels, so the bitmap painted into the PDF and the PNG
// stored in the OFD agree. The 14-pixel pen reaches 7 pixels beyond the ellipse, to 5 at the left,
// which still fits in the image.
inline QImage SealPicture()
{
    QImage image(300, 300, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(220, 20, 20), 14));
    painter.drawEllipse(QRectF(12, 12, 276, 276));
    painter.setBrush(QColor(220, 20, 20));
    painter.drawEllipse(QRectF(120, 120, 60, 60));
    return image;
}

// Declared ahead because PaintSeal() and PaintInvoice() call each other. The recursion ends after
// one level, since SealInvoice() returns an invoice without seals.
inline void PaintInvoice(QPainter& painter, const Invoice& invoice);

// Only the exact kind "ofd" is drawn as a nested invoice; other kinds are painted as the bitmap.
// The nested page is fitted to the seal's rectangle: a 40 mm page in a 26 mm rectangle is scaled
// by 0.65, line widths and text included.
inline void PaintSeal(QPainter& painter, const Seal& seal)
{
    if (seal.m_strKind == QLatin1String("ofd"))
    {
        const Invoice inner = SealInvoice(seal.m_ink);
        painter.save();
        painter.translate(seal.m_rcMm.topLeft());
        painter.scale(seal.m_rcMm.width() / inner.m_sizeMm.width(),
                      seal.m_rcMm.height() / inner.m_sizeMm.height());
        PaintInvoice(painter, inner);
        painter.restore();
    }
    else
        painter.drawImage(seal.m_rcMm, SealPicture());
}

// Everything that prints, in the order the format stacks it.
inline void PaintInvoice(QPainter& painter, const Invoice& invoice)
{
    for (const Path& path : invoice.m_templatePaths)
        PaintPath(painter, path);
    for (const Text& text : invoice.m_templateTexts)
        PaintText(painter, text);
    for (const Path& path : invoice.m_paths)
        PaintPath(painter, path);
    for (const Image& image : invoice.m_images)
        painter.drawImage(image.m_rcMm, image.m_image);
    for (const Text& text : invoice.m_texts)
        PaintText(painter, text);
    for (const Path& path : invoice.m_annotPaths)
        PaintPath(painter, path);
    for (const Seal& seal : invoice.m_seals)
        PaintSeal(painter, seal);
}

// Returns false if the file cannot be opened for painting, and otherwise the result of ending the
// painter, which is what finishes the document.
inline bool WritePdfTwin(const Invoice& invoice, const QString& strPath)
{
    constexpr int kDpi = 1440;
    QPdfWriter writer(strPath);
    writer.setResolution(kDpi);
    // An exact match keeps Qt from replacing the size with a standard one that lies close to it.
    writer.setPageSize(QPageSize(invoice.m_sizeMm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    painter.setRenderHint(QPainter::Antialiasing);
    // Turns one painter unit into a millimetre: 1440 / 25.4 is about 56.7 device units. From here
    // on the description's numbers are used as they are, and the zero margins put the origin at
    // the paper's corner.
    painter.scale(kDpi / 25.4, kDpi / 25.4);
    PaintInvoice(painter, invoice);
    return painter.end();
}

// OFD writing.

inline QString Num(double d)
{
    // Because four decimals are always printed first, the pattern can only strip zeros behind the
    // point: "10.0000" becomes "10" and not "1", "2.1000" becomes "2.1", and "0.0000" becomes "0".
    return QString::number(d, 'f', 4).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}

inline QString Colour(const QColor& c)
{
    return Num(c.red()) + u' ' + Num(c.green()) + u' ' + Num(c.blue());
}

// Wraps content as tag, length and value; nesting calls builds the tree from the inside out, so
// each length is known when it is written. Lengths under 128 take one byte, while 300 is written
// as 82 01 2C. The three-byte form holds up to 0xFFFFFF bytes.
inline QByteArray Der(quint8 nTag, const QByteArray& content)
{
    QByteArray out(1, static_cast<char>(nTag));
    const qsizetype n = content.size();
    if (n < 0x80)
        out.append(static_cast<char>(n));
    else if (n < 0x10000)
    {
        out.append(static_cast<char>(0x82));
        out.append(static_cast<char>(n >> 8));
        out.append(static_cast<char>(n & 0xFF));
    }
    else
    {
        out.append(static_cast<char>(0x83));
        out.append(static_cast<char>(n >> 16));
        out.append(static_cast<char>((n >> 8) & 0xFF));
        out.append(static_cast<char>(n & 0xFF));
    }
    return out + content;
}

// An electronic seal around its picture, in the newer structure (the picture one level deeper, behind a
// certificate and a signature of their own) or the older one.
inline QByteArray SealDer(const QString& strKind, const QByteArray& picture, bool bOld,
                          bool bWithPicture = true)
{
    // Certificate and signature are runs of one repeated byte that give these elements their place
    // and size; they are not the outcome of any cryptographic operation.
    const QByteArray certificate = Der(0x04, QByteArray(64, '\x5A'));
    // The kind is stored as given, so a variant such as "png-damaged" appears under that full name
    // as the picture's type.
    const QByteArray pictureInfo = Der(0x30, Der(0x16, strKind.toLatin1()) + Der(0x04, picture) +
                                                 Der(0x02, QByteArray(1, 40)) + Der(0x02, QByteArray(1, 40)));
    const QByteArray header = Der(0x30, Der(0x16, "ES") + Der(0x02, QByteArray(1, 4)) + Der(0x16, "vid"));
    const QByteArray property =
        Der(0x30, Der(0x02, QByteArray(1, 1)) + Der(0x0C, "seal") + Der(0x18, "20261201000000Z"));
    // Without the picture the whole element is dropped rather than left empty, so the sequence
    // ends after the property element.
    const QByteArray sealInfo =
        Der(0x30, header + Der(0x16, "esid") + property + (bWithPicture ? pictureInfo : QByteArray()));
    // The leading zero byte is the count of unused bits with which a DER bit string begins.
    const QByteArray signature = Der(0x03, QByteArray(1, 0) + QByteArray(32, '\x11'));
    const QByteArray algorithm = Der(0x06, QByteArray::fromHex("2a811ccf550183750101"));
    if (bOld)
    {
        // The older form has no algorithm element at any level and no time beside the seal. The
        // newer form below adds both and repeats the certificate outside the signed part.
        const QByteArray seal = Der(0x30, sealInfo + certificate + signature);
        return Der(0x30, Der(0x30, Der(0x02, QByteArray(1, 1)) + seal + signature) + signature);
    }
    const QByteArray seal = Der(0x30, sealInfo + certificate + algorithm + signature);
    const QByteArray toSign =
        Der(0x30, Der(0x02, QByteArray(1, 4)) + seal + Der(0x18, "20261201000000Z") + signature);
    return Der(0x30, toSign + certificate + algorithm + signature);
}

inline QByteArray ImageBytes(const Image& image)
{
    if (image.m_strKind == QLatin1String("tif"))
    {
        // Written through libtiff: Qt has no TIFF writer here.
        QTemporaryFile file;
        // Opening creates the file and gives it its name, which libtiff then opens by itself. The
        // temporary object must live until the bytes are read back, because it deletes the file
        // when it goes.
        file.open();
        // This format stores four bytes per pixel in the order red, green, blue, alpha, with
        // colours not multiplied by alpha. That matches the four contiguous samples and the
        // unassociated alpha declared below; another QImage format would need other tags.
        const QImage rgba = image.m_image.convertToFormat(QImage::Format_RGBA8888);
        TIFF* pTiff = TIFFOpen(file.fileName().toLocal8Bit().constData(), "w");
        TIFFSetField(pTiff, TIFFTAG_IMAGEWIDTH, rgba.width());
        TIFFSetField(pTiff, TIFFTAG_IMAGELENGTH, rgba.height());
        TIFFSetField(pTiff, TIFFTAG_SAMPLESPERPIXEL, 4);
        TIFFSetField(pTiff, TIFFTAG_BITSPERSAMPLE, 8);
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(pTiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
        TIFFSetField(pTiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(pTiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(pTiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        for (int y = 0; y < rgba.height(); ++y)
            TIFFWriteScanline(pTiff, const_cast<uchar*>(rgba.constScanLine(y)), static_cast<uint32_t>(y), 0);
        // Closing writes out what libtiff still holds along with the directory, so it has to come
        // before the file is read.
        TIFFClose(pTiff);
        QFile in(file.fileName());
        in.open(QIODevice::ReadOnly);
        return in.readAll();
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Qt knows the format as JPEG, so "jpg" is mapped and the other kinds go in upper case. The
    // temporary byte array behind constData() lives until the end of the full expression, which
    // covers the call to save().
    image.m_image.save(
        &buffer,
        image.m_strKind == QLatin1String("jpg") ? "JPEG" : image.m_strKind.toUpper().toLatin1().constData(),
        95);
    return bytes;
}

// Writes one OFD twin.
class COfdTwinWriter
{
public:
    // The invoice is held by reference and must outlive the writer. Passing a temporary works
    // where Bytes() is called in the same expression, as the seals do. The style is copied.
    COfdTwinWriter(const Invoice& invoice, const Style& style) : m_invoice(invoice), m_style(style) {}

    // Builds the package entry by entry, from the root document through resources, page and
    // template to annotations, tags and seals. Optional parts are mentioned in Document.xml or
    // OFD.xml under the same condition that later adds their entries, so the two places must
    // change together. Each call draws further object ids, so a second call on the same writer
    // gives the same content with other numbers.
    QByteArray Bytes()
    {
        CTestZip zip;
        zip.m_bStreaming = m_style.m_bStreaming;
        zip.m_bGbkNames = m_style.m_bGbkNames;
        const QString p = m_style.m_strPrefix;
        // For the prefix "ofd:" this declares the name "ofd"; for an empty prefix it declares the
        // default namespace. It goes only on root elements, and the elements inside inherit it.
        const QString ns =
            p.isEmpty() ? QStringLiteral(" xmlns=\"http://www.ofdspec.org/2016\"")
                        : QStringLiteral(" xmlns:%1=\"http://www.ofdspec.org/2016\"").arg(p.chopped(1));
        auto E = [&](const QString& strName) { return p + strName; };
        auto xml = [&](const QString& strRoot, const QString& strAttrs, const QString& strBody)
        {
            return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<") + E(strRoot) + ns +
                    strAttrs + u'>' + strBody + QStringLiteral("</") + E(strRoot) + u'>')
                .toUtf8();
        };
        // Attributes must bring their own leading space, since they follow the element name
        // directly, and the body is inserted as finished markup without escaping. The same holds
        // for the lambda that writes whole documents.
        auto el = [&](const QString& strName, const QString& strAttrs, const QString& strBody)
        { return u'<' + E(strName) + strAttrs + u'>' + strBody + QStringLiteral("</") + E(strName) + u'>'; };
        const QString resName = m_style.m_bChineseNames ? QStringLiteral("资源") : QStringLiteral("Res");
        zip.Add(QStringLiteral("OFD.xml"),
                xml(QStringLiteral("OFD"), QStringLiteral(" Version=\"1.1\" DocType=\"OFD\""),
                    el(QStringLiteral("DocBody"), QString(),
                       el(QStringLiteral("DocInfo"), QString(),
                          el(QStringLiteral("DocID"), QString(), QStringLiteral("twin"))) +
                           el(QStringLiteral("DocRoot"), QString(),
                              Loc(QStringLiteral("Doc_0/Document.xml"), QString())) +
                           (m_invoice.m_seals.empty()
                                ? QString()
                                : el(QStringLiteral("Signatures"), QString(),
                                     Loc(QStringLiteral("Doc_0/Signs/Signatures.xml"), QString()))))));
        // Resources: the named and embedded fonts, the pictures.
        QString fonts;
        // Each package lists the four fonts whether or not a text uses them, so any Font reference
        // resolves. The embedded one carries a file only when a body or template text needs it;
        // otherwise it is listed by name like the rest.
        for (EFont eFont : {EFont::Song, EFont::Hei, EFont::Kai, EFont::Embedded})
        {
            const int nId = FontId(eFont);
            // Indexed by the enum's value and not by the loop's order, which differs: Embedded
            // comes last in the loop but has index 0 and id 101.
            static const char* const names[] = {"DejaVuSansMono", "宋体", "黑体", "楷体"};
            const QString strName = QString::fromUtf8(names[static_cast<int>(eFont)]);
            if (eFont == EFont::Embedded && UsesEmbeddedFont())
            {
                const QString strFile =
                    (m_style.m_bChineseNames ? QStringLiteral("字体_") : QStringLiteral("font_")) +
                    QString::number(nId) + QStringLiteral(".ttf");
                QFile file(EmbeddedFontFile());
                file.open(QIODevice::ReadOnly);
                zip.Add(QStringLiteral("Doc_0/") + resName + u'/' + strFile, file.readAll());
                // The location is resolved against the BaseLoc of the resource file, so the
                // relative form is the bare file name and only the absolute form spells out the
                // folder.
                fonts +=
                    el(QStringLiteral("Font"),
                       QStringLiteral(" ID=\"%1\" FontName=\"%2\" FamilyName=\"%2\"").arg(nId).arg(strName),
                       el(QStringLiteral("FontFile"), QString(),
                          Loc(strFile, QStringLiteral("Doc_0/") + resName + u'/')));
            }
            else
                fonts += QStringLiteral("<%1 ID=\"%2\" FontName=\"%3\" FamilyName=\"%3\"/>")
                             .arg(E(QStringLiteral("Font")))
                             .arg(nId)
                             .arg(strName);
        }
        zip.Add(QStringLiteral("Doc_0/PublicRes.xml"),
                xml(QStringLiteral("Res"), QStringLiteral(" BaseLoc=\"%1\"").arg(resName),
                    el(QStringLiteral("Fonts"), QString(), fonts)));
        QString media;
        // The index fixes both the file's number and its resource id. The page's image objects
        // compute the same id from the same index, so both loops must run over the same unsorted
        // list.
        for (std::size_t i = 0; i < m_invoice.m_images.size(); ++i)
        {
            const Image& image = m_invoice.m_images[i];
            const QString strFile =
                (m_style.m_bChineseNames ? QStringLiteral("图片_") : QStringLiteral("image_")) +
                QString::number(i) + u'.' + image.m_strKind;
            zip.Add(QStringLiteral("Doc_0/") + resName + u'/' + strFile, ImageBytes(image),
                    image.m_strKind != QLatin1String("jpg"));
            media +=
                el(QStringLiteral("MultiMedia"), QStringLiteral(" ID=\"%1\" Type=\"Image\"").arg(ImageId(i)),
                   el(QStringLiteral("MediaFile"), QString(),
                      Loc(strFile, QStringLiteral("Doc_0/") + resName + u'/')));
        }
        zip.Add(QStringLiteral("Doc_0/DocumentRes.xml"),
                xml(QStringLiteral("Res"), QStringLiteral(" BaseLoc=\"%1\"").arg(resName),
                    el(QStringLiteral("MultiMedias"), QString(), media)));
        // The document.
        const bool bTemplate = !m_invoice.m_templatePaths.empty() || !m_invoice.m_templateTexts.empty();
        // Hidden annotations count too: an invoice that has only those still gets its annotation
        // files, while the PDF twin shows nothing for them.
        const bool bAnnots = !m_invoice.m_annotPaths.empty() || !m_invoice.m_hiddenAnnotPaths.empty();
        QString common = el(QStringLiteral("MaxUnitID"), QString(), QStringLiteral("9999")) +
                         el(QStringLiteral("PageArea"), QString(),
                            el(QStringLiteral("PhysicalBox"), QString(),
                               QStringLiteral("0 0 ") + Num(m_invoice.m_sizeMm.width()) + u' ' +
                                   Num(m_invoice.m_sizeMm.height()))) +
                         el(QStringLiteral("PublicRes"), QString(), QStringLiteral("PublicRes.xml")) +
                         el(QStringLiteral("DocumentRes"), QString(), QStringLiteral("DocumentRes.xml"));
        if (bTemplate)
            common += QStringLiteral("<%1 ID=\"2\" BaseLoc=\"%2\"/>")
                          .arg(E(QStringLiteral("TemplatePage")),
                               Loc(QStringLiteral("Tpls/Tpl_0/Content.xml"), QStringLiteral("Doc_0/")));
        QString document =
            el(QStringLiteral("CommonData"), QString(), common) +
            el(QStringLiteral("Pages"), QString(),
               QStringLiteral("<%1 ID=\"1\" BaseLoc=\"%2\"/>")
                   .arg(E(QStringLiteral("Page")),
                        Loc(QStringLiteral("Pages/Page_0/Content.xml"), QStringLiteral("Doc_0/"))));
        if (bAnnots)
            document +=
                el(QStringLiteral("Annotations"), QString(), QStringLiteral("Annots/Annotations.xml"));
        if (!m_invoice.m_tags.empty())
            document += el(QStringLiteral("CustomTags"), QString(), QStringLiteral("Tags/CustomTags.xml"));
        zip.Add(QStringLiteral("Doc_0/Document.xml"), xml(QStringLiteral("Document"), QString(), document));
        // The page over its template.
        QString objects;
        for (const Path& path : m_invoice.m_paths)
            objects += PathXml(path);
        for (std::size_t i = 0; i < m_invoice.m_images.size(); ++i)
        {
            const QRectF& rc = m_invoice.m_images[i].m_rcMm;
            // A picture is a unit square that the matrix enlarges to its boundary: 22 by 14 mm
            // gives "22 0 0 14 0 0". Width and height therefore appear twice, through the repeated
            // markers.
            objects += QStringLiteral(
                           "<%1 ID=\"%2\" ResourceID=\"%3\" Boundary=\"%4 %5 %6 %7\" CTM=\"%6 0 0 %7 0 0\"/>")
                           .arg(E(QStringLiteral("ImageObject")))
                           .arg(NextId())
                           .arg(ImageId(i))
                           .arg(Num(rc.x()), Num(rc.y()), Num(rc.width()), Num(rc.height()));
        }
        for (const Text& text : m_invoice.m_texts)
            objects += TextXml(text);
        QString page;
        if (bTemplate)
            page += QStringLiteral("<%1 TemplateID=\"2\" ZOrder=\"Background\"/>")
                        .arg(E(QStringLiteral("Template")));
        page += el(QStringLiteral("Content"), QString(),
                   el(QStringLiteral("Layer"), QStringLiteral(" ID=\"%1\"").arg(NextId()), objects));
        zip.Add(QStringLiteral("Doc_0/Pages/Page_0/Content.xml"),
                xml(QStringLiteral("Page"), QString(), page));
        if (bTemplate)
        {
            QString tpl;
            for (const Path& path : m_invoice.m_templatePaths)
                tpl += PathXml(path);
            for (const Text& text : m_invoice.m_templateTexts)
                tpl += TextXml(text);
            zip.Add(QStringLiteral("Doc_0/Tpls/Tpl_0/Content.xml"),
                    xml(QStringLiteral("Page"), QString(),
                        el(QStringLiteral("Content"), QString(),
                           el(QStringLiteral("Layer"), QStringLiteral(" ID=\"%1\"").arg(NextId()), tpl))));
        }
        if (bAnnots)
        {
            zip.Add(
                QStringLiteral("Doc_0/Annots/Annotations.xml"),
                xml(QStringLiteral("Annotations"), QString(),
                    el(QStringLiteral("Page"), QStringLiteral(" PageID=\"1\""),
                       el(QStringLiteral("FileLoc"), QString(), QStringLiteral("Page_0/Annotation.xml")))));
            // The appearance covers the whole page from 0 0, so the boundary that PathXml() writes
            // inside it still counts from the page's corner.
            const QString box = QStringLiteral(" Boundary=\"0 0 %1 %2\"")
                                    .arg(Num(m_invoice.m_sizeMm.width()), Num(m_invoice.m_sizeMm.height()));
            QString annots;
            // The annotation and its path each take an id while the arguments are evaluated, in an
            // order C++ leaves open. Either may get the lower number; both stay unique and nothing
            // refers to them.
            for (const Path& path : m_invoice.m_annotPaths)
                annots +=
                    el(QStringLiteral("Annot"), QStringLiteral(" ID=\"%1\" Type=\"Stamp\"").arg(NextId()),
                       el(QStringLiteral("Appearance"), box, PathXml(path)));
            for (const Path& path : m_invoice.m_hiddenAnnotPaths)
                annots += el(QStringLiteral("Annot"),
                             QStringLiteral(" ID=\"%1\" Type=\"Link\" Print=\"false\"").arg(NextId()),
                             el(QStringLiteral("Appearance"), box, PathXml(path)));
            zip.Add(QStringLiteral("Doc_0/Annots/Page_0/Annotation.xml"),
                    xml(QStringLiteral("PageAnnot"), QString(), annots));
        }
        if (!m_invoice.m_tags.empty())
        {
            zip.Add(QStringLiteral("Doc_0/Tags/CustomTags.xml"),
                    xml(QStringLiteral("CustomTags"), QString(),
                        el(QStringLiteral("CustomTag"),
                           QStringLiteral(" NameSpace=\"http://www.edrm.org.cn/schema/e-invoice/2019\""),
                           el(QStringLiteral("FileLoc"), QString(), QStringLiteral("CustomTag.xml")))));
            QString fields;
            // The tag element uses its own prefix while the reference inside uses the style's, so
            // the root written below declares both namespaces. That is why this document is put
            // together by hand and not by the lambda used for the others.
            for (const auto& [strName, strId] : m_invoice.m_tags)
                fields += QStringLiteral("<fp:%1>").arg(strName) +
                          el(QStringLiteral("ObjectRef"), QStringLiteral(" PageRef=\"1\""), strId) +
                          QStringLiteral("</fp:%1>").arg(strName);
            zip.Add(QStringLiteral("Doc_0/Tags/CustomTag.xml"),
                    (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fp:eInvoice "
                                    "xmlns:fp=\"http://www.edrm.org.cn/schema/e-invoice/2019\"") +
                     ns + u'>' + fields + QStringLiteral("</fp:eInvoice>"))
                        .toUtf8());
        }
        // The seals, each in a signature of its own.
        QString signatures;
        for (std::size_t i = 0; i < m_invoice.m_seals.size(); ++i)
        {
            const Seal& seal = m_invoice.m_seals[i];
            // Folders count from 0 and signature ids from 1, so the second seal has id 2 and lies
            // in Sign_1. The BaseLoc is absolute with forward slashes whatever the style says.
            const QString strDir = QStringLiteral("Doc_0/Signs/Sign_%1/").arg(i);
            signatures += QStringLiteral("<%1 ID=\"%2\" Type=\"Seal\" BaseLoc=\"/%3Signature.xml\"/>")
                              .arg(E(QStringLiteral("Signature")))
                              .arg(i + 1)
                              .arg(strDir);
            // A nested OFD is written with the default style, independent of the outer one.
            // Nesting stops by itself: SealInvoice() has no seals, and "ofd-sealed" adds a single
            // one whose own invoice again has none.
            QByteArray picture;
            if (seal.m_strKind == QLatin1String("ofd"))
                picture = COfdTwinWriter(SealInvoice(seal.m_ink), Style()).Bytes();
            else if (seal.m_strKind == QLatin1String("ofd-damaged"))
                picture = COfdTwinWriter(SealInvoice(seal.m_ink), Style()).Bytes().left(200);
            else if (seal.m_strKind == QLatin1String("ofd-large"))
            {
                Invoice inner = SealInvoice(seal.m_ink);
                for (int n = 0; n < 15000; ++n)
                {
                    // Fills a grid of 120 dots per row and 125 rows, the integer division giving
                    // the row. Dot 121 stands at (8.2, 8.24) and the last at (31.8, 37.76), so the
                    // dots stay on the 40 mm page.
                    const double x = 8 + (n % 120) * 0.2, y = 8 + (n / 120) * 0.24;
                    Path dot;
                    dot.m_commands = {{'M', {x, y}}, {'L', {x + 0.1, y}}};
                    dot.m_stroke = seal.m_ink;
                    dot.m_dWidthMm = 0.1;
                    inner.m_paths.push_back(dot);
                }
                picture = COfdTwinWriter(inner, Style()).Bytes();
            }
            else if (seal.m_strKind == QLatin1String("ofd-sealed"))
            {
                Invoice inner = SealInvoice(seal.m_ink);
                inner.m_seals.push_back({QStringLiteral("ofd"), QRectF(10, 10, 20, 20)});
                picture = COfdTwinWriter(inner, Style()).Bytes();
            }
            else if (seal.m_strKind != QLatin1String("png") && seal.m_strKind != QLatin1String("png-damaged"))
                picture = QByteArray(500, '\x07'); // a picture no reader knows
            else
            {
                // In the damaged case 33 bytes are kept: PNG's signature of 8 and the header chunk
                // of 25 (length 4, type 4, data 13, checksum 4). A reader still learns the
                // picture's size and then meets bytes that form no chunk of pixel data.
                QBuffer buffer(&picture);
                buffer.open(QIODevice::WriteOnly);
                SealPicture().save(&buffer, "PNG");
                // The signature and header whole, the pixels' data gone.
                if (seal.m_strKind == QLatin1String("png-damaged"))
                    picture = picture.left(33) + QByteArray(400, '\x07');
            }
            const QRectF& rc = seal.m_rcMm;
            // Without PageRef the stamp says only where it lies and not on which page, which
            // leaves the page for the reader to work out.
            zip.Add(strDir + QStringLiteral("Signature.xml"),
                    xml(QStringLiteral("Signature"), QString(),
                        el(QStringLiteral("SignedInfo"), QString(),
                           QStringLiteral("<%1 ID=\"1\"%6 Boundary=\"%2 %3 %4 %5\"/>")
                               .arg(E(QStringLiteral("StampAnnot")), Num(rc.x()), Num(rc.y()),
                                    Num(rc.width()), Num(rc.height()),
                                    seal.m_bBoundaryOnly ? QString() : QStringLiteral(" PageRef=\"1\""))) +
                            el(QStringLiteral("SignedValue"), QString(), QStringLiteral("SignedValue.dat"))));
            zip.Add(strDir + QStringLiteral("SignedValue.dat"),
                    SealDer(seal.m_strKind, picture, seal.m_bOldStructure, !seal.m_bInSealFile));
            // No element of Signature.xml names this file, so a reader has to look for it by its
            // name beside the signature.
            if (seal.m_bInSealFile)
                zip.Add(strDir + QStringLiteral("Seal.esl"),
                        SealDer(seal.m_strKind, picture, seal.m_bOldStructure));
        }
        // Tests the gathered text, which is empty exactly when there are no seals. That is the
        // condition under which OFD.xml omits its reference to this list.
        if (!signatures.isEmpty())
            zip.Add(
                QStringLiteral("Doc_0/Signs/Signatures.xml"),
                xml(QStringLiteral("Signatures"), QString(),
                    el(QStringLiteral("MaxSignId"), QString(), QString::number(m_invoice.m_seals.size())) +
                        signatures));
        return zip.Bytes();
    }

private:
    // Looks at the template as well as the page. A seal's texts do not count, as its OFD is a
    // package of its own with its own fonts.
    bool UsesEmbeddedFont() const
    {
        for (const std::vector<Text>* pTexts : {&m_invoice.m_texts, &m_invoice.m_templateTexts})
        {
            for (const Text& text : *pTexts)
            {
                if (text.m_eFont == EFont::Embedded)
                    return true;
            }
        }
        return false;
    }
    // Ids come from separate ranges: 1 for the page, 2 for the template, fonts from 101, pictures
    // from 201 and generated objects from 1001. Ids set by hand on texts have to keep clear of
    // these.
    static int FontId(EFont eFont) { return 101 + static_cast<int>(eFont); }
    static int ImageId(std::size_t i) { return 201 + static_cast<int>(i); }
    int NextId() { return ++m_nId; }

    // A location as the style writes it: relative to strBase (the folder it is resolved in), or absolute,
    // with backslashes, in upper case.
    QString Loc(const QString& strRelative, const QString& strBase) const
    {
        // The base needs its closing slash, as nothing is put between the parts.
        // "Pages/Page_0/Content.xml" in "Doc_0/" becomes "/Doc_0/Pages/Page_0/Content.xml" when
        // absolute, and with backslashes each slash is turned, the leading one included. Relative
        // locations ignore the base.
        QString loc = m_style.m_bAbsolute ? u'/' + strBase + strRelative : strRelative;
        if (m_style.m_bBackslash)
            loc.replace(u'/', u'\\');
        if (m_style.m_bUpperCase)
            loc = loc.toUpper();
        return loc;
    }

    // Writes a path with its points relative to its boundary, which is taken from the same painter
    // path the PDF twin draws. Every call uses up one object id.
    QString PathXml(const Path& path)
    {
        const QRectF bounds = PainterPathOf(path).boundingRect();
        // Rounding down and stepping back 1 leaves room for the line's width, which the bounding
        // box does not include. The frame with bounds 8 8 194 124 gets the boundary 7 7 196 126,
        // and its corner (202, 132) is written as 195 125.
        const QPointF origin(std::floor(bounds.x()) - 1, std::floor(bounds.y()) - 1);
        QString data;
        for (const PathCommand& c : path.m_commands)
        {
            data += QChar::fromLatin1(c.m_c) + u' ';
            for (std::size_t i = 0; i < c.m_args.size(); ++i)
            {
                double d = c.m_args[i];
                // Points relative to the boundary; an arc's radii, angle and flags as they are.
                const bool bPoint = c.m_c != 'A' || i >= 5;
                if (bPoint)
                    d -= (c.m_c == 'A' ? (i == 5) : (i % 2 == 0)) ? origin.x() : origin.y();
                data += Num(d) + u' ';
            }
        }
        const QString p = m_style.m_strPrefix;
        QString attrs =
            QStringLiteral(" ID=\"%1\" Boundary=\"%2 %3 %4 %5\" LineWidth=\"%6\" Fill=\"%7\" Stroke=\"%8\"")
                .arg(NextId())
                .arg(Num(origin.x()), Num(origin.y()), Num(bounds.width() + 2), Num(bounds.height() + 2))
                .arg(Num(path.m_dWidthMm))
                .arg(path.m_bFill ? QStringLiteral("true") : QStringLiteral("false"))
                .arg(path.m_bStroke ? QStringLiteral("true") : QStringLiteral("false"));
        // A miter join is expressed by leaving the attribute out, and so is full opacity further
        // down.
        if (path.m_join != Qt::MiterJoin)
            attrs += path.m_join == Qt::RoundJoin ? QStringLiteral(" Join=\"Round\"")
                                                  : QStringLiteral(" Join=\"Bevel\"");
        if (!path.m_dashMm.empty())
        {
            // Millimetres go in directly here, in contrast to the pen in PaintPath().
            QString dashes;
            for (double d : path.m_dashMm)
                dashes += Num(d) + u' ';
            attrs += QStringLiteral(" DashPattern=\"%1\"").arg(dashes.trimmed());
        }
        if (path.m_nAlpha != 255)
            attrs += QStringLiteral(" Alpha=\"%1\"").arg(path.m_nAlpha);
        // Both colours are written even for a path that only fills or only strokes; the Fill and
        // Stroke attributes decide which is used.
        QString body = QStringLiteral("<%1FillColor Value=\"%2\"/><%1StrokeColor Value=\"%3\"/>")
                           .arg(p, Colour(path.m_fill), Colour(path.m_stroke));
        if (!path.m_clipMm.isEmpty())
        {
            // The clip moves with the points. For a path with its origin at (89, 24), the clip
            // from (95, 30) measuring 20 by 30 runs from (6, 6) to (26, 36).
            const QRectF rc = path.m_clipMm.translated(-origin);
            body += QStringLiteral(
                        "<%1Clips><%1Clip><%1Area><%1Path Boundary=\"0 0 %2 %3\"><%1AbbreviatedData>M %4 %5 "
                        "L %6 %5 L %6 %7 L %4 %7 C</%1AbbreviatedData></%1Path></%1Area></%1Clip></%1Clips>")
                        .arg(p, Num(bounds.width() + 2), Num(bounds.height() + 2), Num(rc.left()),
                             Num(rc.top()), Num(rc.right()), Num(rc.bottom()));
        }
        body += QStringLiteral("<%1AbbreviatedData>%2</%1AbbreviatedData>").arg(p, data.trimmed());
        return QStringLiteral("<%1PathObject%2>%3</%1PathObject>").arg(p, attrs, body);
    }

    // Writes a text as one object with one TextCode, leaving the placing of single characters to
    // the reader, unlike PaintText(). The boundary starts above and left of the first character
    // and has a fixed generous size, because the text's extent is not measured here.
    QString TextXml(const Text& text)
    {
        const QString p = m_style.m_strPrefix;
        const QPointF origin(std::floor(text.m_ptMm.x()) - 1,
                             std::floor(text.m_ptMm.y() - text.m_dSizeMm) - 1);
        const double dScale = text.m_bCtm ? 2 : 1;
        // Under the doubling matrix the position, size and step are all halved, so the result is
        // unchanged. Text at (140, 28) of size 3.5 has its origin at (139, 23); the offset (1, 5)
        // is written as 0.5 2.5 and the size as 1.75.
        const QPointF at = (text.m_ptMm - origin) / dScale;
        const int nChars = static_cast<int>(Characters(text.m_strText).size());
        QString strDeltas;
        // There is one step fewer than there are characters: 20 digits at 2.1 mm give "g 19 2.1",
        // where g announces a count and the value to repeat. Without a step nothing is written and
        // the reader must use the font's own advances.
        if (text.m_dStepMm > 0 && nChars > 1)
            strDeltas = QStringLiteral(" %1=\"g %2 %3\"")
                            .arg(text.m_bVertical ? QStringLiteral("DeltaY") : QStringLiteral("DeltaX"))
                            .arg(nChars - 1)
                            .arg(Num(text.m_dStepMm / dScale));
        QString attrs =
            QStringLiteral(" ID=\"%1\" Boundary=\"%2 %3 %4 %5\" Font=\"%6\" Size=\"%7\"")
                .arg(text.m_strId.isEmpty() ? QString::number(NextId()) : text.m_strId)
                .arg(Num(origin.x()), Num(origin.y()), QStringLiteral("150"), QStringLiteral("150"))
                .arg(FontId(text.m_eFont))
                .arg(Num(text.m_dSizeMm / dScale));
        if (text.m_bCtm)
            attrs += QStringLiteral(" CTM=\"2 0 0 2 0 0\"");
        if (text.m_bVertical)
            attrs += QStringLiteral(" ReadDirection=\"90\"");
        QString body = QStringLiteral("<%1FillColor Value=\"%2\"/>").arg(p, Colour(text.m_colour));
        // All values go in through a single arg() call, so an invoice text that contains something
        // like %2 is not mistaken for a marker. Escaping keeps characters such as & and < from
        // breaking the XML.
        body += QStringLiteral("<%1TextCode X=\"%2\" Y=\"%3\"%4>%5</%1TextCode>")
                    .arg(p, Num(at.x()), Num(at.y()), strDeltas, text.m_strText.toHtmlEscaped());
        return QStringLiteral("<%1TextObject%2>%3</%1TextObject>").arg(p, attrs, body);
    }

    const Invoice& m_invoice;
    Style m_style;
    int m_nId = 1000;
};

// Uses a new writer each time, so generated ids start again at 1001 and equal input gives equal
// ids.
inline QByteArray OfdTwin(const Invoice& invoice, const Style& style = Style())
{
    return COfdTwinWriter(invoice, style).Bytes();
}

// Makes a picture in which position can be read from colour: hue grows to the right and brightness
// falls downwards. Hue stays below 300 of 360 degrees, so the right edge does not return to the
// left edge's red. With alpha, opacity falls from 255 towards 55; at 88 pixels wide the last
// column has 58.
inline QImage Gradient(int w, int h, bool bAlpha)
{
    QImage image(w, h, bAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(
                x, y,
                QColor::fromHsv((x * 300) / w, 200, 255 - (y * 100) / h, bAlpha ? 255 - (x * 200) / w : 255));
    return image;
}

// The test invoice: every kind of thing an OFD invoice holds.
inline Invoice FullInvoice(const QString& strNumber = QStringLiteral("26442000000012345678"))
{
    Invoice inv;
    // The template: the frame and the title.
    Path frame;
    frame.m_commands = {{'M', {8, 8}}, {'L', {202, 8}}, {'L', {202, 132}}, {'L', {8, 132}}, {'C', {}}};
    frame.m_stroke = QColor(150, 80, 20);
    frame.m_dWidthMm = 0.6;
    inv.m_templatePaths.push_back(frame);
    inv.m_templateTexts.push_back(
        {QStringLiteral("电子发票（普通发票）"), QPointF(60, 22), 8, EFont::Kai, QColor(150, 40, 40)});
    // Every path command, joins, dashes, a clip and transparency.
    Path curves;
    curves.m_commands = {{'M', {15, 40}}, {'Q', {30, 25, 45, 40}},          {'B', {55, 55, 65, 25, 75, 40}},
                         {'L', {75, 50}}, {'A', {10, 10, 0, 0, 1, 55, 50}}, {'C', {}}};
    curves.m_bFill = true;
    curves.m_fill = QColor(30, 90, 200);
    curves.m_stroke = QColor(10, 10, 10);
    curves.m_dWidthMm = 0.8;
    curves.m_join = Qt::RoundJoin;
    inv.m_paths.push_back(curves);
    Path dashed;
    dashed.m_commands = {{'M', {15, 60}}, {'L', {195, 60}}};
    dashed.m_dWidthMm = 0.5;
    dashed.m_dashMm = {3, 1.5};
    inv.m_paths.push_back(dashed);
    Path clipped;
    clipped.m_commands = {{'M', {90, 25}}, {'L', {130, 25}}, {'L', {130, 55}}, {'L', {90, 55}}, {'C', {}}};
    clipped.m_bFill = true;
    clipped.m_bStroke = false;
    clipped.m_fill = QColor(20, 150, 60);
    clipped.m_clipMm = QRectF(95, 30, 20, 30);
    inv.m_paths.push_back(clipped);
    // Lies across the visible part of the clipped rectangle, from (100, 35) to (115, 55), so the
    // half transparency shows as a mixed colour and the painting order can be seen.
    Path glass;
    glass.m_commands = {{'M', {100, 35}}, {'L', {150, 35}}, {'L', {150, 58}}, {'L', {100, 58}}, {'C', {}}};
    glass.m_bFill = true;
    glass.m_bStroke = true;
    glass.m_fill = QColor(240, 200, 0);
    glass.m_stroke = QColor(0, 0, 0);
    glass.m_join = Qt::BevelJoin;
    glass.m_nAlpha = 128;
    inv.m_paths.push_back(glass);
    // Pictures of each kind, one with transparency.
    const QStringList kinds = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("bmp"),
                               QStringLiteral("tif")};
    // The pictures stand side by side at x = 15, 40, 65 and 90, with 3 mm between them. Only the
    // png gets alpha.
    for (qsizetype i = 0; i < kinds.size(); ++i)
        inv.m_images.push_back(
            {kinds[i], QRectF(15 + 25 * i, 100, 22, 14), Gradient(88, 56, kinds[i] == QLatin1String("png"))});
    // Texts: named fonts, an embedded one, vertical, under a matrix, with and without steps.
    inv.m_texts.push_back({QStringLiteral("发票号码："), QPointF(130, 20), 4, EFont::Song});
    inv.m_texts.push_back({strNumber, QPointF(150, 20), 3.5, EFont::Embedded, Qt::black, false, 2.1, false,
                           QStringLiteral("7001")});
    inv.m_texts.push_back({QStringLiteral("开票日期：2026年11月30日"), QPointF(140, 28), 3.5, EFont::Hei,
                           Qt::black, false, 0, true});
    inv.m_texts.push_back({QStringLiteral("20261130"), QPointF(150, 34), 3, EFont::Embedded, Qt::black, false,
                           0, false, QStringLiteral("7002")});
    // Five characters run down from y = 70 in steps of 5, so the last baseline is at 90.
    inv.m_texts.push_back(
        {QStringLiteral("购买方信息"), QPointF(192, 70), 4, EFont::Song, QColor(120, 40, 40), true, 5});
    // The fixed step applies to wide and narrow characters alike, so digits stand as far apart as
    // the ideographs.
    inv.m_texts.push_back(
        {QStringLiteral("价税合计（小写）¥113.00"), QPointF(20, 75), 4, EFont::Song, Qt::black, false, 4.2});
    inv.m_texts.push_back({QStringLiteral("113.00"), QPointF(20, 85), 3.5, EFont::Embedded, Qt::black, false,
                           2.1, false, QStringLiteral("7003")});
    inv.m_texts.push_back({QStringLiteral("办公用品 Office supplies"), QPointF(20, 93), 3.5, EFont::Hei});
    // An annotation that prints and one that does not.
    Path note;
    note.m_commands = {{'M', {110, 80}}, {'L', {150, 80}}, {'L', {150, 92}}, {'L', {110, 92}}, {'C', {}}};
    note.m_stroke = QColor(0, 0, 200);
    note.m_dWidthMm = 0.7;
    inv.m_annotPaths.push_back(note);
    Path hidden;
    // A solid black block on an otherwise empty spot, so a reader that prints it cannot be
    // mistaken for one that does not.
    hidden.m_commands = {{'M', {20, 118}}, {'L', {100, 118}}, {'L', {100, 130}}, {'L', {20, 130}}, {'C', {}}};
    hidden.m_bFill = true;
    hidden.m_fill = Qt::black;
    inv.m_hiddenAnnotPaths.push_back(hidden);
    // The seals: a picture and an OFD of its own.
    inv.m_seals.push_back({QStringLiteral("png"), QRectF(150, 95, 30, 30)});
    // The third value selects the older seal structure, so the two seals together cover both
    // nestings as well as both kinds of picture.
    inv.m_seals.push_back({QStringLiteral("ofd"), QRectF(115, 98, 26, 26), true});
    inv.m_tags = {{QStringLiteral("InvoiceNo"), QStringLiteral("7001")},
                  {QStringLiteral("IssueDate"), QStringLiteral("7002")},
                  {QStringLiteral("TaxInclusiveTotalAmount"), QStringLiteral("7003")}};
    return inv;
}
} // namespace OfdTwins
