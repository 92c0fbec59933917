// Writes the fuzzers' seed corpora with the project's own writers: a saved task, the built-in settings,
// a packed configuration set, invoice PDFs, script functions, a registry store file, the update server's
// answers, curve records, region engine inputs and overlay texts.
#include "corvane/shell/PressyardProject.h"
#include "corvane/shell/ZipFolderHelper.h"
#include "fuzz/OverlayTextFuzzFormat.h"
#include "fuzz/RegionFuzzFormat.h"
#include "morrowfen/drawing/CandidatePaperList.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/extraction/BomConfig.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "morrowfen/settings/PdfConvertConfig.h"
#include "morrowfen/settings/PredefineDrawingFormList.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "morrowfen/settings/ProportionList.h"
#include "orrery/algorithms/NURBS.h"
#include "orrery/kernel/ByteStream.h"
#include "platform/registry/RegistryTree.h"
#include "quillstone/ofd/TrueTypeSubset.h"
#include "skiffgate/config/XmlRecords.h"
#include "tests/quillstone/PdfFixtures.h"
#include "tests/quillstone/WildPdfFixtures.h"
#include "tests/quillstone/ofd/OfdTwins.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRawFont>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
bool Write(const QString& strPath, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(strPath).absolutePath());
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool TaskSeeds(const QDir& out)
{
    MainUserPreference::m_cInforKestrinConfig.Initial(1);
    MainUserPreference::m_cPredefineDrawingFormList.Initial();
    CPressyardProject project;
    project.InitNewTask();
    for (int i = 0; i < 2; ++i)
    {
        QvSmartPtr<CDrawingDoc> doc(new CDrawingDoc);
        doc->SetFileName(QStringLiteral("/发票/%1.pdf").arg(i));
        CInforDbObjectID docId = project.AppendInforObject(doc.Get());
        QvSmartPtr<CViewPort> viewPort(new CViewPort);
        CInforDbObjectID viewPortId = project.AppendInforObject(viewPort.Get());
        viewPort->SetDrawingDoc(docId);
        doc->GetViewPorts()->push_back(viewPortId);
        QvSmartPtr<CDrawingWindow> window(new CDrawingWindow);
        window->SetViewPort(viewPortId);
        window->SetKey(QStringLiteral("K%1").arg(i));
        CInforDbObjectID windowId = project.AppendInforObject(window.Get());
        project.DrawingDocList.push_back(docId);
        project.DrawingWindowList.push_back(windowId);
    }
    project.RebuildProductStructure(nullptr);
    CKestrinContex context;
    project.Save(out.filePath(QStringLiteral("task.qzt")), &context);
    return QFileInfo::exists(out.filePath(QStringLiteral("task.qzt")));
}

template <class T> bool SettingsSeed(const QDir& out, const char* lpszName)
{
    // The built-in values where the class has them, else those of a new object.
    T config;
    if constexpr (requires { config.Initial(1); })
        config.Initial(1);
    else if constexpr (requires { config.Initial(); })
        config.Initial();
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child(lpszName);
    if (!config.SaveToXML(root, 0, nullptr))
        return false;
    return Write(out.filePath(QString::fromLatin1(lpszName) + QStringLiteral(".xml")),
                 QvXml::SaveString(doc));
}

bool ZipSeeds(const QDir& out)
{
    QTemporaryDir dir;
    const QString strSet = dir.filePath(QStringLiteral("Set1"));
    Write(strSet + QStringLiteral("/PrintSettingConfig.xml"), "<PrintSettingConfig/>");
    Write(strSet + QStringLiteral("/BOMs/图纸清单.xml"), "<BomDefine><Name>图纸清单</Name></BomDefine>");
    CZipFolderHelper zip;
    return zip.ZipFolder(strSet, out.filePath(QStringLiteral("set.cfg")));
}

// A page tree with inherited values, changed by an incremental update: the second table and trailer chain to
// the first by /Prev, and free an object.
QByteArray UpdatedPdf()
{
    QByteArray bytes = "%PDF-1.4\n";
    std::vector<std::pair<int, qsizetype>> objects;
    const auto object = [&](int n, const QByteArray& body)
    {
        objects.emplace_back(n, bytes.size());
        bytes += QByteArray::number(n) + " 0 obj\n" + body + "\nendobj\n";
    };
    const auto table = [&](const QByteArray& first, const QByteArray& trailer)
    {
        const qsizetype nAt = bytes.size();
        bytes += "xref\n" + first;
        for (const auto& [n, offset] : objects)
            bytes += QByteArray::number(n) + " 1\n" + QByteArray::number(offset).rightJustified(10, '0') +
                     " 00000 n \n";
        bytes += "trailer\n<< /Size 6 /Root 1 0 R " + trailer + " >>\n";
        objects.clear();
        return nAt;
    };
    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 595 842] /Rotate 90 >>");
    object(3, "<< /Type /Page /Parent 2 0 R /CropBox [10 10 585 832] >>");
    object(5, "(unused)");
    const qsizetype nFirst = table("0 1\n0000000000 65535 f \n", "");
    object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 595 842] >>");
    object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 420 297.5] /UserUnit 2 >>");
    const qsizetype nSecond = table("5 1\n0000000000 00001 f \n", "/Prev " + QByteArray::number(nFirst));
    return bytes + "startxref\n" + QByteArray::number(nSecond) + "\n%%EOF\n";
}

