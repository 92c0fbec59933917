#include "corvane/printing/PltViewDevice.h"
#include "corvane/printing/RtlRaster.h"
#include "morrowfen/drawing/PainterViewDevice.h"
#include "tests/corvane/output/OutputTestSupport.h"
#include "tests/corvane/output/PlotReader.h"
#include "tests/support/Patience.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A small reader of what the plotter device writes: HP-GL/2 commands with numeric parameters; raster
// transfers (escape sequences) are counted and skipped.
struct PltCommand
{
    QByteArray name;
    std::vector<double> values;
};

struct ParsedPlt
{
    std::vector<PltCommand> commands;
    int nRasterBlocks = 0;
    int nRasterRows = 0;

    std::vector<const PltCommand*> All(const char* pszName) const
    {
        std::vector<const PltCommand*> found;
        for (const PltCommand& c : commands)
            if (c.name == pszName)
                found.push_back(&c);
        return found;
    }
};

ParsedPlt Parse(const QByteArray& bytes)
{
    ParsedPlt parsed;
    int i = 0;
    while (i < bytes.size())
    {
        const char ch = bytes[i];
        if (ch == '\x1b')
        {
            if (bytes.mid(i, 4) == "\x1b%1A")
            {
                ++parsed.nRasterBlocks;
                const int nEnd = bytes.indexOf("\x1b%0B", i);
                // Row data may hold any byte: step over each row by its stated length.
                int j = i;
                while (j < nEnd)
                {
                    const int nRow = bytes.indexOf("\x1b*b", j);
                    if (nRow < 0 || nRow >= nEnd)
                        break;
                    int k = nRow + 3;
                    QByteArray digits;
                    while (k < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[k])))
                        digits += bytes[k++];
                    if (k < bytes.size() && bytes[k] == 'W')
                    {
                        ++parsed.nRasterRows;
                        j = k + 1 + digits.toInt();
                    }
                    else
                        j = k;
                }
                i = bytes.indexOf("\x1b%0B", j) + 4;
            }
            else
                i += 4;
            continue;
        }
        if (!std::isalpha(static_cast<unsigned char>(ch)))
        {
            ++i;
            continue;
        }
        PltCommand command;
        command.name = bytes.mid(i, 2);
        const int nEnd = bytes.indexOf(';', i);
        for (const QByteArray& value : bytes.mid(i + 2, nEnd - i - 2).split(','))
            if (!value.isEmpty())
                command.values.push_back(value.toDouble());
        parsed.commands.push_back(command);
        i = nEnd + 1;
    }
    return parsed;
}

int DarkPixels(const QImage& image, const QRect& rc)
{
    int n = 0;
    for (int y = rc.top(); y <= rc.bottom(); ++y)
        for (int x = rc.left(); x <= rc.right(); ++x)
            if (image.valid(x, y) && qGray(image.pixel(x, y)) < 128)
                ++n;
    return n;
}
} // namespace

