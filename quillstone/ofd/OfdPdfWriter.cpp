#include "quillstone/ofd/OfdPdfWriter.h"

#include "quillstone/compose/SmallStreamDeflate.h"
#include "quillstone/ofd/OfdPackage.h"
#include "quillstone/ofd/TrueTypeSubset.h"
#include "quillstone/reader/PdfNumberText.h"

#include <QPageSize>

#include <libdeflate.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <list>
#include <unordered_map>

namespace
{
constexpr double kPtPerMm = 72.0 / 25.4;
// Glyph space of the fonts: a thousandth of the em.
constexpr double kUnitsPerEm = 1000.0;
// Codes of a Type 3 font; code 0 is a blank half an em wide, as text extraction guesses a Type 3 font's
// scale from the first glyph with a width.
constexpr int kCodesPerType3 = 255;

void Num(std::string& out, double d, int nDecimals = 6)
{
    if (!std::isfinite(d) || std::abs(d) < 1e-9 || std::abs(d) >= 1e12)
    {
        out += '0';
        return;
    }
    AppendPdfFixed(out, d, nDecimals);
}

std::string NumText(double d, int nDecimals = 6)
{
    std::string s;
    Num(s, d, nDecimals);
    return s;
}

void Hex4(std::string& out, unsigned n)
{
    static const char kDigits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kDigits[(n >> shift) & 0xF];
}

void Hex2(std::string& out, unsigned n)
{
    static const char kDigits[] = "0123456789ABCDEF";
    out += kDigits[(n >> 4) & 0xF];
    out += kDigits[n & 0xF];
}

// The text as UTF-16BE hex, for a ToUnicode map.
std::string Utf16Hex(const QString& str)
{
    std::string s;
    for (QChar ch : str)
        Hex4(s, ch.unicode());
    return s;
}

} // namespace

// A deflater kept from one stream to the next (libdeflate: a fraction of zlib's time at the same level). Large
// streams (font files, pictures) go at the fastest level: compressing them harder took most of a document's
// writing time for a few per cent of their size. A document's own small streams (page contents, font maps)
// go through the small-stream compressor: libdeflate's default level spent a tenth of the writing setting up
// its tables for them, for 0.3 % of a written invoice. Streams that many invoices share (Type 3 glyph
// procedures, written once a thread and once into the sheets) keep the default level: through the small
// compressor they were 1.7 KB larger a written invoice and no faster.
class CDeflater
{
public:
    CDeflater() : m_pSmall(libdeflate_alloc_compressor(6)), m_pFast(libdeflate_alloc_compressor(1)) {}
    ~CDeflater()
    {
        libdeflate_free_compressor(m_pSmall);
        libdeflate_free_compressor(m_pFast);
    }
    CDeflater(const CDeflater&) = delete;
    CDeflater& operator=(const CDeflater&) = delete;

    // Empty when it fails. Pictures and large streams go fast.
    QByteArray Deflate(const QByteArray& data, bool bFast = false, bool bShared = false)
    {
        if (!bFast && !bShared && data.size() <= 16384)
        {
            std::string out;
            SmallStreamZlibCompress(data.constData(), static_cast<std::size_t>(data.size()), out);
            return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
        }
        libdeflate_compressor* pCompressor = bFast || data.size() > 16384 ? m_pFast : m_pSmall;
        if (!pCompressor)
            return QByteArray();
        const std::size_t nIn = static_cast<std::size_t>(data.size());
        QByteArray out(static_cast<qsizetype>(libdeflate_zlib_compress_bound(pCompressor, nIn)), Qt::Uninitialized);
        const std::size_t nOut =
            libdeflate_zlib_compress(pCompressor, data.constData(), nIn, out.data(), static_cast<std::size_t>(out.size()));
        if (nOut == 0)
            return QByteArray();
        out.resize(static_cast<qsizetype>(nOut));
        return out;
    }

private:
    libdeflate_compressor* m_pSmall;
    libdeflate_compressor* m_pFast;
};

namespace
{
// A ToUnicode map of codes of nBytes each to their texts.
std::string ToUnicodeMap(const std::map<unsigned, QString>& texts, int nBytes)
{
    std::string s = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                    "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                    "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n1 begincodespacerange\n";
    auto code = [&](unsigned n)
    {
        s += '<';
        if (nBytes == 2)
            Hex4(s, n);
        else
            Hex2(s, n);
        s += '>';
    };
    code(0);
    code(nBytes == 2 ? 0xFFFF : 0xFF);
    s += "\nendcodespacerange\n";
    std::vector<std::pair<unsigned, QString>> entries;
    for (const auto& [n, str] : texts)
    {
        if (!str.isEmpty())
            entries.emplace_back(n, str);
    }
    for (std::size_t i = 0; i < entries.size(); i += 100)
    {
        const std::size_t nEnd = std::min(entries.size(), i + 100);
        s += std::to_string(nEnd - i) + " beginbfchar\n";
        for (std::size_t k = i; k < nEnd; ++k)
        {
            code(entries[k].first);
            s += " <" + Utf16Hex(entries[k].second) + ">\n";
        }
        s += "endbfchar\n";
    }
    s += "endcmap CMapName currentdict /CMap defineresource pop end end\n";
    return s;
}

enum class EFontKind
{
    TrueType, // embedded as it is, FontFile2
    OpenType, // embedded as it is, FontFile3 /OpenType
    Type3,    // outlines of the glyphs used
};

EFontKind KindOf(const OfdFace& face)
{
    const QByteArray head = face.m_file.left(4);
    if (head == QByteArray("\0\1\0\0", 4) || head == "true")
        return EFontKind::TrueType;
    if (head == "OTTO")
        return EFontKind::OpenType;
    return EFontKind::Type3;
}

} // namespace

bool OfdJpegInfo(const QByteArray& bytes, int& nWidth, int& nHeight, int& nComponents)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype nSize = bytes.size();
    qsizetype n = 2;
    while (n + 4 <= nSize)
    {
        if (p[n] != 0xFF)
            return false;
        const uchar nMarker = p[n + 1];
        if (nMarker == 0xFF)
        {
            ++n;
            continue;
        }
        const int nLength = (p[n + 2] << 8) | p[n + 3];
        if ((nMarker >= 0xC0 && nMarker <= 0xC3) || (nMarker >= 0xC5 && nMarker <= 0xC7) ||
            (nMarker >= 0xC9 && nMarker <= 0xCB) || (nMarker >= 0xCD && nMarker <= 0xCF))
        {
            if (n + 10 > nSize)
                return false;
            nHeight = (p[n + 5] << 8) | p[n + 6];
            nWidth = (p[n + 7] << 8) | p[n + 8];
            nComponents = p[n + 9];
            return p[n + 4] == 8 && nWidth > 0 && nHeight > 0 && (nComponents == 1 || nComponents == 3) &&
                   nMarker != 0xC3 && nMarker < 0xC8;
        }
        if (nLength < 2)
            return false;
        n += 2 + nLength;
    }
    return false;
}

