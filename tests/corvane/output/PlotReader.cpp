/*
 * Turns the bytes of a plot into page images by walking them once with a single read position.
 * Escape sequences drive the raster side and two-letter instructions the vector side; both share
 * the sheet size, the page image and the read position. Raster rows are gathered from the start of
 * a raster to its end and placed on the page as one picture, while lines and polygons are painted
 * as they are met. A page closes on its instruction, or at the end of the input if something was
 * drawn. The first error stops the walk.
 */
#include "tests/corvane/output/PlotReader.h"

#include <QPainter>
#include <QPainterPath>

#include <cctype>
#include <cmath>
#include <map>

namespace PlotReader
{
// The result has exactly nRowBytes bytes for a known method, whatever the data holds. With a row
// length of zero it is empty too, so a caller must rule that out before taking empty as an unknown
// method.
QByteArray DecodeRow(int nMethod, const QByteArray& data, const QByteArray& seed, int nRowBytes)
{
    QByteArray row;
    // Goes through unsigned char because plain char may be signed, and a count of 200 would then
    // come out negative.
    const auto byte = [&data](qsizetype i) { return static_cast<unsigned char>(data[i]); };
    switch (nMethod)
    {
    case 0:
        row = data;
        break;
    case 1: // run-length: a repeat count less one, then the byte
        // Works in pairs: the bytes 2, 'A' give "AAA". A single byte left over at the end is
        // ignored.
        for (qsizetype i = 0; i + 1 < data.size(); i += 2)
            row += QByteArray(byte(i) + 1, data[i + 1]);
        break;
    case 2: // TIFF packbits
        for (qsizetype i = 0; i < data.size();)
        {
            // The control byte is signed: 0 to 127 copies that many bytes plus one, -1 to -127
            // repeats the next byte 1 - n times, and -128 does nothing. So 0xFE, which is -2,
            // repeats the next byte three times.
            const int n = static_cast<signed char>(data[i++]);
            if (n >= 0)
            {
                // mid() stops at the end of the data, so a literal run that is cut short gives the
                // bytes there are, and the step below then ends the loop.
                row += data.mid(i, n + 1);
                i += n + 1;
            }
            else if (n != -128 && i < data.size())
                row += QByteArray(1 - n, data[i++]);
        }
        break;
    case 3: // delta row: runs of replacement bytes over the seed row
    {
        // Starts from the seed row because bytes that no command touches keep their old value;
        // empty data therefore repeats the seed row.
        row = seed.left(nRowBytes);
        row.append(QByteArray(nRowBytes - row.size(), '\0'));
        // Carries on from one command to the next, since each offset counts from the byte after
        // the last one replaced.
        qsizetype nPos = 0;
        for (qsizetype i = 0; i < data.size();)
        {
            const int nCommand = byte(i++);
            // The top three bits hold the count less one, the low five the offset: 0x45 replaces 3
            // bytes after skipping 5.
            const int nCount = (nCommand >> 5) + 1;
            qsizetype nOffset = nCommand & 0x1F;
            // An offset of 31 says that more offset bytes follow, and each 255 among them says the
            // same again: 31, 255, 10 adds up to 296.
            if (nOffset == 31)
            {
                int nMore = 255;
                while (nMore == 255 && i < data.size())
                {
                    nMore = byte(i++);
                    nOffset += nMore;
                }
            }
            nPos += nOffset;
            // Bytes that would land past the row are dropped but still consumed, so that the next
            // command is read from the right place.
            for (int k = 0; k < nCount && i < data.size(); ++k, ++i, ++nPos)
                if (nPos < nRowBytes)
                    row[nPos] = data[i];
        }
        break;
    }
    default:
        return {};
    }
    // Cuts or pads with zeros to the row length, which lets the pixel lookup index the row without
    // checking its size.
    row = row.left(nRowBytes);
    row.append(QByteArray(nRowBytes - row.size(), '\0'));
    return row;
}

namespace
{
// One unit is 0.025 mm, so the default sheet of 11880 by 8400 units is 297 by 210 mm.
constexpr double kUnitsPerMm = 40.0; // plotter units

// The eight colours of the default palettes, by index: black, red, green, yellow, blue, magenta, cyan,
// white for configured images; HP-GL/2's default pens are white, black, red, green, yellow, blue,
// magenta, cyan.
const QRgb kRgbEight[8] = {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00,
                           0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF};
const QRgb kPensEight[8] = {0xFFFFFFFF, 0xFF000000, 0xFFFF0000, 0xFF00FF00,
                            0xFFFFFF00, 0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF};

class Reader
{
public:
    Reader(const QByteArray& bytes, double dPixelsPerMm) : m_bytes(bytes), m_dPpm(dPixelsPerMm) {}