TEST(PltViewDevice, SheetSizeAndGeometryAreInExactPlotterUnits)
{
    CPltViewDevice device(10.0); // ten device units to the millimetre
    device.BeginSheet(QSizeF(100, 50));
    EXPECT_EQ(device.GetClipBox(), QRect(0, 0, 1000, 500));
    device.DrawPolyline(QPolygonF({QPointF(100, 200), QPointF(500, 200), QPointF(500, 400)}),
                        CViewPen{Qt::black, 5});
    device.PushTransform(QTransform::fromTranslate(100, 0));
    device.FillRect(QRectF(500, 100, 200, 100), QColor(0, 0, 255));
    device.PopTransform();
    device.SetClipRect(QRect(0, 0, 500, 250));
    device.DrawText(QPointF(100, 300), QStringLiteral("发票 AB"),
                    CViewFont{QStringLiteral("Noto Sans CJK SC"), 50}, Qt::red, eAlignLeft | eAlignBaseline);
    device.ClearClip();
    QImage picture(4, 2, QImage::Format_ARGB32);
    picture.fill(Qt::green);
    device.DrawImage(QRectF(800, 300, 100, 50), picture, 1.0);
    device.EndSheet();
    device.BeginSheet(QSizeF(297, 210));
    device.EndSheet();

    const ParsedPlt plt = Parse(device.GetBytes());
    const auto sizes = plt.All("PS");
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[0]->values, (std::vector<double>{4000, 2000}));
    EXPECT_EQ(sizes[1]->values, (std::vector<double>{11880, 8400}));
    EXPECT_EQ(plt.All("PG").size(), 2u);

    // The line: (10, 20) mm to (50, 20) to (50, 40), y measured from the bottom.
    const auto downs = plt.All("PD");
    ASSERT_FALSE(downs.empty());
    EXPECT_EQ(downs[0]->values, (std::vector<double>{2000, 1200, 2000, 400}));
    EXPECT_EQ(plt.All("PU")[0]->values, (std::vector<double>{400, 1200}));
    EXPECT_EQ(plt.All("PW")[0]->values, (std::vector<double>{0.5}));
    // The rectangle, moved by the transform, as a filled polygon in blue.
    ASSERT_GE(downs.size(), 2u);
    EXPECT_EQ(downs[1]->values, (std::vector<double>{3200, 1600, 3200, 1200, 2400, 1200, 2400, 1600}));
    bool bBlue = false;
    for (const PltCommand* pc : plt.All("PC"))
        bBlue = bBlue || pc->values == std::vector<double>{pc->values[0], 0, 0, 255};
    EXPECT_TRUE(bBlue);
    // The text became outlines: many polygon points, filled, inside the clip window.
    EXPECT_GE(plt.All("FP").size(), 2u);
    const auto windows = plt.All("IW");
    bool bClip = false;
    for (const PltCommand* w : windows)
        bClip = bClip || w->values == std::vector<double>{0, 1000, 2000, 2000};
    EXPECT_TRUE(bClip);
    EXPECT_TRUE(plt.All("LB").empty());
    // The picture: one raster transfer of two rows.
    EXPECT_EQ(plt.nRasterBlocks, 1);
    EXPECT_EQ(plt.nRasterRows, 2);
}

TEST(PltViewDevice, Hp2xxDrawsThePlotWhereTheSheetSays)
{
    if (QStandardPaths::findExecutable(QStringLiteral("hp2xx")).isEmpty())
        GTEST_SKIP() << "hp2xx is not installed";
    QTemporaryDir dir;
    CPltViewDevice device(10.0);
    device.BeginSheet(QSizeF(100, 50));
    device.FillRect(QRectF(600, 100, 200, 100), Qt::black); // 60..80 mm across, 10..20 mm down
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    device.DrawImage(QRectF(100, 300, 100, 100), picture, 1.0);
    device.DrawPolyline(QPolygonF({QPointF(100, 450), QPointF(400, 450)}), CViewPen{Qt::black, 10});
    device.EndSheet();
    const QString strPlt = dir.filePath(QStringLiteral("sheet.plt"));
    {
        QFile file(strPlt);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(device.GetBytes());
    }
    const QString strPng = dir.filePath(QStringLiteral("sheet.png"));
    QProcess hp2xx;
    hp2xx.start(QStringLiteral("hp2xx"),
                {QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("png"), QStringLiteral("-d"),
                 QStringLiteral("50"), QStringLiteral("-f"), strPng, strPlt});
    ASSERT_TRUE(hp2xx.waitForFinished(QvTestPatience::kMs));
    ASSERT_EQ(hp2xx.exitCode(), 0) << hp2xx.readAllStandardError().toStdString();
    const QImage image(strPng);
    ASSERT_FALSE(image.isNull());
    QDir().mkpath(QStringLiteral(QV_PICTURE_DIR));
    image.save(QStringLiteral(QV_PICTURE_DIR "/plt-sheet.png"));
    // The picture is as large as the sheet, whatever resolution hp2xx picks.
    const double dPerMm = image.width() / 100.0;
    EXPECT_NEAR(image.height() / dPerMm, 50.0, 1.5);
    auto mm = [&](double x, double y, double w, double h)
    { return QRect(qRound(x * dPerMm), qRound(y * dPerMm), qRound(w * dPerMm), qRound(h * dPerMm)); };
    const QRect block = mm(62, 12, 16, 6);
    EXPECT_EQ(DarkPixels(image, block), block.width() * block.height());
    EXPECT_EQ(DarkPixels(image, mm(30, 5, 20, 20)), 0);
    EXPECT_GT(DarkPixels(image, mm(12, 44, 26, 2)), 0);
}

