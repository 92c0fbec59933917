#include "quillstone/compose/PdfGreyFromBytes.h"
#include "quillstone/compose/PdfRecolour.h"
#include "quillstone/compose/PdfSheetComposer.h"
#include "quillstone/reader/PdfSource.h"
#include "tests/quillstone/WildPdfFixtures.h"
#include "tests/quillstone/compose/PdfRecolourFixtures.h"
#include "tests/support/Patience.h"
#include "tests/support/ThreeRenderers.h"

#include <gtest/gtest.h>

#include <lcms2.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QBuffer>
#include <QColor>
#include <QColorSpace>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <random>
#include <set>
#include <thread>

using namespace RecolourFixtures;
using namespace ThreeRenderers;
using WildPdf::CBoundsScope;

namespace
{
// The fixtures' pages, 420 by 297 points, placed as they stand on sheets of their size.
const QSizeF kPageMm(420 / 72.0 * 25.4, 297 / 72.0 * 25.4);

bool WriteFile(const QString& strPath, const QByteArray& bytes)
{
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString RunProgram(const QString& strProgram, const QStringList& args)
{
    QProcess process;
    process.start(strProgram, args);
    process.waitForFinished(QvTestPatience::kMs);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// pdffonts' lines without the object numbers, which the copy renumbers.
QStringList Fonts(const QString& strPath)
{
    QStringList fonts;
    for (const QString& line : RunProgram(QStringLiteral("pdffonts"), {strPath}).split('\n').mid(2))
    {
        if (!line.trimmed().isEmpty())
            fonts << line.left(line.lastIndexOf(QRegularExpression(QStringLiteral("\\s+\\d+\\s+\\d+\\s*$"))));
    }
    return fonts;
}

// The largest spread between the channels of a pixel.
int MaxChroma(const QImage& image)
{
    int nMost = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
        {
            const QRgb p = image.pixel(x, y);
            nMost = std::max(nMost, std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)}));
        }
    return nMost;
}

struct Placed
{
    QString m_strPath;
    int m_nPage = 0;
};

// One sheet per page placed; false with the composer's error.
bool Compose(const std::vector<Placed>& pages, EPdfColorMode eMode, const QString& strOut,
             std::vector<PdfPageNote>* pNotes = nullptr, QString* pError = nullptr,
             CPdfSheetComposer** ppComposer = nullptr)
{
    CPdfSheetComposer composer;
    if (ppComposer)
        *ppComposer = &composer;
    composer.SetColorMode(eMode);
    for (const Placed& placed : pages)
    {
        if (!composer.BeginSheet(kPageMm) || !composer.PlacePage(placed.m_strPath, placed.m_nPage, QTransform()))
            return false;
        composer.EndSheet();
    }
    const bool bSaved = composer.Save(strOut);
    if (pNotes)
        *pNotes = composer.GetPageNotes();
    if (pError)
        *pError = composer.GetLastError();
    if (ppComposer)
        *ppComposer = nullptr;
    return bSaved;
}

// The content of every stream of the file that is not an image, decoded, joined.
std::string AllContent(const QString& strPath)
{
    QPDF pdf;
    pdf.processFile(strPath.toLocal8Bit().constData());
    std::string all;
    for (QPDFObjectHandle object : pdf.getAllObjects())
    {
        if (!object.isStream() || object.getDict().getKey("/Subtype").isNameAndEquals("/Image"))
            continue;
        try
        {
            std::shared_ptr<Buffer> data = object.getStreamData(qpdf_dl_generalized);
            all.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
            all += '\n';
        }
        catch (const std::exception&)
        {
        }
    }
    return all;
}

// The stored bytes of every embedded font program of the file, sorted.
std::vector<std::string> FontPrograms(const QString& strPath)
{
    QPDF pdf;
    pdf.processFile(strPath.toLocal8Bit().constData());
    std::vector<std::string> programs;
    for (QPDFObjectHandle object : pdf.getAllObjects())
    {
        if (!object.isDictionary() || !object.getKey("/Type").isNameAndEquals("/FontDescriptor"))
            continue;
        for (const char* key : {"/FontFile", "/FontFile2", "/FontFile3"})
        {
            QPDFObjectHandle file = object.getKey(key);
            if (file.isStream())
            {
                std::shared_ptr<Buffer> raw = file.getRawStreamData();
                programs.emplace_back(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
            }
        }
    }
    std::sort(programs.begin(), programs.end());
    return programs;
}

// The page's content stream recoloured.
std::string Recoloured(const std::string& content, const std::string& resources = "<<>>")
{
    RecolourFixtures::CMiniPdf mini;
    const QByteArray bytes = mini.Bytes({{content, resources, std::string()}});
    QPDF pdf;
    pdf.processMemoryFile("case", bytes.constData(), static_cast<std::size_t>(bytes.size()));
    RecolourPdfPages(pdf, {}, {});
    QPDFObjectHandle page = QPDFPageDocumentHelper(pdf).getAllPages().front().getObjectHandle();
    std::shared_ptr<Buffer> data = page.getKey("/Contents").getStreamData(qpdf_dl_generalized);
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}
} // namespace

