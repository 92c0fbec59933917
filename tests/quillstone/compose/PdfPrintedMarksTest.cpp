// Layers and annotations on the written sheet as viewers print them, checked with poppler, Ghostscript and
// MuPDF.

#include "quillstone/compose/PdfSheetComposer.h"
#include "tests/support/Patience.h"
#include "tests/support/ThreeRenderers.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

using namespace ThreeRenderers;

namespace
{
constexpr int kDpi = 50;
constexpr double kPageHeightPt = 400;
const ERenderer kRenderers[] = {ERenderer::Poppler, ERenderer::Ghostscript, ERenderer::MuPdf};

// A PDF file written object by object, with what its catalog holds besides the pages.
class CTestPdf
{
public:
    int Add(const std::string& body)
    {
        m_objects.push_back(body);
        return static_cast<int>(m_objects.size());
    }
    int AddStream(const std::string& dict, const std::string& data)
    {
        return Add("<<" + dict + "/Length " + std::to_string(data.size()) + ">>\nstream\n" + data +
                   "\nendstream");
    }
    static std::string Ref(int n) { return std::to_string(n) + " 0 R"; }
    // One page of kPageHeightPt square.
    QByteArray Bytes(const std::string& content, const std::string& resources, const std::string& pageExtra,
                     const std::string& catalogExtra)
    {
        const int nTree = Add("null");
        const int nContent = AddStream("", content);
        const std::string box =
            "[0 0 " + std::to_string(int(kPageHeightPt)) + ' ' + std::to_string(int(kPageHeightPt)) + ']';
        const int nPage = Add("<</Type/Page/Parent " + Ref(nTree) + "/MediaBox" + box + "/Resources " +
                              resources + "/Contents " + Ref(nContent) + pageExtra + ">>");
        m_objects[static_cast<std::size_t>(nTree - 1)] = "<</Type/Pages/Kids[" + Ref(nPage) + "]/Count 1>>";
        const int nCatalog = Add("<</Type/Catalog/Pages " + Ref(nTree) + catalogExtra + ">>");
        std::string out = "%PDF-1.7\n";
        std::vector<std::size_t> offsets;
        for (std::size_t i = 0; i < m_objects.size(); ++i)
        {
            offsets.push_back(out.size());
            out += std::to_string(i + 1) + " 0 obj\n" + m_objects[i] + "\nendobj\n";
        }
        const std::size_t nXref = out.size();
        out += "xref\n0 " + std::to_string(m_objects.size() + 1) + "\n0000000000 65535 f \n";
        for (std::size_t nOffset : offsets)
        {
            char line[32];
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", nOffset);
            out += line;
        }
        out += "trailer\n<</Size " + std::to_string(m_objects.size() + 1) + "/Root " + Ref(nCatalog) +
               ">>\nstartxref\n" + std::to_string(nXref) + "\n%%EOF\n";
        return QByteArray::fromStdString(out);
    }

private:
    std::vector<std::string> m_objects;
};

bool WriteFile(const QString& strPath, const QByteArray& bytes)
{
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString PdfText(const QString& strPath)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {strPath, QStringLiteral("-")});
    if (!process.waitForFinished(QvTestPatience::kMs))
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A placed page's region in user space points, and the pixels that hold ink there (darker than paper).
struct Region
{
    double m_x0, m_y0, m_x1, m_y1;
};
template <typename Fn> void ForEachGrey(const QImage& image, const QPointF& originMm, const Region& r, Fn fn)
{
    const double k = kDpi / 72.0;
    const double dx = originMm.x() * kDpi / 25.4, dy = originMm.y() * kDpi / 25.4;
    for (int y = int(dy + (kPageHeightPt - r.m_y1) * k); y < int(dy + (kPageHeightPt - r.m_y0) * k); ++y)
        for (int x = int(dx + r.m_x0 * k); x < int(dx + r.m_x1 * k); ++x)
        {
            if (x >= 0 && y >= 0 && x < image.width() && y < image.height())
                fn(Grey(image.pixel(x, y)));
        }
}
int InkIn(const QImage& image, const QPointF& originMm, const Region& r)
{
    int nInk = 0;
    ForEachGrey(image, originMm, r, [&nInk](int nGrey) { nInk += nGrey < 235 ? 1 : 0; });
    return nInk;
}
// How much ink, in pixels of black: as much wherever thin lines fall between pixels.
double DarknessIn(const QImage& image, const QPointF& originMm, const Region& r)
{
    double dDark = 0;
    ForEachGrey(image, originMm, r, [&dDark](int nGrey) { dDark += (255 - nGrey) / 255.0; });
    return dDark;
}

bool Compose(const std::vector<std::pair<QString, QPointF>>& pages, EPdfColorMode eMode,
             const QString& strOut, QString& strError)
{
    CPdfSheetComposer composer;
    composer.SetColorMode(eMode);
    if (!composer.BeginSheet(QSizeF(210, 297)))
        return false;
    for (const auto& [strPath, origin] : pages)
    {
        if (!composer.PlacePage(strPath, 0, QTransform::fromTranslate(origin.x(), origin.y())))
        {
            strError = composer.GetLastError();
            return false;
        }
    }
    composer.EndSheet();
    const bool bSaved = composer.Save(strOut);
    strError = composer.GetLastError();
    for (const PdfPageNote& note : composer.GetPageNotes())
        strError += CPdfSheetComposer::PageNoteText(note);
    return bSaved && composer.GetPageNotes().empty();
}

const char* ModeName(EPdfColorMode eMode)
{
    return eMode == EPdfColorMode::Color  ? "colour"
           : eMode == EPdfColorMode::Grey ? "grey"
                                          : "black and white";
}

class PdfPrintedMarksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (ERenderer e : kRenderers)
            if (!Installed(e))
                GTEST_SKIP() << Name(e) << " is not installed";
    }
    QString Path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir m_dir;
};