    // Each turn moves the read position forward. The escape test comes first, so an escape
    // sequence is recognised among plot instructions too.
    Plot Run()
    {
        while (m_i < m_bytes.size() && m_plot.strError.isEmpty())
        {
            if (m_bytes[m_i] == '\x1b')
                Escape();
            else if (m_bHpgl)
                Instruction();
            else
                ++m_i; // text outside raster graphics: nothing a plot draws
        }
        // Must come before the test of m_bDrawn: placing a raster that is still open marks the
        // page as drawn.
        EndRaster();
        if (m_bDrawn)
            EndPage();
        return m_plot;
    }

private:
    // ---- pages and the palette of the pens
    void ResetPens(int nPens)
    {
        // Keeps at least two pens, whatever was asked for; pens past the eighth start black.
        m_pens.assign(std::max(nPens, 2), 0xFF000000);
        for (int i = 0; i < 8 && i < static_cast<int>(m_pens.size()); ++i)
            m_pens[i] = kPensEight[i];
    }
    // Resets pens, position, window and polygon. The sheet size, the page image and the raster
    // settings stay as they are.
    void Initialise()
    {
        ResetPens(8);
        m_nPen = 0;
        m_dPenMm = 0.35;
        m_bRelative = false;
        m_bDown = false;
        m_pen = QPointF(0, 0);
        m_bClip = false;
        m_bPolygonMode = false;
        m_polygon = QPainterPath();
    }
    // Creates the page on first use, from the sheet size in force at that moment. Calling it marks
    // the page as drawn, so call it just when something is to be painted.
    QImage& Image()
    {
        if (m_image.isNull())
        {
            m_image = QImage(std::max(1, qRound(m_sizeUnits.width() / kUnitsPerMm * m_dPpm)),
                             std::max(1, qRound(m_sizeUnits.height() / kUnitsPerMm * m_dPpm)),
                             QImage::Format_RGB32);
            m_image.fill(Qt::white);
        }
        m_bDrawn = true;
        return m_image;
    }
    void EndPage()
    {
        // Makes sure that a page with nothing on it still comes out as a white sheet rather than a
        // null image.
        Image();
        m_plot.pages.push_back({QSizeF(m_sizeUnits.width() / kUnitsPerMm, m_sizeUnits.height() / kUnitsPerMm),
                                m_image, m_rasters});
        // The next drawing makes a new image. Sheet size, pens and pen position carry over to the
        // next page.
        m_image = QImage();
        m_rasters.clear();
        m_bDrawn = false;
    }
    // Plotter units (y up from the bottom) to pixels of the page (y down).
    QPointF ToPixels(const QPointF& pt) const
    {
        // On a sheet 8400 units high at 8 pixels per mm, the point (400, 8000) becomes pixel (80,
        // 80).
        return QPointF(pt.x() / kUnitsPerMm * m_dPpm, (m_sizeUnits.height() - pt.y()) / kUnitsPerMm * m_dPpm);
    }
    void Prepare(QPainter& painter)
    {
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_bClip)
        {
            const QPointF a = ToPixels(m_clip.topLeft());
            const QPointF b = ToPixels(m_clip.bottomRight());
            // Turning y over swaps top and bottom, which gives a rectangle of negative height
            // until it is normalized.
            painter.setClipRect(QRectF(a, b).normalized());
        }
    }

