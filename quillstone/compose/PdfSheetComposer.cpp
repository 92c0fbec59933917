#include "quillstone/compose/PdfSheetComposer.h"

#include "morrowfen/drawing/PainterViewDevice.h"
#include "morrowfen/objectmodel/QvMD5.h"
#include "morrowfen/objectmodel/Report.h"
#include "quillstone/compose/PdfComposeJob.h"
#include "quillstone/compose/PdfComposeQpdf.h"
#include "quillstone/compose/PdfFileWriter.h"
#include "quillstone/compose/PdfGreyFromBytes.h"
#include "quillstone/compose/PdfJobPipeline.h"
#include "quillstone/compose/PdfObjectGraft.h"
#include "quillstone/compose/PdfOverlayWriter.h"
#include "quillstone/compose/PdfRecolour.h"
#include "quillstone/ofd/OfdPdf.h"
#include "quillstone/reader/OwnOutputMark.h"
#include "quillstone/reader/PdfQpdf.h"
#include "quillstone/reader/PdfSource.h"
#include "quillstone/reader/PdfSourceCache.h"
#include "quillstone/reader/ReaderTexts.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QThread>
#include <QVersionNumber>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <functional>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace
{
constexpr qint64 kMaxSourceInMemory = 64 * 1024 * 1024;
constexpr std::size_t kOverlaysPerShare = 256;

// The whole file, if it is small enough to be held and can be opened: qpdf's file reading seeks before every
// read, which dominated small files.
bool ReadSourceFile(const QString& strPath, QByteArray& bytes)
{
    QFile file;
    if (!OpenInputFile(file, strPath) || file.size() > kMaxSourceInMemory)
        return false;
    // An OFD file is copied from the PDF its opening writes: its own bytes past the signature are not read.
    bytes = file.read(4);
    if (!IsOfdBytes(bytes))
        bytes += file.readAll();
    return true;
}

// What a page's form takes from the page, read from the document's bytes.
struct PageFromBytes
{
    PdfPageGeometry m_geometry;
    // Direct values as the graft writes them, empty where absent.
    std::string m_filter;
    std::string m_decodeParms;
    std::string m_group;
    CPdfObjectGraft::RawValue m_resources; // a reference, a dictionary written in the page, or empty
    std::string_view m_data;
};

bool IsReference(std::string_view text)
{
    return text.size() == 1 && text[0] == CPdfObjectGraft::kRefMark;
}

// A direct value without references, as the bytes' reader writes it: the text the graft writes for it.
bool DirectText(const CPdfObjectGraft::RawEntry& value, std::string& text)
{
    if (value.m_nRefs > 0)
        return false;
    text.assign(value.m_text);
    return true;
}

// An integer as the bytes' reader writes one.
bool IntegerOfText(std::string_view text, long long& n)
{
    const auto [pEnd, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    return !text.empty() && error == std::errc() && pEnd == text.data() + text.size();
}

// A number as the bytes' reader writes one: integers cast, reals through the C library, as qpdf converts
// them. False for any other value.
bool NumberOfText(std::string_view text, double& d)
{
    std::size_t nDigits = 0, nPoints = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            ++nDigits;
        else if (c == '.')
            ++nPoints;
        else if (c != '-' || i > 0)
            return false;
    }
    if (nDigits == 0 || nPoints > 1 || text.size() > 60)
        return false;
    if (nPoints == 0)
    {
        long long n = 0;
        if (!IntegerOfText(text, n))
            return false;
        d = static_cast<double>(n);
        return true;
    }
    const std::string copy(text);
    d = std::strtod(copy.c_str(), nullptr);
    return true;
}

// A box written as an array of four numbers.
bool BoxOfText(std::string_view text, QRectF& box)
{
    if (text.size() < 2 || text.front() != '[' || text.back() != ']')
        return false;
    text = text.substr(1, text.size() - 2);
    double d[4];
    for (int i = 0; i < 4; ++i)
    {
        const std::size_t nSpace = i < 3 ? text.find(' ') : text.size();
        if (nSpace == std::string_view::npos || !NumberOfText(text.substr(0, nSpace), d[i]))
            return false;
        text = i < 3 ? text.substr(nSpace + 1) : std::string_view();
    }
    box = PdfBoxRect(d[0], d[1], d[2], d[3]);
    return true;
}

// A page's geometry from the texts of its /MediaBox, /CropBox, /Rotate and /UserUnit as the bytes' reader
// writes them, where they are of the plain forms; the others are read as qpdf reads them.
PdfPageGeometry GeometryOfValues(const std::array<std::string_view, 4>& values)
{
    QRectF media, crop;
    long long nRotate = 0;
    double dUnit = 0;
    const bool bPlain = BoxOfText(values[0], media) && (values[1].empty() || BoxOfText(values[1], crop)) &&
                        (values[2].empty() || IntegerOfText(values[2], nRotate)) &&
                        (values[3].empty() || NumberOfText(values[3], dUnit));
    if (!bPlain)
        return PdfComposeQpdfSide().GeometryOfValues(values);
    std::optional<long long> rotate;
    if (!values[2].empty())
        rotate = nRotate;
    std::optional<double> unit;
    if (!values[3].empty())
        unit = dUnit;
    // Without a crop box a page is cropped to its media box.
    return MakePageGeometry(media, values[1].empty() ? media : crop, rotate, unit);
}

QByteArray Num(double d)
{
    if (std::fabs(d) < 1e-9)
        return "0";
    QByteArray s = QByteArray::number(d, 'f', 5);
    while (s.endsWith('0'))
        s.chop(1);
    if (s.endsWith('.'))
        s.chop(1);
    return s;
}

QByteArray Matrix(const QTransform& t)
{
    return Num(t.m11()) + ' ' + Num(t.m12()) + ' ' + Num(t.m21()) + ' ' + Num(t.m22()) + ' ' + Num(t.dx()) +
           ' ' + Num(t.dy()) + " cm\n";
}

// Sheet millimetres (origin top left) to PDF points (origin bottom left).
QTransform PdfFromSheet(const QSizeF& sizeMm)
{
    return QTransform(kPdfPointsPerMm, 0, 0, -kPdfPointsPerMm, 0, sizeMm.height() * kPdfPointsPerMm);
}

bool IsGoodSheet(const QSizeF& size)
{
    return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() >= kPdfMinPageMm &&
           size.height() >= kPdfMinPageMm && size.width() <= kPdfMaxPageMm && size.height() <= kPdfMaxPageMm;
}

// Where a copied page cannot be, poppler draws it: a form of the same box holding the picture of the page,
// so that the sheets place it alike. Resolution per inch of the displayed page.
constexpr double kPictureDpi = 300;
constexpr double kMaxPicturePixels = 40.0 * 1024 * 1024;

// The form in the graft, or -1 with the reason in strWhy.
int AddPictureFormOfPage(CPdfObjectGraft& graft, const CPdfSource& source, int nPage,
                         const PdfPageGeometry& geometry, bool bGrey, QString& strWhy)
{
    const QSizeF sizeMm = geometry.SizeMm();
    double dDpi = kPictureDpi;
    const double dPixels = sizeMm.width() * sizeMm.height() * std::pow(dDpi / 25.4, 2);
    if (dPixels > kMaxPicturePixels)
        dDpi *= std::sqrt(kMaxPicturePixels / dPixels);
    QImage drawn;
    const EPdfDrawEnd eEnd = source.DrawPagePart(nPage, dDpi, dDpi, QRect(), true, true, drawn);
    if (eEnd != EPdfDrawEnd::Drawn)
    {
        strWhy = CPdfSource::PastBoundReason(eEnd);
        return -1;
    }
    const QImage image = drawn.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width(), h = image.height();
    const int nComponents = bGrey ? 1 : 3;
    std::string rgb(static_cast<std::size_t>(w) * h * nComponents, '\0');
    std::string alpha(static_cast<std::size_t>(w) * h, '\0');
    bool bOpaque = true;
    for (int y = 0; y < h; ++y)
    {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
        {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            if (bGrey)
                rgb[i] = static_cast<char>(
                    (299 * qRed(line[x]) + 587 * qGreen(line[x]) + 114 * qBlue(line[x]) + 500) / 1000);
            else
            {
                rgb[3 * i] = static_cast<char>(qRed(line[x]));
                rgb[3 * i + 1] = static_cast<char>(qGreen(line[x]));
                rgb[3 * i + 2] = static_cast<char>(qBlue(line[x]));
            }
            alpha[i] = static_cast<char>(qAlpha(line[x]));
            bOpaque = bOpaque && qAlpha(line[x]) == 255;
        }
    }
    // Pictures of pages are mostly white: compressed well once, here, rather than fast by the graft.
    const std::string size = "/Width " + std::to_string(w) + "/Height " + std::to_string(h);
    std::string entries = "/Type/XObject/Subtype/Image" + size +
                          (bGrey ? "/ColorSpace/DeviceGray" : "/ColorSpace/DeviceRGB") +
                          "/BitsPerComponent 8";
    if (!bOpaque)
        entries += "/SMask " + CPdfObjectGraft::ItemRef(
                                   graft.AddRawStream("/Type/XObject/Subtype/Image" + size +
                                                          "/ColorSpace/DeviceGray/BitsPerComponent 8"
                                                          "/Filter/FlateDecode",
                                                      DeflatePdfStream(alpha.data(), alpha.size(), 6), true));
    const int nImage = graft.AddRawStream(entries + "/Filter/FlateDecode",
                                          DeflatePdfStream(rgb.data(), rgb.size(), 6), true);
    // The picture's unit square onto the displayed page, and from there into the page's own space, where
    // the sheets place the form.
    const QTransform displayFromImage(sizeMm.width(), 0, 0, -sizeMm.height(), 0, sizeMm.height());
    const QTransform t = displayFromImage * geometry.DisplayFromUser().inverted();
    const QRectF& crop = geometry.m_rcCropPt;
    const std::string box = PdfRectText(crop.left(), crop.top(), crop.right(), crop.bottom());
    const QByteArray content = "q\n" + Matrix(t) + "/Im0 Do\nQ\n";
    return graft.AddRawStream("/Type/XObject/Subtype/Form/BBox " + box + "/Resources<</XObject<</Im0 " +
                                  CPdfObjectGraft::ItemRef(nImage) + ">>>>",
                              content.toStdString());
}

} // namespace