// Each colour operator becomes its grey, with the screen's weights; everything else stays as written, byte
// for byte, spaces and all.
TEST(PdfRecolourTest, ColourOperatorsBecomeGreyAndTheRestStaysByteForByte)
{
    const std::string spaces =
        "<</ColorSpace<</Sep[/Separation/Gold/DeviceRGB<</FunctionType 2/Domain[0 1]/C0[1 1 1]/C1[1 0 0]/N 1>>]"
        "/Ind[/Indexed/DeviceRGB 1<ff000000ff00>]/Lab[/Lab<</WhitePoint[0.9505 1 1.089]>>]/Pat[/Pattern/DeviceRGB]"
        "/Gry[/CalGray<</WhitePoint[0.9505 1 1.089]>>]>>>>";
    struct Case
    {
        const char* m_in;
        const char* m_out;
    } cases[] = {
        {"BT  /F1 12 Tf 1 0 0 rg (a\\)b) Tj ET", "BT  /F1 12 Tf 0.299 g (a\\)b) Tj ET"},
        {"0 0 1 RG 10 10 m 20 20 l S", "0.114 G 10 10 m 20 20 l S"},
        {"0 0 0 1 k 0 1 0 0 K", "0 g 0.413 G"},
        {"/DeviceRGB cs 0 1 0 sc", "/DeviceGray cs 0 sc 0.587 sc"},
        // A calibrated grey is drawn through its tone (a linear one here) and white point, which some viewers
        // tint: device grey of the same lightness.
        {"/Gry cs 0.5 sc", "/DeviceGray cs 0 sc 0.7354 sc"},
        {"/Sep cs 1 scn", "/DeviceGray cs 0.299 sc 0.299 sc"},
        {"/Sep CS 0 SCN", "/DeviceGray CS 0.299 SC 1 SC"},
        {"/Ind cs 1 scn", "/DeviceGray cs 0.299 sc 0.587 sc"},
        {"/Pat cs 0 0 1 /P0 scn", "/QvGreyPattern cs 0.114 /P0 scn"},
        {"/Pattern cs /P0 scn", "/Pattern cs /P0 scn"},
        // A coloured pattern named alone in a space with a base is painted all the same.
        {"/Pat cs /P0 scn", "/QvGreyPattern cs /P0 scn"},
        {"0.5 g 0.25 G /DeviceGray cs 0.75 sc", "0.5 g 0.25 G /DeviceGray cs 0.75 sc"},
        {"/Missing cs 1 0 0 rg", " 0.299 g"},
        {"q 1 0 0 rg q /Sep cs Q 1 sc Q", "q 0.299 g q /DeviceGray cs 0.299 sc Q 1 sc Q"},
        {"/MC0 <</MCID 3>> BDC 1 0 0 rg [(x) -20 (y)] TJ EMC",
         "/MC0 <</MCID 3>> BDC 0.299 g [(x) -20 (y)] TJ EMC"},
        // Too few operands end the stream for poppler, which an operator that paints nothing keeps; operands
        // of the wrong kind make viewers ignore the operator, which is left out; of too many, viewers take
        // the last.
        {"1 0 rg 12 Tz", "1 0 d1 12 Tz"},
        {"cs 1 g", "d1 1 g"},
        {"1 (x) 0 rg /Sep cs 0.5 0.5 sc 0 g", " /DeviceGray cs 0.299 sc  0 g"},
        {"7 0 0 1 rg 0.2 0.5 0.2 0.1 0.3 k", "0.114 g 0.4217 g"},
        {"[1 0 0 rg] TJ (x) Tj", "[1 0 0 rg] TJ (x) Tj"},
        // A lone sign is the number 0 to viewers, not an operator that would drop the operands before it.
        {"0.9 + 0.1 0.1 rg (x) Tj", "0.0701 g (x) Tj"},
        // A word of digits and points is numbers to viewers: "0.0.1" is 0.0 and .1, the last three taken.
        {"0.9 0.1 0.0.1 rg (x) Tj", "0.0413 g (x) Tj"},
        {"1 +-. 0 rg (x) Tj", "0 g (x) Tj"},
        {"0.1 0.2 0.3 0.4k (x) Tj", "0.4185 g (x) Tj"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Recoloured(c.m_in, spaces), c.m_out) << c.m_in;
    // An inline image in colour is written again in grey, as hexadecimal; one in grey stays.
    EXPECT_EQ(Recoloured("q BI /W 2 /H 1 /BPC 8 /CS /RGB /F /AHx ID ff000000ff00> EI Q"),
              "q BI /W 2 /H 1 /BPC 8 /CS /G /F /AHx ID\n4c96>\nEI Q");
    EXPECT_EQ(Recoloured("BI /W 2 /H 1 /BPC 8 /CS /G ID \x10\x20 EI"), "BI /W 2 /H 1 /BPC 8 /CS /G ID \x10\x20 EI");
}

// An ICC profile's colours go through the profile where it matters: a mid grey of a linear RGB profile is
// far lighter in sRGB than the same numbers taken as device RGB.
TEST(PdfRecolourTest, IccColoursGoThroughTheirProfile)
{
    cmsToneCurve* pLinear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {pLinear, pLinear, pLinear};
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    cmsHPROFILE hProfile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsUInt32Number nSize = 0;
    ASSERT_TRUE(cmsSaveProfileToMem(hProfile, nullptr, &nSize));
    std::string profile(nSize, '\0');
    ASSERT_TRUE(cmsSaveProfileToMem(hProfile, profile.data(), &nSize));
    cmsCloseProfile(hProfile);
    cmsFreeToneCurve(pLinear);

    RecolourFixtures::CMiniPdf mini;
    const int nProfile = mini.AddStream("/N 3", profile);
    const QByteArray bytes = mini.Bytes(
        {{"/ICC cs 0.5 0.5 0.5 sc 0 0 10 10 re f", "<</ColorSpace<</ICC[/ICCBased " + Ref(nProfile) + "]>>>>",
          std::string()}});
    QPDF pdf;
    pdf.processMemoryFile("icc", bytes.constData(), static_cast<std::size_t>(bytes.size()));
    RecolourPdfPages(pdf, {}, {});
    QPDFObjectHandle page = QPDFPageDocumentHelper(pdf).getAllPages().front().getObjectHandle();
    std::shared_ptr<Buffer> data = page.getKey("/Contents").getStreamData(qpdf_dl_generalized);
    const QString content = QString::fromLatin1(reinterpret_cast<const char*>(data->getBuffer()),
                                                static_cast<qsizetype>(data->getSize()));
    const QStringList words = content.split(' ');
    ASSERT_GE(words.size(), 6) << qPrintable(content);
    ASSERT_EQ(words[5], QStringLiteral("sc")) << qPrintable(content);
    // 0.5 of linear light is 0.735 in sRGB.
    EXPECT_NEAR(words[4].toDouble(), 0.735, 0.005) << qPrintable(content);
}

// Form fields whose appearances are made later (when annotations are flattened for printing) take their
// colours from their default appearance strings and looks: those are grey too.
TEST(PdfRecolourTest, FieldAppearancesToBeMadeAreGrey)
{
    RecolourFixtures::CMiniPdf mini;
    const int nField = mini.Add("<</Type/Annot/Subtype/Widget/FT/Tx/T(total)/V(12.50)/Rect[10 10 100 30]/F 4"
                                "/DA(/Helv 0 Tf 1 0 0 rg)/MK<</BG[1 1 0]/BC[0 0 1]>>>>");
    QByteArray bytes = mini.Bytes({{"", "<<>>", "/Annots[" + Ref(nField) + "]"}});
    // The catalog's form, added to the trailer's root by hand.
    bytes.replace("<</Type/Catalog/Pages", "<</Type/Catalog/AcroForm<</Fields[" +
                                               QByteArray::fromStdString(Ref(nField)) +
                                               "]/DA(0 0.5 0 rg /Helv 12 Tf)/NeedAppearances true>>/Pages");
    QPDF pdf;
    pdf.setAttemptRecovery(true);
    pdf.processMemoryFile("fields", bytes.constData(), static_cast<std::size_t>(bytes.size()));
    RecolourPdfPages(pdf, {}, {});
    QPDFObjectHandle field = pdf.getObjectByID(nField, 0);
    EXPECT_EQ(field.getKey("/DA").getStringValue(), "/Helv 0 Tf 0.299 g");
    EXPECT_EQ(field.getKey("/MK").getKey("/BG").unparse(), "[ 0.886 ]");
    EXPECT_EQ(field.getKey("/MK").getKey("/BC").unparse(), "[ 0.114 ]");
    EXPECT_EQ(pdf.getRoot().getKey("/AcroForm").getKey("/DA").getStringValue(), "0.2935 g /Helv 12 Tf");
}

// Appearance states that are not streams (a name where a stream belongs, as some form writers leave an
// "Off" state) draw nothing in viewers; they leave the annotation's other states to be turned grey.
TEST(PdfRecolourTest, AppearanceStatesThatAreNotStreamsAreLeftAsTheyAre)
{
    for (const char* pszOff : {"/Off", "null", "42", "[1 0 0]"})
    {
        SCOPED_TRACE(pszOff);
        RecolourFixtures::CMiniPdf mini;
        const int nOn =
            mini.AddStream("/Type/XObject/Subtype/Form/BBox[0 0 10 10]", "1 0 0 rg 0 0 10 10 re f");
        const int nBox =
            mini.Add("<</Type/Annot/Subtype/Widget/FT/Btn/T(box)/Rect[10 10 20 20]/F 4/AS/On"
                     "/AP<</N<</Off " +
                     std::string(pszOff) + "/On " + Ref(nOn) + ">>/D<</Off " + pszOff + ">>>>>>");
        const QByteArray bytes = mini.Bytes({{"", "<<>>", "/Annots[" + Ref(nBox) + "]"}});
        QPDF pdf;
        pdf.processMemoryFile("states", bytes.constData(), static_cast<std::size_t>(bytes.size()));
        ASSERT_NO_THROW(RecolourPdfPages(pdf, {}, {}));
        const std::shared_ptr<Buffer> data = pdf.getObjectByID(nOn, 0).getStreamData(qpdf_dl_generalized);
        const std::string content(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        EXPECT_NE(content.find("0.299 g"), std::string::npos) << content;
    }
}

// Images are turned grey once per process and taken again where they come back (invoices of one issuer carry
// the same seal): only where everything that decides the grey is the same. Each document below holds the
// same stored samples, 4 pixels of 8-bit RGB (red, green, blue, white), under another dictionary; each is
// recoloured after the others in one process, so that an image taken from the wrong document shows.
TEST(PdfRecolourTest, ImagesTurnedGreyOnceAreTakenAgainOnlyWhereTheirGreyIsTheSame)
{
    const std::string samples("\xff\0\0\0\xff\0\0\0\xff\xff\xff\xff", 12);
    auto grey = [](double r, double g, double b) { return static_cast<int>(std::lround(255 * GreyOfRgb(r, g, b))); };
    const std::vector<int> plain = {grey(1, 0, 0), grey(0, 1, 0), grey(0, 0, 1), 255};
    std::vector<int> inverted;
    for (int n : plain)
        inverted.push_back(255 - n);
    struct Case
    {
        const char* m_name;
        std::string m_dict;         // the image's entries besides its type, size and depth
        const char* m_decode;       // the body of an object the dictionary refers to as 1 0 R
        std::vector<int> m_grey;
    } cases[] = {
        {"plain", "/Width 4/Height 1/ColorSpace/DeviceRGB", "null", plain},
        {"the same again", "/Width 4/Height 1/ColorSpace/DeviceRGB", "null", plain},
        {"inverted by its decode array", "/Width 4/Height 1/ColorSpace/DeviceRGB/Decode[1 0 1 0 1 0]", "null",
         inverted},
        {"inverted by a decode array it refers to", "/Width 4/Height 1/ColorSpace/DeviceRGB/Decode 1 0 R",
         "[1 0 1 0 1 0]", inverted},
        {"the same reference, not inverted", "/Width 4/Height 1/ColorSpace/DeviceRGB/Decode 1 0 R", "[0 1 0 1 0 1]",
         plain},
        {"the same bytes as cyan, cyan, black in inks", "/Width 3/Height 1/ColorSpace/DeviceCMYK", "null",
         {grey(0, 1, 1), grey(0, 1, 1), 0}},
    };
    for (const Case& c : cases)
    {
        RecolourFixtures::CMiniPdf mini;
        ASSERT_EQ(mini.Add(c.m_decode), 1);
        const int nImage = mini.AddStream("/Type/XObject/Subtype/Image/BitsPerComponent 8" + c.m_dict, samples);
        const QByteArray bytes = mini.Bytes({{"q 4 0 0 1 0 0 cm /I Do Q", "<</XObject<</I " + Ref(nImage) + ">>>>",
                                              std::string()}});
        QPDF pdf;
        pdf.processMemoryFile(c.m_name, bytes.constData(), static_cast<std::size_t>(bytes.size()));
        RecolourPdfPages(pdf, {}, {});
        QPDFObjectHandle image = pdf.getObjectByID(nImage, 0);
        EXPECT_EQ(image.getDict().getKey("/ColorSpace").unparse(), "/DeviceGray") << c.m_name;
        EXPECT_FALSE(image.getDict().hasKey("/Decode")) << c.m_name;
        std::shared_ptr<Buffer> data = image.getStreamData(qpdf_dl_all);
        std::vector<int> got(data->getBuffer(), data->getBuffer() + data->getSize());
        ASSERT_EQ(got.size(), c.m_grey.size()) << c.m_name;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.m_grey[i], 1) << c.m_name << ", pixel " << i;
    }
}

// What cannot be mapped is said, so that the page is drawn as a grey picture instead.
TEST(PdfRecolourTest, WhatCannotBeMappedIsRefused)
{
    const char* const cases[] = {
        "<</Shading<</S<</ShadingType 4/ColorSpace/DeviceRGB/BitsPerCoordinate 8/BitsPerComponent 8"
        "/BitsPerFlag 8/Decode[0 1 0 1 0 1 0 1 0 1]>>>>>>",
        "<</XObject<</I<</Subtype/Image/Width 2/Height 2/ColorSpace/DeviceRGB/BitsPerComponent 8/Filter/JPXDecode"
        "/Length 0>>>>>>",
    };
    for (const char* resources : cases)
    {
        RecolourFixtures::CMiniPdf mini;
        std::string res = resources;
        // Streams need to be objects: the shading and image above are written as streams.
        QByteArray bytes;
        if (res.find("ShadingType") != std::string::npos)
        {
            const int n = mini.AddStream("/ShadingType 4/ColorSpace/DeviceRGB/BitsPerCoordinate 8/BitsPerComponent 8"
                                         "/BitsPerFlag 8/Decode[0 1 0 1 0 1 0 1 0 1]",
                                         std::string(6, '\0'));
            bytes = mini.Bytes({{"", "<</Shading<</S " + Ref(n) + ">>>>", std::string()}});
        }
        else
        {
            const int n = mini.AddStream("/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceRGB/BitsPerComponent 8"
                                         "/Filter/JPXDecode",
                                         "x");
            bytes = mini.Bytes({{"", "<</XObject<</I " + Ref(n) + ">>>>", std::string()}});
        }
        QPDF pdf;
        pdf.processMemoryFile("case", bytes.constData(), static_cast<std::size_t>(bytes.size()));
        EXPECT_THROW(RecolourPdfPages(pdf, {}, {}), CPdfRecolourUnmapped) << resources;
    }
    // A dictionary left open, or a token qpdf reads as bad: viewers end it at different places, some painting
    // what follows in colour (poppler reads "<g/M%ID 0>" as a hexadecimal string, qpdf a comment from the %
    // to the end of the line). Both readings refuse it; damage the stream ends in hides nothing.
    const struct
    {
        const char* m_pszContent;
        bool m_bRefused;
    } contents[] = {
        {"/MC0 <</M 1 0 0 rg 0 0 10 10 re f", true},
        {"/MC0 <</MCID 0>> BDC <g/M%ID 0>> BDC q 1 0 0 rg", true},
        {"<4x> 0 0 1 rg 0 0 10 10 re f", true},
        {"<4\b1> 0 0 1 rg (x) Tj <2> 1 0 0 rg 0 0 10 10 re f", true},
        {"0 1 0 rg ) 1 0 0 rg", true},
        {"1 0 0 RG > 0 0 1 RG", true},
        {"1 0 0 rg 0 0 10 10 re f % a last comment without its line's end", false},
        // An operator inside an inline image's dictionary: poppler passes over it and keeps the keys before
        // it, a reading that starts the dictionary again at a second BI loses them.
        {"q BI /W 1 /H 1 /BPC 8 /CS /RGB /F /AHx BI /W 1 /H 1 /BPC 8 ID ff0000> EI Q", true},
        {"BI /CS /RGB /W 1 Q /H 1 /BPC 8 /F /AHx ID ff0000> EI", true},
        {"BI /W 1 /H 1 /BPC 8 /CS /RGB /F /AHx ID ff0000> EI 0 g", false},
    };
    for (const auto& c : contents)
    {
        RecolourFixtures::CMiniPdf mini;
        const QByteArray bytes = mini.Bytes({{c.m_pszContent, "<<>>", std::string()}});
        QPDF pdf;
        pdf.processMemoryFile("content", bytes.constData(), static_cast<std::size_t>(bytes.size()));
        if (c.m_bRefused)
        {
            EXPECT_THROW(RecolourPdfPages(pdf, {}, {}), CPdfRecolourUnmapped) << c.m_pszContent;
        }
        else
        {
            EXPECT_NO_THROW(RecolourPdfPages(pdf, {}, {})) << c.m_pszContent;
        }
        std::string grey;
        bool bChanged = false;
        if (c.m_bRefused)
        {
            EXPECT_FALSE(RecolourContentFromBytes(c.m_pszContent, {}, grey, bChanged, {})) << c.m_pszContent;
        }
    }
}

class PdfRecolourComposeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (ERenderer e : {ERenderer::Poppler, ERenderer::Ghostscript, ERenderer::MuPdf})
        {
            if (!Installed(e))
                GTEST_SKIP() << Name(e) << " is not installed";
        }
        ASSERT_TRUE(m_dir.isValid());
    }
    QString Path(const QString& strName) const { return m_dir.filePath(strName); }
    QTemporaryDir m_dir;
};