TEST(RtlRows, EveryMethodDecodesBackToTheRowWhateverItHolds)
{
    QByteArray noise(700, '\0');
    QRandomGenerator random(7);
    for (char& c : noise)
        c = static_cast<char>(random.bounded(256));
    QByteArray sparse(1200, '\x11');
    sparse[0] = 'a';
    sparse[30] = 'b';  // the last offset that fits the command byte
    sparse[62] = 'c';  // one more offset byte
    sparse[400] = 'd'; // offset bytes of 255 and a final one
    sparse[700] = 'e';
    sparse[1199] = 'f';
    QByteArray runs =
        QByteArray(300, '\xff') + QByteArray(129, '\0') + QByteArray(2, 'x') + QByteArray(1, 'y');
    const struct
    {
        const char* name;
        QByteArray row;
        QByteArray seed;
    } cases[] = {
        {"one byte", QByteArray(1, '\x80'), QByteArray(1, '\0')},
        {"white against a zero seed", QByteArray(525, '\xff'), QByteArray(525, '\0')},
        {"the seed row again", sparse, sparse},
        {"long runs past one count", runs, QByteArray(runs.size(), '\0')},
        {"noise, all literal", noise, QByteArray(noise.size(), '\0')},
        {"noise against a near seed", noise, QByteArray(noise).replace(5, 20, QByteArray(20, '\x33'))},
        {"changes far apart", sparse, QByteArray(sparse.size(), '\x11')},
        {"changes longer than eight", runs, QByteArray(runs.size(), '\x01')},
    };
    for (const auto& c : cases)
    {
        const int nBytes = static_cast<int>(c.row.size());
        EXPECT_EQ(PlotReader::DecodeRow(1, QvRtl::RunLength(c.row), c.seed, nBytes), c.row) << c.name;
        EXPECT_EQ(PlotReader::DecodeRow(2, QvRtl::PackBits(c.row), c.seed, nBytes), c.row) << c.name;
        EXPECT_EQ(PlotReader::DecodeRow(3, QvRtl::DeltaRow(c.row, c.seed), c.seed, nBytes), c.row) << c.name;
    }
    // Each method earns its place: a repeated row, runs and noise each have their shortest coding.
    EXPECT_TRUE(QvRtl::DeltaRow(sparse, sparse).isEmpty());
    EXPECT_LE(QvRtl::RunLength(QByteArray(525, '\xff')).size(), 6);
    EXPECT_LE(QvRtl::PackBits(noise).size(), noise.size() + noise.size() / 128 + 1);
}

// Pictures drawn opaque in the plot's own depth (24-bit colour, eight-bit grey, and grey for black-and-white)
// are taken as they stand: their rows come out as those of the same picture in 32 bits.
TEST(RtlRows, PicturesInThePlotsDepthGiveTheRowsOfTheSamePictureIn32Bits)
{
    // Odd widths leave bits past the last pixel of a one-bit row, and bytes past it in the picture's rows.
    QImage colour(37, 11, QImage::Format_RGB888);
    QRandomGenerator random(5);
    for (int y = 0; y < colour.height(); ++y)
        for (int x = 0; x < colour.width(); ++x)
        {
            // Paper, black, and colours, in runs so that every method has its turn.
            const int nKind = (x / 5 + y) % 4;
            colour.setPixel(x, y,
                            nKind == 0 ? qRgb(255, 255, 255)
                            : nKind == 1
                                ? qRgb(0, 0, 0)
                                : qRgb(random.bounded(256), random.bounded(256), random.bounded(256)));
        }
    const QImage grey = colour.convertToFormat(QImage::Format_Grayscale8);
    // One bit as pages come for one-bit output: 1 ink, white and black its colours.
    QImage bits = colour.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    if (bits.colorTable().first() != qRgb(255, 255, 255))
    {
        bits.invertPixels();
        bits.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    }
    // Bits past the last pixel of each row set, as a picture may leave them.
    for (int y = 0; y < bits.height(); ++y)
        bits.scanLine(y)[bits.width() / 8] |= 0x07;
    const struct
    {
        const char* name;
        QImage picture;
        QvRtl::EPixels ePixels;
    } cases[] = {
        {"colour", colour, QvRtl::EPixels::Rgb},
        {"grey", grey, QvRtl::EPixels::Grey},
        {"grey for one bit", grey, QvRtl::EPixels::OneBit},
        {"a part of a larger picture", colour.copy(3, 2, 30, 9), QvRtl::EPixels::Rgb},
        {"one bit", bits, QvRtl::EPixels::OneBit},
    };
    for (const auto& c : cases)
    {
        const QByteArray rows = QvRtl::Rows(c.picture, 1.0, c.ePixels);
        EXPECT_EQ(rows, QvRtl::Rows(c.picture.convertToFormat(QImage::Format_RGB32), 1.0, c.ePixels))
            << c.name;
        // At part opacity the picture goes the way of any other.
        EXPECT_EQ(QvRtl::Rows(c.picture, 0.5, c.ePixels),
                  QvRtl::Rows(c.picture.convertToFormat(QImage::Format_ARGB32), 0.5, c.ePixels))
            << c.name;
    }
    // The grey picture in colour is not taken as colour rows.
    EXPECT_EQ(QvRtl::Rows(grey, 1.0, QvRtl::EPixels::Rgb),
              QvRtl::Rows(grey.convertToFormat(QImage::Format_RGB32), 1.0, QvRtl::EPixels::Rgb));
}