struct PlainPagesSet
{
    CPdfPlainXref m_xref;
    std::vector<QPDFObjGen> m_pageObjects;
    std::vector<CPdfObjectGraft::RawValue> m_pageDicts;
};

namespace
{
struct RepeatedValues
{
    std::map<std::string, PdfPageGeometry, std::less<>> m_geometryOf; // by the boxes as written
    std::map<std::pair<qreal, qreal>, std::string> m_boxes;           // forms' boxes at the origin, by size
    void Bound()
    {
        if (m_geometryOf.size() + m_boxes.size() > 256)
            *this = RepeatedValues();
    }
};

// The pages in pPlaced of a document pdf read from bytes, as forms added to graft, read from the bytes
// (see GraftOverlayPagesFromBytes); without them all its pages, which must be nPages. With bMendFonts the
// fonts are mended first, as for overlay pages. Qt's PDF writer writes four objects a page (the page, its
// contents and their length, its resources) that qpdf parsed at about 10 microseconds each; read from the
// bytes they take a fraction of that, and qpdf need not list the pages. Without pdf (sources only), the
// file's plain cross-reference pXref serves instead, and false is also given for anything only qpdf would
// read; the graft is of no further use then. With pSet, the graft's source bytes are set already, with
// these pages.
bool GraftPagesFromBytes(QPDF* pPdf, const CPdfPlainXref* pXref, const QByteArray& bytes,
                         const std::vector<int>* pPlaced, std::size_t nPages, bool bMendFonts,
                         CPdfObjectGraft& graft, std::vector<PdfPageGeometry>& geometries,
                         std::vector<int>& formItems, const PlainPagesSet* pSet = nullptr)
{
    using Raw = CPdfObjectGraft::RawValue;
    std::vector<QPDFObjGen> pageObjectsRead;
    std::vector<Raw> pageDictsRead;
    const auto nBytes = static_cast<std::size_t>(bytes.size());
    if (!pSet && (pPdf ? !PdfComposeQpdfSide().SetSourceBytesWithPages(graft, *pPdf, bytes.constData(),
                                                                       nBytes, pageObjectsRead, pageDictsRead)
                       : !graft.SetSourceBytesWithPages(*pXref, bytes.constData(), nBytes, pageObjectsRead,
                                                        pageDictsRead)))
        return false;
    const std::vector<QPDFObjGen>& pageObjects = pSet ? pSet->m_pageObjects : pageObjectsRead;
    const std::vector<Raw>& pageDicts = pSet ? pSet->m_pageDicts : pageDictsRead;
    std::vector<int> all;
    if (!pPlaced)
    {
        if (pageObjects.size() != nPages)
            return false;
        for (int i = 0; i < static_cast<int>(pageObjects.size()); ++i)
            all.push_back(i);
        pPlaced = &all;
    }
    using Entry = CPdfObjectGraft::RawEntry;
    std::vector<Entry> entries;
    std::vector<Entry> streamEntries;
    auto entryOf = [](const std::vector<Entry>& all, std::string_view key) -> const Entry&
    { return CPdfObjectGraft::EntryOf(all, key); };
    std::vector<PageFromBytes> pages(pPlaced->size());
    // What the pages of one writer repeat, parsed once a thread rather than once a file.
    thread_local RepeatedValues repeated;
    repeated.Bound();
    auto& geometryOf = repeated.m_geometryOf;
    std::vector<QPDFObjGen> resources;
    for (std::size_t i = 0; i < pPlaced->size(); ++i)
    {
        PageFromBytes& page = pages[i];
        Raw value;
        const int nPage = (*pPlaced)[i];
        if (nPage < 0 || nPage >= static_cast<int>(pageDicts.size()))
            return false;
        const Raw& dict = pageDicts[static_cast<std::size_t>(nPage)];
        if (!CPdfObjectGraft::SplitDictionary(dict, entries))
            return false;
        // Annotations would be flattened.
        const Entry& annots = entryOf(entries, "/Annots");
        std::string_view annotsText = annots.m_text;
        Raw annotsHeld;
        if (IsReference(annotsText))
        {
            if (!graft.ReadFromBytes(dict.m_refs[annots.m_nRef], annotsHeld))
                return false;
            annotsText = annotsHeld.m_text;
        }
        if (!annotsText.empty() && annotsText != "[]")
            return false;
        const Entry& contents = entryOf(entries, "/Contents");
        if (contents.m_nRefs != 1 || (!IsReference(contents.m_text) &&
                                      contents.m_text != std::string{'[', CPdfObjectGraft::kRefMark, ']'}))
            return false;
        page.m_data = std::string_view();
        if (!graft.ReadFromBytes(dict.m_refs[contents.m_nRef], value, &page.m_data) || !page.m_data.data() ||
            !CPdfObjectGraft::SplitDictionary(value, streamEntries) ||
            !DirectText(entryOf(streamEntries, "/Filter"), page.m_filter) ||
            !DirectText(entryOf(streamEntries, "/DecodeParms"), page.m_decodeParms) ||
            !DirectText(entryOf(entries, "/Group"), page.m_group))
            return false;
        const Entry& pageResources = entryOf(entries, "/Resources");
        if (IsReference(pageResources.m_text))
            resources.push_back(dict.m_refs[pageResources.m_nRef]);
        // Written inside the page: taken as it is written, but not where the fonts are to be mended.
        else if (!pageResources.m_text.empty() && bMendFonts)
            return false;
        // What is no dictionary stands for none.
        if (IsReference(pageResources.m_text) || pageResources.m_text.substr(0, 2) == "<<")
        {
            page.m_resources.m_text.assign(pageResources.m_text);
            page.m_resources.m_refs.assign(
                dict.m_refs.begin() + static_cast<std::ptrdiff_t>(pageResources.m_nRef),
                dict.m_refs.begin() +
                    static_cast<std::ptrdiff_t>(pageResources.m_nRef + pageResources.m_nRefs));
        }
        std::string boxes;
        for (const char* key : {"/MediaBox", "/CropBox", "/Rotate", "/UserUnit"})
        {
            const Entry& box = entryOf(entries, key);
            if (box.m_nRefs > 0 || box.m_text.find('|') != std::string_view::npos)
                return false;
            boxes.append(box.m_text);
            boxes += '|';
        }
        if (entryOf(entries, "/MediaBox").m_text.empty())
            return false;
        auto it = geometryOf.find(boxes);
        if (it == geometryOf.end())
            it = geometryOf
                     .emplace(boxes,
                              GeometryOfValues(
                                  {entryOf(entries, "/MediaBox").m_text, entryOf(entries, "/CropBox").m_text,
                                   entryOf(entries, "/Rotate").m_text, entryOf(entries, "/UserUnit").m_text}))
                     .first;
        page.m_geometry = it->second;
    }
    // The fonts each resource dictionary names directly; others (a font list held elsewhere, forms that
    // may have resources of their own) go through qpdf's walk.
    struct FontsOf
    {
        QPDFObjGen m_resources;
        bool m_bPlain = false;
        std::vector<QPDFObjGen> m_fonts;
    };
    std::vector<FontsOf> fontsOf;
    std::set<QPDFObjGen> read;
    if (!bMendFonts)
    {
        // The resources must be dictionaries, as the form takes them; read for the copy once.
        for (const QPDFObjGen& og : resources)
        {
            Raw value;
            if (read.insert(og).second && (!graft.ReadFromBytes(og, value, nullptr, true) ||
                                           !CPdfObjectGraft::SplitDictionary(value, entries)))
                return false;
        }
        resources.clear();
    }
    for (const QPDFObjGen& og : resources)
    {
        Raw value;
        if (!read.insert(og).second)
            continue;
        if (!graft.ReadFromBytes(og, value, nullptr, true) ||
            !CPdfObjectGraft::SplitDictionary(value, entries))
            return false;
        bool bPlain = entryOf(entries, "/XObject").m_nRefs == 0;
        const Entry& fontEntry = entryOf(entries, "/Font");
        Raw fontList;
        fontList.m_text.assign(fontEntry.m_text);
        fontList.m_refs.assign(value.m_refs.begin() + static_cast<std::ptrdiff_t>(fontEntry.m_nRef),
                               value.m_refs.begin() +
                                   static_cast<std::ptrdiff_t>(fontEntry.m_nRef + fontEntry.m_nRefs));
        if (!fontList.m_text.empty())
        {
            std::vector<Entry> fonts;
            bPlain = bPlain && CPdfObjectGraft::SplitDictionary(fontList, fonts);
            for (const Entry& font : fonts)
                bPlain = bPlain && IsReference(font.m_text);
        }
        fontsOf.push_back({og, bPlain, std::move(fontList.m_refs)});
    }
    // Nothing may fail from here on where qpdf is used: the repair changes the fonts qpdf holds.
    std::set<QPDFObjGen> seen;
    std::set<QPDFObjGen> changed;
    for (const FontsOf& each : fontsOf)
        PdfComposeQpdfSide().MendFonts(*pPdf, each.m_resources, each.m_bPlain, each.m_fonts, seen, changed);
    graft.SetChangedObjects(std::move(changed));
    // Each form's dictionary is written as the graft writes one made of qpdf's objects: entries in key order,
    // null ones left out. Pages of one size share their box's text; qpdf takes a few microseconds to make
    // each number.
    std::map<std::pair<qreal, qreal>, std::string>& boxes = repeated.m_boxes;
    const std::size_t nGeometries = geometries.size();
    const std::size_t nFormItems = formItems.size();
    try
    {
        for (PageFromBytes& page : pages)
        {
            const QRectF& rcCropPt = page.m_geometry.m_rcCropPt;
            std::string box;
            std::string& sized = boxes[{rcCropPt.width(), rcCropPt.height()}];
            if (sized.empty() || rcCropPt.topLeft() != QPointF())
            {
                box = PdfRectText(rcCropPt.left(), rcCropPt.top(), rcCropPt.right(), rcCropPt.bottom());
                if (sized.empty() && rcCropPt.topLeft() == QPointF())
                    sized = box;
            }
            else
                box = sized;
            Raw form;
            std::string& text = form.m_text;
            text = "/BBox " + box;
            const bool bFilter = !page.m_filter.empty() && page.m_filter != "null";
            const bool bDecodeParms = !page.m_decodeParms.empty() && page.m_decodeParms != "null";
            if (bDecodeParms)
                text += "/DecodeParms " + page.m_decodeParms;
            if (bFilter)
                text += "/Filter " + page.m_filter;
            if (page.m_group.compare(0, 2, "<<") == 0)
                text += "/Group " + page.m_group;
            text += "/Resources ";
            if (page.m_resources.m_text.empty())
                text += "<<>>";
            else
            {
                text += page.m_resources.m_text;
                form.m_refs = std::move(page.m_resources.m_refs);
            }
            text += "/Subtype /Form/Type /XObject";
            geometries.push_back(page.m_geometry);
            formItems.push_back(graft.AddReadStream(std::move(form), page.m_data, bFilter || bDecodeParms));
        }
    }
    catch (const CPdfObjectGraft::Unread&)
    {
        geometries.resize(nGeometries);
        formItems.resize(nFormItems);
        return false;
    }
    return true;
}
} // namespace