namespace
{
// A fixture's pages in both grey modes: the same texts and fonts as the colour output, drawn by poppler,
// Ghostscript and MuPDF within 1 % of the colour output's greys, with no colour left, and recoloured rather
// than drawn as a picture.
void ExpectGreyAsColour(const Fixture& fixture, const QTemporaryDir& dir)
{
    SCOPED_TRACE(fixture.m_name);
    ASSERT_FALSE(fixture.m_bytes.isEmpty()) << "fonts missing";
    auto path = [&dir](const QString& strName) { return dir.filePath(strName); };
    const QString strSource = path(QString::fromLatin1(fixture.m_name) + QStringLiteral(".pdf"));
    ASSERT_TRUE(WriteFile(strSource, fixture.m_bytes));
    std::vector<Placed> pages;
    for (int i = 0; i < fixture.m_nPages; ++i)
        pages.push_back({strSource, i});
    const QString strColour = path(QStringLiteral("colour-%1.pdf").arg(fixture.m_name));
    QString strError;
    ASSERT_TRUE(Compose(pages, EPdfColorMode::Color, strColour, nullptr, &strError)) << qPrintable(strError);
    const QString strText = RunProgram(QStringLiteral("pdftotext"), {strColour, QStringLiteral("-")});
    const QStringList fonts = Fonts(strColour);
    const std::vector<std::string> programs = FontPrograms(strColour);
    std::vector<std::vector<QImage>> colour;
    for (ERenderer e : {ERenderer::Poppler, ERenderer::Ghostscript, ERenderer::MuPdf})
        colour.push_back(Render(e, strColour, 72));
    for (EPdfColorMode eMode : {EPdfColorMode::Grey, EPdfColorMode::BlackWhite})
    {
        SCOPED_TRACE(eMode == EPdfColorMode::Grey ? "grey" : "black and white");
        const QString strGrey = path(QStringLiteral("grey-%1.pdf").arg(fixture.m_name));
        std::vector<PdfPageNote> notes;
        ASSERT_TRUE(Compose(pages, eMode, strGrey, &notes, &strError)) << qPrintable(strError);
        for (const PdfPageNote& note : notes)
            ADD_FAILURE() << qPrintable(CPdfSheetComposer::PageNoteText(note));
        EXPECT_EQ(RunProgram(QStringLiteral("pdftotext"), {strGrey, QStringLiteral("-")}), strText);
        EXPECT_EQ(Fonts(strGrey), fonts);
        EXPECT_TRUE(FontPrograms(strGrey) == programs) << "font programs changed";
        for (ERenderer e : {ERenderer::Poppler, ERenderer::Ghostscript, ERenderer::MuPdf})
        {
            SCOPED_TRACE(Name(e));
            const std::vector<QImage> grey = Render(e, strGrey, 72);
            const std::vector<QImage>& ofColour = colour[static_cast<std::size_t>(e)];
            ASSERT_EQ(grey.size(), static_cast<std::size_t>(fixture.m_nPages));
            ASSERT_EQ(ofColour.size(), grey.size());
            for (std::size_t i = 0; i < grey.size(); ++i)
            {
                // Ghostscript's own colour management, compositing soft masks in its RGB space, may
                // round a grey one step apart.
                EXPECT_LE(MaxChroma(grey[i]), e == ERenderer::Ghostscript ? 1 : 0);
                EXPECT_LT(GreyDifference(grey[i], ofColour[i], 2), 0.01);
                grey[i].save(
                    path(QStringLiteral("%1-%2-%3.png").arg(fixture.m_name, Name(e)).arg(int(eMode))));
            }
        }
    }
}
} // namespace

// Every fixture page, in both grey modes, is its colour output in grey.
TEST_F(PdfRecolourComposeTest, FixturePagesKeepTheirTextsFontsAndGreys)
{
    for (const Fixture& fixture : DrawableFixtures())
        ExpectGreyAsColour(fixture, m_dir);
}

// Colour carried where a recolouring may pass it by comes out grey, and as light or dark as in colour: no
// pattern left out (a blank page where the colour page has a red field), no colour left in annotations or
// calibrated spaces, no picture or form in the wrong grey.
TEST_F(PdfRecolourComposeTest, ColourCarriersComeOutAsTheColourPageInGrey)
{
    for (const Fixture& fixture : ColourCarrierFixtures())
        ExpectGreyAsColour(fixture, m_dir);
}

// Hostile invoices cost only themselves: nested states and forms drawing each other end within the bound,
// recoloured; a page past the bound is drawn by poppler as a grey picture, noted with the invoice's name, and
// the other invoices are written as usual.
TEST_F(PdfRecolourComposeTest, HostilePagesEndWithinTheirBound)
{
    CBoundsScope bounds(1500, PdfBounds().m_nDrawBytes);
    const QString strInvoice = Path(QStringLiteral("invoice.pdf"));
    const QString strNested = Path(QStringLiteral("nested.pdf"));
    const QString strForms = Path(QStringLiteral("forms.pdf"));
    const QString strSlow = Path(QStringLiteral("slow.pdf"));
    ASSERT_TRUE(WriteColourInvoice(strInvoice, 1));
    ASSERT_TRUE(WriteFile(strNested, NestedStatesInvoice()));
    ASSERT_TRUE(WriteFile(strForms, ExponentialFormsInvoice()));
    ASSERT_TRUE(WriteFile(strSlow, SlowToRecolourInvoice()));
    const QString strOut = Path(QStringLiteral("out.pdf"));
    std::vector<PdfPageNote> notes;
    QString strError;
    ASSERT_TRUE(Compose({{strInvoice, 0}, {strNested, 0}, {strSlow, 0}, {strForms, 0}}, EPdfColorMode::BlackWhite,
                        strOut, &notes, &strError))
        << qPrintable(strError);
    // The slow page ended at its bound (in its worker's processor time): it is the one drawn as a picture.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].m_strPath, strSlow);
    EXPECT_EQ(notes[0].m_eKind, EPdfPageNote::AsPicture);
    EXPECT_TRUE(CPdfSheetComposer::PageNoteText(notes[0]).contains(QStringLiteral("slow.pdf")));
    // No colour operator is left in any content stream, the exponential forms' included.
    const std::string content = AllContent(strOut);
    for (const char* op : {" rg", " RG", " k\n", " K\n", " scn", " SCN"})
        EXPECT_EQ(content.find(op), std::string::npos) << op;
    const QString strText = RunProgram(QStringLiteral("pdftotext"),
                                       {QStringLiteral("-l"), QStringLiteral("3"), strOut, QStringLiteral("-")});
    EXPECT_TRUE(strText.contains(QStringLiteral("发票"))) << qPrintable(strText);
    EXPECT_TRUE(strText.contains(QStringLiteral("Nested states"))) << qPrintable(strText);
    // The first three sheets look as in colour, in grey (the fourth repeats its forms four thousand million
    // times: not drawn here).
    const QString strColour = Path(QStringLiteral("colour.pdf"));
    ASSERT_TRUE(Compose({{strInvoice, 0}, {strNested, 0}, {strSlow, 0}}, EPdfColorMode::Color, strColour));
    const std::vector<QImage> colour = Render(ERenderer::Poppler, strColour, 36);
    QTemporaryDir pictures;
    RunProgram(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("36"), QStringLiteral("-l"),
                                            QStringLiteral("3"), QStringLiteral("-png"), strOut,
                                            pictures.filePath("p")});
    QStringList drawn = QDir(pictures.path()).entryList({QStringLiteral("p-*.png")}, QDir::Files);
    drawn.sort();
    ASSERT_EQ(drawn.size(), 3);
    ASSERT_EQ(colour.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        const QImage image = QImage(pictures.filePath(drawn[i])).convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(MaxChroma(image), 0) << i;
        EXPECT_LT(GreyDifference(image, colour[static_cast<std::size_t>(i)], 2), 0.01) << i;
    }
}

// A cancel reaches a recolouring under way: the save ends at once, failed.
TEST_F(PdfRecolourComposeTest, CancelReachesTheRecolouring)
{
    CBoundsScope bounds(120000, PdfBounds().m_nDrawBytes);
    const QString strSlow = Path(QStringLiteral("slow.pdf"));
    ASSERT_TRUE(WriteFile(strSlow, SlowToRecolourInvoice()));
    CPdfSheetComposer composer;
    composer.SetColorMode(EPdfColorMode::Grey);
    ASSERT_TRUE(composer.BeginSheet(kPageMm));
    ASSERT_TRUE(composer.PlacePage(strSlow, 0, QTransform()));
    composer.EndSheet();
    std::thread cancel(
        [&composer]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            composer.Cancel();
        });
    // The recolouring's bound is two minutes of processor time: a save that ends failed before it ended on
    // the cancel.
    const bool bSaved = composer.Save(Path(QStringLiteral("cancelled.pdf")));
    cancel.join();
    EXPECT_FALSE(bSaved);
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("cancelled.pdf"))));
}

// 400 sheets with one hostile invoice among them: all written, the hostile one as a grey picture (its page
// ended at its bound). What the wait for it costs is measured by the grey bench, not here.
TEST_F(PdfRecolourComposeTest, FourHundredSheetsWithOneHostileInvoice)
{
    CBoundsScope bounds(2000, PdfBounds().m_nDrawBytes);
    std::vector<Placed> pages;
    for (int i = 0; i < 399; ++i)
    {
        const QString strPath = Path(QStringLiteral("invoice%1.pdf").arg(i % 20));
        if (i < 20)
        {
            ASSERT_TRUE(WriteColourInvoice(strPath, i));
        }
        pages.push_back({strPath, 0});
    }
    const QString strSlow = Path(QStringLiteral("slow.pdf"));
    ASSERT_TRUE(WriteFile(strSlow, SlowToRecolourInvoice()));
    pages.insert(pages.begin() + 200, {strSlow, 0});
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(Compose(pages, EPdfColorMode::Color, Path(QStringLiteral("colour.pdf"))));
    const qint64 nColourMs = timer.restart();
    std::vector<PdfPageNote> notes;
    QString strError;
    ASSERT_TRUE(Compose(pages, EPdfColorMode::BlackWhite, Path(QStringLiteral("grey.pdf")), &notes, &strError))
        << qPrintable(strError);
    const qint64 nGreyMs = timer.elapsed();
    std::printf("400 sheets: colour %lld ms, black and white %lld ms\n", static_cast<long long>(nColourMs),
                static_cast<long long>(nGreyMs));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].m_strPath, strSlow);
    CPdfSource result;
    ASSERT_EQ(result.Open(Path(QStringLiteral("grey.pdf"))), EPdfReadError::None);
    EXPECT_EQ(result.GetPageCount(), 400);
}

// Damaged and unusual files cost only themselves in grey too: every sheet is written and holds no colour,
// whether its page was recoloured, drawn as a grey picture or left out.
TEST_F(PdfRecolourComposeTest, DamagedFilesCostOnlyThemselvesInGrey)
{
    struct Source
    {
        const char* m_name;
        QByteArray m_bytes;
        int m_nPages;
    } sources[] = {
        {"first.pdf", WildPdf::Plain("FIRST"), 1},
        {"several.pdf", WildPdf::SeveralStreamsOneUndecodable(), 1},
        {"looped.pdf", WildPdf::LoopedTree(), 3},
        {"sealed.pdf", WildPdf::AttachmentOnlyEncryption(), 1},
        {"damaged-header.pdf", WildPdf::HeaderDamaged(), 1},
        {"no-header.pdf", WildPdf::HeaderMissing(), 1},
        {"repaired.pdf", WildPdf::TrailerOnlyPopplerFinds(), 1},
        {"last.pdf", WildPdf::Plain("LAST"), 1},
    };
    std::vector<Placed> pages;
    for (const Source& source : sources)
    {
        const QString strPath = Path(QString::fromLatin1(source.m_name));
        ASSERT_TRUE(WriteFile(strPath, source.m_bytes));
        for (int i = 0; i < source.m_nPages; ++i)
            pages.push_back({strPath, i});
    }
    const QString strOut = Path(QStringLiteral("grey.pdf"));
    std::vector<PdfPageNote> notes;
    QString strError;
    ASSERT_TRUE(Compose(pages, EPdfColorMode::BlackWhite, strOut, &notes, &strError)) << qPrintable(strError);
    // Only the files that are not copied as they stand in colour either are noted.
    for (const PdfPageNote& note : notes)
    {
        const QString strName = QFileInfo(note.m_strPath).fileName();
        EXPECT_TRUE(strName == QStringLiteral("several.pdf") || strName == QStringLiteral("repaired.pdf"))
            << qPrintable(CPdfSheetComposer::PageNoteText(note));
    }
    const std::vector<QImage> drawn = Render(ERenderer::Poppler, strOut, 36);
    ASSERT_EQ(drawn.size(), pages.size());
    for (std::size_t i = 0; i < drawn.size(); ++i)
    {
        EXPECT_EQ(MaxChroma(drawn[i]), 0) << i;
        // Not blank: each of these pages holds red ink, now grey.
        EXPECT_LT(MeanGrey(drawn[i]), 0.995) << i;
    }
    const QString strText = RunProgram(QStringLiteral("pdftotext"), {strOut, QStringLiteral("-")});
    EXPECT_TRUE(strText.contains(QStringLiteral("FIRST")) && strText.contains(QStringLiteral("LAST")))
        << qPrintable(strText);
}