namespace
{
// Mean colour of square blocks of n pixels, channel by channel (grey only when bGrey).
std::vector<double> BlockMeans(const QImage& image, int n, bool bGrey)
{
    std::vector<double> means;
    for (int by = 0; by + n <= image.height(); by += n)
        for (int bx = 0; bx + n <= image.width(); bx += n)
        {
            double sum[3] = {0, 0, 0};
            for (int y = by; y < by + n; ++y)
                for (int x = bx; x < bx + n; ++x)
                {
                    const QRgb c = image.pixel(x, y);
                    if (bGrey)
                        sum[0] += qGray(c);
                    else
                    {
                        sum[0] += qRed(c);
                        sum[1] += qGreen(c);
                        sum[2] += qBlue(c);
                    }
                }
            for (int k = 0; k < (bGrey ? 1 : 3); ++k)
                means.push_back(sum[k] / (n * n) / 255.0);
        }
    return means;
}

// What a sheet shows besides the invoice: a stamp picture with a transparent inside, a coloured text and
// a line, drawn alike on every device.
void DrawOverlays(CViewDevice& device, double dPpm)
{
    QImage stamp(120, 120, QImage::Format_ARGB32);
    stamp.fill(Qt::transparent);
    {
        QPainter painter(&stamp);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(220, 0, 0), 12));
        painter.drawEllipse(QRect(8, 8, 104, 104));
        painter.fillRect(QRect(40, 50, 40, 20), QColor(0, 160, 0));
    }
    device.DrawImage(QRectF(95 * dPpm, 120 * dPpm, 30 * dPpm, 30 * dPpm), stamp, 1.0);
    device.DrawText(QPointF(20 * dPpm, 170 * dPpm), QStringLiteral("价税合计 ¥1,234.00"),
                    CViewFont{QStringLiteral("Noto Sans CJK SC"), static_cast<int>(6 * dPpm)},
                    QColor(0, 0, 200), eAlignLeft | eAlignBaseline);
    device.DrawPolyline(QPolygonF({QPointF(20 * dPpm, 180 * dPpm), QPointF(128 * dPpm, 180 * dPpm)}),
                        CViewPen{QColor(0, 120, 0), static_cast<int>(dPpm)});
}
} // namespace