// A page of what drawing and reading meet: texts turned four ways, spaced, scaled and raised, rules stroked
// and filled, a clip, a form, a tiling pattern, a shading, a picture, an inline picture and an annotation
// that is not printed; a second page turned and enlarged, with a form of its own.
QByteArray WorkerPages()
{
    using WildPdf::Stream;
    const QByteArray content =
        QByteArray("q 0.5 w 0 0 1 RG 20 380 m 380 380 l S 20 20 m 20 380 l S 0 g 40 200 300 0.4 re f Q "
                   "BT /F1 12 Tf 40 340 Td (Total) Tj 1 0 0 1 40 320 Tm [(A) -120 (V) 250 (o)] TJ "
                   "0 1 -1 0 360 60 Tm 150 Tz 2 Ts (Up) Tj -1 0 0 -1 300 60 Tm 2 Tr (Down) Tj "
                   "0 -1 1 0 380 300 Tm 0 Tr 3 Tw (side ways) Tj ET "
                   "q 50 50 100 100 re W n /Fm0 Do Q "
                   "q /Pattern cs /P0 scn 200 100 80 60 re f Q "
                   "q 200 200 150 40 re W n /Sh0 sh Q "
                   "q 60 0 0 40 250 300 cm /Im0 Do Q "
                   "q 20 0 0 20 300 20 cm BI /W 2 /H 2 /CS /G /BPC 8 ID ") +
        QByteArray("\x00\x80\xc0\xff", 4) + " EI Q";
    const QByteArray resources =
        "/Resources << /Font << /F1 4 0 R >> /XObject << /Fm0 6 0 R /Im0 7 0 R >> /Pattern << /P0 8 0 R >> "
        "/Shading << /Sh0 9 0 R >> >>";
    return WildPdf::Build(
        {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
         {2, "<< /Type /Pages /Kids [3 0 R 11 0 R] /Count 2 >>"},
         {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] " + resources +
                 " /Contents 5 0 R /Annots [10 0 R] >>"},
         {4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
         {5, Stream(content)},
         {6,
          Stream(
              "0 1 0 rg 0 0 50 50 re f BT /F1 8 Tf 5 20 Td (form) Tj ET",
              "/Type /XObject /Subtype /Form /BBox [0 0 60 60] /Matrix [2 0 0 2 0 0] /Resources << /Font << "
              "/F1 4 0 R >> >> ")},
         {7, Stream(QByteArray("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\x00", 12),
                    "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                    "/BitsPerComponent 8 ")},
         {8, Stream("1 0 0 rg 0 0 5 5 re f", "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] "
                                             "/XStep 10 /YStep 10 /Resources << >> ")},
         {9, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [200 0 350 0] /Function << /FunctionType 2 "
             "/Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> /Extend [true true] >>"},
         {10,
          "<< /Type /Annot /Subtype /Square /Rect [300 300 380 380] /F 0 /C [1 0 0] /AP << /N 12 0 R >> >>"},
         {11,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Rotate 90 /UserUnit 2 /Resources << /Font "
          "<< /F1 4 0 R >> /XObject << /Fm0 6 0 R >> >> /Contents 13 0 R >>"},
         {12, Stream("1 0 0 RG 2 w 0 0 80 80 re S", "/Type /XObject /Subtype /Form /BBox [0 0 80 80] ")},
         {13, Stream("BT /F1 10 Tf 20 250 Td (turned) Tj ET 10 100 m 190 100 l S /Fm0 Do")}});
}

// bJbig2Bomb: with a page whose JBIG2 picture declares 612 MB. poppler decodes it without asking whether to
// stop, and a file damaged so that qpdf no longer reads the picture while poppler does escapes the cost
// estimate: where the drawing is done in process such inputs are found again and again, while the workers'
// bounds end them.
bool PdfSeeds(const QDir& out, bool bJbig2Bomb)
{
    using namespace PdfFixtures;
    PdfFixtures::RawPage rotated;
    rotated.m_nRotate = 90;
    return WriteInvoice(out.filePath(QStringLiteral("invoice.pdf")),
                        {{QSizeF(210, 297), QStringLiteral("发票"), Qt::red, false}}) &&
           WriteRaw(out.filePath(QStringLiteral("raw.pdf")), {RawPage(), rotated}) &&
           Write(out.filePath(QStringLiteral("updated.pdf")), UpdatedPdf()) &&
           // Files as they come from the wild, small enough for the fuzzers' input length.
           Write(out.filePath(QStringLiteral("several-streams.pdf")),
                 WildPdf::SeveralStreamsOneUndecodable()) &&
           Write(out.filePath(QStringLiteral("looped.pdf")), WildPdf::LoopedTree()) &&
           Write(out.filePath(QStringLiteral("sealed.pdf")), WildPdf::AttachmentOnlyEncryption()) &&
           Write(out.filePath(QStringLiteral("no-header.pdf")), WildPdf::HeaderMissing()) &&
           Write(out.filePath(QStringLiteral("repaired.pdf")), WildPdf::TrailerOnlyPopplerFinds()) &&
           (!bJbig2Bomb ||
            Write(out.filePath(QStringLiteral("jbig2.pdf")), WildPdf::Jbig2Bomb(70000, 70000))) &&
           Write(out.filePath(QStringLiteral("bomb.pdf")),
                 WildPdf::ContentBomb(64 * 1024, "0 0 m 1 1 l ", true)) &&
           Write(out.filePath(QStringLiteral("pages.pdf")), WorkerPages());
}

bool ScriptSeeds(const QDir& out)
{
    // The shape the extraction's conditions compile to, and helpers as configurations define them.
    return Write(out.filePath(QStringLiteral("condition.vbs")),
                 "Function C1(Value):C1 = InStr(1, Value, \"-\") > 0 And Len(Value) < 20: End Function") &&
           Write(out.filePath(QStringLiteral("helpers.vbs")),
                 "' helpers\nFunction Twice(x)\n  Twice = x * 2\nEnd Function\n"
                 "Function Key(a, b)\n  If a = \"\" Then\n    Key = UCase(b)\n  Else\n"
                 "    Key = Left(a, 3) & \"-\" & Mid(b, 2, 4) & CStr(Twice(7))\n  End If\nEnd Function\n");
}

bool RegistrySeeds(const QDir& out)
{
    QvRegistryTree tree;
    const QString strKey = QStringLiteral("Software\\Corvane\\Settings");
    tree.CreateKey(QvRegRoot::CurrentUser, strKey);
    tree.SetValue(QvRegRoot::CurrentUser, strKey, QStringLiteral("TaskType"), QvRegValue::DWord(3));
    tree.SetValue(QvRegRoot::CurrentUser, strKey, QStringLiteral("LastFolder"),
                  QvRegValue::Text(QStringLiteral("/home/用户/发票")));
    tree.CreateKey(QvRegRoot::ClassesRoot, QStringLiteral(".qzt\\shell\\open\\command"));
    return Write(out.filePath(QStringLiteral("store.xml")), tree.ToXml());
}

// The update server's answers: version query pages, a folder listing and an update description.
bool LauncherSeeds(const QDir& out)
{
    UpdateStrategy strategy;
    strategy.UpdProduct.Name = QStringLiteral("Corvane");
    strategy.UpdProduct.PrevVersion = QStringLiteral("1.0");
    strategy.UpdProduct.Version = QStringLiteral("1.1");
    UpdFileInfo info;
    info.SourcePath = QStringLiteral("$(DownloadCach)\\bin\\corvane");
    info.MD5 = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
    info.UpdateMode = 2;
    strategy.UpdFileInfos.append(info);
    return Write(out.filePath(QStringLiteral("query.html")),
                 "<html><head><title>{\"Version\":\"1.2.0.0\",\"ReleaseDate\":\"2026-06-01\","
                 "\"ReleaseNote\":\"\xe4\xbf\xae\xe6\xad\xa3\",\"UpgradeURL\":"
                 "\"https://update.brelmont.example/d/1.2\"}</title></head></html>") &&
           Write(out.filePath(QStringLiteral("keyword.html")), "<title>AlreadyNew</title>") &&
           Write(out.filePath(QStringLiteral("listing.txt")),
                 "1-6.1-1.0-1.1-N/\n1-6.1-1.1-1.2-N/\n1-6.1-1.2-2.0-M/\n1-6.1-2.5-2.5-U/\nnotes.txt\n") &&
           Write(out.filePath(QStringLiteral("UpdateStrategy.xml")), XmlFileBytes(strategy));
}
// Region engine inputs: overlapping squares for each operation, a sliver on an edge, a hole, a table of
// segments for frame finding, an arc, and the same at tiny and huge sizes.
bool RegionSeeds(const QDir& out)
{
    using namespace regionfuzz;
    int n = 0;
    bool ok = true;
    auto write = [&](const Writer& w)
    {
        const std::vector<uint8_t>& b = w.Bytes();
        ok = ok &&
             Write(out.filePath(QStringLiteral("region-%1.bin").arg(n++)),
                   QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size())));
    };
    for (Engine e : {kUnion, kIntersection, kDifference})
        for (uint8_t s : {0, 1, 2})
        {
            Writer w(e, 3);
            w.Ring({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, s).Put(kEndOperand);
            w.Ring({{5, 5}, {15, 5}, {15, 15}, {5, 15}}, s).Put(kEndOperand);
            write(w);
        }
    // A sliver a few billionths thick on the top edge of a square.
    Writer sliver(kDifference, 3);
    sliver.Ring({{0, 0}, {100, 0}, {100, 100}, {0, 100}}).Put(kEndOperand);
    sliver.Put(kOpenRing).Put(kMoveTo).Point(0, 100).Put(kSegmentTo).Point(100, 100);
    sliver.Put(kSegmentTo).Whole(100, 0).Near(100, 3, 0).Put(kSegmentTo).Whole(0, 0).Near(100, 3, 0);
    sliver.Put(kSegmentTo).Point(0, 100).Put(kEndPath).Put(kEndOperand);
    write(sliver);
    Writer hole(kUnion, 2);
    hole.Ring({{0, 0}, {10, 0}, {10, 10}, {0, 10}}).Ring({{3, 3}, {7, 3}, {7, 7}, {3, 7}}).Put(kEndOperand);
    hole.Ring({{5, -1}, {12, -1}, {12, 5}, {5, 5}}).Put(kEndOperand);
    write(hole);
    Writer frames(kFrames, 4);
    for (int8_t i = 0; i <= 4; ++i)
    {
        frames.Put(kOpenChain).Put(kMoveTo).Point(0, i).Put(kSegmentTo).Point(4, i).Put(kEndPath);
        frames.Put(kOpenChain).Put(kMoveTo).Point(i, 0).Put(kSegmentTo).Point(i, 4).Put(kEndPath);
    }
    write(frames);
    Writer arc(kIntersection, 3);
    arc.Put(kOpenRing).Put(kArc).Point(0, 0).Whole(5, 0).Whole(0, 0).Whole(6, 0).Put(kEndPath).Put(
        kEndOperand);
    arc.Ring({{0, 0}, {10, 0}, {10, 10}, {0, 10}}).Put(kEndOperand);
    write(arc);
    Writer poly(kCombine, 0);
    poly.Put(kOpenChain).Put(kMoveTo).Point(0, 0).Put(kPolyline).Put(static_cast<Command>(4));
    poly.Point(3, 1).Point(-2, 7).Point(9, 9).Point(1, -5).Put(kEndPath);
    write(poly);
    return ok;
}
} // namespace