namespace
{
// The colour spaces the differential cases name, as resources and as the bytes' recolouring takes them.
const char kNamedSpaces[] =
    "<</ColorSpace<</CSp /DeviceRGB/CSk[/DeviceCMYK]/CSg /DeviceGray/Pat[/Pattern]>>>>";
const std::vector<PdfGreyNamedSpace> kNamedSpaceList = {{"/CSp", EGreySpace::Rgb},
                                                        {"/CSk", EGreySpace::Cmyk},
                                                        {"/CSg", EGreySpace::Gray},
                                                        {"/Pat", EGreySpace::Other}};

const char* ScanName(EContentScanCode eCode)
{
    switch (eCode)
    {
    case EContentScanCode::Plain:
        return "byte by byte";
    case EContentScanCode::Sse2:
        return "SSE2";
    case EContentScanCode::Avx2:
        return "AVX2";
    case EContentScanCode::Avx512:
        return "AVX-512";
    }
    return "?";
}

// The content recoloured from its bytes, or "refused", by each build of the scan this processor runs, which
// must all give the same.
std::string RecolouredFromBytes(const std::string& content)
{
    std::string first;
    bool bFirst = true;
    for (EContentScanCode eCode :
         {EContentScanCode::Plain, EContentScanCode::Sse2, EContentScanCode::Avx2, EContentScanCode::Avx512})
    {
        if (!ContentScanRuns(eCode))
            continue;
        std::string out;
        bool bChanged = false;
        if (!RecolourContentFromBytesWith(eCode, content, kNamedSpaceList, out, bChanged, {}))
            out = "refused";
        else if (!bChanged)
            out = content;
        if (bFirst)
            first = out;
        else
            EXPECT_EQ(out, first) << ScanName(eCode) << " against byte by byte on "
                                  << ::testing::PrintToString(content);
        bFirst = false;
    }
    return first;
}
} // namespace

// Content streams recoloured from the file's bytes come out byte for byte as through qpdf; what readers read
// in more than one way, and what only the recolouring through qpdf maps, is refused.
TEST(PdfGreyFromBytesTest, ContentStreamsComeOutAsThroughQpdfOrAreRefused)
{
    const struct
    {
        const char* m_in;
        bool m_bRefused;
    } cases[] = {
        {"BT /F1 12 Tf 1 0 0 rg (a\\)b) Tj ET", false},
        {"/CSp cs 0 0 0 scn /CSp CS 0.5 0.2 1 SCN 0 0 10 10 re B", false},
        {"/CSk cs 0 1 0 0 sc /CSg CS 0.4 SC /Missing cs 1 sc", false},
        {"q 1 0 0 rg q /CSp cs Q 1 sc Q 0.5 0.5 0.5 sc", false},
        {"1 0 rg 12 Tz cs 0.9 + 0.1 0.1 rg", false},
        {"1 (x) 0 rg /CSp cs 0.5 0.5 sc 7 0 0 1 rg", false},
        {"/MC0 <</MCID 3>> BDC 1 0 0 rg [(x) -20 (y) 1 0 0 rg] TJ EMC % 1 0 0 rg\n0 0 1 RG", false},
        {"true 1 0 0 rg null 0 1 0 RG /I cs /Indexed CS 1 sc", false},
        {"<41 42> 0.2 0.3 0.4 rg 1.5 -0.5 .5 rg 5. 0 0 K", false},
        {"+.5 -0. +1 rg truex 0.5 g nullx - 0 0 RG", false},
        {"0.5 0.5 0.5 rg 1a", true},
        {"", false},
        {"q BI /W 1 /H 1 /BPC 8 /CS /RGB ID abc EI Q", true},
        {"/Pattern cs /P0 scn", true},
        {"/Pat cs 0 0 1 /P0 scn", true},
        {"/C#53p cs 1 0 0 sc", true},
        {"(unterminated 1 0 0 rg", true},
        {"1 0 0 rg ) 0 1 0 rg", true},
        {"<4x> 1 0 0 rg", true},
        {"{ 1 0 0 rg }", true},
        {"1 0 0 rg\v0 1 0 rg", true},
        {"0.9 0.1 0.0.1 rg", true},
        {"0.1 0.2 0.3 0.4k", true},
        {"/MC0 <</M 1 0 0 rg 0 0 10 10 re f", true},
        // Colours set again: the same numbers under other operators and spaces, more colours in turn than the
        // mapping remembers, numbers parted by a comment, bare signs.
        {"0.2 0.4 0.6 rg 0.2 0.4 0.6 RG /CSp cs 0.2 0.4 0.6 sc /CSp CS 0.2 0.4 0.6 SCN 0.2 0.4 0.6 rg",
         false},
        {"0.1 0 0 rg 0.2 0 0 rg 0.3 0 0 rg 0.4 0 0 rg 0.5 0 0 rg 0.1 0 0 rg 0.3 0 0 rg 0.5 0 0 RG", false},
        {"/CSk cs 0 0 0 1 sc 0 0 1 k 0 0 0 1 scn 0 0 0 1 K 0 0 1 rg /CSp cs 0 0 1 scn", false},
        // The same bytes again in another space, and again after a colour in between.
        {"/CSp cs 0.2 0.4 0.6 sc /CSk cs 0.2 0.4 0.6 sc /CSg cs 0.2 0.4 0.6 sc /CSp cs 0.2 0.4 0.6 sc",
         false},
        {"/CSk cs 0.1 0.2 0.3 0.4 sc 0.1 0.2 0.3 0.4 k 0.1 0.2 0.3 0.4 sc 0.1 0.2 0.3 0.4 scn 1 0.2 0.3 0.4 "
         "sc",
         false},
        {"0.2 %x\n0.4 0.6 rg 0.2 0.4 0.6 rg + . 0 rg + . 0 RG + . 0 rg", false},
    };
    for (const auto& c : cases)
    {
        const std::string fromBytes = RecolouredFromBytes(c.m_in);
        EXPECT_EQ(fromBytes == "refused", c.m_bRefused) << c.m_in;
        if (!c.m_bRefused)
        {
            EXPECT_EQ(fromBytes, Recoloured(c.m_in, kNamedSpaces)) << c.m_in;
        }
    }

    // Random streams of the tokens content streams are made of, in every spacing: each one taken comes out as
    // through qpdf.
    const char* const tokens[] = {
        "0",    "1",       "0.5",    "-.2",        ".",           "+",           "1.",       "3",  "-7",
        "/CSp", "/CSk",    "/CSg",   "/DeviceRGB", "/DeviceCMYK", "/DeviceGray", "/Missing", "/I", "/F1",
        "rg",   "RG",      "k",      "K",          "g",           "G",           "cs",       "CS", "sc",
        "SC",   "scn",     "SCN",    "q",          "Q",           "re",          "f",        "Tj", "BT",
        "ET",   "(a\\)b)", "<4142>", "(x(y)z)",    "[",           "]",           "<<",       ">>", "true",
        "null", "%c\n",    "d0",     "T*",         "1-2",         "--1",         "+5",       "..", "-0.",
        "1a",   "nullx",   "tr",     "+.5"};
    const char* const gaps[] = {" ", "\n", "\r\n", "\t", "", "  "};
    std::mt19937 random(60);
    int nTaken = 0;
    for (int n = 0; n < 3000; ++n)
    {
        std::string content;
        const int nTokens = 3 + static_cast<int>(random() % 30);
        for (int i = 0; i < nTokens; ++i)
        {
            content += tokens[random() % std::size(tokens)];
            content += gaps[random() % std::size(gaps)];
        }
        const std::string fromBytes = RecolouredFromBytes(content);
        if (fromBytes == "refused")
            continue;
        ++nTaken;
        ASSERT_EQ(fromBytes, Recoloured(content, kNamedSpaces)) << content;
    }
    // Many are taken: refused are words run together where readers could split them otherwise (a word that
    // begins as a number among them) and streams that leave an array or a dictionary open.
    EXPECT_GT(nTaken, 600);
}

// Streams whose bytes hide tokens or end early: strings with escaped brackets and backslashes and binary
// bytes, comments ended by CR or by the stream's end, hexadecimal strings across lines, operators glued to
// delimiters, every white-space character, numbers written in every short form, names with #xx, inline
// images whose data holds "EI", and streams cut off inside a token. Each is refused or comes out as through
// qpdf; those marked are refused or taken as the contract says.
TEST(PdfGreyFromBytesTest, TrickyAndCutOffStreamsAreRefusedOrComeOutAsThroughQpdf)
{
    enum EExpect
    {
        Taken,
        Refused,
        Either, // a stream cut off: refusing it is as good as mapping it
    };
    using namespace std::string_literals;
    const struct
    {
        std::string m_in;
        EExpect m_eExpect;
    } cases[] = {
        {"(a\\\\) 1 0 0 rg", Taken},
        {"(a\\(b) 0 1 0 rg (c\\)) 0 0 1 RG", Taken},
        {"(nested (deep (er)) \\) x) 0 0 1 RG", Taken},
        {"(\xff\x00\r\n\\\n) 0.2 0.4 0.6 rg"s, Taken},
        {"%comment 1 0 0 rg\r0 1 0 rg", Taken},
        {"1 0 0 rg%glued comment\n0 0 1 RG", Taken},
        {"0 0 1 RG % a comment the stream ends in", Taken},
        {"<41 42\n43> Tj 1 0 0 rg <> Tj", Taken},
        {"<414>Tj 0 1 0 rg", Taken},
        {"[(a)-5(b)]TJ 0 0 1 rg", Taken},
        {"/F1 12 Tf(x)Tj/CSp cs 1 0 0 sc", Taken},
        {"1 0 0 rg<</A 1>>BDC EMC", Taken},
        {"0\f1\f0\frg\t0\t0\t1\tRG", Taken},
        {"1\0 0\0 0\0rg"s, Taken},
        {"1\r0\r0\rrg\r\n0 1 0 RG\n\r", Taken},
        {"-.5 +3 1. rg", Taken},
        {"+.5 - . RG 00.100 0 -0 k", Taken},
        {"[1a -. /N] 1 0 0 rg", Taken},
        {"1 0 0 rg true false null 0 0 1 RG", Taken},
        {"/ 1 0 0 rg", Taken},
        {"/C#53p cs 1 0 0 sc", Refused},
        {"BI /W 2 /H 1 /BPC 8 /CS /G ID \x00" "EI\xff" "EI EI 1 0 0 rg"s, Refused},
        {"0 0 1 rg (unbalanced \\", Refused},
        {"1 0 0 rg )", Refused},
        {"1 0 0 rg >", Refused},
        {"0.1 0.2 0.3 rg\v", Refused},
        {"1 0 0 rg /N\x01", Refused},
        {"1 0 0 rg /N\x80 0 1 0 RG", Refused},
        {"1 0 0 r", Either},
        {"1 0 0 rg (abc", Either},
        {"1 0 0 rg <41", Either},
        {"1 0 0 rg /", Either},
        {"1 0 0 rg [", Either},
        {"1 0 0 rg <<", Either},
        {"1 0 0 rg <", Either},
        {"0.5 0.5 0.", Either},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.m_in));
        const std::string fromBytes = RecolouredFromBytes(c.m_in);
        if (c.m_eExpect != Either)
        {
            EXPECT_EQ(fromBytes == "refused", c.m_eExpect == Refused);
        }
        if (fromBytes != "refused")
        {
            EXPECT_EQ(fromBytes, Recoloured(c.m_in, kNamedSpaces));
        }
    }

    // Random streams of such tokens in every spacing, each cut off at a random place one time in three.
    const std::vector<std::string> tokens = {
        "0", "1", "0.5", "-.2", ".", "+3", "1.", "-0.", "00.100", "/CSp", "/CSk", "/CSg", "/DeviceRGB", "/N#41",
        "/", "rg", "RG", "k", "K", "g", "cs", "CS", "sc", "scn", "SCN", "q", "Q", "Tj", "TJ", "(a\\\\)",
        "(b\\(c)", "(x(y)z)", "(\xff\x01)", "<41 4>", "<>", "[", "]", "<<", ">>", "true", "null", "%c\r",
        "%c\n", "1a", "d0", "BDC"};
    const std::vector<std::string> gaps = {" ", "\n", "\r", "\r\n", "\t", "\f", "\0"s, ""};
    std::mt19937 random(61);
    int nTaken = 0;
    for (int n = 0; n < 2000; ++n)
    {
        std::string content;
        const int nTokens = 3 + static_cast<int>(random() % 30);
        for (int i = 0; i < nTokens; ++i)
        {
            content += tokens[random() % tokens.size()];
            content += gaps[random() % gaps.size()];
        }
        if (random() % 3 == 0)
            content.resize(random() % (content.size() + 1));
        const std::string fromBytes = RecolouredFromBytes(content);
        if (fromBytes == "refused")
            continue;
        ++nTaken;
        ASSERT_EQ(fromBytes, Recoloured(content, kNamedSpaces)) << ::testing::PrintToString(content);
    }
    EXPECT_GT(nTaken, 300);
}