    // ---- HP-GL/2
    void Instruction()
    {
        const char ch = m_bytes[m_i];
        // Steps over separators between instructions, and over a last lone letter that cannot form
        // a two-letter name.
        if (!std::isalpha(static_cast<unsigned char>(ch)) || m_i + 1 >= m_bytes.size())
        {
            ++m_i;
            return;
        }
        const QByteArray name = m_bytes.mid(m_i, 2).toUpper();
        m_i += 2;
        if (name == "LB")
        {
            // A label runs to the terminator (ETX); its text is not drawn here.
            const qsizetype nEnd = m_bytes.indexOf('\x03', m_i);
            // Without a terminator the label takes the rest of the input.
            m_i = nEnd < 0 ? m_bytes.size() : nEnd + 1;
            return;
        }
        std::vector<double> values;
        QByteArray number;
        // Empty fields add no value, so "1,,2" gives two values and not three.
        auto flush = [&]
        {
            if (!number.isEmpty())
                values.push_back(number.toDouble());
            number.clear();
        };
        // A semicolon is consumed as the end of the instruction; a letter or an escape is left in
        // place, because it begins what comes next.
        while (m_i < m_bytes.size())
        {
            const char c = m_bytes[m_i];
            if (c == ';')
            {
                ++m_i;
                break;
            }
            if (std::isalpha(static_cast<unsigned char>(c)) || c == '\x1b')
                break;
            if (std::isdigit(static_cast<unsigned char>(c)) || c == '.' ||
                ((c == '-' || c == '+') && number.isEmpty()))
                number += c;
            else
                flush();
            ++m_i;
        }
        flush();
        Execute(name, values);
    }

    void Execute(const QByteArray& name, const std::vector<double>& v)
    {
        if (name == "IN")
            Initialise();
        else if (name == "PS")
        {
            // The first value is the width and the second the height; a single value makes a
            // square sheet.
            if (v.size() >= 2)
                m_sizeUnits = QSizeF(v[0], v[1]);
            else if (v.size() == 1)
                m_sizeUnits = QSizeF(v[0], v[0]);
            // An image of the old size would no longer fit the coordinates, so it is dropped and
            // made anew at the next drawing.
            m_image = QImage();
        }
        else if (name == "PG")
            EndPage();
        else if (name == "NP")
            ResetPens(v.empty() ? 8 : static_cast<int>(v[0]));
        else if (name == "PC" && v.size() >= 4)
        {
            const int n = static_cast<int>(v[0]);
            // A pen number outside the palette is ignored; it does not enlarge the palette.
            if (n >= 0 && n < static_cast<int>(m_pens.size()))
                m_pens[n] = qRgb(qBound(0, qRound(v[1]), 255), qBound(0, qRound(v[2]), 255),
                                 qBound(0, qRound(v[3]), 255));
        }
        else if (name == "SP")
            m_nPen = v.empty() ? 0 : static_cast<int>(v[0]);
        else if (name == "PW")
            m_dPenMm = v.empty() ? 0.35 : v[0];
        else if (name == "PA" || name == "PR")
        {
            m_bRelative = name == "PR";
            Move(v);
        }
        else if (name == "PU" || name == "PD")
        {
            // Set before the move, because the coordinates of the same instruction already follow
            // the new pen state.
            m_bDown = name == "PD";
            Move(v);
        }
        else if (name == "PM")
        {
            const int n = v.empty() ? 0 : static_cast<int>(v[0]);
            if (n == 0)
            {
                // The polygon begins at the current pen position, so the coordinates that follow
                // add its second and later points.
                m_bPolygonMode = true;
                m_polygon = QPainterPath();
                m_polygon.moveTo(m_pen);
            }
            else if (n == 1)
                m_polygon.closeSubpath();
            else
            {
                // Leaves the finished polygon in place, so that it can be filled and then
                // outlined; starting a new one or initialising replaces it.
                m_polygon.closeSubpath();
                m_bPolygonMode = false;
            }
        }
        else if (name == "FP" || name == "EP")
            Fill(name == "FP", !v.empty() && static_cast<int>(v[0]) == 1);
        else if (name == "IW")
        {
            // Fewer than four values switch the window off.
            m_bClip = v.size() >= 4;
            if (m_bClip)
                m_clip = QRectF(QPointF(v[0], v[1]), QPointF(v[2], v[3]));
        }
    }

    QColor PenColor() const
    {
        // A pen number outside the palette draws in black.
        return m_nPen >= 0 && m_nPen < static_cast<int>(m_pens.size()) ? QColor(m_pens[m_nPen]) : Qt::black;
    }