bool GraftSourcePagesFromBytes(QPDF& pdf, const QByteArray& bytes, const std::vector<int>& placed,
                               CPdfObjectGraft& graft, std::vector<PdfPageGeometry>& geometries,
                               std::vector<int>& formItems)
{
    return GraftPagesFromBytes(&pdf, nullptr, bytes, &placed, 0, false, graft, geometries, formItems);
}

bool GraftOverlayPagesFromBytes(QPDF& pdf, const QByteArray& bytes, std::size_t nPages,
                                CPdfObjectGraft& graft, std::vector<PdfPageGeometry>& geometries,
                                std::vector<int>& formItems)
{
    return GraftPagesFromBytes(&pdf, nullptr, bytes, nullptr, nPages, true, graft, geometries, formItems);
}

namespace
{
QVersionNumber HeaderVersion(const CPdfPlainXref& xref)
{
    const std::string_view header = xref.GetVersion();
    return QVersionNumber::fromString(QLatin1String(header.data(), static_cast<qsizetype>(header.size())));
}
} // namespace

bool GraftPlainSourcePagesFromBytes(const QByteArray& bytes, const std::vector<int>& placed,
                                    CPdfObjectGraft& graft, std::vector<PdfPageGeometry>& geometries,
                                    std::vector<int>& formItems, QVersionNumber& version,
                                    const PlainPagesSet* pSet)
{
    if (pSet)
    {
        version = HeaderVersion(pSet->m_xref);
        return GraftPagesFromBytes(nullptr, &pSet->m_xref, bytes, &placed, 0, false, graft, geometries,
                                   formItems, pSet);
    }
    CPdfPlainXref xref;
    if (!xref.Read(bytes.constData(), static_cast<std::size_t>(bytes.size())))
        return false;
    const std::string_view header = xref.GetVersion();
    version = QVersionNumber::fromString(QLatin1String(header.data(), static_cast<qsizetype>(header.size())));
    return GraftPagesFromBytes(nullptr, &xref, bytes, &placed, 0, false, graft, geometries, formItems);
}

QString CPdfSheetComposer::PageNoteText(const PdfPageNote& note)
{
    const QString strPage =
        QFileInfo(note.m_strPath).fileName() + QStringLiteral(":   ") +
        ReaderText(32054, u"第%d页").replace(QStringLiteral("%d"), QString::number(note.m_nPage + 1));
    switch (note.m_eKind)
    {
    case EPdfPageNote::LeftOut:
        return strPage + ReaderText(IDS_PAGE_LEFT_OUT) +
               (note.m_strWhy.isEmpty() ? QString() : QStringLiteral("（%1）").arg(note.m_strWhy));
    case EPdfPageNote::AsPicture:
        return strPage + ReaderText(IDS_PAGE_AS_PICTURE) +
               (note.m_strWhy.isEmpty() ? QString() : QStringLiteral("（%1）").arg(note.m_strWhy));
    case EPdfPageNote::PartlyDecoded:
        return strPage + ReaderText(IDS_PAGE_PARTLY_DECODED);
    }
    return strPage;
}

void AddPdfPageNoteRecords(CReport& report, const std::vector<PdfPageNote>& notes, const QString& strLocation)
{
    for (const PdfPageNote& note : notes)
        report.addRecord(note.m_eKind == EPdfPageNote::LeftOut ? QvCode::ErrorExportFile
                                                               : QvCode::ErrorsWhileLoading,
                         CPdfSheetComposer::PageNoteText(note), strLocation, note.m_strPath);
}

EPdfColorMode PdfColorModeOf(int nColorMode)
{
    const bool bKnown = nColorMode == QvColorMode::BlackWhite || nColorMode == QvColorMode::Grey;
    return bKnown ? static_cast<EPdfColorMode>(nColorMode) : EPdfColorMode::Color;
}