// Records of the curve stream as the curve fuzzer reads them (a kind byte, then the record): a cubic, a
// rational quarter circle and a periodic cubic, their knots and points alone, a segment and an arc from
// numbers; and the same with NaN, infinite, huge and tiny numbers and a degree no evaluation can hold.
bool CurveSeeds(const QDir& out)
{
    auto curve = [](int degree, std::vector<double> stored, double L, std::vector<C3Point> pts,
                    std::vector<double> weights)
    {
        long status = 0;
        auto* k = new CKnots(degree, static_cast<int>(stored.size()), status);
        for (size_t i = 0; i < stored.size(); ++i)
            k->Set(static_cast<int>(i), stored[i]);
        k->SetInterval(L);
        auto* p = new CControlPoints(static_cast<int>(pts.size()), status);
        for (size_t i = 0; i < pts.size(); ++i)
            p->Set(static_cast<int>(i), pts[i] * (weights.empty() ? 1.0 : weights[i]));
        CRealArray* w = nullptr;
        if (!weights.empty())
        {
            w = new CRealArray(static_cast<int>(weights.size()), status);
            for (size_t i = 0; i < weights.size(); ++i)
                (*w)[static_cast<int>(i)] = weights[i];
        }
        CNURBS c(k, p, w, status);
        QByteArray bytes(1 + c.PackingSize(), '\0');
        auto* cursor = reinterpret_cast<unsigned char*>(bytes.data());
        *cursor++ = 0;
        c.Pack(cursor);
        return bytes;
    };
    const std::vector<C3Point> wavy = {C3Point(0, 0, 0), C3Point(1, 2, 0), C3Point(2, -1, 0),
                                       C3Point(3, 3, 0), C3Point(4, 0, 0), C3Point(5, 1, 0)};
    const QByteArray cubic = curve(3, {0, 0, 0, 0, 1, 2}, 3, wavy, {});
    const QByteArray rational = curve(2, {0, 0, 0}, 1, {C3Point(1, 0, 0), C3Point(1, 1, 0), C3Point(0, 1, 0)},
                                      {1, 0.7071067811865476, 1});
    const QByteArray periodic = curve(3, {0, 1, 2.5, 3, 4.5, 5}, 6, wavy, {1, 2, 0.5, 1, 1.5, 1});
    // Numbers written over a record at a byte offset.
    auto patched = [](QByteArray bytes, int offset, double v)
    {
        auto* cursor = reinterpret_cast<unsigned char*>(bytes.data()) + offset;
        orrery_stream::WriteDouble(cursor, v);
        return bytes;
    };
    auto patchedInt = [](QByteArray bytes, int offset, int32_t v)
    {
        auto* cursor = reinterpret_cast<unsigned char*>(bytes.data()) + offset;
        orrery_stream::WriteInt32(cursor, v);
        return bytes;
    };
    QByteArray segment(1, '\3');
    {
        QByteArray body(52, '\0');
        auto* cursor = reinterpret_cast<unsigned char*>(body.data());
        orrery_stream::WriteInt32(cursor, 7);
        for (double v : {0.0, 0.0, 0.0, 3.0, 1.0, 0.0})
            orrery_stream::WriteDouble(cursor, v);
        segment += body;
    }
    QByteArray arc(1, '\4');
    {
        QByteArray body(14 * 8, '\0');
        auto* cursor = reinterpret_cast<unsigned char*>(body.data());
        for (double v :
             {0.0, 0.0, 3.0, 0.0, 0.0, 1.0, 1e17, 1e17 + 64.0, 1e17 + 256.0, -4.0, 0.5, 4.0, 0.3, 1e-9})
            orrery_stream::WriteDouble(cursor, v);
        arc += body;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    // Offsets in a record with its kind byte: 5 start, 33 degree, 37 interval, 45 the first knot and, in
    // the six-knot cubic, 97 the first point.
    const struct
    {
        const char* name;
        QByteArray bytes;
    } seeds[] = {
        {"cubic.bin", cubic},
        {"rational.bin", rational},
        {"periodic.bin", periodic},
        {"knots.bin", QByteArray(1, '\1') + cubic.mid(1 + 28, 16 + 8 * 6)},
        {"points.bin", QByteArray(1, '\2') + cubic.mid(1 + 28 + 16 + 8 * 6)},
        {"segment.bin", segment},
        {"arc.bin", arc},
        {"several.bin", cubic + segment + periodic + arc},
        {"nan-start.bin", patched(cubic, 5, nan)},
        {"infinite-interval.bin", patched(cubic, 37, inf)},
        {"huge-knot.bin", patched(cubic, 45 + 8 * 4, 1e300)},
        {"tiny-point.bin", patched(cubic, 97 + 8, 1e-300)},
        {"nan-point.bin", patched(cubic, 97, nan)},
        {"degree-41.bin", patchedInt(cubic, 33, 41)},
    };
    bool ok = true;
    for (const auto& seed : seeds)
        ok = Write(out.filePath(QString::fromLatin1(seed.name)), seed.bytes) && ok;
    return ok;
}

// Overlay texts of every kind a caption or a watermark may hold: scripts without an installed font,
// ligatures, accents composed and not, both directions, controls, lone surrogates and every plane.
bool OverlayTextSeeds(const QDir& out)
{
    using OverlayTextFuzz::Text;
    auto text = [](unsigned char nOptions, unsigned char nHeight, const QString& str) {
        return Text{nOptions, nHeight, str};
    };
    const QString lone = QString(QChar(0xD800)) + QStringLiteral("a") + QChar(0xDC00) + QChar(0xDBFF);
    const struct
    {
        const char* name;
        std::vector<Text> texts;
    } seeds[] = {
        {"indic.bin",
         {text(0, 20, QStringLiteral("文件名:\u0915\u093F \u0915\u094D\u0937.pdf")),
          text(1, 40, QStringLiteral("\u0995\u09BF \u0B95\u0BCA \u0C15\u0C3F \u0D15\u0D4A \u0D9A\u0DD2")),
          text(2, 10, QStringLiteral("\u1780\u17B6 \u0710\u0712 \u0780\u07A6"))}},
        {"ligatures.bin",
         {text(1, 30, QStringLiteral("office affix fluff")),
          text(2, 30, QStringLiteral("\uFB01 fi \uFB00 ff")),
          text(0x11, 30, QStringLiteral("efficient \u1E9E"))}},
        {"accents.bin",
         {text(2, 30, QStringLiteral("Re\u0301sume\u0301 R\u00E9sum\u00E9")),
          text(5, 30, QStringLiteral("a\u0308\u0323\u0301\u0302 \u00B4e \u0345"))}},
        {"bidi.bin",
         {text(2, 30,
               QStringLiteral("abc \u202E\u05E9\u05DC\u05D5\u05DD\u202C "
                              "\u0627\u0644\u0639\u0631\u0628\u064A\u0629 \u0644\u0627")),
          text(0x42, 30, QStringLiteral("\u200F(1)\u200E [2] \u2067\u05D0\u2069 \u061C"))}},
        {"controls.bin",
         {text(0, 30, QStringLiteral("Total\u0001100")),
          text(0, 30, QStringLiteral("\t\n\r\u0085\u2028\u2029\u0000\u007F\u200B\u200D\uFEFF"))}},
        {"surrogates.bin", {text(1, 30, lone), text(0, 30, QStringLiteral("x") + QChar(0xDFFF))}},
        {"planes.bin",
         {text(0, 30, QString::fromUcs4(U"\U00020000 \U0001F600\U0001F3FD \U000E0041\U000E007F")),
          text(1, 30, QString::fromUcs4(U"\U00030000\U000F0000\U0010FFFD\U0010FFFF\uFFFE\uFFFF")),
          text(0x28, 60, QString::fromUcs4(U"\U0001D400\U00010000\U00012000 \u4ED8\u6B3E"))}},
        {"watermark.bin",
         {text(0x19, 200, QStringLiteral("仅供报销 COPY")), text(0x9B, 100, QStringLiteral("作废 VOID"))}},
    };
    bool ok = true;
    for (const auto& seed : seeds)
        ok = Write(out.filePath(QString::fromLatin1(seed.name)), OverlayTextFuzz::Encode(seed.texts)) && ok;
    return ok;
}

// OFD seeds, each after the byte that tells the fuzzer what it is: a small invoice of every kind of object
// but the embedded font and the pictures (which would pass the fuzzer's length), path data with steps, and
// the seal structures.
// Page descriptions for the OFD PDF writer's fuzzer: bytes it reads as paths, texts, pictures and shadings.
bool OfdPdfSeeds(const QDir& out)
{
    bool ok = true;
    for (int i = 0; i < 4; ++i)
    {
        QByteArray seed;
        for (int k = 0; k < 600; ++k)
            seed.append(static_cast<char>((k * (37 + 16 * i) + i * 11 + (k >> 3)) & 0xFF));
        QFile file(out.filePath(QStringLiteral("page%1.bin").arg(i)));
        ok = file.open(QIODevice::WriteOnly) && file.write(seed) == seed.size() && ok;
    }
    return ok;
}

// Fonts cut by the subsetter itself from the installed DejaVu faces (small enough for the fuzzer's inputs),
// each with the glyphs of a text, accented letters made of other glyphs among them.
bool TrueTypeSubsetSeeds(const QDir& out)
{
    const struct
    {
        const char* pszFont;
        const char* pszText;
    } seeds[] = {
        {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", "0123456789 .,"},
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "Invoice \xC3\x85\xC3\x87\xC3\xA9"},
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "ab"},
    };
    int n = 0;
    for (const auto& seed : seeds)
    {
        QFile file(QString::fromLatin1(seed.pszFont));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray font = file.readAll();
        const QRawFont raw(font, 100);
        std::vector<std::uint32_t> glyphs;
        for (quint32 g : raw.glyphIndexesForString(QString::fromUtf8(seed.pszText)))
            glyphs.push_back(g);
        const QByteArray cut = SubsetTrueTypeFont(font, glyphs);
        if (cut.isEmpty() || glyphs.size() > 31)
            return false;
        QByteArray input(1, static_cast<char>(glyphs.size()));
        for (std::uint32_t g : glyphs)
        {
            input.append(static_cast<char>((g >> 8) & 0xFF));
            input.append(static_cast<char>(g & 0xFF));
        }
        input += cut;
        QFile seedFile(out.filePath(QStringLiteral("font%1.bin").arg(n++)));
        if (!seedFile.open(QIODevice::WriteOnly) || seedFile.write(input) != input.size())
            return false;
    }
    return true;
}