    void Move(const std::vector<double>& v)
    {
        // Takes the values in pairs; an odd one at the end is ignored.
        for (std::size_t k = 0; k + 1 < v.size(); k += 2)
        {
            // Relative steps count from the point before, as m_pen moves with each pair: from (10,
            // 10), the values 5, 0, 0, 5 lead to (15, 10) and then (15, 15).
            const QPointF to = m_bRelative ? m_pen + QPointF(v[k], v[k + 1]) : QPointF(v[k], v[k + 1]);
            // In polygon mode the points are collected without painting, with pen 0 as well. With
            // the pen up, a point begins a new subpath.
            if (m_bPolygonMode)
            {
                if (m_bDown)
                    m_polygon.lineTo(to);
                else
                    m_polygon.moveTo(to);
            }
            else if (m_bDown && m_nPen != 0)
            {
                QPainter painter(&Image());
                Prepare(painter);
                // The width is in millimetres: 0.35 mm at 8 pixels per mm is 2.8 pixels. The floor
                // of half a pixel keeps thin lines visible at low resolutions.
                painter.setPen(QPen(PenColor(), std::max(m_dPenMm * m_dPpm, 0.5), Qt::SolidLine, Qt::FlatCap,
                                    Qt::MiterJoin));
                painter.drawLine(ToPixels(m_pen), ToPixels(to));
            }
            m_pen = to;
        }
    }

    void Fill(bool bFill, bool bWinding)
    {
        // Pen 0 paints nothing, and returning here also keeps the page from being marked as drawn.
        if (m_nPen == 0)
            return;
        QPainterPath path;
        // With the odd-even rule a subpolygon inside another leaves a hole; with winding that
        // depends on the directions in which the two run.
        path.setFillRule(bWinding ? Qt::WindingFill : Qt::OddEvenFill);
        // Copying each element as a move or a line is enough, since the polygon is built from
        // straight edges alone.
        for (int i = 0; i < m_polygon.elementCount(); ++i)
        {
            const QPainterPath::Element e = m_polygon.elementAt(i);
            if (e.isMoveTo())
                path.moveTo(ToPixels(e));
            else
                path.lineTo(ToPixels(e));
        }
        QPainter painter(&Image());
        Prepare(painter);
        if (bFill)
            painter.fillPath(path, PenColor());
        else
            painter.strokePath(path, QPen(PenColor(), std::max(m_dPenMm * m_dPpm, 0.5)));
    }

    // ---- escape sequences
    void Escape()
    {
        ++m_i; // ESC
        if (m_i >= m_bytes.size())
            return;
        const char c1 = m_bytes[m_i];
        if (c1 == 'E')
        {
            ++m_i;
            EndRaster();
            return;
        }
        // A sequence without a parameter part is two characters long and is passed over.
        if (c1 < 0x21 || c1 > 0x2F)
        {
            ++m_i;
            return;
        }
        ++m_i;
        char chGroup = 0;
        // The '%' sequences have no group character; their value follows at once.
        if (c1 != '%' && m_i < m_bytes.size() && m_bytes[m_i] >= 0x60 && m_bytes[m_i] <= 0x7E)
            chGroup = m_bytes[m_i++];
        // Value fields, each ended by a parameter character: lower case goes on, upper case ends.
        while (m_i < m_bytes.size())
        {
            // One escape may hold several commands: in ESC*b3m20W the lower-case m sets method 3
            // and goes on, then W takes 20 bytes and ends.
            QByteArray number;
            while (m_i < m_bytes.size() &&
                   (std::isdigit(static_cast<unsigned char>(m_bytes[m_i])) || m_bytes[m_i] == '.' ||
                    ((m_bytes[m_i] == '-' || m_bytes[m_i] == '+') && number.isEmpty())))
                number += m_bytes[m_i++];
            if (m_i >= m_bytes.size())
                return;
            const char chParam = m_bytes[m_i++];
            const bool bLast = chParam >= 0x40 && chParam <= 0x5E;
            const char chKey = static_cast<char>(std::toupper(static_cast<unsigned char>(chParam)));
            // May move m_i past binary data, so the read position must be taken afresh on the next
            // turn.
            Sequence(c1, chGroup, chKey, number);
            if (bLast || !m_plot.strError.isEmpty())
                return;
        }
    }