// Streams as writers make them, statement after statement (text placed glyph by glyph, matrices, paths),
// with colour operators among them and now and then a statement that is not plain: a number or operator of
// an odd form, a token glued to the next, a string, name, array or comment, white space of another kind, a
// stream cut off. Long runs of plain statements are read past in one go; what follows them must be read as
// if each token had been read in turn: a stream is refused exactly where one of its statements is refused
// wherever it stands, and each stream taken comes out as through qpdf.
TEST(PdfGreyFromBytesTest, RunsOfPlainStatementsComeOutAsThroughQpdf)
{
    using namespace std::string_literals;
    const std::vector<std::string> plain = {"60 -15 Td <0001> Tj",
                                            "5 0 Td <00 0A> Tj",
                                            "1.65625000 0 Td <> Tj",
                                            "47.2440944 0 0 47.2440944 0 0 cm",
                                            "0 0 10 10 re f",
                                            "T*",
                                            "ET",
                                            "BT",
                                            "+.5 -0. 3 w",
                                            "1 0 0 -1 0 0 Tm",
                                            "<0001><0002> Tj"};
    const std::vector<std::string> colour = {"1 0 0 rg", "0.5 G",     "/CSp cs 0 0 1 scn",  "q",
                                             "Q",        "0 1 0 0 K", "/CSk CS 1 0 0 0 SC", "1 0 0 sc"};
    // Each marked where it is refused wherever it stands, as read token by token.
    const struct
    {
        std::string m_text;
        bool m_bRefused;
    } odd[] = {{"1.2.3 0 Td", true},
               {"1..2 0 Td", true},
               {"+-1 0 Td", true},
               {"1a 0 Td", true},
               {"<0g01> Tj", true},
               {"<0001 Tj", true},
               {"5 0 Td\v", true},
               {"5 0 Td\x7f", true},
               {"BI", true},
               {"- 0 Td", false},
               {". . Td", false},
               {"-.5 .5 Td", false},
               {"5 0 Td5", false},
               {"5 0 T d", false},
               {"5 0 Td/F7 3 Tf", false},
               {"<<0001>> Tj", false},
               {"(a) Tj", false},
               {"/F7 3 Tf", false},
               {"[<0001> 5] TJ", false},
               {"5 0 d0", false},
               {"% 1 0 0 rg\n", false},
               {"true Tj", false},
               {"5 0 Td(x)Tj", false},
               {"5 0\0Td"s, false},
               {"0 0 1 rg<0001> Tj", false},
               {"5 0 Td]", false},
               {"1 0 0 1 0 0", false},
               {"5 0 Td<0001>Tj", false},
               {"'", false},
               {"5 0 ' 1 0 0 rg", false}};
    const std::vector<std::string> gaps = {" ", "\n", "\r\n", "\n\n"};
    std::mt19937 random(62);
    int nTaken = 0;
    for (int n = 0; n < 1500; ++n)
    {
        std::string content;
        bool bRefused = false;
        const int nStatements = 2 + static_cast<int>(random() % 40);
        for (int i = 0; i < nStatements; ++i)
        {
            const unsigned nKind = random() % 20;
            if (nKind < 18)
            {
                const std::vector<std::string>& pick = nKind < 14 ? plain : colour;
                content += pick[random() % pick.size()];
            }
            else
            {
                const auto& statement = odd[random() % std::size(odd)];
                content += statement.m_text;
                bRefused = bRefused || statement.m_bRefused;
            }
            content += gaps[random() % gaps.size()];
        }
        const bool bCut = random() % 8 == 0;
        if (bCut)
            content.resize(random() % (content.size() + 1));
        const std::string fromBytes = RecolouredFromBytes(content);
        if (!bCut)
        {
            ASSERT_EQ(fromBytes == "refused", bRefused) << ::testing::PrintToString(content);
        }
        if (fromBytes == "refused")
            continue;
        ++nTaken;
        ASSERT_EQ(fromBytes, Recoloured(content, kNamedSpaces)) << ::testing::PrintToString(content);
    }
    EXPECT_GT(nTaken, 400);
}

// Plain statements are read past sixty-four bytes at a time: what stands among them is read as if each token
// had been read in turn wherever it stands against those blocks, its first byte at every offset of a block
// and across two, after plain runs of every length: colour statements whose numbers part over a block's end,
// one ending the stream, the graphics state saved and restored around a colour space, operator letters
// inside a string, a name, a hexadecimal string or a comment, the letters of an inline image's data, words
// that only begin as numbers or operators, and tokens glued.
TEST(PdfGreyFromBytesTest, WhatStandsAmongPlainStatementsIsReadAtEveryOffsetOfABlock)
{
    using namespace std::string_literals;
    const struct
    {
        std::string m_text;
        bool m_bRefused;
    } items[] = {
        {"0.25 0.5 0.75 rg", false},
        {"0.123456789 0.987654321 0.5 RG", false},
        {"/CSp cs 0 0 1 scn", false},
        {"/CSk CS 0.1 0.2 0.3 0.4 SCN", false},
        {"1 0 0 0 K 0.5 g", false},
        {"q 0 1 0 rg Q", false},
        {"q /CSp cs Q 0.2 0.4 0.6 sc", false},
        {"/CSp cs q 5 0 Td <0001> Tj Q 0.2 0.4 0.6 sc q /CSg cs 5 0 Td Q 0.5 0.5 0.5 sc", false},
        {"1 0 0 1 sc", false},
        {"true 0.5 0.5 0.5 rg", false},
        // Every first letter of a colour or state operator and of true, false and null, each alone in its
        // block's run (looked up by table in some builds of the scan).
        {"0.1 0.2 0.3 0.4 k", false},
        {"0.1 0.2 0.3 0.4 K", false},
        {"0.3 G", false},
        {"/CSp CS 0.1 0.2 0.3 SC", false},
        {"/CSp cs 0.1 0.2 0.3 sc", false},
        {"false 0.2 0.4 0.6 RG", false},
        {"null 0.2 0.4 0.6 RG", false},
        {"5 0 Td ID", true},
        // Tokens longer than a block, so that blocks hand on what goes on past them.
        {"/" + std::string(90, 'r') + " 3 Tf 0 0 1 rg", false},
        {"<" + std::string(100, 'a') + "> Tj 0.5 g", false},
        {"<" + std::string(70, '0') + "g0> Tj", true},
        {"1." + std::string(80, '0') + "5 0 Td 1 0 0 RG", false},
        {"1." + std::string(80, '0') + ".5 0 Td", true},
        {"-" + std::string(80, '1') + "+ 0 Td", true},
        {"(1 0 0 rg q) Tj", false},
        {"(a\\) 0 0 1 RG) Tj", false},
        {"/rg 12 Tf", false},
        {"/sc gs /q0 Do", false},
        {"<0c0d> Tj <0A0B> Tj", false},
        {"<0c 0d> Tj", false},
        {"% 1 0 0 rg q\n", false},
        {"5 0 Td %c rg\r0 0 1 rg", false},
        {"1 0 0 rg<0001>Tj", false},
        {"0 0 1 RG/F7 3 Tf", false},
        {"- 0 Td", false},
        {"-.5 .5 Td", false},
        {"1 2 d0 0 1 0 rg", false},
        {"Tc 0.5 0 0 rg Tcg", false},
        {"rgx 1 0 0 rg scnx", false},
        {"BI /W 1 /H 1 /BPC 8 /CS /G ID rg EI", true},
        {"1.2.3 0 Td", true},
        {"-. 0 Td", true},
        {"5-1 0 Td", true},
        {"0.5rg", true},
        {"1 0 0 rgx0", false},
        {"<0001>> Tj", true},
        {"/A#20 gs", true},
        {"1 0 0 rg\v", true},
    };
    const std::string plain = "5 0 Td <0001> Tj\n";
    int nChecked = 0;
    for (const auto& item : items)
    {
        for (int nRun = 0; nRun < 3; ++nRun)
        {
            for (std::size_t nPad = 0; nPad < 64; ++nPad)
            {
                std::string prefix;
                for (int i = 0; i < nRun * 2; ++i)
                    prefix += plain;
                // Statements of every length, so that the item begins at every offset.
                prefix += "1" + std::string(nPad, '0') + " w\n";
                for (const char* pEnd : {"", "\n5 0 Td <0002> Tj\n0 0 1 RG 7 0 Td <0003> Tj\n"})
                {
                    const std::string content = prefix + item.m_text + pEnd;
                    const std::string fromBytes = RecolouredFromBytes(content);
                    ASSERT_EQ(fromBytes == "refused", item.m_bRefused) << ::testing::PrintToString(content);
                    if (!item.m_bRefused)
                    {
                        ASSERT_EQ(fromBytes, Recoloured(content, kNamedSpaces)) << ::testing::PrintToString(content);
                        ++nChecked;
                    }
                }
            }
        }
    }
    EXPECT_GT(nChecked, 1000);
}

// The scan the recolouring uses is the widest build this processor runs; the tests above run every one it
// runs.
TEST(PdfGreyFromBytesTest, TheWidestScanTheProcessorRunsIsTheOneUsed)
{
    EXPECT_TRUE(ContentScanRuns(EContentScanCode::Plain));
    EContentScanCode eWidest = EContentScanCode::Plain;
    std::string ran = ScanName(EContentScanCode::Plain);
    for (EContentScanCode eCode : {EContentScanCode::Sse2, EContentScanCode::Avx2, EContentScanCode::Avx512})
    {
        if (!ContentScanRuns(eCode))
            continue;
        eWidest = eCode;
        ran += std::string(", ") + ScanName(eCode);
    }
    EXPECT_EQ(ContentScanCode(), eWidest) << ScanName(ContentScanCode());
    RecordProperty("scans", ran);
}

// A process whose numbers are written with a decimal comma (Qt takes the user's locale at start) reads a
// content stream's numbers as written, in both recolourings: 0.9 is not read as 0.
TEST(PdfGreyFromBytesTest, NumbersAreReadAlikeUnderADecimalCommaLocale)
{
    const std::vector<std::string> contents = {
        "0.9 0.1 0.1 rg 0 0 10 10 re f 0.25 0.5 0.75 RG",
        "/CSp cs .3 .6 .9 scn /CSk CS 0.1 0.2 0.3 0.4 SCN +.5 -0.25 1. rg",
        "0.1 0.2 0.3 0.4 k 0.5 0 0.5 0 K",
    };
    // A tint transform's numbers, which qpdf reads from the file, only through qpdf.
    const std::string separation = "<</ColorSpace<</Sep[/Separation/Gold/DeviceRGB<</FunctionType 2/Domain[0 1]"
                                   "/C0[1 1 1]/C1[0.9 0.2 0.1]/N 1>>]>>>>";
    const std::string tinted = "/Sep cs 0.5 scn 0 0 10 10 re f";
    std::vector<std::string> fromBytes, throughQpdf;
    for (const std::string& content : contents)
    {
        fromBytes.push_back(RecolouredFromBytes(content));
        throughQpdf.push_back(Recoloured(content, kNamedSpaces));
        ASSERT_NE(fromBytes.back(), "refused");
        ASSERT_EQ(fromBytes.back(), throughQpdf.back());
    }
    throughQpdf.push_back(Recoloured(tinted, separation));
    struct CRestore
    {
        std::string m_saved = std::setlocale(LC_NUMERIC, nullptr);
        ~CRestore() { std::setlocale(LC_NUMERIC, m_saved.c_str()); }
    } restore;
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.utf8"))
        GTEST_SKIP() << "no decimal-comma locale on this machine";
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
    std::vector<std::string> commaBytes, commaQpdf;
    for (const std::string& content : contents)
    {
        commaBytes.push_back(RecolouredFromBytes(content));
        commaQpdf.push_back(Recoloured(content, kNamedSpaces));
    }
    commaQpdf.push_back(Recoloured(tinted, separation));
    EXPECT_EQ(commaBytes, fromBytes);
    EXPECT_EQ(commaQpdf, throughQpdf);
}