bool OfdSeeds(const QDir& out)
{
    OfdTwins::Invoice invoice = OfdTwins::FullInvoice();
    invoice.m_images.clear();
    for (OfdTwins::Text& text : invoice.m_texts)
        text.m_eFont = text.m_eFont == OfdTwins::EFont::Embedded ? OfdTwins::EFont::Hei : text.m_eFont;
    OfdTwins::Style bent;
    bent.m_strPrefix.clear();
    bent.m_bBackslash = true;
    bent.m_bStreaming = true;
    bent.m_bGbkNames = true;
    bent.m_bChineseNames = true;
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        OfdTwins::SealPicture().scaled(40, 40).save(&buffer, "PNG");
    }
    const struct
    {
        const char* name;
        QByteArray bytes;
    } seeds[] = {
        {"invoice.bin", '\0' + OfdTwins::OfdTwin(invoice)},
        {"bent.bin", '\0' + OfdTwins::OfdTwin(invoice, bent)},
        {"path.bin", "\1M 0 0 L 10 0 Q 15 5 10 10 B 5 10 0 5 0 0 C S 10 10 A 10 10 0 0 1 30 10\n1 g 3 2.5 4"},
        {"seal-new.bin", '\2' + OfdTwins::SealDer(QStringLiteral("png"), png, false)},
        {"seal-old.bin", '\2' + OfdTwins::SealDer(QStringLiteral("png"), png, true)},
    };
    bool ok = true;
    for (const auto& seed : seeds)
        ok = Write(out.filePath(QString::fromLatin1(seed.name)), seed.bytes) && ok;
    return ok;
}