struct COfdPdfWriter::Font
{
    std::shared_ptr<const OfdFace> m_pFace;
    EFontKind m_eKind = EFontKind::Type3;
    // Composite fonts: codes are glyph indices, each mapped to the text it stands for. A glyph drawn for
    // another text than before (a glyph mapping's) is drawn through a further object over the same glyphs,
    // whose own ToUnicode map gives that text, so that each use reads as what it stands for.
    struct Layer
    {
        int m_nObject = 0;
        std::map<unsigned, QString> m_texts;
    };
    std::vector<Layer> m_layers;
    // Type 3 fonts: a font object for each run of codes, glyphs by their index and text.
    std::vector<int> m_type3Objects;
    std::map<std::pair<quint32, QString>, int> m_type3Codes; // to code + 256 * chunk
    std::vector<std::pair<quint32, QString>> m_type3Glyphs;  // by code - 1 + 255 * chunk
};

namespace
{
// Setting up libdeflate's compressors cost a hundredth of a document's writing: kept a thread.
CDeflater& ThreadDeflater()
{
    thread_local CDeflater s_deflater;
    return s_deflater;
}
} // namespace

COfdPdfWriter::COfdPdfWriter() : m_pDeflater(&ThreadDeflater())
{
    m_nPageTree = NewObject();
}

COfdPdfWriter::~COfdPdfWriter() = default;

int COfdPdfWriter::NewObject()
{
    m_objects.emplace_back();
    return static_cast<int>(m_objects.size());
}

void COfdPdfWriter::SetObject(int nObject, std::string body)
{
    m_objects[static_cast<std::size_t>(nObject - 1)] = std::move(body);
}

void COfdPdfWriter::SetStream(int nObject, std::string dict, const QByteArray& data, bool bCompress, bool bShared)
{
    QByteArray bytes = data;
    if (bCompress && data.size() > 32)
    {
        const QByteArray deflated = m_pDeflater->Deflate(data, false, bShared);
        if (!deflated.isEmpty())
        {
            bytes = deflated;
            dict += " /Filter /FlateDecode";
        }
    }
    std::string body = "<< " + dict + " /Length " + std::to_string(bytes.size()) + " >>\nstream\n";
    body.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    body += "\nendstream";
    SetObject(nObject, std::move(body));
}

void COfdPdfWriter::BeginPage(const QSizeF& sizeMm)
{
    if (m_bInPage)
        EndPage();
    m_bInPage = true;
    m_sizePt = QPageSize(sizeMm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch).sizePoints();
    m_content.clear();
    m_states.assign(1, State());
    // The page's own level: a clip there lasts to the page's end.
    m_states.back().m_bSaved = true;
    m_run = TextRun();
    m_pageFonts.clear();
    m_pageImages.clear();
    m_pageStates.clear();
    m_pageShadings.clear();
    // Millimetres from the top left.
    m_content += NumText(kPtPerMm) + " 0 0 " + NumText(-kPtPerMm) + " 0 " + NumText(m_sizePt.height()) + " cm\n";
}

void COfdPdfWriter::EndPage()
{
    if (!m_bInPage)
        return;
    EndText();
    m_bInPage = false;
    const int nPage = NewObject();
    const int nContent = NewObject();
    SetStream(nContent, std::string(), QByteArray(m_content.data(), static_cast<qsizetype>(m_content.size())),
              true);
    std::string res = "<<";
    auto dict = [&](const char* pszKey, const std::map<std::string, int>& entries)
    {
        if (entries.empty())
            return;
        res += std::string(" /") + pszKey + " <<";
        for (const auto& [name, nObject] : entries)
            res += " /" + name + ' ' + std::to_string(nObject) + " 0 R";
        res += " >>";
    };
    dict("Font", m_pageFonts);
    dict("XObject", m_pageImages);
    dict("ExtGState", m_pageStates);
    dict("Shading", m_pageShadings);
    res += " >>";
    SetObject(nPage, "<< /Type /Page /Parent " + std::to_string(m_nPageTree) + " 0 R /MediaBox [0 0 " +
                         NumText(m_sizePt.width()) + ' ' + NumText(m_sizePt.height()) + "] /Resources " + res +
                         " /Contents " + std::to_string(nContent) + " 0 R >>");
    m_pages.push_back(nPage);
    m_content.clear();
}

QByteArray COfdPdfWriter::Finish()
{
    EndPage();
    for (auto& font : m_fonts)
        WriteFont(*font);
    std::string kids;
    for (int nPage : m_pages)
        kids += std::to_string(nPage) + " 0 R ";
    SetObject(m_nPageTree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(m_pages.size()) + " >>");
    const int nCatalog = NewObject();
    SetObject(nCatalog, "<< /Type /Catalog /Pages " + std::to_string(m_nPageTree) + " 0 R >>");
    const int nInfo = NewObject();
    SetObject(nInfo, "<< /Creator (Corvane) /Producer (Corvane) >>");
    // Written straight into the bytes handed back, sized first: copying a written invoice whole took a few
    // per cent of its writing.
    qsizetype nSize = 64 + 20 * static_cast<qsizetype>(m_objects.size() + 1) + 128;
    for (const std::string& body : m_objects)
        nSize += static_cast<qsizetype>(body.size()) + 32;
    QByteArray out;
    out.reserve(nSize);
    out += "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<qsizetype> offsets;
    offsets.reserve(m_objects.size());
    char number[24];
    for (std::size_t i = 0; i < m_objects.size(); ++i)
    {
        offsets.push_back(out.size());
        const auto [pEnd, ec] = std::to_chars(number, number + sizeof number, i + 1);
        out.append(number, pEnd - number);
        out += " 0 obj\n";
        if (m_objects[i].empty())
            out += "null";
        else
            out.append(m_objects[i].data(), static_cast<qsizetype>(m_objects[i].size()));
        out += "\nendobj\n";
    }
    const qsizetype nXref = out.size();
    out += "xref\n0 " + QByteArray::number(qulonglong(m_objects.size() + 1)) + "\n0000000000 65535 f \n";
    // Each entry twenty bytes: ten digits, the generation, the kind.
    char line[21] = "0000000000 00000 n \n";
    for (qsizetype nOffset : offsets)
    {
        auto n = static_cast<unsigned long long>(nOffset);
        for (int i = 9; i >= 0; --i, n /= 10)
            line[i] = static_cast<char>('0' + n % 10);
        out.append(line, 20);
    }
    out += "trailer\n<< /Size " + QByteArray::number(qulonglong(m_objects.size() + 1)) + " /Root " +
           QByteArray::number(nCatalog) + " 0 R /Info " + QByteArray::number(nInfo) + " 0 R >>\nstartxref\n" +
           QByteArray::number(nXref) + "\n%%EOF\n";
    return out;
}

void COfdPdfWriter::Save()
{
    m_states.push_back(m_states.back());
    m_states.back().m_bSaved = false;
}

void COfdPdfWriter::Restore()
{
    if (m_states.size() < 2)
        return;
    if (m_states.back().m_bSaved)
    {
        EndText();
        m_content += "Q\n";
    }
    m_states.pop_back();
}