// Content streams of very different sizes recoloured one after the other in one thread, as a composer's
// thread does: a short one, one that decodes to far more than the first guess of its size, one over the
// megabyte that is not kept for the next, and short ones again. Each comes out as its content recoloured
// alone, no byte of an earlier stream left in it.
TEST(PdfGreyFromBytesTest, StreamsOfEverySizeInTurnComeOutWhole)
{
    auto repeated = [](const std::string& unit, std::size_t nBytes)
    {
        std::string content;
        while (content.size() < nBytes)
            content += unit;
        return content;
    };
    const std::string longUnit = "0.9 0.1 0.2 rg 10 10 50 50 re f 0 0 1 RG 1 w 0 0 m 100 100 l S\n";
    const std::vector<std::string> contents = {
        "0.5 0.2 0.1 rg 0 0 10 10 re f",
        repeated(longUnit, 300 * 1024),
        repeated("/CSp cs 0.3 0.6 0.9 scn 1 2 3 4 re f q 0 1 0 0 k Q\n", 1536 * 1024),
        "1 0 0 RG 0 0 m 5 5 l S",
        repeated(longUnit, 40 * 1024),
        "0 0 1 rg",
    };
    for (const std::string& content : contents)
    {
        SCOPED_TRACE(content.size());
        CMiniPdf pdf;
        const QByteArray bytes = pdf.Bytes({{content, kNamedSpaces, std::string()}});
        const auto pGrey = RecolourPlainPagesFromBytes(bytes, {0}, {});
        ASSERT_TRUE(pGrey);
        ASSERT_EQ(pGrey->m_streams.size(), 1u);
        const std::string expected = RecolouredFromBytes(content);
        ASSERT_NE(expected, content);
        // qUncompress takes the decoded size first, big-endian.
        const std::string& stored = pGrey->m_streams.begin()->second.m_data;
        QByteArray framed(4, '\0');
        qToBigEndian(static_cast<quint32>(expected.size()), framed.data());
        framed.append(stored.data(), static_cast<qsizetype>(stored.size()));
        EXPECT_EQ(qUncompress(framed).toStdString(), expected);
    }
}

namespace
{
// A page that uses what the recolouring from the bytes takes: named and device colours in a Flate content
// stream, a form that draws with its page's resources, a state without a soft mask, a standard font, and
// pictures in RGB as JPEG and as Flate. bShading adds an axial shading, which only the worker maps;
// bProgressive writes the JPEG progressive, whose decoding only the worker bounds.
QByteArray PlainColourPage(bool bShading, bool bProgressive = false)
{
    CMiniPdf pdf;
    QImage picture(64, 32, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 4, 255 - y * 8, (x * y) % 256));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(95);
    writer.setProgressiveScanWrite(bProgressive);
    writer.write(picture);
    std::string samples;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
        {
            const QRgb p = picture.pixel(x, y);
            samples +=
                {static_cast<char>(qRed(p)), static_cast<char>(qGreen(p)), static_cast<char>(qBlue(p))};
        }
    const int nJpeg = pdf.AddStream("/Type/XObject/Subtype/Image/Width 64/Height 32/BitsPerComponent 8"
                                    "/ColorSpace/DeviceRGB/Filter/DCTDecode",
                                    jpeg.toStdString());
    const int nFlate = pdf.AddStream("/Type/XObject/Subtype/Image/Width 64/Height 32/BitsPerComponent 8"
                                     "/ColorSpace/DeviceRGB/Filter/FlateDecode",
                                     Deflate(samples));
    const int nForm = pdf.AddStream("/Type/XObject/Subtype/Form/BBox[0 0 420 297]/Filter/FlateDecode",
                                    Deflate("0.2 0.3 0.9 rg /CSp CS 0.9 0.9 0 SCN 300 200 80 60 re B"));
    const int nFont = pdf.Add("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
    std::string resources =
        "<</ColorSpace<</CSp /DeviceRGB>>/ExtGState<</GS0<</Type/ExtGState/ca 0.8/SMask/None>>>>"
        "/Font<</F1 " +
        Ref(nFont) + ">>/XObject<</Im0 " + Ref(nJpeg) + "/Im1 " + Ref(nFlate) + "/Fm0 " + Ref(nForm) + ">>";
    std::string content =
        "q /GS0 gs 0.8 0.1 0.1 rg 20 20 100 50 re f Q /CSp cs 0.1 0.6 0.2 scn 150 20 100 50 re f "
        "0 0 1 0 k 20 100 100 50 re f 1 0 0 RG 4 w 150 100 m 250 150 l S "
        "BT /F1 18 Tf 0 0.5 1 rg 20 200 Td (Grey from bytes) Tj ET "
        "q 120 0 0 60 280 20 cm /Im0 Do Q q 60 0 0 30 280 100 cm /Im1 Do Q /Fm0 Do";
    if (bShading)
    {
        resources += "/Shading<</Sh0<</ShadingType 2/ColorSpace/DeviceRGB/Coords[0 0 420 0]"
                     "/Function<</FunctionType 2/Domain[0 1]/C0[1 0 0]/C1[0 0 1]/N 1>>>>>>";
        content += " q 0 250 420 47 re W n /Sh0 sh Q";
    }
    return pdf.Bytes({{content, resources + ">>", std::string()}});
}
} // namespace

// A plain source is recoloured as it is copied, without a worker, and comes out as the worker's recolouring
// makes it: the same texts, no colour, the same greys; a source holding what only the worker maps goes to the
// worker and is grey too.
TEST_F(PdfRecolourComposeTest, PlainSourcesAreRecolouredAsTheyAreCopied)
{
    const QString strPlain = Path(QStringLiteral("plain.pdf"));
    const QString strShaded = Path(QStringLiteral("shaded.pdf"));
    const QString strProgressive = Path(QStringLiteral("progressive.pdf"));
    ASSERT_TRUE(WriteFile(strPlain, PlainColourPage(false)));
    ASSERT_TRUE(WriteFile(strShaded, PlainColourPage(true)));
    ASSERT_TRUE(WriteFile(strProgressive, PlainColourPage(false, true)));
    auto compose = [&](EPdfColorMode eMode, bool bFromBytes, const QString& strOut)
    {
        CPdfSheetComposer composer;
        composer.SetColorMode(eMode);
        composer.SetSourcesReadFromBytes(bFromBytes);
        for (const QString& strSource : {strPlain, strShaded, strProgressive})
        {
            EXPECT_TRUE(composer.BeginSheet(kPageMm));
            EXPECT_TRUE(composer.PlacePage(strSource, 0, QTransform()));
            composer.EndSheet();
        }
        EXPECT_TRUE(composer.Save(strOut)) << qPrintable(composer.GetLastError());
        EXPECT_TRUE(composer.GetPageNotes().empty());
        return composer.GetSourcesGreyFromBytes();
    };
    const QString strColour = Path(QStringLiteral("colour.pdf"));
    const QString strFromBytes = Path(QStringLiteral("from-bytes.pdf"));
    const QString strInWorker = Path(QStringLiteral("in-worker.pdf"));
    compose(EPdfColorMode::Color, true, strColour);
    EXPECT_EQ(compose(EPdfColorMode::Grey, true, strFromBytes), 1);
    EXPECT_EQ(compose(EPdfColorMode::Grey, false, strInWorker), 0);
    // Placed again, the file recoloured before is taken as it was.
    EXPECT_EQ(compose(EPdfColorMode::BlackWhite, true, Path(QStringLiteral("again.pdf"))), 1);
    const QString strText = RunProgram(QStringLiteral("pdftotext"), {strColour, QStringLiteral("-")});
    ASSERT_TRUE(strText.contains(QStringLiteral("Grey from bytes")));
    EXPECT_EQ(RunProgram(QStringLiteral("pdftotext"), {strFromBytes, QStringLiteral("-")}), strText);
    EXPECT_EQ(Fonts(strFromBytes), Fonts(strColour));
    const std::string content = AllContent(strFromBytes);
    for (const char* op : {" rg", " RG", " k ", " scn", " SCN"})
        EXPECT_EQ(content.find(op), std::string::npos) << op;
    for (ERenderer e : {ERenderer::Poppler, ERenderer::MuPdf})
    {
        SCOPED_TRACE(Name(e));
        const std::vector<QImage> fromBytes = Render(e, strFromBytes, 72);
        const std::vector<QImage> inWorker = Render(e, strInWorker, 72);
        const std::vector<QImage> colour = Render(e, strColour, 72);
        ASSERT_EQ(fromBytes.size(), 3u);
        ASSERT_EQ(inWorker.size(), 3u);
        for (std::size_t i = 0; i < fromBytes.size(); ++i)
        {
            EXPECT_EQ(MaxChroma(fromBytes[i]), 0);
            EXPECT_LT(GreyDifference(fromBytes[i], inWorker[i], 1), 0.002);
            EXPECT_LT(GreyDifference(fromBytes[i], colour[i], 2), 0.01);
        }
    }
}

// Files that hold the same pictures (invoices of one issuer, each with its seal and logo): the pictures are
// greyed for the first and taken as greyed for the others, which come out as the worker makes each of them.
TEST_F(PdfRecolourComposeTest, PicturesGreyedOnceServeEveryFileThatHoldsThem)
{
    const QByteArray page = PlainColourPage(false);
    QStringList sources;
    for (const char* pszName : {"first.pdf", "second.pdf", "third.pdf"})
    {
        sources << Path(QString::fromLatin1(pszName));
        ASSERT_TRUE(WriteFile(sources.back(), page));
    }
    auto compose = [&](bool bFromBytes, const QString& strOut)
    {
        CPdfSheetComposer composer;
        composer.SetColorMode(EPdfColorMode::Grey);
        composer.SetSourcesReadFromBytes(bFromBytes);
        for (const QString& strSource : sources)
        {
            EXPECT_TRUE(composer.BeginSheet(kPageMm));
            EXPECT_TRUE(composer.PlacePage(strSource, 0, QTransform()));
            composer.EndSheet();
        }
        EXPECT_TRUE(composer.Save(strOut)) << qPrintable(composer.GetLastError());
        return composer.GetSourcesGreyFromBytes();
    };
    const QString strFromBytes = Path(QStringLiteral("from-bytes.pdf"));
    const QString strInWorker = Path(QStringLiteral("in-worker.pdf"));
    EXPECT_EQ(compose(true, strFromBytes), 3);
    EXPECT_EQ(compose(false, strInWorker), 0);
    const std::vector<QImage> fromBytes = Render(ERenderer::Poppler, strFromBytes, 72);
    const std::vector<QImage> inWorker = Render(ERenderer::Poppler, strInWorker, 72);
    ASSERT_EQ(fromBytes.size(), 3u);
    ASSERT_EQ(inWorker.size(), 3u);
    for (std::size_t i = 0; i < fromBytes.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(MaxChroma(fromBytes[i]), 0);
        EXPECT_LT(GreyDifference(fromBytes[i], inWorker[i], 1), 0.002);
    }
}

// A picture greyed for one file is taken for another only where that file declares it alike: the same stored
// bytes under another size are read on their own (here too few samples for it, so that file is refused).
TEST_F(PdfRecolourComposeTest, KeptGreyPicturesServeOnlyFilesThatDeclareThemAlike)
{
    std::string samples;
    for (int i = 0; i < 16 * 8; ++i)
        samples += {static_cast<char>(i * 3 + 1), static_cast<char>(200 - i), static_cast<char>(i % 5 * 40)};
    const std::string stored = Deflate(samples);
    auto source = [&](int nWidth, const char* pszName)
    {
        CMiniPdf pdf;
        const int nPicture = pdf.AddStream("/Type/XObject/Subtype/Image/Width " + std::to_string(nWidth) +
                                               "/Height 8/BitsPerComponent 8/ColorSpace/DeviceRGB"
                                               "/Filter/FlateDecode",
                                           stored);
        const QString strPath = Path(QString::fromLatin1(pszName));
        EXPECT_TRUE(
            WriteFile(strPath, pdf.Bytes({{"q 160 0 0 80 20 20 cm /Im0 Do Q",
                                           "<</XObject<</Im0 " + Ref(nPicture) + ">>>>", std::string()}})));
        return strPath;
    };
    auto greyFromBytes = [&](const QString& strSource)
    {
        CPdfSheetComposer composer;
        composer.SetColorMode(EPdfColorMode::Grey);
        composer.SetSourcesReadFromBytes(true);
        EXPECT_TRUE(composer.BeginSheet(kPageMm));
        EXPECT_TRUE(composer.PlacePage(strSource, 0, QTransform()));
        composer.EndSheet();
        EXPECT_TRUE(composer.Save(strSource + QStringLiteral(".out.pdf")))
            << qPrintable(composer.GetLastError());
        return composer.GetSourcesGreyFromBytes();
    };
    // One composition after the other, so that the first file's picture is kept when the others come.
    EXPECT_EQ(greyFromBytes(source(16, "sixteen.pdf")), 1);
    EXPECT_EQ(greyFromBytes(source(32, "thirty-two.pdf")), 0);
    EXPECT_EQ(greyFromBytes(source(16, "sixteen-again.pdf")), 1);
}