std::string Text(double y, const char* text)
{
    return "BT /F1 18 Tf 20 " + std::to_string(y) + " Td (" + text + ") Tj ET\n";
}

// An annotation without an appearance stream, the region where viewers draw it and whether it is printed.
struct Mark
{
    const char* m_name;
    std::string m_dict;
    Region m_region;
    bool m_bPrinted;
};

// The marks on a page that holds nothing else, drawn as poppler draws them in the source (and MuPDF too
// where bMuPdfToo): each one's ink lands where it does there, about as much of it, in colour, grey and black
// and white, the last two without colour.
void ExpectMarksDrawnAsInTheSource(CTestPdf& pdf, const std::vector<Mark>& marks, bool bMuPdfToo,
                                   const QString& strSource, const QString& strOut)
{
    std::string annots;
    for (const Mark& mark : marks)
    {
        const bool bFlags = mark.m_dict.find("/F ") != std::string::npos;
        const bool bRect = mark.m_dict.find("/Rect") != std::string::npos;
        const Region& r = mark.m_region;
        annots += CTestPdf::Ref(pdf.Add("<</Type/Annot" + mark.m_dict + (bFlags ? "" : "/F 4") +
                                        (bRect ? std::string()
                                               : "/Rect[" + std::to_string(r.m_x0) + ' ' +
                                                     std::to_string(r.m_y0) + ' ' + std::to_string(r.m_x1) +
                                                     ' ' + std::to_string(r.m_y1) + ']') +
                                        ">>")) +
                  ' ';
    }
    ASSERT_TRUE(WriteFile(strSource, pdf.Bytes("", "<<>>", "/Annots[" + annots + "]", "")));
    // Whole pixels from the sheet's corner, so that thin lines fall on the pixels they fall on in the source.
    const QPointF at(10.16, 10.16);
    // The source as viewers show it: ink for each printed mark.
    std::vector<ERenderer> viewers = {ERenderer::Poppler};
    if (bMuPdfToo)
        viewers.push_back(ERenderer::MuPdf);
    for (ERenderer e : viewers)
    {
        SCOPED_TRACE(Name(e));
        const std::vector<QImage> source = Render(e, strSource, kDpi);
        ASSERT_EQ(source.size(), 1u);
        for (const Mark& mark : marks)
        {
            if (mark.m_bPrinted)
            {
                EXPECT_GT(InkIn(source.front(), QPointF(), mark.m_region), 20) << mark.m_name;
            }
        }
    }
    const std::vector<QImage> poppler = Render(ERenderer::Poppler, strSource, kDpi);
    ASSERT_EQ(poppler.size(), 1u);
    for (EPdfColorMode eMode : {EPdfColorMode::Color, EPdfColorMode::Grey, EPdfColorMode::BlackWhite})
    {
        SCOPED_TRACE(ModeName(eMode));
        QString strError;
        ASSERT_TRUE(Compose({{strSource, at}}, eMode, strOut, strError)) << qPrintable(strError);
        for (ERenderer e : kRenderers)
        {
            SCOPED_TRACE(Name(e));
            const std::vector<QImage> drawn = Render(e, strOut, kDpi);
            ASSERT_EQ(drawn.size(), 1u);
            EXPECT_LT(MeanGrey(drawn.front()), 0.995) << "a blank sheet";
            if (eMode != EPdfColorMode::Color)
            {
                EXPECT_EQ(ColouredShare(drawn.front()), 0);
            }
            for (const Mark& mark : marks)
            {
                SCOPED_TRACE(mark.m_name);
                const int nInk = InkIn(drawn.front(), at, mark.m_region);
                if (!mark.m_bPrinted)
                {
                    EXPECT_EQ(nInk, 0);
                    continue;
                }
                // About as much ink as poppler draws in the source.
                EXPECT_GT(nInk, 20);
                const double dSource = DarknessIn(poppler.front(), QPointF(), mark.m_region);
                const double dDark = DarknessIn(drawn.front(), at, mark.m_region);
                EXPECT_GT(dDark, dSource * 0.6);
                EXPECT_LT(dDark, dSource * 1.6);
            }
        }
    }
}

} // namespace