    QByteArray Data(const QByteArray& number)
    {
        // A missing, unreadable or negative count becomes zero.
        const qsizetype n = std::max(0, number.toInt());
        const QByteArray data = m_bytes.mid(m_i, n);
        if (data.size() < n)
            m_plot.strError = QStringLiteral("data cut short at %1").arg(m_i);
        // Skips the block as a whole, so that an escape byte inside row data is not taken for a
        // command. After a short block this lies past the end, which the loops treat as the end of
        // the input.
        m_i += n;
        return data;
    }

    void Sequence(char c1, char chGroup, char chKey, const QByteArray& number)
    {
        const double d = number.toDouble();
        const int n = number.toInt();
        // A signed value moves the cursor from where it is, an unsigned one sets it: 300 and then
        // +20 gives 320.
        const bool bSigned = !number.isEmpty() && (number[0] == '+' || number[0] == '-');
        if (c1 == '%')
        {
            if (chKey == 'B')
            {
                EndRaster();
                m_bHpgl = true;
            }
            else if (chKey == 'A')
            {
                m_bHpgl = false;
                // With the value 1 the raster cursor takes over the pen position: 4000 units
                // across are 100 mm, or about 1181 at 300 units per inch. The height is turned
                // over because the cursor counts down from the top.
                if (n == 1)
                    m_cursor =
                        QPointF(m_pen.x() / kUnitsPerMm / 25.4 * m_dUnitsPerInch,
                                (m_sizeUnits.height() - m_pen.y()) / kUnitsPerMm / 25.4 * m_dUnitsPerInch);
            }
            else if (chKey == 'X')
            {
                EndRaster();
                m_bHpgl = false;
            }
            return;
        }
        const QByteArray key = QByteArray(1, c1) + QByteArray(1, chGroup) + QByteArray(1, chKey);
        if (key == "&uD" && d > 0)
            m_dUnitsPerInch = d;
        else if (key == "*pX")
            m_cursor.setX(bSigned ? m_cursor.x() + d : d);
        else if (key == "*pY")
            m_cursor.setY(bSigned ? m_cursor.y() + d : d);
        else if (key == "*vW")
            Configure(Data(number));
        else if (key == "*vA")
            m_component[0] = n;
        else if (key == "*vB")
            m_component[1] = n;
        else if (key == "*vC")
            m_component[2] = n;
        else if (key == "*vI")
        {
            if (n >= 0 && n < static_cast<int>(m_palette.size()))
                m_palette[n] = qRgb(qBound(0, m_component[0], 255), qBound(0, m_component[1], 255),
                                    qBound(0, m_component[2], 255));
            // Cleared after each entry, even one whose index was refused, so a component left out
            // of the next entry counts as zero.
            m_component[0] = m_component[1] = m_component[2] = 0;
        }
        else if (key == "*vN")
            m_bTransparent = n == 0;
        else if (key == "*tR" && d > 0)
            m_dResolution = d;
        else if (key == "*tH")
            m_dDestWidth = d;
        else if (key == "*tV")
            m_dDestHeight = d;
        else if (key == "*rS")
            m_nWidth = n;
        else if (key == "*rT")
            m_nHeight = n;
        else if (key == "*rA")
            StartRaster(n);
        else if (key == "*rC" || key == "*rB")
            EndRaster();
        else if (key == "*bM")
            m_nMethod = n;
        else if (key == "*bY")
        {
            for (int k = 0; k < n && m_bRaster; ++k)
                AddRow(QByteArray(RowBytes(), '\0'));
            // After skipped rows, a delta row builds on a row of zeros and not on the last row
            // transferred.
            m_seed.fill('\0');
        }
        else if (key == "*bW")
        {
            const QByteArray data = Data(number);
            // A row that comes without a start opens a raster by itself, at the left edge and
            // unscaled.
            if (!m_bRaster)
                StartRaster(0);
            const QByteArray row = DecodeRow(m_nMethod, data, m_seed, RowBytes());
            // An empty row means an unknown method just when the row should have had bytes.
            if (row.isEmpty() && RowBytes() > 0)
            {
                m_plot.strError = QStringLiteral("compression method %1 unknown").arg(m_nMethod);
                return;
            }
            m_raster.methods.insert(m_nMethod);
            AddRow(row);
            // Kept even when the row was dropped for exceeding the height, so the seed follows the
            // data and not the picture.
            m_seed = row;
        }
        else if (key == "*bV")
            m_plot.strError = QStringLiteral("plane transfers are not read");
    }