// Two pages of one plain source sharing their resources (a font, a named space, a picture, a form): what the
// recolouring reads of them is kept for the copy, and both pages come out whole, grey and with their texts,
// the shared objects written once.
TEST_F(PdfRecolourComposeTest, PagesSharingResourcesAreRecolouredAndCopiedOnce)
{
    CMiniPdf pdf;
    std::string samples;
    for (int i = 0; i < 16 * 8; ++i)
        samples += {static_cast<char>(i * 2), static_cast<char>(255 - i), static_cast<char>(i % 7 * 30)};
    const int nPicture = pdf.AddStream("/Type/XObject/Subtype/Image/Width 16/Height 8/BitsPerComponent 8"
                                       "/ColorSpace/DeviceRGB/Filter/FlateDecode",
                                       Deflate(samples));
    const int nForm = pdf.AddStream("/Type/XObject/Subtype/Form/BBox[0 0 420 297]/Filter/FlateDecode",
                                    Deflate("0.9 0.2 0.1 RG 6 w 300 40 m 400 120 l S"));
    const int nFont = pdf.Add("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
    const int nResources = pdf.Add("<</ColorSpace<</CSp /DeviceRGB>>/Font<</F1 " + Ref(nFont) +
                                   ">>/XObject<</Im0 " + Ref(nPicture) + "/Fm0 " + Ref(nForm) + ">>>>");
    auto content = [](const char* lpszText)
    {
        return std::string(
                   "/CSp cs 0.1 0.6 0.2 scn 20 20 100 50 re f BT /F1 18 Tf 0.8 0.1 0.1 rg 20 200 Td (") +
               lpszText + ") Tj ET q 80 0 0 40 150 100 cm /Im0 Do Q /Fm0 Do";
    };
    const QString strSource = Path(QStringLiteral("shared.pdf"));
    ASSERT_TRUE(WriteFile(strSource, pdf.Bytes({{content("Shared one"), Ref(nResources), std::string()},
                                                {content("Shared two"), Ref(nResources), std::string()}})));
    auto compose = [&](EPdfColorMode eMode, const QString& strOut)
    {
        CPdfSheetComposer composer;
        composer.SetColorMode(eMode);
        composer.SetSourcesReadFromBytes(true);
        for (int nPage : {0, 1})
        {
            EXPECT_TRUE(composer.BeginSheet(kPageMm));
            EXPECT_TRUE(composer.PlacePage(strSource, nPage, QTransform()));
            composer.EndSheet();
        }
        EXPECT_TRUE(composer.Save(strOut)) << qPrintable(composer.GetLastError());
        EXPECT_TRUE(composer.GetPageNotes().empty());
        return composer.GetSourcesGreyFromBytes();
    };
    const QString strColour = Path(QStringLiteral("shared-colour.pdf"));
    const QString strGrey = Path(QStringLiteral("shared-grey.pdf"));
    compose(EPdfColorMode::Color, strColour);
    EXPECT_EQ(compose(EPdfColorMode::Grey, strGrey), 1);
    const QString strText = RunProgram(QStringLiteral("pdftotext"), {strGrey, QStringLiteral("-")});
    EXPECT_TRUE(strText.contains(QStringLiteral("Shared one")));
    EXPECT_TRUE(strText.contains(QStringLiteral("Shared two")));
    EXPECT_EQ(strText, RunProgram(QStringLiteral("pdftotext"), {strColour, QStringLiteral("-")}));
    EXPECT_EQ(Fonts(strGrey), Fonts(strColour));
    // The font and the picture are each written once for both pages, the picture grey.
    const QString strGreyFonts = RunProgram(QStringLiteral("pdffonts"), {strGrey});
    EXPECT_EQ(strGreyFonts.count(QStringLiteral("Helvetica")), 1) << qPrintable(strGreyFonts);
    const QString strImages = RunProgram(QStringLiteral("pdfimages"), {QStringLiteral("-list"), strGrey});
    QStringList objects;
    for (const QString& line : strImages.split(u'\n', Qt::SkipEmptyParts).mid(2))
    {
        const QStringList fields = line.simplified().split(u' ');
        ASSERT_GE(fields.size(), 11) << qPrintable(line);
        EXPECT_EQ(fields[5], QStringLiteral("gray")) << qPrintable(line);
        objects << fields[10];
    }
    ASSERT_EQ(objects.size(), 2) << qPrintable(strImages);
    EXPECT_EQ(objects[0], objects[1]);
    for (ERenderer e : {ERenderer::Poppler, ERenderer::MuPdf})
    {
        SCOPED_TRACE(Name(e));
        const std::vector<QImage> greyPages = Render(e, strGrey, 72);
        const std::vector<QImage> colourPages = Render(e, strColour, 72);
        ASSERT_EQ(greyPages.size(), 2u);
        ASSERT_EQ(colourPages.size(), 2u);
        for (std::size_t i = 0; i < greyPages.size(); ++i)
        {
            EXPECT_EQ(MaxChroma(greyPages[i]), 0);
            EXPECT_LT(GreyDifference(greyPages[i], colourPages[i], 2), 0.01);
        }
    }
}

// A content stream the recolouring leaves as it is (already grey) is copied as its source stored it, not
// decoded and compressed again; a stream that changes (a form drawing in colour) is written anew.
TEST_F(PdfRecolourComposeTest, StreamsLeftGreyAreCopiedAsStored)
{
    CMiniPdf pdf;
    const std::string colourForm = Deflate("0.9 0.2 0.1 RG 6 w 300 40 m 400 120 l S");
    const int nForm =
        pdf.AddStream("/Type/XObject/Subtype/Form/BBox[0 0 420 297]/Filter/FlateDecode", colourForm);
    const int nResources = pdf.Add("<</XObject<</Fm0 " + Ref(nForm) + ">>>>");
    const std::string greyContent = "0.5 g 20 20 100 50 re f 0 G 2 w 10 10 m 200 150 l S /Fm0 Do";
    const QByteArray source = pdf.Bytes({{greyContent, Ref(nResources), std::string()}});
    const QString strSource = Path(QStringLiteral("already-grey.pdf"));
    ASSERT_TRUE(WriteFile(strSource, source));

    const auto pGrey = RecolourPlainPagesFromBytes(source, {0}, {});
    ASSERT_TRUE(pGrey);
    EXPECT_EQ(pGrey->m_streams.size(), 1u);
    EXPECT_EQ(pGrey->m_streams.count(QPDFObjGen(nForm, 0)), 1u);

    CPdfSheetComposer composer;
    composer.SetColorMode(EPdfColorMode::Grey);
    composer.SetSourcesReadFromBytes(true);
    ASSERT_TRUE(composer.BeginSheet(kPageMm));
    ASSERT_TRUE(composer.PlacePage(strSource, 0, QTransform()));
    composer.EndSheet();
    const QString strOut = Path(QStringLiteral("already-grey-out.pdf"));
    ASSERT_TRUE(composer.Save(strOut)) << qPrintable(composer.GetLastError());
    EXPECT_EQ(composer.GetSourcesGreyFromBytes(), 1);
    QFile out(strOut);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray written = out.readAll();
    const std::string storedContent = Deflate(greyContent);
    EXPECT_TRUE(written.contains(QByteArray::fromStdString(storedContent)));
    EXPECT_FALSE(written.contains(QByteArray::fromStdString(colourForm)));
    const std::vector<QImage> pages = Render(ERenderer::Poppler, strOut, 72);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(MaxChroma(pages[0]), 0);
}

namespace
{
const std::string kHeart =
    "50 10 m 5 55 5 88 28 94 c 42 98 50 86 50 78 c 50 86 58 98 72 94 c 95 88 95 55 50 10 c f";

// Transfer functions one a channel that make grey red: near white for red, a tenth for green and blue.
std::string RedTransfer()
{
    const std::string red = "<</FunctionType 2/Domain[0 1]/C0[0.9]/C1[1]/N 1>>";
    const std::string faint = "<</FunctionType 2/Domain[0 1]/C0[0.1]/C1[1]/N 1>>";
    return '[' + red + ' ' + faint + ' ' + faint + ' ' + faint + ']';
}

// Colour where a recolouring may pass it by, one page each: a highlight whose appearance draws a form that
// draws a form that sets the yellow, listed after its pop-up note (whose parent it is), and the same nested
// deeper in a stamp's appearance chosen by its state;
// a black heart made red by transfer functions one a channel, on a page of its own and in a stamp's
// appearance (through /TR2).
QByteArray HiddenColourFixture()
{
    CMiniPdf pdf;
    // A highlight's appearance that draws a form that draws a form that sets the yellow.
    auto nestedMark = [&pdf]
    {
        const int nYellow =
            pdf.AddStream("/Type/XObject/Subtype/Form/BBox[0 0 240 30]", "1 1 0 rg 0 0 240 30 re f");
        const int nMiddle = pdf.AddStream(
            "/Type/XObject/Subtype/Form/BBox[0 0 240 30]/Resources<</XObject<</Fm2 " + Ref(nYellow) + ">>>>",
            "q /Fm2 Do Q");
        return pdf.AddStream("/Type/XObject/Subtype/Form/BBox[0 0 240 30]/Resources<</ExtGState<</M"
                             "<</BM/Multiply>>>>/XObject<</Fm1 " +
                                 Ref(nMiddle) + ">>>>",
                             "/M gs /Fm1 Do");
    };
    const int nMark = nestedMark();
    const int nPopup = pdf.Reserve();
    const int nHighlight = pdf.Add("<</Type/Annot/Subtype/Highlight/Rect[160 180 400 210]/F 4/C[1 1 0]"
                                   "/QuadPoints[160 210 400 210 160 180 400 180]/Popup " +
                                   Ref(nPopup) + "/AP<</N " + Ref(nMark) + ">>>>");
    pdf.Set(nPopup, "<</Type/Annot/Subtype/Popup/Rect[300 220 400 280]/Parent " + Ref(nHighlight) + ">>");
    const int nDeep = pdf.AddStream("/Type/XObject/Subtype/Form/BBox[0 0 100 100]/Resources<</XObject<</A " +
                                        Ref(nestedMark()) + ">>>>",
                                    "0.2 0.4 0.9 RG 4 w 5 5 90 90 re S q 0.3 0 0 2 10 20 cm /A Do Q");
    const int nStamp = pdf.Add("<</Type/Annot/Subtype/Stamp/Rect[20 20 140 140]/F 4/AP<</N<</On " +
                               Ref(nDeep) + ">>>>/AS/On>>");
    const int nRed = pdf.AddStream("/Type/XObject/Subtype/Form/BBox[0 0 100 100]/Resources<</ExtGState<</T"
                                   "<</TR2 " +
                                       RedTransfer() + ">>>>>>",
                                   "/T gs 0 g " + kHeart);
    const int nHeartStamp =
        pdf.Add("<</Type/Annot/Subtype/Stamp/Rect[240 20 360 140]/F 4/AP<</N " + Ref(nRed) + ">>>>");
    return pdf.Bytes(
        {{std::string(), "<<>>", "/Annots[" + Ref(nPopup) + ' ' + Ref(nHighlight) + ' ' + Ref(nStamp) + ']'},
         {"q 3 0 0 2.5 60 30 cm /T gs 0 g " + kHeart + " Q",
          "<</ExtGState<</T<</Type/ExtGState/TR " + RedTransfer() + ">>>>>>", std::string()},
         {std::string(), "<<>>", "/Annots[" + Ref(nHeartStamp) + ']'}});
}

// Each page of strSource on a sheet of its own.
std::vector<Placed> EveryPage(const QString& strSource, int nPages)
{
    std::vector<Placed> pages;
    for (int i = 0; i < nPages; ++i)
        pages.push_back({strSource, i});
    return pages;
}

// The darkest grey of a page, 0 black to 255 white.
int Darkest(const QImage& image)
{
    int nDarkest = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            nDarkest = std::min(nDarkest, Grey(image.pixel(x, y)));
    return nDarkest;
}
} // namespace

// Colour carried where the usual operators do not show it comes out grey in both grey modes, recoloured
// rather than drawn as a picture, and still drawn: yellow set by a form two forms deep in a highlight's
// appearance, and grey turned red by transfer functions one a channel (poppler and Ghostscript apply them;
// MuPDF does not).
TEST_F(PdfRecolourComposeTest, NestedAppearancesAndTransferFunctionsLeaveNoColour)
{
    const QString strSource = Path(QStringLiteral("hidden-colour.pdf"));
    ASSERT_TRUE(WriteFile(strSource, HiddenColourFixture()));
    const std::vector<Placed> pages = EveryPage(strSource, 3);
    const QString strColour = Path(QStringLiteral("hidden-colour-colour.pdf"));
    ASSERT_TRUE(Compose(pages, EPdfColorMode::Color, strColour));
    // The fixture shows its colours where the grey output must not.
    {
        const std::vector<QImage> colour = Render(ERenderer::Poppler, strColour, 36);
        ASSERT_EQ(colour.size(), 3u);
        for (const QImage& page : colour)
            EXPECT_GT(MaxChroma(page), 100);
    }
    for (EPdfColorMode eMode : {EPdfColorMode::Grey, EPdfColorMode::BlackWhite})
    {
        SCOPED_TRACE(eMode == EPdfColorMode::Grey ? "grey" : "black and white");
        const QString strGrey = Path(QStringLiteral("hidden-colour-grey.pdf"));
        std::vector<PdfPageNote> notes;
        QString strError;
        ASSERT_TRUE(Compose(pages, eMode, strGrey, &notes, &strError)) << qPrintable(strError);
        for (const PdfPageNote& note : notes)
            ADD_FAILURE() << qPrintable(CPdfSheetComposer::PageNoteText(note));
        for (ERenderer e : {ERenderer::Poppler, ERenderer::Ghostscript, ERenderer::MuPdf})
        {
            SCOPED_TRACE(Name(e));
            const std::vector<QImage> grey = Render(e, strGrey, 36);
            ASSERT_EQ(grey.size(), 3u);
            for (std::size_t i = 0; i < grey.size(); ++i)
            {
                EXPECT_LE(MaxChroma(grey[i]), e == ERenderer::Ghostscript ? 1 : 0) << i;
                EXPECT_LT(Darkest(grey[i]), 160) << i;
            }
        }
    }
}

namespace
{
// A CalRGB space's white point, tone and matrix, and a colour in it.
struct CalibratedSwatch
{
    const char* m_pszWhitePoint;
    double m_dGamma;
    bool m_bWide; // a wide-gamut matrix with a D50 white, else sRGB's
    const char* m_pszColour;
};
} // namespace

// CalRGB colours go through their white point, tone and matrix: seventeen swatches that poppler shows in
// seventeen colours (eight of them the same but for the white point) come out in seventeen greys in every
// reader.
TEST_F(PdfRecolourComposeTest, CalibratedRgbColoursStayApartInGrey)
{
    const char* const kD65 = "[0.9505 1 1.089]";
    const char* const kD50 = "[0.9642 1 0.8249]";
    const char* const kA = "[1.0985 1 0.3558]";
    const char* const kC = "[0.9807 1 1.1822]";
    const char* const kF2 = "[0.9918 1 0.6739]";
    const CalibratedSwatch swatches[] = {
        {kD65, 1, true, "0.3 0.5 0.8"},   {kD50, 1, true, "0.3 0.5 0.8"}, {kA, 1, true, "0.3 0.5 0.8"},
        {kC, 1, true, "0.3 0.5 0.8"},     {kD65, 1, true, "0.6 0.6 0.6"}, {kA, 1, true, "0.6 0.6 0.6"},
        {kD65, 1, true, "0.8 0.5 0.3"},   {kF2, 1, true, "0.8 0.5 0.3"},  {kD65, 1, false, "0.3 0.5 0.8"},
        {kF2, 1, false, "0.3 0.5 0.8"},   {kA, 1, false, "0.6 0.6 0.6"},  {kD65, 1.8, true, "0.3 0.5 0.8"},
        {kD50, 1.8, true, "0.3 0.5 0.8"}, {kA, 1.8, true, "0.3 0.5 0.8"}, {kF2, 1.8, true, "0.3 0.5 0.8"},
        {kD65, 1.8, true, "0.6 0.6 0.6"}, {kA, 1.8, true, "0.8 0.5 0.3"},
    };
    const int nSwatches = static_cast<int>(std::size(swatches));
    CMiniPdf pdf;
    std::vector<CMiniPdf::Page> pages;
    for (const CalibratedSwatch& swatch : swatches)
    {
        const std::string gamma = std::to_string(swatch.m_dGamma);
        const std::string matrix = swatch.m_bWide ? "[0.7977 0.2880 0 0.1352 0.7119 0 0.0313 0.0001 0.8249]"
                                                  : "[0.4124 0.2126 0.0193 0.3576 0.7152 0.1192 0.1805 "
                                                    "0.0722 0.9505]";
        pages.push_back({"/C cs " + std::string(swatch.m_pszColour) + " sc 0 0 420 297 re f",
                         "<</ColorSpace<</C[/CalRGB<</WhitePoint" + std::string(swatch.m_pszWhitePoint) +
                             "/Gamma[" + gamma + ' ' + gamma + ' ' + gamma + "]/Matrix" + matrix + ">>]>>>>",
                         std::string()});
    }
    const QString strSource = Path(QStringLiteral("calrgb.pdf"));
    ASSERT_TRUE(WriteFile(strSource, pdf.Bytes(pages)));
    auto centre = [](const QImage& image) { return image.pixel(image.width() / 2, image.height() / 2); };
    {
        std::set<QRgb> colours;
        for (const QImage& page : Render(ERenderer::Poppler, strSource, 18))
            colours.insert(centre(page));
        ASSERT_EQ(static_cast<int>(colours.size()), nSwatches) << "the swatches are not all apart in colour";
    }
    const std::vector<Placed> placed = EveryPage(strSource, nSwatches);
    for (EPdfColorMode eMode : {EPdfColorMode::Grey, EPdfColorMode::BlackWhite})
    {
        SCOPED_TRACE(eMode == EPdfColorMode::Grey ? "grey" : "black and white");
        const QString strGrey = Path(QStringLiteral("calrgb-grey.pdf"));
        std::vector<PdfPageNote> notes;
        QString strError;
        ASSERT_TRUE(Compose(placed, eMode, strGrey, &notes, &strError)) << qPrintable(strError);
        EXPECT_TRUE(notes.empty());
        for (ERenderer e : {ERenderer::Poppler, ERenderer::Ghostscript, ERenderer::MuPdf})
        {
            SCOPED_TRACE(Name(e));
            const std::vector<QImage> grey = Render(e, strGrey, 18);
            ASSERT_EQ(static_cast<int>(grey.size()), nSwatches);
            std::set<int> greys;
            for (const QImage& page : grey)
            {
                EXPECT_LE(MaxChroma(page), e == ERenderer::Ghostscript ? 1 : 0);
                greys.insert(Grey(centre(page)));
            }
            EXPECT_EQ(static_cast<int>(greys.size()), nSwatches);
        }
    }
}

// What the recolouring cannot map is drawn as a grey picture noted with why: transfer functions one a channel
// of a kind not read (a function of two inputs) leave no colour, and the page is not lost.
TEST_F(PdfRecolourComposeTest, WhatCannotBeGreyedIsAGreyPictureWithItsNote)
{
    const std::string faint = "<</FunctionType 2/Domain[0 1]/C0[0.1]/C1[1]/N 1>>";
    const std::string twoInputs = "<</FunctionType 2/Domain[0 1 0 1]/C0[0.9]/C1[1]/N 1>>";
    CMiniPdf pdf;
    const QByteArray bytes = pdf.Bytes(
        {{"q 3 0 0 2.5 60 30 cm /T gs 0 g " + kHeart + " Q",
          "<</ExtGState<</T<</TR[" + twoInputs + ' ' + faint + ' ' + faint + ' ' + faint + "]>>>>>>",
          std::string()}});
    const QString strSource = Path(QStringLiteral("unmapped.pdf"));
    ASSERT_TRUE(WriteFile(strSource, bytes));
    const QString strGrey = Path(QStringLiteral("unmapped-grey.pdf"));
    std::vector<PdfPageNote> notes;
    QString strError;
    ASSERT_TRUE(Compose({{strSource, 0}}, EPdfColorMode::Grey, strGrey, &notes, &strError))
        << qPrintable(strError);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].m_eKind, EPdfPageNote::AsPicture);
    EXPECT_EQ(notes[0].m_strWhy, QStringLiteral("含有无法转为灰度的内容"));
    for (ERenderer e : {ERenderer::Poppler, ERenderer::Ghostscript, ERenderer::MuPdf})
    {
        SCOPED_TRACE(Name(e));
        const std::vector<QImage> grey = Render(e, strGrey, 36);
        ASSERT_EQ(grey.size(), 1u);
        EXPECT_LE(MaxChroma(grey[0]), e == ERenderer::Ghostscript ? 1 : 0);
        EXPECT_LT(Darkest(grey[0]), 160);
    }
}