CPdfSheetComposer::CPdfSheetComposer(int nMaxOpenSources, int nOverlayDpi)
    : m_nMaxOpenSources(std::max(1, nMaxOpenSources)), m_nOverlayDpi(std::clamp(nOverlayDpi, 72, 9600)),
      m_pCache(&CPdfSourceCache::Shared()), m_pFonts(std::make_unique<CViewFontCache>()),
      m_pThread(QThread::currentThread())
{
    // Every overlay page and every copied source takes compressor state and buffers of a few hundred
    // kilobytes and gives them back; by default the C library returned that memory to the system each time
    // and the next page faulted it in again, which took half the composer's processor time. The process
    // keeps what it freed for reuse instead (its peak stays what it was). The program allocates through
    // tcmalloc, which does so anyway; this serves builds on the C library's heap.
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
                       mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
                   });
}

void CPdfSheetComposer::SetSourceCache(CPdfSourceCache& cache)
{
    m_pCache = &cache;
}

int CPdfSheetComposer::GetOpenSourceCount() const
{
    return m_pCache->GetOpenCount();
}

CPdfSheetComposer::~CPdfSheetComposer()
{
    if (m_pOverlayPainter && m_pOverlayPainter->isActive())
        m_pOverlayPainter->end();
}

bool CPdfSheetComposer::Fail(const QString& strError)
{
    m_strLastError = strError;
    return false;
}

void CPdfSheetComposer::FlushPending()
{
    if (auto fnFlush = std::exchange(m_fnPending, nullptr))
        fnFlush();
}

void CPdfSheetComposer::SetPendingDrawing(std::function<void()> fnFlush)
{
    if (fnFlush)
        FlushPending();
    m_fnPending = std::move(fnFlush);
}

bool CPdfSheetComposer::BeginSheet(const QSizeF& sizeMm)
{
    if (m_bInSheet)
        EndSheet();
    if (!IsGoodSheet(sizeMm))
    {
        // Larger than a PDF page can be: the page placed on it (with the margins) is the cause.
        const bool bTooLarge = sizeMm.width() > kPdfMaxPageMm || sizeMm.height() > kPdfMaxPageMm;
        return Fail(ReaderText(bTooLarge ? IDS_SHEET_TOO_LARGE : IDS_SHEET_SIZE_OUT_OF_RANGE));
    }
    m_sheets.push_back({sizeMm, {}});
    m_bInSheet = true;
    return true;
}

void CPdfSheetComposer::EndSheet()
{
    if (m_bInSheet)
        FlushPending();
    if (m_bInOverlay)
        EndOverlay();
    m_bInSheet = false;
}

int CPdfSheetComposer::FormFor(const QString& strPath, int nPage)
{
    const auto key = std::make_pair(strPath, nPage);
    if (auto it = m_formIndex.find(key); it != m_formIndex.end())
        return it->second;
    std::vector<PdfPageGeometry> pages;
    EPdfReadError eError = EPdfReadError::None;
    const int nOpenings = m_pCache->GetOpenings();
    bool bDrawnOnly = false;
    PdfFileStamp stamp;
    const bool bRead = m_pCache->GetPageGeometries(strPath, pages, &eError, &bDrawnOnly, &stamp);
    m_nSourceOpenings += m_pCache->GetOpenings() - nOpenings;
    if (!bRead)
        throw std::runtime_error(CPdfSource::ErrorText(eError).toStdString());
    if (nPage < 0 || nPage >= static_cast<int>(pages.size()))
        throw std::out_of_range("page number out of range");
    PlacedForm placed;
    placed.m_geometry = pages[nPage];
    if (!IsGoodSheet(placed.m_geometry.SizeMm()))
        throw std::range_error(ReaderText(IDS_PAGE_SIZE_OUT_OF_RANGE).toStdString());
    auto [it, bNew] = m_placedSourceIndex.emplace(strPath, static_cast<int>(m_placedSources.size()));
    if (bNew)
        m_placedSources.push_back({strPath, {}, {}, stamp, bDrawnOnly});
    PlacedSource& placedSource = m_placedSources[it->second];
    placed.m_nSource = it->second;
    placed.m_nSlot = static_cast<int>(placedSource.m_pages.size());
    placedSource.m_pages.push_back(nPage);
    placedSource.m_forms.push_back(static_cast<int>(m_forms.size()));
    m_forms.push_back(placed);
    m_formIndex.emplace(key, static_cast<int>(m_forms.size()) - 1);
    return static_cast<int>(m_forms.size()) - 1;
}

const QSizeF& CPdfSheetComposer::GetSheetSizeMm() const
{
    static const QSizeF none;
    return m_sheets.empty() ? none : m_sheets.back().m_sizeMm;
}

bool CPdfSheetComposer::GetPageSizeMm(const QString& strPath, int nPage, QSizeF& sizeMm)
{
    try
    {
        sizeMm = m_forms[FormFor(strPath, nPage)].m_geometry.SizeMm();
        return true;
    }
    catch (const std::exception& e)
    {
        return Fail(strPath + QStringLiteral(": ") + QString::fromLocal8Bit(e.what()));
    }
}

bool CPdfSheetComposer::PlacePage(const QString& strPath, int nPage, const QTransform& sheetFromPage,
                                  const QRectF& rcClipMm)
{
    if (!m_bInSheet)
        return Fail(QStringLiteral("no sheet begun"));
    if (!sheetFromPage.isInvertible())
        return Fail(QStringLiteral("transform is not invertible"));
    FlushPending();
    int nForm = -1;
    try
    {
        nForm = FormFor(strPath, nPage);
    }
    catch (const std::exception& e)
    {
        return Fail(strPath + QStringLiteral(": ") + QString::fromLocal8Bit(e.what()));
    }
    if (m_bInOverlay)
        EndOverlay();
    Op op;
    op.m_nForm = nForm;
    op.m_transform = sheetFromPage;
    op.m_rcClipMm = rcClipMm;
    m_sheets.back().m_ops.push_back(op);
    return true;
}

bool CPdfSheetComposer::PlaceOverlay(const QByteArray& key)
{
    if (!m_bInSheet || key.isEmpty())
        return false;
    const auto it = m_overlayIndex.find(OverlayKey{m_sheets.back().m_sizeMm, key});
    if (it == m_overlayIndex.end())
        return false;
    FlushPending();
    if (m_bInOverlay)
        EndOverlay();
    Op op;
    op.m_nOverlay = it.value();
    m_sheets.back().m_ops.push_back(op);
    return true;
}