void COfdPdfWriter::EndText()
{
    if (!m_run.m_bOpen)
        return;
    m_run.m_bOpen = false;
    m_content += "ET\nQ\n";
}

void COfdPdfWriter::Transform(const QTransform& t)
{
    m_states.back().m_matrix = t * m_states.back().m_matrix;
}

void COfdPdfWriter::MultiplyOpacity(double dOpacity)
{
    m_states.back().m_dOpacity *= std::clamp(dOpacity, 0.0, 1.0);
}

void COfdPdfWriter::Matrix(const QTransform& t)
{
    if (t.isIdentity())
        return;
    Num(m_content, t.m11());
    m_content += ' ';
    Num(m_content, t.m12());
    m_content += ' ';
    Num(m_content, t.m21());
    m_content += ' ';
    Num(m_content, t.m22());
    m_content += ' ';
    Num(m_content, t.dx());
    m_content += ' ';
    Num(m_content, t.dy());
    m_content += " cm\n";
}

void COfdPdfWriter::Colour(const QColor& colour, bool bStroke)
{
    const QColor rgb = colour.toRgb();
    Num(m_content, rgb.redF(), 4);
    m_content += ' ';
    Num(m_content, rgb.greenF(), 4);
    m_content += ' ';
    Num(m_content, rgb.blueF(), 4);
    m_content += bStroke ? " RG\n" : " rg\n";
}

std::string COfdPdfWriter::Resource(std::map<std::string, int>& page, const char* pszPrefix, int nObject)
{
    const std::string name = pszPrefix + std::to_string(nObject);
    page.emplace(name, nObject);
    return name;
}

void COfdPdfWriter::Opacity(double dFill, double dStroke)
{
    const int nFill = static_cast<int>(std::lround(std::clamp(dFill, 0.0, 1.0) * 1000));
    const int nStroke = static_cast<int>(std::lround(std::clamp(dStroke, 0.0, 1.0) * 1000));
    if (nFill >= 1000 && nStroke >= 1000)
        return;
    auto it = m_alphaStates.find({nFill, nStroke});
    if (it == m_alphaStates.end())
    {
        const int nObject = NewObject();
        SetObject(nObject, "<< /Type /ExtGState /ca " + NumText(nFill / 1000.0, 3) + " /CA " +
                               NumText(nStroke / 1000.0, 3) + " >>");
        it = m_alphaStates.emplace(std::make_pair(nFill, nStroke), nObject).first;
    }
    m_content += '/' + Resource(m_pageStates, "GS", it->second) + " gs\n";
}