namespace
{
// A picture of hues with a square of near-blue in its middle, as RGB samples.
std::string HueSamples(int w, int h)
{
    std::string samples;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const bool bBlue = std::abs(x - w / 2) < w / 4 && std::abs(y - h / 2) < h / 4;
            const QColor c = bBlue ? QColor(10 + x % 8, 20, 240) : QColor::fromHsv((x * 300 / w) % 300, 220, 230);
            samples += {static_cast<char>(c.red()), static_cast<char>(c.green()), static_cast<char>(c.blue())};
        }
    return samples;
}

// A page drawing a picture of 48 by 32 (its entries, where "@ICC" stands for an sRGB profile, and its stored
// bytes) over a yellow band, under a line of text.
QByteArray PicturePage(std::string dict, const std::string& stored)
{
    CMiniPdf pdf;
    const std::size_t nAt = dict.find("@ICC");
    if (nAt != std::string::npos)
        dict.replace(nAt, 4, Ref(pdf.AddStream("/N 3/Alternate/DeviceRGB",
                                               QColorSpace(QColorSpace::SRgb).iccProfile().toStdString())));
    const int nImage = pdf.AddStream("/Type/XObject/Subtype/Image/Width 48/Height 32" + dict, stored);
    const int nFont = pdf.Add("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
    return pdf.Bytes({{"1 0.9 0 rg 40 60 340 90 re f q 240 0 0 160 90 30 cm /Im Do Q "
                       "BT /F1 20 Tf 0.8 0 0.2 rg 40 250 Td (Picture with its text) Tj ET",
                       "<</Font<</F1 " + Ref(nFont) + ">>/XObject<</Im " + Ref(nImage) + ">>>>", std::string()}});
}
} // namespace

// Pictures whose colours qpdf alone does not give are recoloured all the same, their page's text kept: a
// JPEG in an ICC space behind a Flate stage, with decode parameters of its JPEG stage that viewers pass over,
// and pictures whose colour-key ranges leave the pixels in them unpainted (of 8 and of 4 bits a sample).
TEST_F(PdfRecolourComposeTest, PicturesQpdfDoesNotDecodeAloneAreRecoloured)
{
    const std::string samples = HueSamples(48, 32);
    QImage picture(reinterpret_cast<const uchar*>(samples.data()), 48, 32, 48 * 3, QImage::Format_RGB888);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(QImageWriter(&buffer, "jpeg").write(picture));
    std::string packed; // two samples a byte
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2)
        packed += static_cast<char>((samples[i] & 0xf0) | ((samples[i + 1] >> 4) & 0x0f));
    const Fixture fixtures[] = {
        {"jpeg-parameters",
         PicturePage("/BitsPerComponent 8/ColorSpace[/ICCBased @ICC]/Filter[/FlateDecode/DCTDecode]"
                     "/DecodeParms[null<</Quality 65>>]",
                     Deflate(jpeg.toStdString())),
         1},
        {"colour-key",
         PicturePage("/BitsPerComponent 8/ColorSpace/DeviceRGB/Filter/FlateDecode/Mask[0 30 0 40 200 255]",
                     Deflate(samples)),
         1},
        {"colour-key-4-bits", PicturePage("/BitsPerComponent 4/ColorSpace/DeviceRGB/Mask[0 1 0 2 14 15]", packed),
         1},
    };
    for (const Fixture& fixture : fixtures)
        ExpectGreyAsColour(fixture, m_dir);
}