QPainter* CPdfSheetComposer::BeginOverlay(const QByteArray& key)
{
    if (!m_bInSheet)
        return nullptr;
    FlushPending();
    if (m_bInOverlay)
        EndOverlay();
    const QSizeF sizeMm = m_sheets.back().m_sizeMm;
    const QPageSize pageSize(sizeMm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    if (!m_pOverlayWriter)
    {
        m_pOverlayBuffer = std::make_unique<QBuffer>(&m_overlayBytes);
        m_pOverlayBuffer->open(QIODevice::WriteOnly);
        m_pOverlayWriter = std::make_unique<QPdfWriter>(m_pOverlayBuffer.get());
        m_pOverlayWriter->setResolution(m_nOverlayDpi);
        m_pOverlayWriter->setPageMargins(QMarginsF(0, 0, 0, 0));
        m_pOverlayWriter->setPageSize(pageSize);
        m_pOverlayPainter = std::make_unique<QPainter>();
        if (!m_pOverlayPainter->begin(m_pOverlayWriter.get()))
            return nullptr;
    }
    else
    {
        m_pOverlayWriter->setPageSize(pageSize);
        m_pOverlayWriter->newPage();
    }
    NewOverlay(key, nullptr);
    QPainter* painter = m_pOverlayPainter.get();
    painter->save();
    painter->resetTransform();
    painter->scale(m_nOverlayDpi / 25.4, m_nOverlayDpi / 25.4);
    m_bInOverlay = true;
    return painter;
}

int CPdfSheetComposer::NewOverlay(const QByteArray& key, std::function<void(QPainter&)> fnDraw,
                                  std::function<void(CViewDevice&)> fnDrawOnDevice)
{
    const QSizeF sizeMm = m_sheets.back().m_sizeMm;
    m_overlays.push_back({sizeMm, std::move(fnDraw), std::move(fnDrawOnDevice)});
    const int nOverlay = static_cast<int>(m_overlays.size()) - 1;
    if (!key.isEmpty())
        m_overlayIndex[OverlayKey{sizeMm, key}] = nOverlay;
    Op op;
    op.m_nOverlay = nOverlay;
    m_sheets.back().m_ops.push_back(op);
    return nOverlay;
}

bool CPdfSheetComposer::ReadyForOverlay()
{
    if (!m_bInSheet)
        return false;
    FlushPending();
    if (m_bInOverlay)
        EndOverlay();
    return true;
}

bool CPdfSheetComposer::AddOverlay(const QByteArray& key, std::function<void(QPainter&)> fnDraw)
{
    if (!fnDraw || !ReadyForOverlay())
        return false;
    NewOverlay(key, std::move(fnDraw));
    return true;
}

bool CPdfSheetComposer::AddDeviceOverlay(const QByteArray& key, std::function<void(CViewDevice&)> fnDraw)
{
    if (!fnDraw || !ReadyForOverlay())
        return false;
    const double k = m_nOverlayDpi / 25.4;
    const QSizeF sizeMm = m_sheets.back().m_sizeMm;
    const QRect rcSurface(0, 0, qRound(sizeMm.width() * k), qRound(sizeMm.height() * k));
    // On Qt's writer (a job with other overlays) it draws through a painter device; both ways share what
    // it holds.
    auto pDraw = std::make_shared<std::function<void(CViewDevice&)>>(std::move(fnDraw));
    auto fnPaint = [pDraw, rcSurface](QPainter& painter)
    {
        CPainterViewDevice device(&painter, rcSurface, 1, CViewFontCache::Current());
        (*pDraw)(device);
    };
    NewOverlay(key, std::move(fnPaint), [pDraw](CViewDevice& device) { (*pDraw)(device); });
    return true;
}

void CPdfSheetComposer::EndOverlay()
{
    if (!m_bInOverlay)
        return;
    m_pOverlayPainter->restore();
    m_bInOverlay = false;
}

bool CPdfSheetComposer::WriteOverlays(Job& job) const
{
    CPdfOverlayWriter writer(m_nOverlayDpi);
    // Grey output's own overlays are written grey: no recolouring, no qpdf.
    writer.SetGrey(m_eColorMode != EPdfColorMode::Color);
    for (int nOverlay : job.m_overlays)
    {
        writer.BeginPage(m_overlays[nOverlay].m_sizeMm);
        {
            CPdfOverlayViewDevice device(writer);
            m_overlays[nOverlay].m_fnDrawOnDevice(device);
        }
        for (int nFollower : m_overlayFollowers[nOverlay])
        {
            CPdfOverlayViewDevice device(writer);
            m_overlays[nFollower].m_fnDrawOnDevice(device);
        }
        writer.EndPage();
    }
    QByteArray bytes = writer.Finish();
    if (!writer.IsDrawnAsQtWould())
        return false;
    job.m_bytes = std::move(bytes);
    job.m_bOwnOverlays = true;
    return true;
}

void CPdfSheetComposer::DrawOverlays(Job& job) const
{
    // Fonts are made per thread: on the composer's own thread, those made while measuring serve again.
    CViewFontCache ownFonts;
    CViewFontCache::Scope fonts(QThread::currentThread() == m_pThread ? *m_pFonts : ownFonts);
    auto onDevice = [this](int nOverlay) { return bool(m_overlays[nOverlay].m_fnDrawOnDevice); };
    if (m_bOwnOverlayWriter && std::all_of(job.m_overlays.begin(), job.m_overlays.end(),
                                           [&](int nOverlay)
                                           {
                                               return onDevice(nOverlay) &&
                                                      std::all_of(m_overlayFollowers[nOverlay].begin(),
                                                                  m_overlayFollowers[nOverlay].end(),
                                                                  onDevice);
                                           }))
    {
        if (WriteOverlays(job))
            return;
    }
    QBuffer buffer(&job.m_bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(m_nOverlayDpi);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    for (int nOverlay : job.m_overlays)
    {
        const Overlay& overlay = m_overlays[nOverlay];
        writer.setPageSize(
            QPageSize(overlay.m_sizeMm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
        if (painter.isActive())
            writer.newPage();
        else if (!painter.begin(&writer))
            throw std::runtime_error("overlay not drawn");
        painter.save();
        overlay.m_fnDraw(painter);
        painter.restore();
        for (int nFollower : m_overlayFollowers[nOverlay])
        {
            painter.save();
            m_overlays[nFollower].m_fnDraw(painter);
            painter.restore();
        }
    }
    painter.end();
}

void CPdfSheetComposer::CheckGeometries(const Job& job) const
{
    for (std::size_t nSlot = 0; nSlot < job.m_geometries.size(); ++nSlot)
    {
        if (!SamePdfGeometry(job.m_geometries[nSlot], m_forms[job.m_pSource->m_forms[nSlot]].m_geometry))
            throw std::runtime_error("the file has changed since its pages were placed");
    }
}

void CPdfSheetComposer::Copy(Job& job) const
{
    bool bInMemory = false;
    if (job.m_pSource)
    {
        // A recoloured source is copied from the grey document the worker wrote.
        bInMemory = job.m_bRecoloured || ReadSourceFile(job.m_pSource->m_strPath, job.m_bytes);
        // An OFD file's pages are those of the PDF its opening wrote, copied as a PDF file's.
        if (!job.m_bRecoloured && bInMemory && IsOfdBytes(job.m_bytes))
        {
            const std::shared_ptr<CPdfSource> source = m_pCache->Open(job.m_pSource->m_strPath);
            job.m_bytes = source && source->IsOfd() ? source->GetConvertedPdf() : QByteArray();
            bInMemory = !job.m_bytes.isEmpty();
            // Written by the program itself, invoices of one issuer alike: their fonts, pictures and glyphs
            // are written once into the file.
            job.m_bShareStreams = bInMemory;
        }
        // A plain file's pages are copied without qpdf reading it at all.
        if (bInMemory && m_bSourcesFromBytes)
        {
            if (GraftPlainSourcePagesFromBytes(job.m_bytes, job.m_pSource->m_pages, job.m_graft,
                                               job.m_geometries, job.m_formItems, job.m_version))
            {
                CheckGeometries(job);
                if (job.m_bShareStreams)
                    job.m_graft.MarkShareableStreams();
                ++m_nSourcesFromBytes;
                ++m_nSourcesWithoutQpdf;
                return;
            }
            job.m_graft = CPdfObjectGraft();
            job.m_version = QVersionNumber();
        }
    }
    const QByteArray* pOverlayBytes = nullptr;
    if (!job.m_pSource)
    {
        const bool bDrawnAtOnce = !m_overlays[job.m_overlays.front()].m_fnDraw;
        if (!bDrawnAtOnce && job.m_bytes.isEmpty())
            DrawOverlays(job);
        pOverlayBytes = bDrawnAtOnce ? &m_overlayBytes : &job.m_bytes;
        if (m_eColorMode != EPdfColorMode::Color && !job.m_bOwnOverlays)
        {
            // The program's own drawing through Qt's writer, trusted and small: recoloured here rather than
            // in a worker.
            QString strError;
            const PdfQpdfModule* pQpdf = PdfQpdf(&strError);
            if (!pQpdf)
                throw CPdfQpdfMissing(strError.toStdString());
            job.m_bytes = pQpdf->Recolour(QString(), *pOverlayBytes, true, {}, {});
            pOverlayBytes = &job.m_bytes;
        }
        // The own writer's documents are plain, and their fonts need no repair: read without qpdf.
        if (job.m_bOwnOverlays && m_bOverlaysFromBytes)
        {
            std::vector<int> all(job.m_overlays.size());
            std::iota(all.begin(), all.end(), 0);
            if (GraftPlainSourcePagesFromBytes(*pOverlayBytes, all, job.m_graft, job.m_geometries,
                                               job.m_formItems, job.m_version))
                return;
            job.m_graft = CPdfObjectGraft();
            job.m_version = QVersionNumber();
        }
    }
    PdfComposeQpdfSide().Copy(*this, job, bInMemory, pOverlayBytes);
}

int CPdfSheetComposer::AddPicture(Job& job, const CPdfSource* pSource, int nSlot) const
{
    const int nPage = job.m_pSource->m_pages[static_cast<std::size_t>(nSlot)];
    const PdfPageGeometry& geometry =
        m_forms[job.m_pSource->m_forms[static_cast<std::size_t>(nSlot)]].m_geometry;
    QString strWhy = ReaderText(IDS_FILE_UNREADABLE);
    const int nForm = pSource && nPage < pSource->GetPageCount()
                          ? AddPictureFormOfPage(job.m_graft, *pSource, nPage, geometry,
                                                 m_eColorMode != EPdfColorMode::Color, strWhy)
                          : -1;
    job.m_notes.push_back({nSlot, nForm >= 0 ? EPdfPageNote::AsPicture : EPdfPageNote::LeftOut,
                           nForm >= 0 ? job.m_strPictureWhy : strWhy});
    return nForm;
}

namespace
{
// Grey forms of the sources composed last, so that a file placed again (the next sheet's job, the next PDF
// file of a task) is recoloured once. Keyed by the file as it was read and the pages placed; bounded.
// A kept source's key: the file's path, stamp, bytes' hash and pages in text, and the bytes' hash, a hash of
// its own already, as the table's hash (one file placed with other pages shares a bucket, told apart by the
// text), so that neither a look-up nor an addition hashes the text again.
struct GreyStreamsKey
{
    QString m_strKey;
    std::size_t m_nHash = 0;
    bool operator==(const GreyStreamsKey& other) const
    {
        return m_nHash == other.m_nHash && m_strKey == other.m_strKey;
    }
};
struct GreyStreamsKeyHash
{
    std::size_t operator()(const GreyStreamsKey& key) const noexcept { return key.m_nHash; }
};

class CGreyStreamsKept
{
public:
    // Never torn down: at the process's exit, freeing thousands of kept sources one by one is work for
    // nothing.
    static CGreyStreamsKept& Instance()
    {
        static CGreyStreamsKept* const s_pKept = new CGreyStreamsKept;
        return *s_pKept;
    }
    std::shared_ptr<const PdfReplacedStreams> Find(const GreyStreamsKey& key)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_kept.find(key);
        return it == m_kept.end() ? nullptr : it->second;
    }
    void Add(const GreyStreamsKey& key, std::shared_ptr<const PdfReplacedStreams> pGrey)
    {
        std::size_t nBytes = pGrey->m_nBytes + static_cast<std::size_t>(key.m_strKey.size()) * 2 + 64;
        std::size_t nShared = 0;
        for (const auto& [og, stream] : pGrey->m_streams)
            nShared += stream.m_pShared ? stream.m_pShared->size() : 0;
        if (nBytes + nShared > kMaxBytes / 8)
            return;
        std::lock_guard lock(m_mutex);
        if (m_nBytes + nBytes + nShared > kMaxBytes)
        {
            m_kept.clear();
            m_shared.clear();
            m_nBytes = 0;
        }
        if (!m_kept.emplace(key, pGrey).second)
            return;
        // Data shared by several sources (a picture greyed once) is counted once, with the first that holds
        // it: the kept sources hold it alive until they are dropped with it.
        for (const auto& [og, stream] : pGrey->m_streams)
        {
            if (stream.m_pShared && m_shared.insert(stream.m_pShared.get()).second)
                nBytes += stream.m_pShared->size();
        }
        m_nBytes += nBytes;
    }

private:
    static constexpr std::size_t kMaxBytes = 32 * 1024 * 1024;
    std::mutex m_mutex;
    std::unordered_map<GreyStreamsKey, std::shared_ptr<const PdfReplacedStreams>, GreyStreamsKeyHash> m_kept;
    std::unordered_set<const std::string*> m_shared; // the shared data counted, held by the kept sources
    std::size_t m_nBytes = 0;
};
} // namespace

namespace
{
constexpr std::size_t kGreyKeySeed = 0x9e3779b97f4a7c15u;
} // namespace

bool CPdfSheetComposer::CopyGreyFromBytes(Job& job) const
{
    if (!m_bSourcesFromBytes || !ReadSourceFile(job.m_pSource->m_strPath, job.m_bytes) ||
        IsOfdBytes(job.m_bytes))
    {
        job.Restart();
        return false;
    }
    // The graft reads the file's pages once, for the recolouring and the copy.
    PlainPagesSet set;
    if (!set.m_xref.Read(job.m_bytes.constData(), static_cast<std::size_t>(job.m_bytes.size())) ||
        !job.m_graft.SetSourceBytesWithPages(set.m_xref, job.m_bytes.constData(),
                                             static_cast<std::size_t>(job.m_bytes.size()), set.m_pageObjects,
                                             set.m_pageDicts))
    {
        job.Restart();
        return false;
    }
    const PlacedSource& source = *job.m_pSource;
    GreyStreamsKey key;
    // Seeded, Qt hashes long inputs with the processor's AES instructions, several times faster than
    // unseeded; the key lives only in this process.
    key.m_nHash =
        qHashBits(job.m_bytes.constData(), static_cast<std::size_t>(job.m_bytes.size()), kGreyKeySeed);
    // The numbers written into one buffer and appended once: no string made for each.
    std::string numbers;
    numbers.reserve(64 + 12 * source.m_pages.size());
    auto appendNumber = [&numbers](auto n)
    {
        std::array<char, 24> text;
        numbers += ' ';
        numbers.append(text.data(), std::to_chars(text.data(), text.data() + text.size(), n).ptr);
    };
    appendNumber(source.m_stamp.m_nSize);
    appendNumber(source.m_stamp.m_nModifiedNs);
    appendNumber(key.m_nHash);
    for (int nPage : source.m_pages)
        appendNumber(nPage);
    numbers[0] = '\n';
    key.m_strKey.reserve(source.m_strPath.size() + static_cast<qsizetype>(numbers.size()));
    key.m_strKey += source.m_strPath;
    key.m_strKey += QLatin1StringView(numbers.data(), static_cast<qsizetype>(numbers.size()));
    std::shared_ptr<const PdfReplacedStreams> pGrey = CGreyStreamsKept::Instance().Find(key);
    if (!pGrey)
    {
        try
        {
            pGrey = RecolourPlainPagesFromGraft(job.m_graft, set.m_pageDicts, source.m_pages,
                                                [this] { return IsCancelled(); });
        }
        catch (const CPdfRecolourStopped&)
        {
            throw std::runtime_error("cancelled");
        }
        if (pGrey)
            CGreyStreamsKept::Instance().Add(key, pGrey);
    }
    if (!pGrey)
    {
        job.Restart();
        return false;
    }
    job.m_graft.SetReplacedStreams(pGrey);
    try
    {
        if (GraftPlainSourcePagesFromBytes(job.m_bytes, source.m_pages, job.m_graft, job.m_geometries,
                                           job.m_formItems, job.m_version, &set))
        {
            CheckGeometries(job);
            ++m_nSourcesFromBytes;
            ++m_nSourcesWithoutQpdf;
            ++m_nSourcesGreyFromBytes;
            return true;
        }
    }
    catch (const std::exception&)
    {
    }
    job.Restart();
    return false;
}

bool CPdfSheetComposer::Recolour(Job& job) const
{
    QByteArray grey;
    QString strWhy;
    const EPdfDrawEnd eEnd = CPdfSource::RecolourPages(job.m_pSource->m_strPath, job.m_pSource->m_pages, grey,
                                                       strWhy, [this] { return IsCancelled(); });
    if (eEnd == EPdfDrawEnd::Cancelled)
        throw std::runtime_error("cancelled");
    if (eEnd == EPdfDrawEnd::Drawn)
    {
        job.m_bytes = std::move(grey);
        job.m_bRecoloured = true;
        return true;
    }
    // Drawn by poppler in grey instead, each page noted with why.
    const QString strEnd = eEnd == EPdfDrawEnd::TimedOut   ? ReaderText(IDS_PAGE_RECOLOUR_TIMED_OUT)
                           : eEnd == EPdfDrawEnd::TooLarge ? ReaderText(IDS_PAGE_MEMORY_LIMIT)
                                                           : ReaderText(IDS_PAGE_RECOLOUR_UNMAPPED);
    // The user reads the reason in the program's words; what the recolouring said in its own is left out.
    job.m_strPictureWhy = strEnd;
    return false;
}

void CPdfSheetComposer::DrawPictures(Job& job) const
{
    const QString strWhy = std::move(job.m_strPictureWhy);
    job.Restart();
    job.m_strPictureWhy = strWhy;
    std::shared_ptr<CPdfSource> source = m_pCache->Open(job.m_pSource->m_strPath);
    for (std::size_t nSlot = 0; nSlot < job.m_pSource->m_pages.size(); ++nSlot)
    {
        job.m_geometries.push_back(m_forms[job.m_pSource->m_forms[nSlot]].m_geometry);
        job.m_formItems.push_back(AddPicture(job, source.get(), static_cast<int>(nSlot)));
    }
}

void CPdfSheetComposer::LeaveOut(Job& job, const QString& strWhy) const
{
    job.Restart();
    for (std::size_t nSlot = 0; nSlot < job.m_pSource->m_pages.size(); ++nSlot)
    {
        job.m_geometries.push_back(m_forms[job.m_pSource->m_forms[nSlot]].m_geometry);
        job.m_formItems.push_back(-1);
        job.m_notes.push_back({static_cast<int>(nSlot), EPdfPageNote::LeftOut, strWhy});
    }
}

bool CPdfSheetComposer::LeaveOutIfChanged(Job& job) const
{
    const PdfFileStamp stamp = PdfFileStampOf(job.m_pSource->m_strPath);
    if (stamp == job.m_pSource->m_stamp)
        return false;
    LeaveOut(job, PdfFileChangedReason(job.m_pSource->m_strPath, stamp));
    return true;
}

void CPdfSheetComposer::Prepare(Job& job) const
{
    if (!job.m_pSource)
    {
        Copy(job);
        return;
    }
    // A file changed or removed since its pages were placed is left out, as what would be printed is not
    // what was shown; it is looked at before the copy and again after it, which read the file between.
    // A file only poppler reads is drawn, and so is one whose copy fails: one bad file never costs the
    // others their pages.
    if (LeaveOutIfChanged(job))
        return;
    if (!job.m_pSource->m_bDrawnOnly && m_eColorMode != EPdfColorMode::Color && CopyGreyFromBytes(job))
    {
        LeaveOutIfChanged(job);
        return;
    }
    if (!job.m_pSource->m_bDrawnOnly && m_eColorMode != EPdfColorMode::Color && !Recolour(job))
    {
        if (!LeaveOutIfChanged(job))
            DrawPictures(job);
        return;
    }
    if (!job.m_pSource->m_bDrawnOnly)
    {
        try
        {
            Copy(job);
            LeaveOutIfChanged(job);
            return;
        }
        catch (const CPdfQpdfMissing&)
        {
            // Not the file's fault: the job fails with the reason rather than printing it as pictures.
            throw;
        }
        catch (const std::exception&)
        {
        }
    }
    if (!LeaveOutIfChanged(job))
        DrawPictures(job);
}

bool CPdfSheetComposer::Build(QIODevice& device)
{
    if (m_bInSheet)
        EndSheet();
    if (m_sheets.empty())
        return Fail(QStringLiteral("nothing to write"));
    m_nSourcesFromBytes = 0;
    m_nSourcesWithoutQpdf = 0;
    m_nSourcesGreyFromBytes = 0;
    m_pageNotes.clear();
    if (m_pOverlayPainter && m_pOverlayPainter->isActive())
    {
        m_pOverlayPainter->end();
        m_pOverlayBuffer->close();
    }

    CPdfFileWriter writer(device);
    if (!writer.Begin("1.7"))
        return Fail(writer.GetLastError());
    QVersionNumber version(1, 7);
    std::vector<std::vector<int>> formNumbers(m_placedSources.size());
    // Overlays drawn at once make one document; the others are drawn by the workers, a share each. Their
    // jobs are prepared first, as they take longest, and numbered last, so that the sources flow meanwhile.
    // Shares are cut by count, not by the machine's cores, so that the file's bytes are the same on any
    // machine; each share embeds its own font subsets and loads its fonts on its thread, so small jobs
    // make one.
    // Qt's PDF writer pays for every page (a compressor of its own, its state written anew), and a sheet's
    // captions are one overlay each: overlays placed once and one right after another share a page, drawn
    // in their order, which keeps what lies over what.
    m_overlayFollowers.assign(m_overlays.size(), {});
    m_overlayLeads.assign(m_overlays.size(), -1);
    if (m_bOverlaysSharePages)
    {
        std::vector<int> uses(m_overlays.size());
        for (const Sheet& sheet : m_sheets)
        {
            for (const Op& op : sheet.m_ops)
            {
                if (op.m_nOverlay >= 0)
                    ++uses[op.m_nOverlay];
            }
        }
        for (const Sheet& sheet : m_sheets)
        {
            int nLead = -1;
            for (const Op& op : sheet.m_ops)
            {
                if (op.m_nOverlay < 0 || uses[op.m_nOverlay] != 1 || !m_overlays[op.m_nOverlay].m_fnDraw)
                    nLead = -1;
                else if (nLead < 0)
                    nLead = op.m_nOverlay;
                else
                {
                    m_overlayFollowers[nLead].push_back(op.m_nOverlay);
                    m_overlayLeads[op.m_nOverlay] = nLead;
                }
            }
        }
    }
    std::vector<std::vector<int>> overlayJobs(1);
    std::vector<int> deferred;
    for (int i = 0; i < static_cast<int>(m_overlays.size()); ++i)
    {
        if (m_overlayLeads[i] < 0)
            (m_overlays[i].m_fnDraw ? deferred : overlayJobs.front()).push_back(i);
    }
    if (overlayJobs.front().empty())
        overlayJobs.clear();
    const int nShares = static_cast<int>((deferred.size() + kOverlaysPerShare - 1) / kOverlaysPerShare);
    for (int i = 0; i < nShares; ++i)
        overlayJobs.emplace_back(deferred.begin() + deferred.size() * i / nShares,
                                 deferred.begin() + deferred.size() * (i + 1) / nShares);
    std::vector<int> overlayNumbers(m_overlays.size(), -1);
    std::vector<double> overlayHeightsPt(m_overlays.size());
    const int nSourceJobs = static_cast<int>(m_placedSources.size());
    const int nJobs = nSourceJobs + static_cast<int>(overlayJobs.size());
    std::vector<Job> jobs(nJobs);
    std::vector<int> order;
    for (int j = nSourceJobs; j < nJobs; ++j)
    {
        jobs[j].m_overlays = std::move(overlayJobs[j - nSourceJobs]);
        order.push_back(j);
    }
    // A single share is drawn here, on the thread that measured its texts while the sheets were drawn:
    // fonts are loaded per thread, and loading a Chinese font again cost small jobs more than drawing.
    if (nShares == 1)
        DrawOverlays(jobs[nJobs - 1]);
    for (int j = 0; j < nSourceJobs; ++j)
    {
        jobs[j].m_pSource = &m_placedSources[j];
        order.push_back(j);
    }
    auto guarded = [&jobs](int j, auto&& fn)
    {
        QString strError;
        try
        {
            fn(jobs[j]);
        }
        catch (const std::exception& e)
        {
            strError = QString::fromLocal8Bit(e.what());
        }
        catch (...)
        {
            strError = QStringLiteral("not copied");
        }
        if (!strError.isEmpty())
            jobs[j].m_strError =
                (jobs[j].m_pSource ? jobs[j].m_pSource->m_strPath : QStringLiteral("overlay")) +
                QStringLiteral(": ") + strError;
    };
    // Overlay jobs are prepared first and finished last, so they hold their places for the whole run: the
    // bound is on sources, and a bound below the overlay jobs' count would leave the first source never
    // prepared.
    const int nOverlayJobs = nJobs - nSourceJobs;
    CPdfSharedStreams sharedStreams;
    std::vector<std::pair<int, bool>> layers; // every source's, by number, with whether hidden in print
    const bool bCopied = CJobPipeline::Run(
        order, m_nMaxOpenSources + nOverlayJobs,
        [&](int j)
        {
            if (!IsCancelled())
                guarded(j, [this](Job& job) { Prepare(job); });
        },
        [&](int j)
        {
            if (IsCancelled())
                return Fail(QStringLiteral("cancelled"));
            Job& job = jobs[j];
            if (!job.m_strError.isEmpty())
                return Fail(job.m_strError);
            job.m_nBase = writer.Reserve(job.m_graft.GetObjectCount());
            job.m_nStreamBase = writer.Reserve(job.m_graft.GetObjectStreamCount());
            job.m_graft.ShareStreams(job.m_nBase, sharedStreams, job.m_sharedAdded);
            return true;
        },
        [&](int j)
        {
            guarded(j,
                    [](Job& job)
                    {
                        job.m_graft.Write(job.m_nBase, job.m_nStreamBase, job.m_chunk);
                        for (const auto& [og, bHidden] : job.m_layers)
                        {
                            if (const int nNumber = job.m_graft.NumberOfSource(og))
                                job.m_layerNumbers.emplace_back(nNumber, bHidden);
                        }
                        // Closed on the worker: tearing a document down takes as long as reading it.
                        job.m_graft = CPdfObjectGraft();
                        job.m_pPdf.reset();
                        job.m_bytes = QByteArray();
                    });
        },
        [&](int j)
        {
            Job& job = jobs[j];
            if (!job.m_strError.isEmpty() && job.m_pSource)
            {
                // The copy failed while it was written: the file's pages are drawn instead, here, with
                // numbers of their own; those reserved for the copy stay unused.
                guarded(j,
                        [this, &writer](Job& job)
                        {
                            if (!LeaveOutIfChanged(job))
                                DrawPictures(job);
                            job.m_chunk = PdfChunk();
                            job.m_nBase = writer.Reserve(job.m_graft.GetObjectCount());
                            job.m_nStreamBase = writer.Reserve(job.m_graft.GetObjectStreamCount());
                            job.m_graft.Write(job.m_nBase, job.m_nStreamBase, job.m_chunk);
                            job.m_graft = CPdfObjectGraft();
                        });
                // Later copies may refer to the streams this one was to write first: written on their own.
                if (!job.m_sharedAdded.empty())
                {
                    PdfChunk shared;
                    CPdfObjectGraft graft;
                    for (int i : job.m_sharedAdded)
                        graft.WriteShared(sharedStreams.At(i), shared);
                    if (!writer.Append(shared))
                        return Fail(writer.GetLastError());
                }
            }
            if (!job.m_strError.isEmpty())
                return Fail(job.m_strError);
            if (!writer.Append(job.m_chunk))
                return Fail(writer.GetLastError());
            job.m_chunk = PdfChunk();
            if (!job.m_version.isNull() && job.m_version > version)
                version = job.m_version;
            layers.insert(layers.end(), job.m_layerNumbers.begin(), job.m_layerNumbers.end());
            for (const Job::Note& note : job.m_notes)
                m_pageNotes.push_back({job.m_pSource->m_strPath,
                                       job.m_pSource->m_pages[static_cast<std::size_t>(note.m_nSlot)],
                                       note.m_eKind, note.m_strWhy});
            for (std::size_t nSlot = 0; nSlot < job.m_formItems.size(); ++nSlot)
            {
                const int nNumber = job.m_formItems[nSlot] < 0 ? -1 : job.m_nBase + job.m_formItems[nSlot];
                if (job.m_pSource)
                    formNumbers[j].push_back(nNumber);
                else
                {
                    overlayNumbers[job.m_overlays[nSlot]] = nNumber;
                    overlayHeightsPt[job.m_overlays[nSlot]] = job.m_geometries[nSlot].m_rcCropPt.bottom();
                }
            }
            if (job.m_pSource)
                ++m_nSourceOpenings;
            return true;
        });
    if (!bCopied)
        return false;

    // The sheets, their page tree and the catalog: numbered first, as they refer to each other.
    const int nSheets = static_cast<int>(m_sheets.size());
    const int nBase = writer.Reserve(2 + 2 * nSheets);
    const int nTree = nBase;
    const int nCatalog = nBase + 1;
    const int nSheets0 = nBase + 2;
    auto ref = [](int n) { return std::to_string(n) + " 0 R"; };
    CPdfObjectGraft graft(1);
    std::string kids;
    for (int i = 0; i < nSheets; ++i)
        kids += (i ? " " : "") + ref(nSheets0 + 2 * i);
    graft.AddRaw("<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(nSheets) + ">>");
    std::string catalog = "<</Type/Catalog/Pages " + ref(nTree);
    // A source newer than the header says is announced in the catalog, where it overrides the header.
    if (version > QVersionNumber(1, 7))
        catalog += "/Version/" + version.toString().toStdString();
    // The sources' layers, in one configuration that holds each as its source prints it.
    if (!layers.empty())
    {
        std::string all, off;
        for (const auto& [nNumber, bHidden] : layers)
        {
            all += (all.empty() ? "" : " ") + ref(nNumber);
            if (bHidden)
                off += (off.empty() ? "" : " ") + ref(nNumber);
        }
        catalog += "/OCProperties<</OCGs[" + all + "]/D<</Order[" + all + "]/OFF[" + off + "]>>>>";
    }
    graft.AddRaw(catalog + ">>");
    for (int nSheet = 0; nSheet < nSheets; ++nSheet)
    {
        const Sheet& sheet = m_sheets[nSheet];
        const double wPt = sheet.m_sizeMm.width() * kPdfPointsPerMm;
        const double hPt = sheet.m_sizeMm.height() * kPdfPointsPerMm;
        const QTransform pdfFromSheet = PdfFromSheet(sheet.m_sizeMm);
        std::string xobjects;
        QByteArray content;
        int nName = 0;
        for (const Op& op : sheet.m_ops)
        {
            if (op.m_nOverlay >= 0 && m_overlayLeads[op.m_nOverlay] >= 0)
                continue; // drawn on the page placed just before
            if (op.m_nForm >= 0 &&
                formNumbers[m_forms[op.m_nForm].m_nSource][m_forms[op.m_nForm].m_nSlot] < 0)
                continue; // a page left out
            const std::string name = "/Fx" + std::to_string(nName++);
            content += "q\n";
            if (op.m_nForm >= 0)
            {
                const PlacedForm& placed = m_forms[op.m_nForm];
                if (!op.m_rcClipMm.isEmpty())
                {
                    const QRectF clip = pdfFromSheet.mapRect(op.m_rcClipMm);
                    content += Num(clip.x()) + ' ' + Num(clip.y()) + ' ' + Num(clip.width()) + ' ' +
                               Num(clip.height()) + " re W n\n";
                }
                content += Matrix(placed.m_geometry.DisplayFromUser() * op.m_transform * pdfFromSheet);
                xobjects += name + ' ' + ref(formNumbers[placed.m_nSource][placed.m_nSlot]);
            }
            else
            {
                // The overlay page's height is whole points; align its top with the sheet's.
                content += Matrix(QTransform::fromTranslate(0, hPt - overlayHeightsPt[op.m_nOverlay]));
                xobjects += name + ' ' + ref(overlayNumbers[op.m_nOverlay]);
            }
            content += QByteArray::fromStdString(name) + " Do\nQ\n";
        }
        std::string page = "<</Type/Page/Parent " + ref(nTree) + "/MediaBox[0 0 " + Num(wPt).toStdString() +
                           ' ' + Num(hPt).toStdString() + "]/Resources<</XObject<<" + xobjects + ">>";
        graft.AddRaw(page + ">>/Contents " + ref(nSheets0 + 2 * nSheet + 1) + ">>");
        graft.AddRawStream(std::string(), content.toStdString());
    }
    const int nStreamBase = writer.Reserve(graft.GetObjectStreamCount());
    PdfChunk chunk;
    graft.Write(nBase, nStreamBase, chunk);
    if (!writer.Append(chunk) || !writer.Finish(nCatalog, OwnOutputInfo()))
        return Fail(writer.GetLastError());
    return true;
}

bool CPdfSheetComposer::Save(const QString& strPath)
{
    try
    {
        // Nothing half written is left under the name.
        QSaveFile file(strPath);
        if (!file.open(QIODevice::WriteOnly))
            return Fail(strPath + QStringLiteral(": ") + file.errorString());
        if (!Build(file))
            return false;
        // The device keeps what was written last in its buffer: a write that fails there (a full disk) is
        // seen only by the flush, and a commit without it would publish the file cut short.
        errno = 0;
        if (!file.flush())
        {
            const int nErrno = errno;
            return Fail(strPath + QStringLiteral(": ") +
                        (nErrno != 0 ? qt_error_string(nErrno) : file.errorString()));
        }
        if (!file.commit())
            return Fail(strPath + QStringLiteral(": ") + file.errorString());
        return true;
    }
    catch (const std::exception& e)
    {
        return Fail(QString::fromLocal8Bit(e.what()));
    }
}

QByteArray CPdfSheetComposer::SaveToBytes()
{
    try
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!Build(buffer))
            return QByteArray();
        return bytes;
    }
    catch (const std::exception& e)
    {
        Fail(QString::fromLocal8Bit(e.what()));
        return QByteArray();
    }
}