// Content streams that use every colour operator and the resources the recolouring fuzzer gives them.
bool RecolourSeeds(const QDir& dir)
{
    const char* const seeds[] = {
        "1 0 0 rg 10 10 50 50 re f 0 0 1 RG 2 w 0 0 m 100 100 l S",
        "0.1 0.2 0.3 0.4 k 0 0 1 0 K 20 20 80 80 re B",
        "/CS0 cs 0.7 scn /CS1 CS 1 SCN 10 10 90 90 re b",
        "/CS2 cs 50 40 -30 sc /CS4 cs 0.3 0.8 scn 0 0 100 100 re f",
        "/Pattern cs /P0 scn 0 0 90 90 re f /CS3 cs 1 0 0 /P1 scn 50 50 90 90 re f /Pattern cs /P2 scn 0 0 5 5 re f",
        "q 0 0 100 100 re W n /Sh0 sh Q q 50 0 0 50 10 10 cm /Im0 Do Q /Fm0 Do",
        "BT /F0 12 Tf 0.9 0.1 0.1 rg 1 Tr 20 150 Td (Invoice) Tj 7 Tr (clip) Tj ET 0 0 1 rg 0 0 200 200 re f",
        "q BI /W 2 /H 1 /BPC 8 /CS /RGB /F /AHx ID ff000000ff00> EI Q",
        "/MC0 <</MCID 0>> BDC q 1 0 0 rg Q 0.5 g 0.2 0.4 0.6 rg EMC 0 0 10 10 re f",
    };
    int n = 0;
    for (const char* seed : seeds)
    {
        if (!Write(dir.filePath(QStringLiteral("seed%1").arg(n++)), QByteArray(seed)))
            return false;
    }
    // Streams whose bytes hide tokens, run them together or end inside one: escaped brackets and
    // backslashes and binary bytes in strings, comments ended by CR, hexadecimal strings across lines,
    // every white-space character, numbers in their short forms, "EI" inside an inline image's data.
    using namespace std::string_literals;
    const std::string tricky[] = {
        "(a\\\\) 1 0 0 rg (b\\(c\\)) Tj (\xff\x01\r\\\n) Tj 0 0 1 RG"s,
        "%c 1 0 0 rg\r0 1 0 rg<41 42\n43>Tj[(a)-5(b)]TJ/CS0 cs 1 scn"s,
        "0\f1\f0\frg\t1\0 0\0 1\0RG\r\n-.5 +3 1. rg . - + g"s,
        "q BI /W 2 /H 1 /BPC 8 /CS /G ID \x00" "EI\xff" "EI EI Q 1 0 0 rg"s,
        "0.2 0.4 0.6 rg <</A [1a /N#41]>> BDC EMC 1 0 0 rg (cut off"s,
    };
    for (const std::string& seed : tricky)
    {
        if (!Write(dir.filePath(QStringLiteral("seed%1").arg(n++)),
                   QByteArray(seed.data(), static_cast<qsizetype>(seed.size()))))
            return false;
    }
    return true;
}