// The plot of an invoice sheet, read back by a reader of the plotter languages, shows what the preview
// shows, in every colour mode, with the pictures in the form the mode asks for, also for an invoice turned
// on its sheet.
TEST(PltViewDevice, APlotReadBackShowsThePreviewInEveryColourMode)
{
    QTemporaryDir dir;
    const QString strInvoice = dir.filePath(QStringLiteral("发票.pdf"));
    const QString strLandscape = dir.filePath(QStringLiteral("横向发票.pdf"));
    // The invoice with its title, a coloured block and a picture; once upright, once across.
    ASSERT_TRUE(PdfFixtures::WriteInvoice(
        strInvoice, {{QSizeF(148, 210), QStringLiteral("电子发票号码1000"), QColor(255, 140, 0), true}}));
    ASSERT_TRUE(PdfFixtures::WriteInvoice(
        strLandscape, {{QSizeF(210, 148), QStringLiteral("电子发票号码1001"), QColor(255, 140, 0), true}}));
    CPdfDrawingDoc::ReleaseAllSources();
    CInforProject project;
    CReport report;
    CKestrinContex intake;
    intake.m_pProject = &project;
    intake.m_pReport = &report;
    CSheetRun run(project);
    const std::vector<CInforDbObjectID> windows = run.AddFiles({strInvoice, strLandscape}, intake);
    ASSERT_EQ(windows.size(), 2u);
    {
        QvSmartPtr<CDrawingWindow> across(windows[1].SafeOpenObject(QvDw::eWrite));
        ASSERT_TRUE(across);
        across->SetRotated(1, 1);
    }
    constexpr double kPpm = 8;
    const struct
    {
        int nMode;
        int nEncoding;
        int nBitsPerIndex;
    } cases[] = {
        {QvColorMode::BlackWhite, 1, 1},
        {QvColorMode::Grey, 1, 8},
        {QvColorMode::Colour, 3, 8},
    };
    for (const auto& c : cases)
        for (const bool bTurned : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.nMode << (bTurned ? " turned" : ""));
            const CSheetRun::Sheet sheet{QSizeF(148, 210), {windows[bTurned ? 1 : 0]}};
            run.GetOptions().m_nColorMode = c.nMode;
            CViewContex context;
            context.m_pProject = &project;
            const QSize size(qRound(148 * kPpm), qRound(210 * kPpm));
            QImage preview(size, QImage::Format_RGB32);
            preview.fill(Qt::white);
            {
                QPainter painter(&preview);
                CPainterViewDevice device(&painter, QRect(QPoint(0, 0), size));
                run.DrawSheet(device, sheet, kPpm, &context);
                DrawOverlays(device, kPpm);
            }
            CPltViewDevice plotter(kPpm, c.nMode);
            plotter.BeginSheet(sheet.m_sizeMm);
            run.DrawSheet(plotter, sheet, kPpm, &context);
            DrawOverlays(plotter, kPpm);
            plotter.EndSheet();

            const PlotReader::Plot plot = PlotReader::Read(plotter.GetBytes(), kPpm);
            ASSERT_TRUE(plot.strError.isEmpty()) << plot.strError.toStdString();
            ASSERT_EQ(plot.pages.size(), 1u);
            const PlotReader::Page& page = plot.pages[0];
            EXPECT_NEAR(page.sizeMm.width(), 148, 0.05);
            EXPECT_NEAR(page.sizeMm.height(), 210, 0.05);
            ASSERT_EQ(page.rasters.size(), 2u); // the invoice page and the stamp
            std::set<int> methods;
            for (const PlotReader::Raster& raster : page.rasters)
            {
                EXPECT_EQ(raster.nEncoding, c.nEncoding);
                EXPECT_EQ(raster.nBitsPerIndex, c.nBitsPerIndex);
                EXPECT_EQ(raster.nRows, raster.image.height());
                methods.insert(raster.methods.begin(), raster.methods.end());
            }
            EXPECT_TRUE(methods.count(0) == 0) << "an uncompressed row";

            QDir().mkpath(QStringLiteral(QV_PICTURE_DIR));
            const QString strTurned = bTurned ? QStringLiteral("-turned") : QString();
            page.image.save(
                QStringLiteral(QV_PICTURE_DIR "/plt-read-back-%1%2.png").arg(c.nMode).arg(strTurned));
            preview.save(QStringLiteral(QV_PICTURE_DIR "/plt-preview-%1%2.png").arg(c.nMode).arg(strTurned));
            const bool bGrey = c.nMode != QvColorMode::Colour;
            const std::vector<double> a = BlockMeans(page.image, static_cast<int>(kPpm), bGrey);
            const std::vector<double> b = BlockMeans(preview, static_cast<int>(kPpm), bGrey);
            ASSERT_EQ(a.size(), b.size());
            double dSum = 0;
            double dMax = 0;
            for (std::size_t i = 0; i < a.size(); ++i)
            {
                dSum += std::abs(a[i] - b[i]);
                dMax = std::max(dMax, std::abs(a[i] - b[i]));
            }
            EXPECT_LT(dSum / a.size(), 0.01);
            // Turned, the page's edges fall across the dither's cells rather than along them.
            EXPECT_LT(dMax, bTurned ? 0.3 : 0.25);
            // Grey keeps its tones: the plot of a grey sheet is not only black and white.
            if (c.nMode == QvColorMode::Grey)
            {
                int nMid = 0;
                for (int y = 0; y < page.rasters[0].image.height(); ++y)
                    for (int x = 0; x < page.rasters[0].image.width(); ++x)
                    {
                        const int g = qGray(page.rasters[0].image.pixel(x, y));
                        nMid += g > 40 && g < 215 && qAlpha(page.rasters[0].image.pixel(x, y)) != 0;
                    }
                EXPECT_GT(nMid, 100);
            }
        }
}
