#include "corvane/printing/PltViewDevice.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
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
    ASSERT_TRUE(hp2xx.waitForFinished(30000));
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