    // The short form (6 bytes) and the long forms that add reference values, which this reader does not use.
    void Configure(const QByteArray& data)
    {
        if (data.size() < 6)
        {
            m_plot.strError = QStringLiteral("image data configuration too short");
            return;
        }
        m_config.nColorSpace = static_cast<unsigned char>(data[0]);
        m_config.nEncoding = static_cast<unsigned char>(data[1]);
        m_config.nBitsPerIndex = static_cast<unsigned char>(data[2]);
        m_config.nBitsPerPrimary = static_cast<unsigned char>(data[3]);
        // Rebuilding the palette discards entries set before, so a file must configure the image
        // data first and set its colours after.
        if (m_config.nEncoding <= 1)
        {
            const int nEntries = 1 << std::min(m_config.nBitsPerIndex, 8);
            m_palette.assign(nEntries, 0xFF000000);
            // With one bit, index 0 is white paper and index 1 black ink, unlike the larger
            // palettes, which begin with black.
            if (nEntries == 2)
                m_palette = {0xFFFFFFFF, 0xFF000000};
            else
                for (int i = 0; i < 8 && i < nEntries; ++i)
                    m_palette[i] = kRgbEight[i];
        }
    }

    // Indexed rows round up to whole bytes: 37 pixels of one bit take 5 bytes. In direct colour
    // with 8 bits per primary they take 111.
    int RowBytes() const
    {
        if (m_config.nEncoding == 3)
            return m_nWidth * 3 * m_config.nBitsPerPrimary / 8;
        if (m_config.nEncoding == 1)
            return (m_nWidth * m_config.nBitsPerIndex + 7) / 8;
        return (m_nWidth + 7) / 8; // by plane: one plane per transfer
    }

    void StartRaster(int nMode)
    {
        // Closes the raster before first, as its mode, position and rows are about to be
        // overwritten.
        EndRaster();
        m_bRaster = true;
        m_nStartMode = nMode;
        m_raster = m_config;
        m_raster.nWidth = m_nWidth;
        m_raster.nRows = 0;
        m_raster.methods.clear();
        m_rows.clear();
        // Gives the first row a seed of zeros, in case it is a delta row.
        m_seed = QByteArray(RowBytes(), '\0');
        // Remembers the cursor at the start, so later cursor moves do not shift this raster.
        m_rasterAt = m_cursor;
    }

    void AddRow(const QByteArray& row)
    {
        // Rows past the stated height are dropped; a height of zero sets no limit.
        if (m_nHeight > 0 && static_cast<int>(m_rows.size()) >= m_nHeight)
            return;
        m_rows.push_back(row);
    }

    QRgb Pixel(const QByteArray& row, int x) const
    {
        if (m_config.nEncoding == 3)
        {
            const int b = m_config.nBitsPerPrimary / 8;
            // Takes the first byte of each primary: with 8 bits pixel 2 is read from bytes 6, 7
            // and 8, with 16 bits from bytes 12, 14 and 16.
            auto c = [&](int k) { return static_cast<unsigned char>(row[(3 * x + k) * b]); };
            return qRgb(c(0), c(1), c(2));
        }
        const int nBits = m_config.nBitsPerIndex;
        int nIndex = 0;
        for (int k = 0; k < nBits; ++k)
        {
            // Bits run from the highest down: at 4 bits per index, pixel 1 is the low half of the
            // first byte.
            const int nBit = x * nBits + k;
            nIndex = (nIndex << 1) | ((static_cast<unsigned char>(row[nBit / 8]) >> (7 - nBit % 8)) & 1);
        }
        return nIndex < static_cast<int>(m_palette.size()) ? m_palette[nIndex] : 0xFF000000;
    }