bool InvoiceSeeds(const QDir& out)
{
    const struct
    {
        const char* name;
        const char* text;
    } seeds[] = {
        {"old.txt", "01,10,044031900111,12345678,100.00,20261130,12345678901234567890,A1B2,"},
        {"digital.txt", "01,32,,26442000000012345678,113.00,20261130,,8F3C,"},
        {"red.txt", "01,04,044031900111,87654321,-100.00,20261201,,77AA,"},
        {"printed.txt", "发票代码: 044031900111\n发票号码: 12345678\n开票日期: 2026年11月30日\n"},
        {"stored.txt", "1;10;044031900111;12345678;20261130;100.00;12345678901234567890;qr;0;;"},
    };
    bool ok = true;
    for (const auto& seed : seeds)
        ok = Write(out.filePath(QString::fromLatin1(seed.name)), QByteArray(seed.text)) && ok;
    return ok;
}

// Print log locations as users write them, with passwords in each place libpq reads one from.
bool LogLocationSeeds(const QDir& out)
{
    const char* const kLocations[] = {
        "postgresql://clerk:s3cret@db.office:5432/printlog",
        "postgres://clerk:p%40ss@db/printlog?sslmode=require",
        "postgresql://clerk@/printlog?host=/run/postgresql&passfile=/home/clerk/.pgpass",
        "postgresql://db/printlog?password=s3cret&user=clerk",
        "postgresql://clerk:a:b@[::1]:5433,db2:5434/printlog?Password=x&connect_timeout=3",
    };
    int n = 0;
    for (const char* pszLocation : kLocations)
    {
        QFile file(out.filePath(QStringLiteral("location%1").arg(n++)));
        if (!file.open(QIODevice::WriteOnly) || file.write(pszLocation) != qint64(std::strlen(pszLocation)))
            return false;
    }
    return true;
}