// A layer off in the document's configuration, a layer only for viewing (print state off) and a form and an
// annotation in a hidden layer are not printed; a layer shown, and one shown only in print, are. Two
// documents with layers of their own share the sheet, in colour, grey and black and white alike.
TEST_F(PdfPrintedMarksTest, LayersHiddenInPrintAreNotPrinted)
{
    CTestPdf first;
    const int nFont = first.Add("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
    const int nShown = first.Add("<</Type/OCG/Name(Shown)>>");
    const int nHidden = first.Add("<</Type/OCG/Name(Hidden)>>");
    const int nViewOnly =
        first.Add("<</Type/OCG/Name(View only)/Usage<</View<</ViewState/ON>>/Print<</PrintState/OFF>>>>>>");
    const int nPrintOnly =
        first.Add("<</Type/OCG/Name(Print only)/Usage<</View<</ViewState/OFF>>/Print<</PrintState/ON>>>>>>");
    const int nMembership = first.Add("<</Type/OCMD/OCGs[" + CTestPdf::Ref(nHidden) + "]/P/AnyOn>>");
    const int nSquare =
        first.AddStream("/Type/XObject/Subtype/Form/BBox[0 0 400 400]/OC " + CTestPdf::Ref(nMembership),
                        "1 0 0 rg 20 20 80 50 re f");
    const std::string fontResources = "/Font<</F1 " + CTestPdf::Ref(nFont) + ">>";
    auto stamp = [&](double y, const char* text, int nLayer)
    {
        const int nLook =
            first.AddStream("/Type/XObject/Subtype/Form/BBox[0 0 260 25]/Resources<<" + fontResources + ">>",
                            "BT /F1 18 Tf 0 5 Td (" + std::string(text) + ") Tj ET");
        return CTestPdf::Ref(first.Add("<</Type/Annot/Subtype/Stamp/F 4/Rect[20 " + std::to_string(y) +
                                       " 280 " + std::to_string(y + 25) + "]/OC " + CTestPdf::Ref(nLayer) +
                                       "/AP<</N " + CTestPdf::Ref(nLook) + ">>>>"));
    };
    // Forms in layers given by expressions: one that holds in print, one that does not.
    auto form = [&](double y, const char* text, const std::string& expression)
    {
        const int nExpression = first.Add("<</Type/OCMD/VE" + expression + ">>");
        return CTestPdf::Ref(first.AddStream("/Type/XObject/Subtype/Form/BBox[0 0 400 400]/OC " +
                                                 CTestPdf::Ref(nExpression) + "/Resources<<" + fontResources +
                                                 ">>",
                                             Text(y, text)));
    };
    const std::string formShown = form(
        180, "EXPRESSIONSHOWN", "[/And " + CTestPdf::Ref(nShown) + "[/Not " + CTestPdf::Ref(nHidden) + "]]");
    const std::string formHidden = form(
        210, "EXPRESSIONHIDDEN", "[/Or " + CTestPdf::Ref(nHidden) + ' ' + CTestPdf::Ref(nViewOnly) + ']');
    const int nMarkedExpression =
        first.Add("<</Type/OCMD/VE[/Or " + CTestPdf::Ref(nHidden) + ' ' + CTestPdf::Ref(nViewOnly) + "]>>");
    const std::string annots =
        "/Annots[" + stamp(105, "SHOWNSTAMP", nShown) + ' ' + stamp(75, "HIDDENSTAMP", nHidden) + ']';
    const std::string all = CTestPdf::Ref(nShown) + ' ' + CTestPdf::Ref(nHidden) + ' ' +
                            CTestPdf::Ref(nViewOnly) + ' ' + CTestPdf::Ref(nPrintOnly);
    const QByteArray firstBytes =
        first.Bytes(Text(360, "ALWAYSPRINTED") + "/OC /L1 BDC " + Text(330, "SHOWNLAYER") +
                        "EMC /OC /L2 BDC " + Text(300, "HIDDENLAYER") + "EMC /OC /L3 BDC " +
                        Text(270, "VIEWONLYLAYER") + "EMC /OC /L4 BDC " + Text(240, "PRINTONLYLAYER") +
                        "EMC /Sq Do /E1 Do /E2 Do /OC /V1 BDC " + Text(150, "MARKEDEXPRESSION") + "EMC\n",
                    "<<" + fontResources + "/XObject<</Sq " + CTestPdf::Ref(nSquare) + "/E1 " + formShown +
                        "/E2 " + formHidden + ">>/Properties<</L1 " + CTestPdf::Ref(nShown) + "/L2 " +
                        CTestPdf::Ref(nHidden) + "/L3 " + CTestPdf::Ref(nViewOnly) + "/L4 " +
                        CTestPdf::Ref(nPrintOnly) + "/V1 " + CTestPdf::Ref(nMarkedExpression) + ">>>>",
                    annots,
                    "/OCProperties<</OCGs[" + all + "]/D<</Order[" + all + "]/OFF[" + CTestPdf::Ref(nHidden) +
                        ' ' + CTestPdf::Ref(nPrintOnly) + "]/AS[<</Event/View/Category[/View]/OCGs[" + all +
                        "]>><</Event/Print/Category[/Print]/OCGs[" + all + "]>>]>>>>");
    // The second starts from every layer off and names the one it shows.
    CTestPdf second;
    const int nFont2 = second.Add("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
    const int nOn = second.Add("<</Type/OCG/Name(On)>>");
    const int nOff = second.Add("<</Type/OCG/Name(Off)>>");
    const QByteArray secondBytes = second.Bytes(
        "/OC /A BDC " + Text(360, "SECONDSHOWN") + "EMC /OC /B BDC " + Text(330, "SECONDHIDDEN") + "EMC\n",
        "<</Font<</F1 " + CTestPdf::Ref(nFont2) + ">>/Properties<</A " + CTestPdf::Ref(nOn) + "/B " +
            CTestPdf::Ref(nOff) + ">>>>",
        "",
        "/OCProperties<</OCGs[" + CTestPdf::Ref(nOn) + ' ' + CTestPdf::Ref(nOff) + "]/D<</BaseState/OFF/ON[" +
            CTestPdf::Ref(nOn) + "]>>>>");
    const QString strFirst = Path("layers.pdf");
    const QString strSecond = Path("second.pdf");
    ASSERT_TRUE(WriteFile(strFirst, firstBytes) && WriteFile(strSecond, secondBytes));
    const QPointF firstAt(10, 10), secondAt(10, 160);

    const Region square{20, 20, 100, 70};
    for (EPdfColorMode eMode : {EPdfColorMode::Color, EPdfColorMode::Grey, EPdfColorMode::BlackWhite})
    {
        SCOPED_TRACE(ModeName(eMode));
        const QString strOut = Path("sheet.pdf");
        QString strError;
        ASSERT_TRUE(Compose({{strFirst, firstAt}, {strSecond, secondAt}}, eMode, strOut, strError))
            << qPrintable(strError);
        const QString strText = PdfText(strOut);
        for (const char* shown : {"ALWAYSPRINTED", "SHOWNLAYER", "PRINTONLYLAYER", "SHOWNSTAMP",
                                  "SECONDSHOWN", "EXPRESSIONSHOWN"})
            EXPECT_TRUE(strText.contains(QLatin1String(shown))) << shown << '\n' << qPrintable(strText);
        for (const char* hidden : {"HIDDENLAYER", "VIEWONLYLAYER", "HIDDENSTAMP", "SECONDHIDDEN",
                                   "EXPRESSIONHIDDEN", "MARKEDEXPRESSION"})
            EXPECT_FALSE(strText.contains(QLatin1String(hidden))) << hidden << '\n' << qPrintable(strText);
        // Each renderer draws what is shown and leaves out what is hidden.
        const struct
        {
            const char* m_name;
            QPointF m_at;
            Region m_region;
            bool m_bShown;
        } rows[] = {
            {"always", firstAt, {15, 355, 300, 380}, true},
            {"shown layer", firstAt, {15, 325, 300, 350}, true},
            {"hidden layer", firstAt, {15, 295, 300, 320}, false},
            {"view only", firstAt, {15, 265, 300, 290}, false},
            {"print only", firstAt, {15, 235, 300, 260}, true},
            {"expression hidden", firstAt, {15, 205, 300, 230}, false},
            {"expression shown", firstAt, {15, 175, 300, 200}, true},
            {"marked content, expression", firstAt, {15, 145, 300, 170}, false},
            {"shown stamp", firstAt, {15, 105, 300, 130}, true},
            {"hidden stamp", firstAt, {15, 75, 300, 100}, false},
            {"hidden square", firstAt, square, false},
            {"second, shown", secondAt, {15, 355, 300, 380}, true},
            {"second, hidden", secondAt, {15, 325, 300, 350}, false},
        };
        for (ERenderer e : kRenderers)
        {
            SCOPED_TRACE(Name(e));
            const std::vector<QImage> drawn = Render(e, strOut, kDpi);
            ASSERT_EQ(drawn.size(), 1u);
            for (const auto& row : rows)
            {
                SCOPED_TRACE(row.m_name);
                if (row.m_bShown)
                    EXPECT_GT(InkIn(drawn.front(), row.m_at, row.m_region), 20);
                else
                    EXPECT_EQ(InkIn(drawn.front(), row.m_at, row.m_region), 0);
            }
            // The only colour of the sources is the hidden square's.
            EXPECT_EQ(ColouredShare(drawn.front()), 0);
        }
    }
}

// Markup annotations without appearance streams are drawn from their dictionaries where the source's
// viewers draw them, on a page that holds nothing else: each one's ink lands where poppler and MuPDF draw
// it in the source, in colour, grey and black and white; a hidden annotation and one not marked for printing
// are left out.
TEST_F(PdfPrintedMarksTest, MarkupWithoutAppearancesIsDrawnFromItsDictionary)
{
    const std::vector<Mark> marks = {
        {"highlight",
         "/Subtype/Highlight/C[1 0.9 0]/QuadPoints[20 390 180 390 20 360 180 360]",
         {20, 360, 180, 390},
         true},
        {"underline",
         "/Subtype/Underline/C[0 0 1]/QuadPoints[200 390 380 390 200 360 380 360]",
         {200, 355, 380, 365},
         true},
        {"strike-out",
         "/Subtype/StrikeOut/C[1 0 0]/QuadPoints[20 340 180 340 20 310 180 310]",
         {20, 320, 180, 330},
         true},
        {"squiggly",
         "/Subtype/Squiggly/C[0 0.5 0]/QuadPoints[200 340 380 340 200 310 380 310]",
         {200, 305, 380, 320},
         true},
        {"square",
         "/Subtype/Square/C[0 0 1]/IC[1 0.7 0.7]/BS<</W 3>>/Rect[20 220 120 290]",
         {20, 220, 120, 290},
         true},
        {"circle", "/Subtype/Circle/C[1 0 0]/BS<</W 2>>/Rect[140 220 240 290]", {140, 220, 240, 290}, true},
        {"line",
         "/Subtype/Line/L[260 230 380 280]/C[0 0 0]/BS<</W 2>>/Rect[255 225 385 285]",
         {255, 225, 385, 285},
         true},
        {"polygon",
         "/Subtype/Polygon/Vertices[20 120 120 120 70 200]/C[0 0 1]/IC[0.6 0.6 1]/Rect[15 115 125 205]",
         {15, 115, 125, 205},
         true},
        {"polyline",
         "/Subtype/PolyLine/Vertices[140 120 190 200 240 120]/C[1 0 0]/BS<</W 2>>/Rect[135 115 245 205]",
         {135, 115, 245, 205},
         true},
        {"ink",
         "/Subtype/Ink/InkList[[260 120 300 190 340 130 380 200]]/C[0 0 0]/BS<</W 3>>/Rect[255 115 385 205]",
         {255, 115, 385, 205},
         true},
        {"line with endings",
         "/Subtype/Line/L[270 55 370 55]/LE[/ClosedArrow/Square]/C[0 0 0]/IC[0 0 1]/BS<</W 2>>/Rect[255 35 "
         "385 75]",
         {255, 35, 385, 75},
         true},
        {"hidden", "/Subtype/Square/F 6/IC[0 0 0]/Rect[20 20 120 90]", {20, 20, 120, 90}, false},
        {"not for print", "/Subtype/Square/F 0/IC[0 0 0]/Rect[140 20 240 90]", {140, 20, 240, 90}, false},
    };
    CTestPdf pdf;
    ExpectMarksDrawnAsInTheSource(pdf, marks, true, Path("markup.pdf"), Path("markup-sheet.pdf"));
}

// Notes, attachments, sounds, stamps, free text, a line's caption and a polyline's endings without appearance
// streams are drawn from their dictionaries as poppler draws them: a note's icon at its own size at the
// rectangle's top left corner, an attachment's and a sound's filling it, a stamp's standard words framed,
// free text wrapped within its border.
TEST_F(PdfPrintedMarksTest, IconsStampsAndTextWithoutAppearancesAreDrawnFromTheirDictionaries)
{
    CTestPdf pdf;
    const std::string sound = CTestPdf::Ref(pdf.AddStream("/Type/Sound/R 8000", ""));
    // A note's icon is 24 points square whatever its rectangle.
    auto note = [](const char* name, const char* colour, double x)
    {
        return Mark{name,
                    std::string("/Subtype/Text/Name/") + name + colour + "/Rect[" + std::to_string(x) +
                        " 350 " + std::to_string(x + 40) + " 390]",
                    {x, 366, x + 24, 390},
                    true};
    };
    const std::vector<Mark> marks = {
        note("Note", "/C[1 1 0]", 10),
        note("Comment", "/C[0 0 1]", 52),
        note("Key", "", 94),
        note("Help", "/C[1 0 0]", 136),
        note("NewParagraph", "/C[0 0.6 0]", 178),
        note("Paragraph", "", 220),
        note("Insert", "/C[1 0.5 0]", 262),
        note("Cross", "", 304),
        note("Circle", "/C[0.5 0.5 1]", 346),
        {"note without a name", "/Subtype/Text/Rect[10 300 34 324]", {10, 300, 34, 324}, true},
        {"note that keeps its size and turn",
         "/Subtype/Text/Name/Comment/F 28/Rect[366 300 390 324]",
         {366, 300, 390, 324},
         true},
        {"push pin",
         "/Subtype/FileAttachment/Name/PushPin/FS(a.txt)/C[1 0 0]/Rect[50 290 90 330]",
         {50, 290, 90, 330},
         true},
        {"paperclip",
         "/Subtype/FileAttachment/Name/Paperclip/FS(a.txt)/Rect[100 290 140 330]",
         {100, 290, 140, 330},
         true},
        {"graph",
         "/Subtype/FileAttachment/Name/Graph/FS(a.txt)/C[0 0 1]/Rect[150 290 210 330]",
         {150, 290, 210, 330},
         true},
        {"tag",
         "/Subtype/FileAttachment/Name/Tag/FS(a.txt)/C[0 0.6 0]/Rect[220 290 260 330]",
         {220, 290, 260, 330},
         true},
        {"speaker",
         "/Subtype/Sound/Name/Speaker/Sound " + sound + "/C[0 0 1]/Rect[270 290 310 330]",
         {270, 290, 310, 330},
         true},
        {"microphone",
         "/Subtype/Sound/Name/Mic/Sound " + sound + "/Rect[320 290 360 330]",
         {320, 290, 360, 330},
         true},
        {"approved stamp", "/Subtype/Stamp/Name/Approved/Rect[10 235 130 275]", {10, 235, 130, 275}, true},
        {"expired stamp", "/Subtype/Stamp/Name/Expired/Rect[140 235 260 275]", {140, 235, 260, 275}, true},
        {"stamp of another name",
         "/Subtype/Stamp/Name/Paid/Rect[270 235 390 275]",
         {270, 235, 390, 275},
         true},
        {"free text",
         "/Subtype/FreeText/DA(0 0 1 rg /Helv 12 Tf)/Contents(Free text that wraps within its box)"
         "/Rect[20 150 190 220]",
         {20, 150, 190, 220},
         true},
        {"free text, centred on a ground",
         "/Subtype/FreeText/DA(1 0 0 rg /Helv 18 Tf)/Q 1/C[1 1 0.5]/BS<</W 3>>/Contents(Big\\rred)"
         "/Rect[210 150 380 220]",
         {210, 150, 380, 220},
         true},
        // Set against the right border, which has no width: the region holds only the rectangle's right end.
        {"free text to the right",
         "/Subtype/FreeText/DA(0 g /Helv 12 Tf)/Q 2/BS<</W 0>>/Contents(Right-aligned words)"
         "/Rect[20 330 390 350]",
         {300, 331, 390, 350},
         true},
        {"caption over a line",
         "/Subtype/Line/L[40 100 360 100]/Cap true/CP/Top/Contents(A caption over the line)/C[1 0 0]"
         "/Rect[30 90 370 120]",
         {130, 102.5, 270, 115},
         true},
        {"caption within a line",
         "/Subtype/Line/L[40 130 360 130]/Cap true/Contents(A caption within the line)/C[0 0 0]/BS<</W 3>>"
         "/Rect[30 120 370 140]",
         {150, 124, 250, 136},
         true},
        {"polyline's closed arrow",
         "/Subtype/PolyLine/Vertices[30 30 110 70 190 30]/LE[/ClosedArrow/None]/C[0 0 1]/IC[0 0.8 0]"
         "/BS<</W 2>>/Rect[20 20 200 80]",
         {20, 20, 45, 45},
         true},
        {"polyline's circle",
         "/Subtype/PolyLine/Vertices[210 30 290 70 370 30]/LE[/None/Circle]/C[0 0 1]/IC[0 0.8 0]"
         "/BS<</W 2>>/Rect[200 20 380 80]",
         {355, 20, 385, 45},
         true},
    };
    ExpectMarksDrawnAsInTheSource(pdf, marks, false, Path("icons.pdf"), Path("icons-sheet.pdf"));
}

// An appearance state over a single appearance stream selects nothing: the stream is printed, a stamp's
// and a signature field's alike.
TEST_F(PdfPrintedMarksTest, AStateOverASingleAppearanceIsPrinted)
{
    CTestPdf pdf;
    const int nBox = pdf.AddStream("/Type/XObject/Subtype/Form/BBox[0 0 100 70]", "0 0 1 rg 5 5 90 60 re f");
    const int nStamp = pdf.Add("<</Type/Annot/Subtype/Stamp/F 4/Rect[20 300 120 370]/AS/Off/AP<</N " +
                               CTestPdf::Ref(nBox) + ">>>>");
    const int nSignature =
        pdf.Add("<</Type/Annot/Subtype/Widget/FT/Sig/T(Signature1)/F 4/Rect[160 300 260 370]"
                "/AS/Off/AP<</N " +
                CTestPdf::Ref(nBox) + ">>>>");
    // Without a state, the only one there is.
    const int nOneState = pdf.Add("<</Type/Annot/Subtype/Stamp/F 4/Rect[20 200 120 270]/AP<</N<</Only " +
                                  CTestPdf::Ref(nBox) + ">>>>>>");
    const QString strSource = Path("states.pdf");
    ASSERT_TRUE(WriteFile(strSource,
                          pdf.Bytes("", "<<>>",
                                    "/Annots[" + CTestPdf::Ref(nStamp) + ' ' + CTestPdf::Ref(nSignature) +
                                        ' ' + CTestPdf::Ref(nOneState) + ']',
                                    "/AcroForm<</Fields[" + CTestPdf::Ref(nSignature) + "]/SigFlags 3>>")));
    const Region stamp{20, 300, 120, 370}, signature{160, 300, 260, 370}, oneState{20, 200, 120, 270};
    const std::vector<QImage> source = Render(ERenderer::Poppler, strSource, kDpi);
    ASSERT_EQ(source.size(), 1u);
    for (const Region& r : {stamp, signature, oneState})
        ASSERT_GT(InkIn(source.front(), QPointF(), r), 100);
    // Whole pixels from the sheet's corner, so that thin lines fall on the pixels they fall on in the source.
    const QPointF at(10.16, 10.16);
    for (EPdfColorMode eMode : {EPdfColorMode::Color, EPdfColorMode::BlackWhite})
    {
        SCOPED_TRACE(ModeName(eMode));
        const QString strOut = Path("states-sheet.pdf");
        QString strError;
        ASSERT_TRUE(Compose({{strSource, at}}, eMode, strOut, strError)) << qPrintable(strError);
        for (ERenderer e : kRenderers)
        {
            SCOPED_TRACE(Name(e));
            const std::vector<QImage> drawn = Render(e, strOut, kDpi);
            ASSERT_EQ(drawn.size(), 1u);
            for (const Region& r : {stamp, signature, oneState})
            {
                const double dSource = DarknessIn(source.front(), QPointF(), r);
                EXPECT_NEAR(DarknessIn(drawn.front(), at, r), dSource, dSource / 20);
            }
        }
    }
}

// Text fields of a form that asks for new appearances are drawn with their backgrounds and borders of each
// style, their values placed by their quadding, check boxes and radio buttons without appearances with their
// marks in ZapfDingbats where their states are on, and a free text in the font, colour, size and alignment
// its default appearance gives, on its ground, as poppler draws them: the same greys cell by cell, the
// border's dashes, the free text's words where poppler sets them in Courier. poppler draws neither the
// callout line nor the rectangle differences.
TEST_F(PdfPrintedMarksTest, FieldFramesAndFreeTextFontsAreDrawnAsPopplerDrawsThem)
{
    constexpr int nDpi = 100;
    const double k = nDpi / 72.0;
    CTestPdf pdf;
    const int nHelv = pdf.Add("<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>");
    const int nCour = pdf.Add("<</Type/Font/Subtype/Type1/BaseFont/Courier/Encoding/WinAnsiEncoding>>");
    // Text fields, the first with a dashed border, the others with each other border style.
    struct Field
    {
        const char* m_name;
        std::string m_dict;
        Region m_region;
        std::string m_kind = "/FT/Tx/DA(/Helv 12 Tf 0 g)";
        // Cells that may differ, in thirtieths: the renderers' ZapfDingbats outlines, and their edges of thin
        // borders in small boxes, differ a little.
        int m_nDiffering = 1;
    };
    const std::string check = "/FT/Btn/DA(/ZaDb 0 Tf 0 g)", radio = "/FT/Btn/Ff 49152/DA(/ZaDb 0 Tf 0 g)";
    const std::vector<Field> fields = {
        {"dashed", "/V(WWWW)/MK<</BC[0 0 1]/BG[0 1 0]>>/BS<</W 3/S/D/D[6 3]>>", {20, 300, 220, 340}},
        {"beveled", "/V(Bev)/Q 1/MK<</BC[1 0 0]/BG[0.8 0.8 0.8]>>/BS<</W 4/S/B>>", {240, 300, 380, 340}},
        {"inset without a ground", "/V(Ins)/MK<</BC[0 0.5 0]>>/BS<</W 4/S/I>>", {240, 348, 380, 388}},
        {"underlined", "/V(Und)/Q 2/MK<</BC[0 0 0]/BG[1 0.8 0.8]>>/BS<</W 2/S/U>>", {20, 348, 220, 388}},
        {"border array in the ground's colour",
         "/V(Arr)/MK<</BG[0 0 0.6]>>/Border[0 0 2]",
         {240, 100, 380, 140}},
        // Check boxes and radio buttons without appearances: their frames, and their marks where they are on.
        {"check box", "/V/Yes/AS/Yes/MK<</BC[0 0 1]/BG[1 1 0]>>/BS<</W 2>>", {20, 10, 60, 50}, check, 3},
        {"check box with a caption",
         "/V/Yes/AS/Yes/MK<</BC[0 0 0]/CA(8)>>/Border[0 0 2]",
         {80, 10, 120, 50},
         "/FT/Btn/DA(/ZaDb 0 Tf 1 0 0 rg)",
         3},
        {"check box at a size",
         "/AS/Yes/MK<</BC[0 0 0]/BG[0.9 0.9 0.9]>>",
         {140, 10, 200, 50},
         "/FT/Btn/DA(/Helv 12 Tf 0 g)",
         3},
        {"check box off",
         "/V/Off/AS/Off/MK<</BC[0 0 0]/BG[0.6 0.6 0.6]>>/BS<</W 2>>",
         {220, 10, 260, 50},
         check,
         3},
        {"check box without a state",
         "/V/Yes/MK<</BC[0 0 0]/BG[0.6 0.6 0.6]>>",
         {280, 10, 320, 50},
         check,
         3},
        {"radio button", "/V/1/AS/1/MK<</BC[0 0 1]/BG[1 1 0]/CA(l)>>/BS<</W 1>>", {20, 55, 60, 95}, radio, 3},
        {"radio button without a caption", "/V/1/AS/1/MK<</BC[1 0 0]>>", {80, 55, 120, 95}, radio, 3},
        {"radio button of another value",
         "/V/2/AS/1/MK<</BC[0 0 0]/CA(l)>>/BS<</W 3/S/I>>",
         {140, 55, 180, 95},
         radio,
         3},
    };
    std::string widgets;
    for (const Field& f : fields)
    {
        const Region& r = f.m_region;
        widgets += CTestPdf::Ref(pdf.Add("<</Type/Annot/Subtype/Widget/F 4" + f.m_kind + "/T(" +
                                         std::string(f.m_name) + ")" + f.m_dict + "/Rect[" +
                                         std::to_string(r.m_x0) + ' ' + std::to_string(r.m_y0) + ' ' +
                                         std::to_string(r.m_x1) + ' ' + std::to_string(r.m_y1) + "]>>")) +
                   ' ';
    }
    const Region& field = fields.front().m_region;
    const Region freeText = {150, 160, 350, 260};
    const int nFreeText =
        pdf.Add("<</Type/Annot/Subtype/FreeText/F 4/Rect[150 160 350 260]/RD[10 10 10 10]"
                "/DA(/Cour 14 Tf 1 0 0 rg)/C[1 1 0]/Q 2/BS<</W 2>>/CL[20 110 80 190 150 210]/LE/OpenArrow"
                "/IT/FreeTextCallout/Contents(Callout text here)>>");
    const Region callout = {15, 105, 145, 200};
    const QString source = Path("fields.pdf");
    ASSERT_TRUE(
        WriteFile(source, pdf.Bytes("", "<<>>", "/Annots[" + widgets + CTestPdf::Ref(nFreeText) + ']',
                                    "/AcroForm<</Fields[" + widgets +
                                        "]/NeedAppearances true/DA(/Helv 0 Tf 0 g)/DR<</Font<</Helv " +
                                        CTestPdf::Ref(nHelv) + "/Cour " + CTestPdf::Ref(nCour) + ">>>>>>")));
    // Greys of cells of 4 points over a region, the page's top left corner at originPx.
    const auto cells = [&](const QImage& image, double originPx, const Region& r)
    {
        std::vector<double> out;
        for (double y = r.m_y1; y - 4 >= r.m_y0 - 0.01; y -= 4)
            for (double x = r.m_x0; x + 4 <= r.m_x1 + 0.01; x += 4)
            {
                double dSum = 0;
                int n = 0;
                for (int py = int(originPx + (kPageHeightPt - y) * k);
                     py < int(originPx + (kPageHeightPt - y + 4) * k); ++py)
                    for (int px = int(originPx + x * k); px < int(originPx + (x + 4) * k); ++px, ++n)
                        dSum += Grey(image.pixel(px, py));
                out.push_back(n ? dSum / n : 255);
            }
        return out;
    };
    // Breaks in the ink along a row of a region (dark: under 100 of 255).
    const auto breaks = [&](const QImage& image, double originPx, double y, double x0, double x1)
    {
        int nBreaks = 0;
        bool bInk = true;
        const int py = int(originPx + (kPageHeightPt - y) * k);
        for (int px = int(originPx + x0 * k); px < int(originPx + x1 * k); ++px)
        {
            const bool bDark = Grey(image.pixel(px, py)) < 100;
            nBreaks += bInk && !bDark ? 1 : 0;
            bInk = bDark;
        }
        return nBreaks;
    };
    // Pixels darker than paper in a region.
    const auto ink = [&](const QImage& image, double originPx, const Region& r)
    {
        int nInk = 0;
        for (int py = int(originPx + (kPageHeightPt - r.m_y1) * k);
             py < int(originPx + (kPageHeightPt - r.m_y0) * k); ++py)
            for (int px = int(originPx + r.m_x0 * k); px < int(originPx + r.m_x1 * k); ++px)
                nInk += Grey(image.pixel(px, py)) < 235 ? 1 : 0;
        return nInk;
    };
    const std::vector<QImage> poppler = Render(ERenderer::Poppler, source, nDpi);
    ASSERT_EQ(poppler.size(), 1u);
    const QImage& seen = poppler.front();
    // What poppler draws: the dashed border along the field's top, a green ground, the free text's ground.
    const int nDashes = breaks(seen, 0, field.m_y1 - 1.5, field.m_x0 + 4, field.m_x1 - 4);
    ASSERT_GT(nDashes, 10);
    const QRgb ground = seen.pixel(int(200 * k), int((kPageHeightPt - 320) * k));
    ASSERT_GT(qGreen(ground), 200);
    ASSERT_LT(qRed(ground), 60);
    std::vector<std::tuple<const char*, Region, std::vector<double>, int>> seenCells;
    for (const Field& f : fields)
        seenCells.emplace_back(f.m_name, f.m_region, cells(seen, 0, f.m_region), f.m_nDiffering);
    seenCells.emplace_back("free text", freeText, cells(seen, 0, freeText), 1);
    ASSERT_EQ(ink(seen, 0, callout), 0);

    // Whole pixels from the sheet's corner: 40 at 100 dpi.
    const QPointF at(10.16, 10.16);
    const double dOriginPx = at.x() / 25.4 * nDpi;
    const QString out = Path("fields-sheet.pdf");
    for (EPdfColorMode eMode : {EPdfColorMode::Color, EPdfColorMode::Grey, EPdfColorMode::BlackWhite})
    {
        SCOPED_TRACE(ModeName(eMode));
        QString strError;
        ASSERT_TRUE(Compose({{source, at}}, eMode, out, strError)) << qPrintable(strError);
        for (ERenderer e : kRenderers)
        {
            SCOPED_TRACE(Name(e));
            const std::vector<QImage> drawn = Render(e, out, nDpi);
            ASSERT_EQ(drawn.size(), 1u);
            const QImage& image = drawn.front();
            if (eMode == EPdfColorMode::Color)
            {
                const QRgb p =
                    image.pixel(int(dOriginPx + 200 * k), int(dOriginPx + (kPageHeightPt - 320) * k));
                EXPECT_GT(qGreen(p), 200);
                EXPECT_LT(qRed(p), 60);
            }
            else
            {
                EXPECT_EQ(ColouredShare(image), 0);
            }
            EXPECT_GT(breaks(image, dOriginPx, field.m_y1 - 1.5, field.m_x0 + 4, field.m_x1 - 4),
                      nDashes - 3);
            EXPECT_LT(breaks(image, dOriginPx, field.m_y1 - 1.5, field.m_x0 + 4, field.m_x1 - 4),
                      nDashes + 3);
            EXPECT_EQ(ink(image, dOriginPx, callout), 0);
            for (const auto& [pszName, region, expected, nDiffering] : seenCells)
            {
                SCOPED_TRACE(pszName);
                const std::vector<double> got = cells(image, dOriginPx, region);
                ASSERT_EQ(got.size(), expected.size());
                int nDiffer = 0;
                for (std::size_t i = 0; i < got.size(); ++i)
                    nDiffer += std::abs(got[i] - expected[i]) > 40 ? 1 : 0;
                EXPECT_LT(nDiffer, int(got.size()) * nDiffering / 30)
                    << nDiffer << " cells of " << got.size();
            }
        }
        // The words where poppler sets them: the free text's against the right of the border's inset, each
        // character 0.6 em wide; the fields' values two points inside the border, centred, or two points
        // inside the border on the right, in Helvetica's widths.
        const double kBev = (667 + 556 + 500) * 0.012, kUnd = (722 + 556 + 556) * 0.012;
        QProcess process;
        process.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), out, QStringLiteral("-")});
        ASSERT_TRUE(process.waitForFinished(QvTestPatience::kMs));
        const QString words = QString::fromUtf8(process.readAllStandardOutput());
        const double dSheetX = at.x() / 25.4 * 72;
        for (const auto& [pszWord, dLeft, dRight] :
             {std::make_tuple("Callout", 346 - 17 * 8.4, 346 - 10 * 8.4),
              std::make_tuple("text", 346 - 9 * 8.4, 346 - 5 * 8.4),
              std::make_tuple("here", 346 - 4 * 8.4, 346.0),
              std::make_tuple("WWWW", 25.0, 25 + 4 * 0.944 * 12),
              std::make_tuple("Bev", 310 - kBev / 2, 310 + kBev / 2),
              std::make_tuple("Und", 220 - 2 - 2 - kUnd, 216.0)})
        {
            SCOPED_TRACE(pszWord);
            const QRegularExpression word(
                QStringLiteral("xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\" "
                               "yMax=\"[0-9.]+\">%1<")
                    .arg(QString::fromLatin1(pszWord)));
            const QRegularExpressionMatch match = word.match(words);
            ASSERT_TRUE(match.hasMatch()) << qPrintable(words);
            EXPECT_NEAR(match.captured(1).toDouble() - dSheetX, dLeft, 1);
            EXPECT_NEAR(match.captured(2).toDouble() - dSheetX, dRight, 1);
        }
    }
}