    void EndRaster()
    {
        if (!m_bRaster)
            return;
        m_bRaster = false;
        // A stated height counts even if fewer rows came; the missing ones keep the background.
        const int nRows = m_nHeight > 0 ? m_nHeight : static_cast<int>(m_rows.size());
        if (m_nWidth <= 0 || nRows <= 0)
            return;
        QImage image(m_nWidth, nRows, QImage::Format_ARGB32);
        image.fill(m_bTransparent ? Qt::transparent : Qt::white);
        for (int y = 0; y < static_cast<int>(m_rows.size()); ++y)
            for (int x = 0; x < m_nWidth; ++x)
            {
                const QRgb rgb = Pixel(m_rows[y], x) | 0xFF000000;
                // White pixels of a transparent raster are left unset, so what is already on the
                // page shows through.
                if (!(m_bTransparent && rgb == 0xFFFFFFFF))
                    image.setPixel(x, y, rgb);
            }
        // Counts the rows received, which can be fewer than the height of the image.
        m_raster.nRows = static_cast<int>(m_rows.size());
        m_raster.image = image;
        // Scaled to the destination size when the start asked for scaling, else at the resolution.
        const bool bScaled = m_nStartMode >= 2 && (m_dDestWidth > 0 || m_dDestHeight > 0);
        double dWidthIn = m_nWidth / m_dResolution;
        double dHeightIn = nRows / m_dResolution;
        if (bScaled)
        {
            // Destination sizes are in 1/720 inch, and a missing one follows from the proportions:
            // 200 by 100 pixels with a width of 1440 become 2 by 1 inches.
            dWidthIn = m_dDestWidth > 0 ? m_dDestWidth / 720.0 : m_dDestHeight / 720.0 * m_nWidth / nRows;
            dHeightIn = m_dDestHeight > 0 ? m_dDestHeight / 720.0 : dWidthIn * nRows / m_nWidth;
        }
        // Odd start modes begin at the cursor's column, even ones at the left edge; the row comes
        // from the cursor in both.
        const double dLeftIn = (m_nStartMode % 2 == 1) ? m_rasterAt.x() / m_dUnitsPerInch : 0.0;
        const double dTopIn = m_rasterAt.y() / m_dUnitsPerInch;
        const double k = m_dPpm * 25.4;
        QPainter painter(&Image());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Painted without Prepare, so the window set for plot instructions does not cut rasters.
        painter.drawImage(QRectF(dLeftIn * k, dTopIn * k, dWidthIn * k, dHeightIn * k), image);
        m_rasters.push_back(m_raster);
    }

    // A reference, not a copy: the bytes must outlive the reader.
    const QByteArray& m_bytes;
    double m_dPpm;
    qsizetype m_i = 0;
    Plot m_plot;
    bool m_bHpgl = false;
    // page and pens
    QSizeF m_sizeUnits{11880, 8400};
    QImage m_image;
    bool m_bDrawn = false;
    std::vector<Raster> m_rasters;
    std::vector<QRgb> m_pens = std::vector<QRgb>(kPensEight, kPensEight + 8);
    int m_nPen = 0;
    double m_dPenMm = 0.35;
    bool m_bRelative = false;
    bool m_bDown = false;
    // In plotter units from the bottom left, unlike m_cursor, which counts down from the top in
    // units of m_dUnitsPerInch.
    QPointF m_pen;
    bool m_bClip = false;
    QRectF m_clip;
    bool m_bPolygonMode = false;
    QPainterPath m_polygon;
    // raster graphics
    double m_dUnitsPerInch = 300;
    QPointF m_cursor;
    // The settings for rasters to come; m_raster is the copy that belongs to the open one.
    Raster m_config;
    std::vector<QRgb> m_palette = {0xFFFFFFFF, 0xFF000000};
    int m_component[3] = {0, 0, 0};
    bool m_bTransparent = true;
    double m_dResolution = 300;
    // Zero in either destination size means that it was not given.
    double m_dDestWidth = 0;
    double m_dDestHeight = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nMethod = 0;
    bool m_bRaster = false;
    int m_nStartMode = 0;
    Raster m_raster;
    QPointF m_rasterAt;
    QByteArray m_seed;
    std::vector<QByteArray> m_rows;
};
} // namespace

// Uses a new reader for each call, so no state passes between plots. After an error the result
// still holds what was drawn before it, so check strError before relying on the pages.
Plot Read(const QByteArray& bytes, double dPixelsPerMm)
{
    return Reader(bytes, dPixelsPerMm).Run();
}
} // namespace PlotReader