// Pictures as issuers store codes, and a few that make the decoder work: grey, colour, progressive, small.
bool JpegSeeds(const QDir& out)
{
    QImage code(66, 66, QImage::Format_Grayscale8);
    QImage colour(40, 24, QImage::Format_RGB32);
    for (int y = 0; y < 66; ++y)
        for (int x = 0; x < 66; ++x)
            code.scanLine(y)[x] = ((x / 6) * 7 + (y / 6) * 3) % 5 < 2 ? 0 : 255;
    for (int y = 0; y < colour.height(); ++y)
        for (int x = 0; x < colour.width(); ++x)
            colour.setPixel(x, y, qRgb(x * 6, y * 10, 255 - x * 3));
    const auto jpeg = [](const QImage& image, bool bProgressive, int nQuality)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(nQuality);
        writer.setProgressiveScanWrite(bProgressive);
        writer.write(image);
        return bytes;
    };
    return Write(out.filePath(QStringLiteral("code-grey.jpg")), jpeg(code, false, 90)) &&
           Write(out.filePath(QStringLiteral("code-colour.jpg")),
                 jpeg(code.convertToFormat(QImage::Format_RGB32), false, 75)) &&
           Write(out.filePath(QStringLiteral("progressive.jpg")), jpeg(colour, true, 60)) &&
           Write(out.filePath(QStringLiteral("gradient.jpg")), jpeg(colour, false, 30));
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: qv_fuzz_seeds <corpus folder>\n");
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    auto folder = [&](const char* lpszName)
    {
        root.mkpath(QString::fromLatin1(lpszName));
        return QDir(root.filePath(QString::fromLatin1(lpszName)));
    };
    struct Step
    {
        const char* name;
        bool bDone;
    };
    const QDir settings = folder("settings");
    const Step steps[] = {
        {"taskfile", TaskSeeds(folder("taskfile"))},
        {"settings", SettingsSeed<CPrintSettingConfig>(settings, "PrintSettingConfig") &&
                         SettingsSeed<CPdfConvertConfig>(settings, "PdfConvertConfig") &&
                         SettingsSeed<CInforKestrinConfig>(settings, "InforTableConfigs") &&
                         SettingsSeed<CProportionList>(settings, "ProportionList") &&
                         SettingsSeed<CPredefineDrawingFormList>(settings, "PredefineDrawingFormList") &&
                         SettingsSeed<CCandidatePaperList>(settings, "CandidatePaperList") &&
                         SettingsSeed<CBOMConfig>(settings, "BOMConfig")},
        {"zip", ZipSeeds(folder("zip"))},
        {"pdf", PdfSeeds(folder("pdf"), true)},
        {"pdf_worker", PdfSeeds(folder("pdf_worker"), false)},
        {"script", ScriptSeeds(folder("script"))},
        {"registry", RegistrySeeds(folder("registry"))},
        {"launcher", LauncherSeeds(folder("launcher"))},
        {"region", RegionSeeds(folder("region"))},
        {"curves", CurveSeeds(folder("curves"))},
        {"overlay_text", OverlayTextSeeds(folder("overlay_text"))},
        {"ofd_reader", OfdSeeds(folder("ofd_reader"))},
        {"ofd_pdf", OfdPdfSeeds(folder("ofd_pdf"))},
        {"recolour", RecolourSeeds(folder("recolour"))},
        {"invoice", InvoiceSeeds(folder("invoice"))},
        {"log_location", LogLocationSeeds(folder("log_location"))},
        {"truetype_subset", TrueTypeSubsetSeeds(folder("truetype_subset"))},
        {"jpeg_grey", JpegSeeds(folder("jpeg_grey"))},
    };
    int nFailed = 0;
    for (const Step& step : steps)
    {
        if (!step.bDone)
        {
            std::fprintf(stderr, "qv_fuzz_seeds: no %s seeds\n", step.name);
            ++nFailed;
        }
    }
    return nFailed == 0 ? 0 : 1;
}