void COfdPdfWriter::PathOps(const QPainterPath& path, const QTransform* pMap)
{
    auto point = [&](double x, double y)
    {
        if (pMap)
            pMap->map(x, y, &x, &y);
        Num(m_content, x, 4);
        m_content += ' ';
        Num(m_content, y, 4);
    };
    const int nCount = path.elementCount();
    QPointF start;
    for (int i = 0; i < nCount; ++i)
    {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type)
        {
        case QPainterPath::MoveToElement:
            start = QPointF(e.x, e.y);
            point(e.x, e.y);
            m_content += " m\n";
            break;
        case QPainterPath::LineToElement:
        {
            // A painter path's closing line back to its start: closed as PDF closes, with a join.
            const bool bLast = i + 1 == nCount || path.elementAt(i + 1).type == QPainterPath::MoveToElement;
            if (bLast && QPointF(e.x, e.y) == start && i > 0)
                m_content += "h\n";
            else
            {
                point(e.x, e.y);
                m_content += " l\n";
            }
            break;
        }
        case QPainterPath::CurveToElement:
            if (i + 2 < nCount)
            {
                const QPainterPath::Element c2 = path.elementAt(i + 1), to = path.elementAt(i + 2);
                point(e.x, e.y);
                m_content += ' ';
                point(c2.x, c2.y);
                m_content += ' ';
                point(to.x, to.y);
                m_content += " c\n";
                i += 2;
            }
            break;
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
}

void COfdPdfWriter::Clip(const QPainterPath& path)
{
    EndText();
    if (!m_states.back().m_bSaved)
    {
        m_content += "q\n";
        m_states.back().m_bSaved = true;
    }
    const QTransform& t = m_states.back().m_matrix;
    if (path.isEmpty())
        m_content += "0 0 m h W n\n";
    else
    {
        PathOps(path, &t);
        m_content += path.fillRule() == Qt::OddEvenFill ? "W* n\n" : "W n\n";
    }
}

int COfdPdfWriter::ShadingOf(const QBrush& brush)
{
    const QGradient* pGradient = brush.gradient();
    QGradientStops stops = pGradient->stops();
    if (stops.isEmpty())
        return 0;
    if (stops.front().first > 0)
        stops.prepend({0.0, stops.front().second});
    if (stops.back().first < 1)
        stops.append({1.0, stops.back().second});
    auto rgb = [](const QColor& c)
    {
        const QColor r = c.toRgb();
        return "[" + NumText(r.redF(), 4) + ' ' + NumText(r.greenF(), 4) + ' ' + NumText(r.blueF(), 4) + "]";
    };
    std::string function;
    if (stops.size() == 2)
        function = "<< /FunctionType 2 /Domain [0 1] /C0 " + rgb(stops[0].second) + " /C1 " + rgb(stops[1].second) +
                   " /N 1 >>";
    else
    {
        std::string functions, bounds, encode;
        for (qsizetype i = 0; i + 1 < stops.size(); ++i)
        {
            functions += "<< /FunctionType 2 /Domain [0 1] /C0 " + rgb(stops[i].second) + " /C1 " +
                         rgb(stops[i + 1].second) + " /N 1 >> ";
            if (i > 0)
                bounds += NumText(stops[i].first) + ' ';
            encode += "0 1 ";
        }
        function = "<< /FunctionType 3 /Domain [0 1] /Functions [" + functions + "] /Bounds [" + bounds +
                   "] /Encode [" + encode + "] >>";
    }
    std::string dict;
    if (pGradient->type() == QGradient::LinearGradient)
    {
        const auto* p = static_cast<const QLinearGradient*>(pGradient);
        dict = "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [" + NumText(p->start().x()) + ' ' +
               NumText(p->start().y()) + ' ' + NumText(p->finalStop().x()) + ' ' + NumText(p->finalStop().y()) +
               "] /Function " + function + " /Extend [true true] >>";
    }
    else if (pGradient->type() == QGradient::RadialGradient)
    {
        const auto* p = static_cast<const QRadialGradient*>(pGradient);
        dict = "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [" + NumText(p->focalPoint().x()) + ' ' +
               NumText(p->focalPoint().y()) + ' ' + NumText(std::max(0.0, p->focalRadius())) + ' ' +
               NumText(p->center().x()) + ' ' + NumText(p->center().y()) + ' ' +
               NumText(std::max(0.0, p->centerRadius())) + "] /Function " + function +
               " /Extend [true true] >>";
    }
    else
        return 0;
    const int nObject = NewObject();
    SetObject(nObject, std::move(dict));
    return nObject;
}

void COfdPdfWriter::FillPath(const QPainterPath& path, const QBrush& brush)
{
    if (path.isEmpty() || brush.style() == Qt::NoBrush)
        return;
    EndText();
    const State& state = m_states.back();
    const char* pszFill = path.fillRule() == Qt::OddEvenFill ? "f*\n" : "f\n";
    if (brush.gradient())
    {
        const int nShading = ShadingOf(brush);
        if (!nShading)
            return;
        m_content += "q\n";
        Matrix(state.m_matrix);
        Opacity(state.m_dOpacity, state.m_dOpacity);
        PathOps(path, nullptr);
        m_content += path.fillRule() == Qt::OddEvenFill ? "W* n\n" : "W n\n";
        m_content += '/' + Resource(m_pageShadings, "Sh", nShading) + " sh\nQ\n";
        return;
    }
    const QColor colour = brush.color();
    if (colour.alpha() == 0 || state.m_dOpacity <= 0)
        return;
    m_content += "q\n";
    Opacity(state.m_dOpacity * colour.alphaF(), 1.0);
    Colour(colour, false);
    PathOps(path, &state.m_matrix);
    m_content += pszFill;
    m_content += "Q\n";
}

void COfdPdfWriter::StrokePath(const QPainterPath& path, const QPen& pen)
{
    if (path.isEmpty() || pen.style() == Qt::NoPen)
        return;
    EndText();
    const State& state = m_states.back();
    const QColor colour = pen.color();
    if (colour.alpha() == 0 || state.m_dOpacity <= 0)
        return;
    m_content += "q\n";
    Matrix(state.m_matrix);
    Opacity(1.0, state.m_dOpacity * colour.alphaF());
    Colour(colour, true);
    const double dWidth = pen.widthF();
    Num(m_content, dWidth);
    m_content += " w ";
    m_content += pen.capStyle() == Qt::RoundCap ? "1 J " : pen.capStyle() == Qt::SquareCap ? "2 J " : "0 J ";
    m_content += pen.joinStyle() == Qt::RoundJoin ? "1 j" : pen.joinStyle() == Qt::BevelJoin ? "2 j" : "0 j";
    if (pen.joinStyle() == Qt::MiterJoin || pen.joinStyle() == Qt::SvgMiterJoin)
    {
        m_content += ' ';
        Num(m_content, std::max(1.0, pen.miterLimit()));
        m_content += " M";
    }
    m_content += '\n';
    if (pen.style() != Qt::SolidLine)
    {
        const double dUnit = dWidth > 0 ? dWidth : 1.0;
        m_content += '[';
        for (qreal d : pen.dashPattern())
        {
            Num(m_content, d * dUnit);
            m_content += ' ';
        }
        m_content += "] ";
        Num(m_content, pen.dashOffset() * dUnit);
        m_content += " d\n";
    }
    PathOps(path, nullptr);
    m_content += "S\nQ\n";
}

COfdPdfWriter::Font& COfdPdfWriter::FontOf(const std::shared_ptr<const OfdFace>& face)
{
    const auto it = m_fontByFace.find(face.get());
    if (it != m_fontByFace.end())
        return *it->second;
    auto font = std::make_unique<Font>();
    font->m_pFace = face;
    font->m_eKind = KindOf(*face);
    if (font->m_eKind != EFontKind::Type3)
        font->m_layers.push_back({NewObject(), {}});
    Font& ref = *font;
    m_fonts.push_back(std::move(font));
    m_fontByFace.emplace(face.get(), &ref);
    return ref;
}

void COfdPdfWriter::DrawGlyph(const OfdGlyph& glyph)
{
    if (!glyph.m_pFace || (!glyph.m_bFill && !glyph.m_bStroke))
        return;
    const State& state = m_states.back();
    Font& font = FontOf(glyph.m_pFace);
    std::string code;
    int nFont = 0;
    if (font.m_eKind == EFontKind::Type3)
    {
        const std::pair<quint32, QString> key(glyph.m_nGlyph, glyph.m_strText);
        auto it = font.m_type3Codes.find(key);
        if (it == font.m_type3Codes.end())
        {
            const int nIndex = static_cast<int>(font.m_type3Glyphs.size());
            font.m_type3Glyphs.push_back(key);
            const int nChunk = nIndex / kCodesPerType3;
            if (nChunk >= static_cast<int>(font.m_type3Objects.size()))
                font.m_type3Objects.push_back(NewObject());
            it = font.m_type3Codes.emplace(key, nIndex % kCodesPerType3 + 1 + 256 * nChunk).first;
        }
        nFont = font.m_type3Objects[static_cast<std::size_t>(it->second / 256)];
        Hex2(code, static_cast<unsigned>(it->second % 256));
    }
    else
    {
        // The first object whose map gives the glyph no other text.
        std::size_t nLayer = 0;
        for (;; ++nLayer)
        {
            if (nLayer == font.m_layers.size())
                font.m_layers.push_back({NewObject(), {}});
            const auto [it, bAdded] =
                font.m_layers[nLayer].m_texts.try_emplace(glyph.m_nGlyph, glyph.m_strText);
            if (bAdded || it->second == glyph.m_strText)
                break;
        }
        nFont = font.m_layers[nLayer].m_nObject;
        Hex4(code, glyph.m_nGlyph & 0xFFFF);
    }
    // Glyph space (an em of kPixelSize units, y down) to the page, as text space of a one-unit font.
    const QTransform em(OfdFace::kPixelSize, 0, 0, -OfdFace::kPixelSize, 0, 0);
    const QTransform m = em * state.m_matrix;
    const bool bStrokeAsText = glyph.m_bStroke && font.m_eKind != EFontKind::Type3;
    const int nMode = glyph.m_bFill ? (bStrokeAsText ? 2 : 0) : (bStrokeAsText ? 1 : 3);
    if (bStrokeAsText)
    {
        // Stroked as text: the pen's width is in the space the matrix makes, set by cm.
        EndText();
        m_content += "q\n";
        Matrix(m);
        Opacity(state.m_dOpacity * glyph.m_fill.alphaF(), state.m_dOpacity * glyph.m_stroke.alphaF());
        if (glyph.m_bFill)
            Colour(glyph.m_fill, false);
        Colour(glyph.m_stroke, true);
        Num(m_content, glyph.m_dStrokeWidth / OfdFace::kPixelSize);
        m_content += " w\n";
        m_content += "BT /" + Resource(m_pageFonts, "F", nFont) + " 1 Tf " + std::to_string(nMode) + " Tr <" +
                     code + "> Tj ET\nQ\n";
    }
    else
    {
        const int nFillAlpha = static_cast<int>(
            std::lround(std::clamp(state.m_dOpacity * glyph.m_fill.alphaF(), 0.0, 1.0) * 1000));
        const int nStrokeAlpha = static_cast<int>(
            std::lround(std::clamp(state.m_dOpacity * glyph.m_stroke.alphaF(), 0.0, 1.0) * 1000));
        const QColor fill = glyph.m_bFill ? glyph.m_fill : QColor();
        TextRun& run = m_run;
        const double dDet = m.m11() * m.m22() - m.m12() * m.m21();
        bool bGoOn = run.m_bOpen && run.m_nFont == nFont && run.m_fill == fill &&
                     run.m_nFillAlpha == nFillAlpha && run.m_nStrokeAlpha == nStrokeAlpha &&
                     run.m_nMode == nMode && run.m_m11 == m.m11() && run.m_m12 == m.m12() &&
                     run.m_m21 == m.m21() && run.m_m22 == m.m22() && std::abs(dDet) > 1e-12;
        if (bGoOn)
        {
            // From the line's origin to the glyph's, in text space, as written: the next step goes on from
            // where this one lands.
            const double dx = m.dx() - run.m_origin.x(), dy = m.dy() - run.m_origin.y();
            const double tx = std::round((dx * m.m22() - dy * m.m21()) / dDet * 1e6) / 1e6;
            const double ty = std::round((dy * m.m11() - dx * m.m12()) / dDet * 1e6) / 1e6;
            if (!std::isfinite(tx) || !std::isfinite(ty) || std::abs(tx) >= 1e9 || std::abs(ty) >= 1e9)
                bGoOn = false;
            else
            {
                // Written also where the glyph stands where the last one started: the text position has
                // moved on by that glyph's width, the line's start has not.
                Num(m_content, tx);
                m_content += ' ';
                Num(m_content, ty);
                m_content += " Td ";
                run.m_origin += QPointF(tx * m.m11() + ty * m.m21(), tx * m.m12() + ty * m.m22());
            }
        }
        if (!bGoOn)
        {
            EndText();
            m_content += "q\n";
            Opacity(state.m_dOpacity * glyph.m_fill.alphaF(), state.m_dOpacity * glyph.m_stroke.alphaF());
            if (glyph.m_bFill)
                Colour(glyph.m_fill, false);
            // The font joins the page's resources where a run of it starts; the run's glyphs go on in it.
            m_content += "BT /" + Resource(m_pageFonts, "F", nFont) + " 1 Tf ";
            if (nMode != 0)
                m_content += std::to_string(nMode) + " Tr ";
            Num(m_content, m.m11());
            m_content += ' ';
            Num(m_content, m.m12());
            m_content += ' ';
            Num(m_content, m.m21());
            m_content += ' ';
            Num(m_content, m.m22());
            m_content += ' ';
            Num(m_content, m.dx());
            m_content += ' ';
            Num(m_content, m.dy());
            m_content += " Tm ";
            run.m_bOpen = true;
            run.m_nFont = nFont;
            run.m_fill = fill;
            run.m_nFillAlpha = nFillAlpha;
            run.m_nStrokeAlpha = nStrokeAlpha;
            run.m_nMode = nMode;
            run.m_m11 = m.m11();
            run.m_m12 = m.m12();
            run.m_m21 = m.m21();
            run.m_m22 = m.m22();
            // As written: the origin read back from its digits' precision is close enough for the steps.
            run.m_origin = QPointF(m.dx(), m.dy());
        }
        m_content += '<';
        m_content += code;
        m_content += "> Tj\n";
    }
    if (glyph.m_bStroke && !bStrokeAsText)
    {
        // A Type 3 glyph is painted by its own procedure: its outline stroked as a path.
        QPen pen(glyph.m_stroke);
        pen.setWidthF(glyph.m_dStrokeWidth);
        StrokePath(glyph.m_pFace->m_raw.pathForGlyph(glyph.m_nGlyph), pen);
    }
}

// Subsets met before on this thread: an issuer's invoices draw much the same glyphs of the same font.
struct COfdPdfWriter::Subset
{
    std::weak_ptr<const OfdFace> m_pFace;
    std::vector<std::uint32_t> m_glyphs;
    QByteArray m_zlib;
    qsizetype m_nLength = 0;
    std::string m_tag; // "ABCDEF+", the same for the same glyphs
};

std::vector<std::uint32_t> COfdPdfWriter::GlyphsOf(const Font& font)
{
    std::vector<std::uint32_t> glyphs;
    glyphs.reserve(font.m_layers.front().m_texts.size());
    for (const auto& entry : font.m_layers.front().m_texts)
        glyphs.push_back(entry.first);
    if (font.m_layers.size() > 1)
    {
        for (std::size_t i = 1; i < font.m_layers.size(); ++i)
        {
            for (const auto& entry : font.m_layers[i].m_texts)
                glyphs.push_back(entry.first);
        }
        std::sort(glyphs.begin(), glyphs.end());
        glyphs.erase(std::unique(glyphs.begin(), glyphs.end()), glyphs.end());
    }
    return glyphs;
}

const COfdPdfWriter::Subset* COfdPdfWriter::SubsetOf(const Font& font, std::vector<std::uint32_t> glyphs)
{
    thread_local std::list<Subset> s_subsets;
    for (auto it = s_subsets.begin(); it != s_subsets.end(); ++it)
    {
        if (it->m_pFace.lock() == font.m_pFace && it->m_glyphs == glyphs)
        {
            s_subsets.splice(s_subsets.begin(), s_subsets, it);
            return &s_subsets.front();
        }
    }
    const QByteArray subset = SubsetTrueTypeFont(font.m_pFace->m_file, glyphs);
    if (subset.isEmpty())
        return nullptr;
    Subset made;
    made.m_pFace = font.m_pFace;
    made.m_nLength = subset.size();
    made.m_zlib = m_pDeflater->Deflate(subset, true);
    if (made.m_zlib.isEmpty())
        return nullptr;
    // The tag names the glyphs kept, so that two subsets of one font differ in name.
    quint64 nHash = 14695981039346656037ull;
    for (std::uint32_t g : glyphs)
        nHash = (nHash ^ g) * 1099511628211ull;
    for (int i = 0; i < 6; ++i, nHash /= 26)
        made.m_tag += static_cast<char>('A' + nHash % 26);
    made.m_tag += '+';
    made.m_glyphs = std::move(glyphs);
    s_subsets.push_front(std::move(made));
    if (s_subsets.size() > 32)
        s_subsets.pop_back();
    return &s_subsets.front();
}

// A Type 3 glyph as written: its procedure's stream object and its metrics in glyph space.
struct COfdPdfWriter::Type3Glyph
{
    std::string m_stream;
    QRectF m_rc;
    double m_dAdvance = 0;
};

const COfdPdfWriter::Type3Glyph& COfdPdfWriter::Type3GlyphOf(const QRawFont& raw, quint32 nGlyph, bool bKeep)
{
    // The installed faces are the same from one document to the next on a thread: each glyph's outline is
    // written and compressed once. A raw font is its engine; holding it keeps the engine from being reused.
    // A document's own font is not held past the document.
    struct Kept
    {
        QRawFont m_raw;
        std::unordered_map<quint32, Type3Glyph> m_glyphs;
    };
    constexpr std::size_t kMaxFonts = 8, kMaxGlyphs = 8192;
    thread_local std::list<Kept> s_kept;
    thread_local Kept s_unkept;
    std::unordered_map<quint32, Type3Glyph>* pGlyphs = nullptr;
    if (!bKeep)
    {
        s_unkept.m_glyphs.clear();
        pGlyphs = &s_unkept.m_glyphs;
    }
    else
    {
        auto it = std::find_if(s_kept.begin(), s_kept.end(), [&](const Kept& kept) { return kept.m_raw == raw; });
        if (it == s_kept.end())
        {
            s_kept.push_front({raw, {}});
            if (s_kept.size() > kMaxFonts)
                s_kept.pop_back();
        }
        else
            s_kept.splice(s_kept.begin(), s_kept, it);
        pGlyphs = &s_kept.front().m_glyphs;
    }
    auto& glyphs = *pGlyphs;
    if (const auto itGlyph = glyphs.find(nGlyph); itGlyph != glyphs.end())
        return itGlyph->second;
    if (glyphs.size() >= kMaxGlyphs)
        glyphs.clear();
    const double dToUnits = kUnitsPerEm / OfdFace::kPixelSize;
    Type3Glyph glyph;
    const QList<QPointF> advances = raw.advancesForGlyphIndexes(QList<quint32>{nGlyph});
    glyph.m_dAdvance = advances.isEmpty() ? 0.0 : advances.front().x() * dToUnits;
    // The outline in glyph space: a thousandth of the em, y up.
    const QPainterPath outline = QTransform(dToUnits, 0, 0, -dToUnits, 0, 0).map(raw.pathForGlyph(nGlyph));
    glyph.m_rc = outline.boundingRect();
    const QRectF& rc = glyph.m_rc;
    std::string body = NumText(glyph.m_dAdvance, 2) + " 0 " + NumText(rc.left(), 2) + ' ' + NumText(rc.top(), 2) +
                       ' ' + NumText(rc.right(), 2) + ' ' + NumText(rc.bottom(), 2) + " d1\n";
    std::swap(body, m_content);
    PathOps(outline, nullptr);
    std::swap(body, m_content);
    if (!outline.isEmpty())
        body += "f\n";
    // Written as SetStream writes it, into a scratch object.
    const int nScratch = NewObject();
    SetStream(nScratch, std::string(), QByteArray(body.data(), static_cast<qsizetype>(body.size())), true, true);
    glyph.m_stream = std::move(m_objects.back());
    m_objects.pop_back();
    return glyphs.emplace(nGlyph, std::move(glyph)).first->second;
}

void COfdPdfWriter::SetToUnicode(int nObject, const std::map<unsigned, QString>& texts, int nBytes)
{
    // An issuer's invoices draw much the same characters in the same fonts: each map written and compressed
    // once a thread, found again by its entries.
    struct Kept
    {
        int m_nBytes = 0;
        std::map<unsigned, QString> m_texts;
        std::string m_body;
    };
    constexpr std::size_t kMaxKept = 32, kMaxKeptEntries = 4096;
    thread_local std::list<Kept> s_kept;
    for (auto it = s_kept.begin(); it != s_kept.end(); ++it)
    {
        if (it->m_nBytes == nBytes && it->m_texts == texts)
        {
            s_kept.splice(s_kept.begin(), s_kept, it);
            SetObject(nObject, s_kept.front().m_body);
            return;
        }
    }
    const std::string map = ToUnicodeMap(texts, nBytes);
    SetStream(nObject, std::string(), QByteArray(map.data(), static_cast<qsizetype>(map.size())), true);
    if (texts.size() > kMaxKeptEntries)
        return;
    s_kept.push_front({nBytes, texts, m_objects[static_cast<std::size_t>(nObject - 1)]});
    if (s_kept.size() > kMaxKept)
        s_kept.pop_back();
}

void COfdPdfWriter::WriteFont(Font& font)
{
    const OfdFace& face = *font.m_pFace;
    const QRawFont& raw = face.m_raw;
    const double dToUnits = kUnitsPerEm / OfdFace::kPixelSize;
    if (font.m_eKind != EFontKind::Type3)
    {
        std::string psName = face.m_strPsName.toStdString();
        const int nFile = NewObject();
        const int nDescriptor = NewObject();
        const int nDescendant = NewObject();
        const int nToUnicode = NewObject();
        const bool bTrueType = font.m_eKind == EFontKind::TrueType;
        const std::vector<std::uint32_t> glyphs = GlyphsOf(font);
        const Subset* pSubset = bTrueType && m_bSubsetFonts ? SubsetOf(font, glyphs) : nullptr;
        if (pSubset)
        {
            psName = pSubset->m_tag + psName;
            SetStream(nFile, "/Length1 " + std::to_string(pSubset->m_nLength) + " /Filter /FlateDecode",
                      pSubset->m_zlib, false);
        }
        else
        {
            const std::string fileDict =
                bTrueType ? "/Length1 " + std::to_string(face.m_file.size()) : std::string("/Subtype /OpenType");
            if (!face.m_fileZlib.isEmpty())
                SetStream(nFile, fileDict + " /Filter /FlateDecode", face.m_fileZlib, false);
            else
                SetStream(nFile, fileDict, face.m_file, true);
        }
        SetObject(nDescriptor, "<< /Type /FontDescriptor /FontName /" + psName +
                                   " /Flags 4 /FontBBox [-1000 -1000 2000 2000] /ItalicAngle 0 /Ascent " +
                                   NumText(raw.ascent() * dToUnits, 0) + " /Descent " +
                                   NumText(-raw.descent() * dToUnits, 0) + " /CapHeight " +
                                   NumText(raw.capHeight() * dToUnits, 0) + " /StemV 80 " +
                                   (bTrueType ? "/FontFile2 " : "/FontFile3 ") + std::to_string(nFile) + " 0 R >>");
        const QList<QPointF> advances =
            raw.advancesForGlyphIndexes(QList<quint32>(glyphs.begin(), glyphs.end()));
        std::string widths;
        for (std::size_t i = 0; i < glyphs.size(); ++i)
        {
            widths += std::to_string(glyphs[i]);
            widths += " [";
            Num(widths, static_cast<qsizetype>(i) < advances.size() ? advances[i].x() * dToUnits : 0.0, 2);
            widths += "] ";
        }
        SetObject(nDescendant, std::string("<< /Type /Font /Subtype ") +
                                   (bTrueType ? "/CIDFontType2" : "/CIDFontType0") + " /BaseFont /" + psName +
                                   " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                                   " /FontDescriptor " + std::to_string(nDescriptor) + " 0 R /DW 1000 /W [" +
                                   widths + "]" + (bTrueType ? " /CIDToGIDMap /Identity" : "") + " >>");
        for (std::size_t i = 0; i < font.m_layers.size(); ++i)
        {
            const Font::Layer& layer = font.m_layers[i];
            const int nLayerToUnicode = i == 0 ? nToUnicode : NewObject();
            SetToUnicode(nLayerToUnicode, layer.m_texts, 2);
            SetObject(layer.m_nObject, "<< /Type /Font /Subtype /Type0 /BaseFont /" + psName +
                                           " /Encoding /Identity-H /DescendantFonts [" +
                                           std::to_string(nDescendant) + " 0 R] /ToUnicode " +
                                           std::to_string(nLayerToUnicode) + " 0 R >>");
        }
        return;
    }
    const std::string psName = face.m_strPsName.toStdString();
    for (std::size_t nChunk = 0; nChunk < font.m_type3Objects.size(); ++nChunk)
    {
        const std::size_t nFirst = nChunk * kCodesPerType3;
        const std::size_t nEnd = std::min(font.m_type3Glyphs.size(), nFirst + kCodesPerType3);
        const int nBlank = NewObject();
        std::string procs = "/g0 " + std::to_string(nBlank) + " 0 R ";
        SetStream(nBlank, std::string(), QByteArray("500 0 d0"), false);
        std::string widths = "500 ";
        std::string differences = "0 /g0 ";
        std::map<unsigned, QString> texts;
        QRectF bbox;
        for (std::size_t i = nFirst; i < nEnd; ++i)
        {
            const auto& [nGlyph, str] = font.m_type3Glyphs[i];
            const unsigned nCode = static_cast<unsigned>(i - nFirst + 1);
            const Type3Glyph& glyph = Type3GlyphOf(raw, nGlyph, face.m_file.isEmpty());
            bbox = bbox.united(glyph.m_rc);
            const int nProc = NewObject();
            SetObject(nProc, glyph.m_stream);
            const std::string glyphName = "g" + std::to_string(nCode);
            procs += "/" + glyphName + ' ' + std::to_string(nProc) + " 0 R ";
            differences += "/" + glyphName + ' ';
            widths += NumText(glyph.m_dAdvance, 2) + ' ';
            texts.emplace(nCode, str);
        }
        const int nToUnicode = NewObject();
        SetToUnicode(nToUnicode, texts, 1);
        const int nDescriptor = NewObject();
        const std::string bboxText = "[" + NumText(std::floor(bbox.left()), 0) + ' ' +
                                     NumText(std::floor(bbox.top()), 0) + ' ' + NumText(std::ceil(bbox.right()), 0) +
                                     ' ' + NumText(std::ceil(bbox.bottom()), 0) + "]";
        SetObject(nDescriptor, "<< /Type /FontDescriptor /FontName /" + psName + " /Flags 4 /FontBBox " + bboxText +
                                   " /ItalicAngle 0 /Ascent " + NumText(raw.ascent() * dToUnits, 0) + " /Descent " +
                                   NumText(-raw.descent() * dToUnits, 0) + " /CapHeight " +
                                   NumText(raw.capHeight() * dToUnits, 0) + " /StemV 80 >>");
        SetObject(font.m_type3Objects[nChunk],
                  "<< /Type /Font /Subtype /Type3 /Name /" + psName + " /BaseFont /" + psName +
                      " /FontBBox " + bboxText + " /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << " + procs +
                      ">> /Encoding << /Type /Encoding /Differences [" + differences + "] >> /FirstChar 0 /LastChar " +
                      std::to_string(nEnd - nFirst) + " /Widths [" + widths + "] /FontDescriptor " +
                      std::to_string(nDescriptor) + " 0 R /ToUnicode " + std::to_string(nToUnicode) +
                      " 0 R /Resources << >> >>");
    }
}

int COfdPdfWriter::ImageOf(const OfdPicture& picture)
{
    QByteArray key;
    if (!picture.m_bytes.isEmpty())
        // The bytes themselves (shared, not copied): a digest of each picture of each document cost more
        // than comparing them. A JBIG2 page is told apart by its globals, which no other kind's bytes begin.
        key = picture.m_jbig2Globals.isEmpty() && picture.m_strKind != QLatin1String("jb2")
                  ? picture.m_bytes
                  : "jb2:" + QByteArray::number(picture.m_jbig2Globals.size()) + ':' + picture.m_jbig2Globals +
                        picture.m_bytes;
    else
        key = "image:" + QByteArray::number(picture.m_image.cacheKey());
    if (const auto it = m_images.constFind(key); it != m_images.constEnd())
        return it.value();
    int nObject = 0;
    int nWidth = 0, nHeight = 0, nComponents = 0;
    if (picture.m_strKind == QLatin1String("jb2"))
    {
        nObject = NewObject();
        std::string dict = "/Type /XObject /Subtype /Image /Width " + std::to_string(picture.m_size.width()) +
                           " /Height " + std::to_string(picture.m_size.height()) +
                           " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode";
        if (!picture.m_jbig2Globals.isEmpty())
        {
            const int nGlobals = NewObject();
            SetStream(nGlobals, std::string(), picture.m_jbig2Globals, false);
            dict += " /DecodeParms << /JBIG2Globals " + std::to_string(nGlobals) + " 0 R >>";
        }
        SetStream(nObject, dict, picture.m_bytes, false);
    }
    else if (picture.m_strKind == QLatin1String("jpg") &&
             OfdJpegInfo(picture.m_bytes, nWidth, nHeight, nComponents))
    {
        nObject = NewObject();
        SetStream(nObject,
                  "/Type /XObject /Subtype /Image /Width " + std::to_string(nWidth) + " /Height " +
                      std::to_string(nHeight) + (nComponents == 1 ? " /ColorSpace /DeviceGray" : " /ColorSpace /DeviceRGB") +
                      " /BitsPerComponent 8 /Filter /DCTDecode",
                  picture.m_bytes, false);
    }
    else if (picture.m_strKind == QLatin1String("png"))
    {
        const std::string width = std::to_string(picture.m_size.width());
        const std::string bits = std::to_string(picture.m_nPngBits);
        std::string space = picture.m_nPngColours == 3 ? "/DeviceRGB" : "/DeviceGray";
        if (!picture.m_pngPalette.isEmpty())
            space = "[/Indexed /DeviceRGB " + std::to_string(picture.m_pngPalette.size() / 3 - 1) + " <" +
                    picture.m_pngPalette.toHex().toStdString() + ">]";
        nObject = NewObject();
        SetStream(nObject,
                  "/Type /XObject /Subtype /Image /Width " + width + " /Height " +
                      std::to_string(picture.m_size.height()) + " /ColorSpace " + space +
                      " /BitsPerComponent " + bits +
                      " /Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors " +
                      std::to_string(picture.m_nPngColours) + " /BitsPerComponent " + bits + " /Columns " +
                      width + " >>",
                  picture.m_bytes, false);
    }
    else if (!picture.m_image.isNull())
    {
        // Pictures met before on this thread (an issuer's seal is on each of its invoices) are encoded once.
        struct Encoded
        {
            QByteArray m_key;
            int m_nWidth = 0, m_nHeight = 0;
            QByteArray m_pixels, m_mask; // deflated; the mask empty for an opaque picture
        };
        thread_local std::list<Encoded> s_encoded;
        Encoded local;
        const Encoded* pEncoded = nullptr;
        for (auto it = s_encoded.begin(); !picture.m_bytes.isEmpty() && it != s_encoded.end(); ++it)
        {
            if (OfdSameBytes(it->m_key, key))
            {
                s_encoded.splice(s_encoded.begin(), s_encoded, it);
                pEncoded = &s_encoded.front();
                break;
            }
        }
        if (!pEncoded)
        {
            local.m_key = key;
            const QImage rgb = picture.m_image.convertToFormat(QImage::Format_RGB888);
            local.m_nWidth = rgb.width();
            local.m_nHeight = rgb.height();
            QByteArray pixels;
            pixels.reserve(qsizetype(rgb.width()) * rgb.height() * 3);
            for (int y = 0; y < rgb.height(); ++y)
                pixels.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), qsizetype(rgb.width()) * 3);
            local.m_pixels = m_pDeflater->Deflate(pixels, true);
            if (picture.m_image.hasAlphaChannel())
            {
                const QImage alpha = picture.m_image.convertToFormat(QImage::Format_ARGB32);
                QByteArray mask;
                mask.reserve(qsizetype(alpha.width()) * alpha.height());
                for (int y = 0; y < alpha.height(); ++y)
                {
                    const auto* pLine = reinterpret_cast<const QRgb*>(alpha.constScanLine(y));
                    for (int x = 0; x < alpha.width(); ++x)
                        mask.append(static_cast<char>(qAlpha(pLine[x])));
                }
                local.m_mask = m_pDeflater->Deflate(mask, true);
                if (local.m_mask.isEmpty())
                    return 0;
            }
            if (local.m_pixels.isEmpty())
                return 0;
            pEncoded = &local;
            // Kept for pictures of a seal's size, a few of them.
            if (!picture.m_bytes.isEmpty() && local.m_pixels.size() + local.m_mask.size() <= 1024 * 1024)
            {
                s_encoded.push_front(std::move(local));
                if (s_encoded.size() > 16)
                    s_encoded.pop_back();
                pEncoded = &s_encoded.front();
            }
        }
        const Encoded& encoded = *pEncoded;
        const std::string size =
            " /Width " + std::to_string(encoded.m_nWidth) + " /Height " + std::to_string(encoded.m_nHeight);
        std::string dict = "/Type /XObject /Subtype /Image" + size + " /ColorSpace /DeviceRGB /BitsPerComponent 8";
        if (!encoded.m_mask.isEmpty())
        {
            const int nMask = NewObject();
            SetStream(nMask,
                      "/Type /XObject /Subtype /Image" + size +
                          " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                      encoded.m_mask, false);
            dict += " /SMask " + std::to_string(nMask) + " 0 R";
        }
        nObject = NewObject();
        SetStream(nObject, dict + " /Filter /FlateDecode", encoded.m_pixels, false);
    }
    m_images.insert(key, nObject);
    return nObject;
}

void COfdPdfWriter::DrawImage(const QRectF& rcTarget, const OfdPicture& picture)
{
    const State& state = m_states.back();
    if (state.m_dOpacity <= 0 || rcTarget.isEmpty())
        return;
    const int nImage = ImageOf(picture);
    if (!nImage)
        return;
    EndText();
    m_content += "q\n";
    Matrix(state.m_matrix);
    Opacity(state.m_dOpacity, state.m_dOpacity);
    Matrix(QTransform(rcTarget.width(), 0, 0, -rcTarget.height(), rcTarget.left(), rcTarget.bottom()));
    m_content += '/' + Resource(m_pageImages, "Im", nImage) + " Do\nQ\n";
}

void COfdPdfWriter::FillMesh(const QPainterPath& path, const OfdMesh& mesh)
{
    EndText();
    const State& state = m_states.back();
    const bool bLattice = mesh.m_nVerticesPerRow > 1;
    std::vector<OfdMesh::Vertex> vertices;
    if (bLattice)
    {
        const std::size_t nPerRow = static_cast<std::size_t>(mesh.m_nVerticesPerRow);
        vertices.assign(mesh.m_vertices.begin(),
                        mesh.m_vertices.begin() + static_cast<std::ptrdiff_t>(mesh.m_vertices.size() / nPerRow * nPerRow));
        if (vertices.size() < 2 * nPerRow)
            return;
    }
    else
    {
        // Written as separate triangles, whatever the flags said, so that a broken chain cannot mislead.
        for (const OfdTriangle& t : OfdMeshTriangles(mesh))
        {
            for (OfdMesh::Vertex v : {t.m_a, t.m_b, t.m_c})
            {
                v.m_nFlag = 0;
                vertices.push_back(v);
            }
        }
        if (vertices.empty())
            return;
    }
    double dMinX = vertices.front().m_pt.x(), dMaxX = dMinX, dMinY = vertices.front().m_pt.y(), dMaxY = dMinY;
    for (const auto& v : vertices)
    {
        dMinX = std::min(dMinX, v.m_pt.x());
        dMaxX = std::max(dMaxX, v.m_pt.x());
        dMinY = std::min(dMinY, v.m_pt.y());
        dMaxY = std::max(dMaxY, v.m_pt.y());
    }
    if (dMaxX <= dMinX)
        dMaxX = dMinX + 1;
    if (dMaxY <= dMinY)
        dMaxY = dMinY + 1;
    QByteArray data;
    auto u32 = [&](double d, double dMin, double dMax)
    {
        const auto n = static_cast<quint32>(std::clamp((d - dMin) / (dMax - dMin), 0.0, 1.0) * 4294967295.0);
        for (int shift = 24; shift >= 0; shift -= 8)
            data.append(static_cast<char>((n >> shift) & 0xFF));
    };
    for (const auto& v : vertices)
    {
        if (!bLattice)
            data.append('\0');
        u32(v.m_pt.x(), dMinX, dMaxX);
        u32(v.m_pt.y(), dMinY, dMaxY);
        const QColor c = v.m_colour.toRgb();
        data.append(static_cast<char>(c.red()));
        data.append(static_cast<char>(c.green()));
        data.append(static_cast<char>(c.blue()));
    }
    const int nShading = NewObject();
    std::string dict = std::string("/ShadingType ") + (bLattice ? "5" : "4") +
                       " /ColorSpace /DeviceRGB /BitsPerCoordinate 32 /BitsPerComponent 8 ";
    dict += bLattice ? "/VerticesPerRow " + std::to_string(mesh.m_nVerticesPerRow) : std::string("/BitsPerFlag 8");
    dict += " /Decode [" + NumText(dMinX) + ' ' + NumText(dMaxX) + ' ' + NumText(dMinY) + ' ' + NumText(dMaxY) +
            " 0 1 0 1 0 1]";
    SetStream(nShading, dict, data, true);
    m_content += "q\n";
    Matrix(state.m_matrix);
    Opacity(state.m_dOpacity, state.m_dOpacity);
    PathOps(path, nullptr);
    m_content += path.fillRule() == Qt::OddEvenFill ? "W* n\n" : "W n\n";
    if (mesh.m_back.isValid())
    {
        Colour(mesh.m_back, false);
        PathOps(path, nullptr);
        m_content += path.fillRule() == Qt::OddEvenFill ? "f*\n" : "f\n";
    }
    m_content += '/' + Resource(m_pageShadings, "Sh", nShading) + " sh\nQ\n";
}
