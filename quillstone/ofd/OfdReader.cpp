#include "quillstone/ofd/OfdReader.h"

#include <png.h>
#include <pugixml.hpp>
#include <tiffio.h>
#include <zlib.h>

#include <QBuffer>
#include <QDeadlineTimer>
#include <QFontDatabase>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <string_view>

namespace
{
// Compiled once: a pattern built for each list of numbers cost a tenth of a document's writing.
const QRegularExpression& Separators()
{
    static const QRegularExpression s_separators(QStringLiteral("[\\s,]+"));
    return s_separators;
}

const QRegularExpression& NotInName()
{
    static const QRegularExpression s_notInName(QStringLiteral("[^A-Za-z0-9+\\-_.]"));
    return s_notInName;
}

constexpr qint64 kMaxXmlBytes = qint64(32) * 1024 * 1024;
// How deep blocks, composite units, templates and seals of seals may nest.
constexpr int kMaxDepth = 16;
constexpr double kMaxPageMm = 5000;
constexpr double kMinPageMm = 1;
// Coordinates, sizes and widths beyond this (millimetres) are no drawing's: a number past it ends its list.
constexpr double kMaxCoordinate = 1e6;
// Embedded font files up to this size are kept loaded on the thread for the documents after.
constexpr qsizetype kMaxKeptFontBytes = qsizetype(4) * 1024 * 1024;
// Vertices of a free-form or lattice shading beyond this are not drawn.
constexpr std::size_t kMaxMeshVertices = 100000;

// An element's name without its namespace prefix, whatever the prefix is bound to.
const char* LocalName(const pugi::xml_node& node)
{
    const char* pszName = node.name();
    const char* pszColon = std::strrchr(pszName, ':');
    return pszColon ? pszColon + 1 : pszName;
}

bool Is(const pugi::xml_node& node, const char* pszName)
{
    return node.type() == pugi::node_element && std::strcmp(LocalName(node), pszName) == 0;
}

pugi::xml_node Child(const pugi::xml_node& node, const char* pszName)
{
    for (pugi::xml_node child : node.children())
    {
        if (Is(child, pszName))
            return child;
    }
    return pugi::xml_node();
}

std::vector<pugi::xml_node> Children(const pugi::xml_node& node, const char* pszName)
{
    std::vector<pugi::xml_node> found;
    for (pugi::xml_node child : node.children())
    {
        if (Is(child, pszName))
            found.push_back(child);
    }
    return found;
}

// An attribute's value by its local name as the file gives it, untrimmed; null when there is none. Numbers,
// flags and blanks are read from it without making a string of it.
const char* AttrValue(const pugi::xml_node& node, const char* pszName)
{
    for (pugi::xml_attribute attribute : node.attributes())
    {
        const char* pszAttr = attribute.name();
        const char* pszColon = std::strrchr(pszAttr, ':');
        if (std::strcmp(pszColon ? pszColon + 1 : pszAttr, pszName) == 0)
            return attribute.value();
    }
    return nullptr;
}

// An attribute by its local name.
QString Attr(const pugi::xml_node& node, const char* pszName)
{
    const char* pszValue = AttrValue(node, pszName);
    return pszValue ? QString::fromUtf8(pszValue).trimmed() : QString();
}

bool IsAsciiBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<uchar>(c) < 0x80; });
}

// Whether the value is missing or only blanks, as its trimmed string would be empty.
bool IsBlank(const char* pszValue)
{
    if (!pszValue)
        return true;
    const std::string_view text(pszValue);
    if (!IsAscii(text))
        return QString::fromUtf8(pszValue).trimmed().isEmpty();
    return std::all_of(text.begin(), text.end(), IsAsciiBlank);
}

// A value without the ASCII blanks around it (for values of ASCII only, where they are all a trimmed
// string drops).
std::string_view TrimmedAscii(std::string_view text)
{
    while (!text.empty() && IsAsciiBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsAsciiBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A number as QString::toDouble reads it. Plain decimals ([-+]digits[.digits][e[-+]digits]) that make a
// normal double or a true zero are read by std::from_chars, both rounding correctly; any other token
// (underflow, overflow, words, other forms) goes through Qt as before.
bool ToDouble(std::string_view token, double& d)
{
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    const std::size_t n = token.size();
    if (i < n && (token[i] == '+' || token[i] == '-'))
        ++i;
    bool bNonZero = false, bPlain = n <= 40;
    std::size_t nDigits = 0;
    for (; bPlain && i < n && isDigit(token[i]); ++i, ++nDigits)
        bNonZero = bNonZero || token[i] != '0';
    bPlain = bPlain && nDigits > 0;
    if (bPlain && i < n && token[i] == '.')
    {
        std::size_t nFraction = 0;
        for (++i; i < n && isDigit(token[i]); ++i, ++nFraction)
            bNonZero = bNonZero || token[i] != '0';
        bPlain = nFraction > 0;
    }
    if (bPlain && i < n && (token[i] == 'e' || token[i] == 'E'))
    {
        ++i;
        if (i < n && (token[i] == '+' || token[i] == '-'))
            ++i;
        std::size_t nExponent = 0;
        for (; i < n && isDigit(token[i]); ++i)
            ++nExponent;
        bPlain = nExponent > 0;
    }
    if (bPlain && i == n)
    {
        const char* pszStart = token.data() + (token[0] == '+' ? 1 : 0);
        const auto [pEnd, ec] = std::from_chars(pszStart, token.data() + n, d);
        if (ec == std::errc() && pEnd == token.data() + n &&
            (d == 0 ? !bNonZero : std::abs(d) >= std::numeric_limits<double>::min()))
            return true;
    }
    bool bOk = false;
    d = QString::fromLatin1(token.data(), static_cast<qsizetype>(n)).toDouble(&bOk);
    return bOk;
}

// A whole number as QString::toInt reads the trimmed value (0 for none or no number).
int IntOf(const char* pszValue)
{
    if (!pszValue)
        return 0;
    const std::string_view text = TrimmedAscii(pszValue);
    if (IsAscii(pszValue) && !text.empty() && text.size() <= 10)
    {
        std::size_t i = text[0] == '+' || text[0] == '-' ? 1 : 0;
        long long n = 0;
        const std::size_t nStart = i;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            n = n * 10 + (text[i] - '0');
        if (i == text.size() && i > nStart)
        {
            n = text[0] == '-' ? -n : n;
            if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
                return static_cast<int>(n);
        }
    }
    return QString::fromUtf8(pszValue).trimmed().toInt();
}

QString Text(const pugi::xml_node& node)
{
    return QString::fromUtf8(node.child_value()).trimmed();
}

// The tokens of a list at blanks and commas, as the pattern [\s,]+ splits it (ASCII blanks only, as the
// pattern has no Unicode properties), viewed in the text: the pattern and the strings it made took a tenth
// of a document's writing.
std::vector<QStringView> Tokens(QStringView text)
{
    const auto isSeparator = [](QChar c)
    { return c == u',' || c == u' ' || (c.unicode() >= u'\t' && c.unicode() <= u'\r'); };
    std::vector<QStringView> tokens;
    qsizetype i = 0;
    while (i < text.size())
    {
        while (i < text.size() && isSeparator(text[i]))
            ++i;
        const qsizetype nStart = i;
        while (i < text.size() && !isSeparator(text[i]))
            ++i;
        if (i > nStart)
            tokens.push_back(text.mid(nStart, i - nStart));
    }
    return tokens;
}

// Numbers of an attribute, separated by blanks or commas; a token that is no number ends the list.
std::vector<double> Numbers(const QString& strText)
{
    std::vector<double> numbers;
    for (const QStringView token : Tokens(strText))
    {
        bool bOk = false;
        const double d = token.toDouble(&bOk);
        if (!bOk || !std::isfinite(d) || std::abs(d) > kMaxCoordinate)
            break;
        numbers.push_back(d);
    }
    return numbers;
}
} // namespace

std::vector<double> OfdNumbers(const char* pszText)
{
    if (!pszText)
        return {};
    const std::string_view text(pszText);
    if (!IsAscii(text))
        return Numbers(QString::fromUtf8(pszText).trimmed());
    // The tokens Tokens gives, in the bytes: for ASCII the blanks a trimmed string drops are separators.
    std::vector<double> numbers;
    const auto isSeparator = [](char c) { return c == ',' || IsAsciiBlank(c); };
    std::size_t i = 0;
    while (i < text.size())
    {
        while (i < text.size() && isSeparator(text[i]))
            ++i;
        const std::size_t nStart = i;
        while (i < text.size() && !isSeparator(text[i]))
            ++i;
        if (i == nStart)
            break;
        double d = 0;
        if (!ToDouble(text.substr(nStart, i - nStart), d) || !std::isfinite(d) ||
            std::abs(d) > kMaxCoordinate)
            break;
        numbers.push_back(d);
    }
    return numbers;
}

namespace
{

bool Flag(const pugi::xml_node& node, const char* pszName, bool bDefault)
{
    const char* pszValue = AttrValue(node, pszName);
    if (pszValue && IsAscii(pszValue))
    {
        const std::string_view value = TrimmedAscii(pszValue);
        if (value.empty())
            return bDefault;
        return value == "1" || (value.size() == 4 && std::tolower(uchar(value[0])) == 't' &&
                                std::tolower(uchar(value[1])) == 'r' &&
                                std::tolower(uchar(value[2])) == 'u' && std::tolower(uchar(value[3])) == 'e');
    }
    const QString strValue = Attr(node, pszName).toLower();
    if (strValue.isEmpty())
        return bDefault;
    return strValue == QLatin1String("true") || strValue == QLatin1String("1");
}

QRectF Box(const QString& strText)
{
    const std::vector<double> n = Numbers(strText);
    if (n.size() < 4)
        return QRectF();
    return QRectF(n[0], n[1], n[2], n[3]);
}

QTransform Ctm(const QString& strText)
{
    const std::vector<double> n = Numbers(strText);
    if (n.size() < 6)
        return QTransform();
    return QTransform(n[0], n[1], n[2], n[3], n[4], n[5]);
}

QRectF Box(const char* pszValue)
{
    const std::vector<double> n = OfdNumbers(pszValue);
    if (n.size() < 4)
        return QRectF();
    return QRectF(n[0], n[1], n[2], n[3]);
}

QTransform Ctm(const char* pszValue)
{
    const std::vector<double> n = OfdNumbers(pszValue);
    if (n.size() < 6)
        return QTransform();
    return QTransform(n[0], n[1], n[2], n[3], n[4], n[5]);
}

bool IsGoodSize(const QSizeF& size)
{
    return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() >= kMinPageMm &&
           size.height() >= kMinPageMm && size.width() <= kMaxPageMm && size.height() <= kMaxPageMm;
}

// The directory part of a normalized name, with its slash; empty for the root.
QString DirOf(const QString& strName)
{
    const qsizetype n = strName.lastIndexOf(u'/');
    return n < 0 ? QString() : strName.left(n + 1);
}

// A TIFF picture in memory through libtiff, which Qt reads only with a plug-in.
struct TiffMemory
{
    const QByteArray* m_pBytes;
    toff_t m_nPos = 0;
};

tmsize_t TiffRead(thandle_t h, void* pBuffer, tmsize_t nSize)
{
    auto* p = static_cast<TiffMemory*>(h);
    const toff_t nTotal = static_cast<toff_t>(p->m_pBytes->size());
    const tmsize_t n =
        p->m_nPos >= nTotal ? 0 : std::min<tmsize_t>(nSize, static_cast<tmsize_t>(nTotal - p->m_nPos));
    std::memcpy(pBuffer, p->m_pBytes->constData() + p->m_nPos, static_cast<std::size_t>(n));
    p->m_nPos += static_cast<toff_t>(n);
    return n;
}

tmsize_t TiffWrite(thandle_t, void*, tmsize_t)
{
    return 0;
}

toff_t TiffSeek(thandle_t h, toff_t nOffset, int nWhence)
{
    auto* p = static_cast<TiffMemory*>(h);
    const toff_t nBase = nWhence == SEEK_CUR ? p->m_nPos : nWhence == SEEK_END ? p->m_pBytes->size() : 0;
    p->m_nPos = nBase + nOffset;
    return p->m_nPos;
}

int TiffClose(thandle_t)
{
    return 0;
}

toff_t TiffSize(thandle_t h)
{
    return static_cast<toff_t>(static_cast<TiffMemory*>(h)->m_pBytes->size());
}

// Opened quietly: a damaged picture is said by what it does not give.
TIFF* OpenTiff(TiffMemory& memory)
{
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return TIFFClientOpen("ofd", "rm", &memory, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, nullptr,
                          nullptr);
}

// A TIFF file's size as its first directory gives it; invalid where these bytes do not hold it.
QSize TiffStoredSize(const QByteArray& bytes)
{
    TiffMemory memory{&bytes};
    TIFF* pTiff = OpenTiff(memory);
    if (!pTiff)
        return QSize();
    uint32_t nWidth = 0, nHeight = 0;
    TIFFGetField(pTiff, TIFFTAG_IMAGEWIDTH, &nWidth);
    TIFFGetField(pTiff, TIFFTAG_IMAGELENGTH, &nHeight);
    TIFFClose(pTiff);
    if (nWidth == 0 || nHeight == 0 || nWidth > 0x7FFFFFFF || nHeight > 0x7FFFFFFF)
        return QSize();
    return QSize(int(nWidth), int(nHeight));
}

QImage TiffImageOf(const QByteArray& bytes)
{
    TiffMemory memory{&bytes};
    TIFF* pTiff = OpenTiff(memory);
    if (!pTiff)
        return QImage();
    uint32_t nWidth = 0, nHeight = 0;
    TIFFGetField(pTiff, TIFFTAG_IMAGEWIDTH, &nWidth);
    TIFFGetField(pTiff, TIFFTAG_IMAGELENGTH, &nHeight);
    QImage image;
    // The same bound as other pictures: 256 MiB of pixels.
    if (nWidth > 0 && nHeight > 0 && quint64(nWidth) * nHeight <= quint64(64) * 1024 * 1024)
    {
        image = QImage(static_cast<int>(nWidth), static_cast<int>(nHeight), QImage::Format_ARGB32);
        std::vector<uint32_t> raster(std::size_t(nWidth) * nHeight);
        if (TIFFReadRGBAImageOriented(pTiff, nWidth, nHeight, raster.data(), ORIENTATION_TOPLEFT, 0))
        {
            for (uint32_t y = 0; y < nHeight; ++y)
            {
                auto* pLine = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
                for (uint32_t x = 0; x < nWidth; ++x)
                {
                    const uint32_t v = raster[std::size_t(y) * nWidth + x];
                    pLine[x] = qRgba(TIFFGetR(v), TIFFGetG(v), TIFFGetB(v), TIFFGetA(v));
                }
            }
        }
        else
            image = QImage();
    }
    TIFFClose(pTiff);
    return image;
}

// The decoder's memory bound for one picture.
constexpr int kDecoderLimitMiB = 256;

// Picture bytes, read within the reader's memory bound.
QImage DecodeImage(const QByteArray& bytes)
{
    if (bytes.startsWith(QByteArrayView("II*\0", 4)) || bytes.startsWith(QByteArrayView("MM\0*", 4)))
        return TiffImageOf(bytes);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kDecoderLimitMiB);
    QImage image = reader.read();
    return image;
}

// The same, pictures met lately on this thread decoded once: an issuer's seal and logo are on each of its
// invoices. Found by their bytes, compared whole; only small pictures are kept.
QImage ImageOf(const QByteArray& bytes)
{
    constexpr qsizetype kMaxKeptPixelBytes = 2 * 1024 * 1024;
    constexpr std::size_t kMaxKept = 8;
    thread_local std::list<std::pair<QByteArray, QImage>> s_decoded;
    for (auto it = s_decoded.begin(); it != s_decoded.end(); ++it)
    {
        if (OfdSameBytes(it->first, bytes))
        {
            s_decoded.splice(s_decoded.begin(), s_decoded, it);
            return it->second;
        }
    }
    QImage image = DecodeImage(bytes);
    if (!image.isNull() && image.sizeInBytes() <= kMaxKeptPixelBytes)
    {
        s_decoded.emplace_front(bytes, image);
        if (s_decoded.size() > kMaxKept)
            s_decoded.pop_back();
    }
    return image;
}

// Pictures are decoded whole: one that would take more than this at four bytes a pixel, as drawing and
// writing hold it, is not, where it can be written as it is stored.
constexpr qint64 kMaxDecodedBytes = qint64(256) * 1024 * 1024;

bool PastDecodingBound(const QSize& size)
{
    return size.isValid() && qint64(size.width()) * size.height() * 4 > kMaxDecodedBytes;
}

quint32 BigEndian32(const QByteArray& bytes, qsizetype n)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + n;
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
}

// Pictures past the decoding bound that cannot be written as they are stored are decoded row by row and
// reduced by a whole factor to at most this many pixels; their sums take four floats a pixel meanwhile.
constexpr qint64 kMaxReducedPixels = qint64(4) * 1024 * 1024;

// The least whole factor (2 at least) that brings a picture of this size within kMaxReducedPixels.
int ReductionFactor(qint64 nWidth, qint64 nHeight)
{
    qint64 nFactor = std::max<qint64>(
        2, qint64(std::ceil(std::sqrt(double(nWidth) * double(nHeight) / kMaxReducedPixels))));
    while (((nWidth + nFactor - 1) / nFactor) * ((nHeight + nFactor - 1) / nFactor) > kMaxReducedPixels)
        ++nFactor;
    return int(std::min<qint64>(nFactor, std::numeric_limits<int>::max()));
}

// Box sums of a picture's pixels over cells of nFactor² pixels, colours weighted by their alpha as a
// painter blends them; a picture of one pass or of Adam7's seven alike, each pixel added to its cell.
class CReducedPicture
{
public:
    CReducedPicture(qint64 nWidth, qint64 nHeight, int nFactor)
        : m_nWidth(nWidth), m_nHeight(nHeight), m_nFactor(nFactor),
          m_nCellsX(int((nWidth + nFactor - 1) / nFactor)), m_nCellsY(int((nHeight + nFactor - 1) / nFactor)),
          m_sums(std::size_t(m_nCellsX) * m_nCellsY * 4, 0.0f)
    {
    }
    // RGBA pixels of row y, the first at column x0, each nStep columns after the one before.
    void AddRow(qint64 y, const uchar* pPixels, qint64 nPixels, qint64 x0, qint64 nStep)
    {
        float* pLine = m_sums.data() + std::size_t(y / m_nFactor) * m_nCellsX * 4;
        qint64 nCell = x0 / m_nFactor, nCellEnd = (nCell + 1) * m_nFactor;
        for (qint64 i = 0, x = x0; i < nPixels; ++i, x += nStep, pPixels += 4)
        {
            if (x >= nCellEnd)
            {
                nCell = x / m_nFactor;
                nCellEnd = (nCell + 1) * m_nFactor;
            }
            float* pSum = pLine + nCell * 4;
            const float a = pPixels[3];
            pSum[0] += pPixels[0] * a;
            pSum[1] += pPixels[1] * a;
            pSum[2] += pPixels[2] * a;
            pSum[3] += a;
        }
    }
    // Each cell's mean; opaque where every pixel was.
    QImage Image() const
    {
        QImage image(m_nCellsX, m_nCellsY, QImage::Format_ARGB32);
        if (image.isNull())
            return image;
        bool bOpaque = true;
        for (int cy = 0; cy < m_nCellsY; ++cy)
        {
            const qint64 nRows = std::min<qint64>(m_nFactor, m_nHeight - qint64(cy) * m_nFactor);
            auto* pLine = reinterpret_cast<QRgb*>(image.scanLine(cy));
            const float* pSum = m_sums.data() + std::size_t(cy) * m_nCellsX * 4;
            for (int cx = 0; cx < m_nCellsX; ++cx, pSum += 4)
            {
                const qint64 nColumns = std::min<qint64>(m_nFactor, m_nWidth - qint64(cx) * m_nFactor);
                const float fCount = float(nRows * nColumns);
                const int a = std::clamp(int(std::lround(pSum[3] / fCount)), 0, 255);
                auto channel = [&](int n)
                { return pSum[3] > 0 ? std::clamp(int(std::lround(pSum[n] / pSum[3])), 0, 255) : 0; };
                pLine[cx] = qRgba(channel(0), channel(1), channel(2), a);
                bOpaque = bOpaque && a == 255;
            }
        }
        return bOpaque ? image.convertToFormat(QImage::Format_RGB32) : image;
    }

private:
    qint64 m_nWidth, m_nHeight;
    int m_nFactor;
    int m_nCellsX, m_nCellsY;
    std::vector<float> m_sums;
};

struct PngInput
{
    const uchar* m_pData;
    std::size_t m_nSize;
    std::size_t m_nRead;
};

void PngRead(png_structp pPng, png_bytep pOut, png_size_t nBytes)
{
    auto* pInput = static_cast<PngInput*>(png_get_io_ptr(pPng));
    if (nBytes > pInput->m_nSize - pInput->m_nRead)
        png_error(pPng, "cut short");
    std::memcpy(pOut, pInput->m_pData + pInput->m_nRead, nBytes);
    pInput->m_nRead += nBytes;
}

[[noreturn]] void PngFailed(png_structp pPng, png_const_charp)
{
    png_longjmp(pPng, 1);
}

void PngWarned(png_structp, png_const_charp) {}

// The rows of a PNG of any kind (16 bits a sample stripped to 8, transparency kept, palettes, Adam7) added to
// sums as libpng reads them; false where the file is damaged or past the deadline. All that lives past a
// failure is made before libpng may jump back here.
bool AddPngRows(const QByteArray& bytes, const QDeadlineTimer& deadline,
                std::unique_ptr<CReducedPicture>& pSums, std::vector<uchar>& row)
{
    PngInput input{reinterpret_cast<const uchar*>(bytes.constData()), std::size_t(bytes.size()), 0};
    png_structp pPng = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFailed, PngWarned);
    if (!pPng)
        return false;
    png_infop pInfo = png_create_info_struct(pPng);
    if (!pInfo || setjmp(png_jmpbuf(pPng)))
    {
        png_destroy_read_struct(&pPng, &pInfo, nullptr);
        return false;
    }
    png_set_read_fn(pPng, &input, PngRead);
    png_read_info(pPng, pInfo);
    png_uint_32 nWidth = 0, nHeight = 0;
    int nDepth = 0, nType = 0, nInterlace = 0;
    png_get_IHDR(pPng, pInfo, &nWidth, &nHeight, &nDepth, &nType, &nInterlace, nullptr, nullptr);
    png_set_expand(pPng);
    png_set_strip_16(pPng);
    png_set_gray_to_rgb(pPng);
    png_set_add_alpha(pPng, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(pPng, pInfo);
    if (png_get_channels(pPng, pInfo) != 4 || png_get_bit_depth(pPng, pInfo) != 8 ||
        png_get_rowbytes(pPng, pInfo) != std::size_t(nWidth) * 4)
        png_error(pPng, "unexpected rows");
    row.resize(std::size_t(nWidth) * 4);
    pSums = std::make_unique<CReducedPicture>(nWidth, nHeight, ReductionFactor(nWidth, nHeight));
    const bool bAdam7 = nInterlace == PNG_INTERLACE_ADAM7;
    for (int nPass = 0; nPass < (bAdam7 ? 7 : 1); ++nPass)
    {
        // Without libpng's interlace handling each pass is read as a picture of its own.
        const png_uint_32 nRows = bAdam7 ? PNG_PASS_ROWS(nHeight, nPass) : nHeight;
        const png_uint_32 nColumns = bAdam7 ? PNG_PASS_COLS(nWidth, nPass) : nWidth;
        if (nRows == 0 || nColumns == 0)
            continue;
        for (png_uint_32 r = 0; r < nRows; ++r)
        {
            if (r % 64 == 0 && deadline.hasExpired())
                png_error(pPng, "timed out");
            png_read_row(pPng, row.data(), nullptr);
            pSums->AddRow(bAdam7 ? PNG_ROW_FROM_PASS_ROW(r, nPass) : r, row.data(), nColumns,
                          bAdam7 ? PNG_PASS_START_COL(nPass) : 0, bAdam7 ? PNG_PASS_COL_OFFSET(nPass) : 1);
        }
    }
    png_destroy_read_struct(&pPng, &pInfo, nullptr);
    return true;
}

// A PNG past the decoding bound, read in rows and reduced; null where it cannot be read.
QImage ReducedPng(const QByteArray& bytes, const QDeadlineTimer& deadline)
{
    std::unique_ptr<CReducedPicture> pSums;
    std::vector<uchar> row;
    if (!AddPngRows(bytes, deadline, pSums, row) || !pSums)
        return QImage();
    return pSums->Image();
}

// The frame of a JPEG: its coding (the SOF marker), sample precision, size and components; false where
// none comes before the first scan.
bool JpegFrame(const QByteArray& bytes, int& nMarker, int& nPrecision, int& nWidth, int& nHeight,
               int& nComponents)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype nSize = bytes.size();
    for (qsizetype n = 2; n + 4 <= nSize;)
    {
        if (p[n] != 0xFF)
            return false;
        const int nCode = p[n + 1];
        if (nCode == 0xFF)
        {
            ++n;
            continue;
        }
        if (nCode >= 0xC0 && nCode <= 0xCF && nCode != 0xC4 && nCode != 0xC8 && nCode != 0xCC)
        {
            if (n + 10 > nSize)
                return false;
            nMarker = nCode;
            nPrecision = p[n + 4];
            nHeight = (p[n + 5] << 8) | p[n + 6];
            nWidth = (p[n + 7] << 8) | p[n + 8];
            nComponents = p[n + 9];
            return nWidth > 0 && nHeight > 0;
        }
        if (nCode == 0xDA)
            return false;
        n += 2 + ((p[n + 2] << 8) | p[n + 3]);
    }
    return false;
}

// Whether a JPEG that PDF cannot take as it is (four components, arithmetic coding) is decoded reduced:
// eight-bit samples, not lossless, and, where the decoder keeps the whole picture's coefficients (a
// progressive one), within the decoding bound in them.
bool JpegReducible(const QByteArray& head)
{
    int nMarker = 0, nPrecision = 0, nWidth = 0, nHeight = 0, nComponents = 0;
    if (!JpegFrame(head, nMarker, nPrecision, nWidth, nHeight, nComponents) || nPrecision != 8 ||
        nMarker == 0xC3 || nMarker == 0xC7 || nMarker == 0xCB || nMarker == 0xCF ||
        !(nComponents == 1 || nComponents == 3 || nComponents == 4))
        return false;
    const bool bProgressive = nMarker == 0xC2 || nMarker == 0xC6 || nMarker == 0xCA || nMarker == 0xCE;
    return !bProgressive || qint64(nWidth) * nHeight * nComponents * 2 <= kMaxDecodedBytes;
}

// Such a JPEG decoded at an eighth, a quarter or a half, as libjpeg scales, and reduced from there.
QImage ReducedJpeg(const QByteArray& bytes)
{
    int nMarker = 0, nPrecision = 0, nWidth = 0, nHeight = 0, nComponents = 0;
    if (!JpegReducible(bytes) || !JpegFrame(bytes, nMarker, nPrecision, nWidth, nHeight, nComponents))
        return QImage();
    const int nFactor = ReductionFactor(nWidth, nHeight);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kDecoderLimitMiB);
    reader.setScaledSize(QSize((nWidth + nFactor - 1) / nFactor, (nHeight + nFactor - 1) / nFactor));
    return reader.read();
}

// A PNG as its compressed rows, where PDF can take them as they are: grey, RGB or a palette of up to eight
// bits a sample, not interlaced, without transparency (which PDF would need apart). With bHeadOnly the
// chunks up to the first row data only (a file's first bytes), nothing kept.
bool UndecodedPng(const QByteArray& bytes, OfdPicture& picture, bool bHeadOnly = false)
{
    if (!bytes.startsWith("\x89PNG\r\n\x1A\n") || bytes.size() < 33 || bytes.mid(12, 4) != "IHDR" ||
        BigEndian32(bytes, 8) != 13)
        return false;
    const quint32 nWidth = BigEndian32(bytes, 16), nHeight = BigEndian32(bytes, 20);
    const int nBits = uchar(bytes[24]), nType = uchar(bytes[25]);
    const bool bStandard = bytes[26] == 0 && bytes[27] == 0 && bytes[28] == 0;
    const bool bDepth = nBits == 1 || nBits == 2 || nBits == 4 || nBits == 8;
    if (nWidth == 0 || nHeight == 0 || nWidth > 0x7FFFFFFF || nHeight > 0x7FFFFFFF || !bStandard || !bDepth ||
        !(nType == 0 || nType == 3 || (nType == 2 && nBits == 8)))
        return false;
    QByteArray rows, palette;
    for (qsizetype n = 33; n + 12 <= bytes.size();)
    {
        const quint32 nLength = BigEndian32(bytes, n);
        if (nLength > quint32(bytes.size() - n - 12))
            return false;
        const QByteArray type = bytes.mid(n + 4, 4);
        if (type == "tRNS")
            return false;
        if (type == "PLTE")
            palette = bytes.mid(n + 8, nLength);
        else if (type == "IDAT")
        {
            if (bHeadOnly)
                break;
            rows += QByteArrayView(bytes).sliced(n + 8, nLength);
        }
        else if (type == "IEND")
            break;
        n += 12 + qsizetype(nLength);
    }
    if (nType == 3 && (palette.isEmpty() || palette.size() % 3 != 0 || palette.size() > 3 * (1 << nBits)))
        return false;
    if (bHeadOnly)
        return true;
    if (rows.isEmpty())
        return false;
    picture.m_strKind = QStringLiteral("png");
    picture.m_bytes = rows;
    picture.m_size = QSize(int(nWidth), int(nHeight));
    picture.m_nPngBits = nBits;
    picture.m_nPngColours = nType == 2 ? 3 : 1;
    picture.m_pngPalette = nType == 3 ? palette : QByteArray();
    return true;
}

// The picture's size as its header gives it, without decoding it; invalid where the header does not say.
QSize StoredSize(const QByteArray& bytes)
{
    if (bytes.startsWith(QByteArrayView("II*\0", 4)) || bytes.startsWith(QByteArrayView("MM\0*", 4)))
        return TiffStoredSize(bytes);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).size();
}

// Whether the decoder refuses the picture whose first bytes these are for the memory it would take.
bool PictureRefused(const QByteArray& head)
{
    QBuffer buffer;
    buffer.setData(head);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // A decoder that does not say what it decodes to (GIF's) is taken to decode to four bytes a pixel.
    const int nBits = reader.imageFormat() == QImage::Format_Invalid
                          ? 32
                          : QImage::toPixelFormat(reader.imageFormat()).bitsPerPixel();
    return size.isValid() && qint64(size.width()) * size.height() * nBits / 8 > qint64(kDecoderLimitMiB)
                                                                                    << 20;
}

// Whether the picture whose bytes (or first bytes) these are is too large to decode whole: a PNG, JPEG or
// TIFF past the bound at four bytes a pixel (the first two carried or reduced instead), or any picture past
// the decoder's own bound in the format it decodes to (16 bits a sample for some PNGs).
bool TooLargeToDecode(const QByteArray& head)
{
    const bool bRows = head.startsWith("\x89PNG") || head.startsWith("\xFF\xD8") ||
                       head.startsWith(QByteArrayView("II*\0", 4)) ||
                       head.startsWith(QByteArrayView("MM\0*", 4));
    return (bRows && PastDecodingBound(StoredSize(head))) || PictureRefused(head);
}

// Whether a picture too large to decode whole, whose first bytes these are, is drawn all the same: written
// as it is stored, or read in rows (a PNG of any kind) or at a fraction of its size (a JPEG) and reduced.
bool PictureAffordable(const QByteArray& head)
{
    OfdPicture picture;
    int nWidth = 0, nHeight = 0, nComponents = 0;
    return head.startsWith("\x89PNG") ||
           (head.startsWith("\xFF\xD8") &&
            (OfdJpegInfo(head, nWidth, nHeight, nComponents) || JpegReducible(head)));
}

// A picture's bytes decoded, with what PDF output writes as it is: a JPEG's bytes, a JBIG2 file's page, and a
// PNG or JPEG too large to decode; other PNGs and JPEGs of that size reduced, drawn at what the bound
// affords.
OfdPicture PictureOfBytes(const QByteArray& bytes,
                          const QDeadlineTimer& deadline = QDeadlineTimer(QDeadlineTimer::Forever))
{
    OfdPicture picture;
    const bool bPng = bytes.startsWith("\x89PNG"), bJpeg = bytes.startsWith("\xFF\xD8");
    const bool bTooLarge = TooLargeToDecode(bytes);
    if ((bPng || bJpeg) && bTooLarge)
    {
        int nWidth = 0, nHeight = 0, nComponents = 0;
        if (UndecodedPng(bytes, picture))
            return picture;
        if (OfdJpegInfo(bytes, nWidth, nHeight, nComponents))
        {
            picture.m_strKind = QStringLiteral("jpg");
            picture.m_bytes = bytes;
            picture.m_size = QSize(nWidth, nHeight);
            return picture;
        }
        picture.m_image = bPng ? ReducedPng(bytes, deadline) : ReducedJpeg(bytes);
        picture.m_size = picture.m_image.size();
        if (!picture.m_image.isNull())
            picture.m_bytes = bytes;
        return picture;
    }
    // Any other kind is not decoded at that size at all.
    if (bTooLarge)
        return picture;
    if (bytes.startsWith("\x97JB2"))
    {
        QByteArray page, globals;
        QSize size;
        if (OfdJbig2Embedded(bytes, page, globals, size))
        {
            picture.m_strKind = QStringLiteral("jb2");
            picture.m_bytes = page;
            picture.m_jbig2Globals = globals;
            picture.m_size = size;
        }
        return picture;
    }
    picture.m_image = ImageOf(bytes);
    picture.m_size = picture.m_image.size();
    if (!picture.m_image.isNull())
        picture.m_bytes = bytes;
    if (!picture.m_image.isNull() && bytes.startsWith("\xFF\xD8"))
        picture.m_strKind = QStringLiteral("jpg");
    return picture;
}

// Appends an elliptical arc from the current point, as SVG draws it, in cubic pieces.
void ArcTo(QPainterPath& path, double rx, double ry, double dAngle, bool bLarge, bool bSweep, double x2,
           double y2)
{
    const QPointF p1 = path.currentPosition();
    if (p1 == QPointF(x2, y2))
        return;
    if (rx == 0 || ry == 0)
    {
        path.lineTo(x2, y2);
        return;
    }
    rx = std::abs(rx);
    ry = std::abs(ry);
    const double phi = dAngle * M_PI / 180.0;
    const double c = std::cos(phi), s = std::sin(phi);
    const double dx = (p1.x() - x2) / 2, dy = (p1.y() - y2) / 2;
    const double x1p = c * dx + s * dy, y1p = -s * dx + c * dy;
    const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    if (lambda > 1)
    {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
    if (bLarge == bSweep)
        coef = -coef;
    const double cxp = coef * rx * y1p / ry, cyp = -coef * ry * x1p / rx;
    const double cx = c * cxp - s * cyp + (p1.x() + x2) / 2, cy = s * cxp + c * cyp + (p1.y() + y2) / 2;
    auto angle = [](double ux, double uy, double vx, double vy)
    {
        const double a = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
        return a;
    };
    const double t1 = angle(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry);
    double dt = angle((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
    if (!bSweep && dt > 0)
        dt -= 2 * M_PI;
    else if (bSweep && dt < 0)
        dt += 2 * M_PI;
    const int nPieces = std::max(1, static_cast<int>(std::ceil(std::abs(dt) / (M_PI / 2))));
    const double step = dt / nPieces;
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    auto at = [&](double t)
    {
        return QPointF(cx + rx * std::cos(t) * c - ry * std::sin(t) * s,
                       cy + rx * std::cos(t) * s + ry * std::sin(t) * c);
    };
    auto tangent = [&](double t)
    {
        return QPointF(-rx * std::sin(t) * c - ry * std::cos(t) * s,
                       -rx * std::sin(t) * s + ry * std::cos(t) * c);
    };
    double t = t1;
    for (int i = 0; i < nPieces; ++i)
    {
        const double tNext = t + step;
        const QPointF a = at(t), b = at(tNext);
        path.cubicTo(a + k * tangent(t), b - k * tangent(tNext), i + 1 == nPieces ? QPointF(x2, y2) : b);
        t = tNext;
    }
}

struct FontInfo
{
    QString m_strName;
    QString m_strFamily;
    QString m_strFile; // resolved name inside the package, empty when named only
    bool m_bBold = false;
    bool m_bItalic = false;
};

QString MatchInstalledFamily(const QString& strName);

// The nearest installed family for a named font, matched once a thread for each name.
QString InstalledFamilyFor(const QString& strName)
{
    thread_local std::map<QString, QString> t_matched;
    if (const auto it = t_matched.find(strName); it != t_matched.end())
        return it->second;
    const QString strFamily = MatchInstalledFamily(strName);
    if (t_matched.size() < 256)
        t_matched.emplace(strName, strFamily);
    return strFamily;
}

QString MatchInstalledFamily(const QString& strName)
{
    static const QStringList families = QFontDatabase::families();
    const QString name = strName.toLower();
    auto first = [&](std::initializer_list<const char*> candidates) -> QString
    {
        for (const char* pszCandidate : candidates)
        {
            const QString candidate = QString::fromUtf8(pszCandidate);
            if (families.contains(candidate, Qt::CaseInsensitive))
                return candidate;
        }
        return QString();
    };
    QString found;
    if (name.contains(QStringLiteral("黑")) || name.contains(QLatin1String("hei")) ||
        name.contains(QStringLiteral("雅黑")) || name.contains(QLatin1String("yahei")))
        found = first({"Noto Sans CJK SC", "WenQuanYi Zen Hei", "Droid Sans Fallback"});
    else if (name.contains(QStringLiteral("楷")) || name.contains(QLatin1String("kai")))
        found = first({"AR PL UKai CN", "AR PL KaitiM GB", "Noto Serif CJK SC", "Noto Sans CJK SC"});
    else if (name.contains(QLatin1String("courier")) || name.contains(QLatin1String("mono")))
        found = first({"Liberation Mono", "DejaVu Sans Mono", "Noto Sans Mono"});
    else if (name.contains(QLatin1String("arial")) || name.contains(QLatin1String("helvetica")))
        found = first({"Liberation Sans", "DejaVu Sans", "Noto Sans CJK SC"});
    else if (name.contains(QLatin1String("times")))
        found = first({"Liberation Serif", "DejaVu Serif", "Noto Serif CJK SC"});
    // 宋体, 仿宋 and everything else: a Song face, the invoices' usual one.
    if (found.isEmpty())
        found = first({"Noto Serif CJK SC", "AR PL UMing CN", "Noto Sans CJK SC", "DejaVu Serif"});
    return found;
}

struct DrawParam
{
    pugi::xml_node m_node;
    QString m_strRelative;
};

QColor ColorOf(const pugi::xml_node& node, const std::map<QString, QString>& colorSpaces)
{
    const char* pszValue = AttrValue(node, "Value");
    std::vector<double> v;
    if (pszValue && std::strchr(pszValue, '#'))
    {
        const QString strValue = Attr(node, "Value");
        for (QString token : strValue.split(Separators(), Qt::SkipEmptyParts))
        {
            bool bOk = false;
            const int n = token.remove(u'#').toInt(&bOk, 16);
            if (!bOk)
                break;
            v.push_back(n);
        }
    }
    else
        v = OfdNumbers(pszValue);
    // Looked up even without the attribute: a space may be listed without its ID.
    const auto it = colorSpaces.empty() ? colorSpaces.end() : colorSpaces.find(Attr(node, "ColorSpace"));
    const QString strType = it == colorSpaces.end() ? QString() : it->second.toUpper();
    auto channel = [](double d) { return std::clamp(static_cast<int>(std::lround(d)), 0, 255); };
    QColor color(Qt::black);
    if (strType == QLatin1String("GRAY") || v.size() == 1)
    {
        if (!v.empty())
            color = QColor(channel(v[0]), channel(v[0]), channel(v[0]));
    }
    else if (strType == QLatin1String("CMYK") || v.size() == 4)
    {
        if (v.size() >= 4)
            color = QColor::fromCmyk(channel(v[0]), channel(v[1]), channel(v[2]), channel(v[3])).toRgb();
    }
    else if (v.size() >= 3)
        color = QColor(channel(v[0]), channel(v[1]), channel(v[2]));
    const char* pszAlpha = AttrValue(node, "Alpha");
    if (!IsBlank(pszAlpha))
        color.setAlpha(std::clamp(IntOf(pszAlpha), 0, 255));
    return color;
}
// A fill's shading (axial or radial, its segments' colours as stops), in the object's space; a plain brush
// of the colour given when there is none.
QBrush ShadingOf(const pugi::xml_node& fill, const QColor& plain,
                 const std::map<QString, QString>& colorSpaces)
{
    const pugi::xml_node axial = Child(fill, "AxialShd");
    const pugi::xml_node radial = Child(fill, "RadialShd");
    const pugi::xml_node shading = axial ? axial : radial;
    if (!shading)
        return QBrush(plain);
    const std::vector<double> start = Numbers(Attr(shading, "StartPoint"));
    const std::vector<double> end = Numbers(Attr(shading, "EndPoint"));
    if (start.size() < 2 || end.size() < 2)
        return QBrush(plain);
    QGradientStops stops;
    for (const pugi::xml_node& segment : Children(shading, "Segment"))
    {
        const QString strPosition = Attr(segment, "Position");
        const double dPosition =
            strPosition.isEmpty() ? (stops.isEmpty() ? 0.0 : 1.0) : strPosition.toDouble();
        stops.append({std::clamp(dPosition, 0.0, 1.0), ColorOf(Child(segment, "Color"), colorSpaces)});
    }
    if (stops.isEmpty())
        return QBrush(plain);
    std::stable_sort(stops.begin(), stops.end(),
                     [](const QGradientStop& a, const QGradientStop& b) { return a.first < b.first; });
    if (axial)
    {
        QLinearGradient gradient(start[0], start[1], end[0], end[1]);
        gradient.setStops(stops);
        return QBrush(gradient);
    }
    QRadialGradient gradient(QPointF(end[0], end[1]), Attr(shading, "EndRadius").toDouble(),
                             QPointF(start[0], start[1]), Attr(shading, "StartRadius").toDouble());
    gradient.setStops(stops);
    return QBrush(gradient);
}
} // namespace

OfdInvoiceTags OfdInvoiceTagsOf(const std::map<QString, QString>& fields)
{
    OfdInvoiceTags tags;
    tags.m_fields = fields;
    // The names made strings once: every invoice's tags are picked by them.
    auto names = [](std::initializer_list<const char*> list)
    {
        QStringList strings;
        for (const char* pszName : list)
            strings.append(QString::fromUtf8(pszName));
        return strings;
    };
    static const QStringList s_type = names({"InvoiceType", "发票类型"});
    static const QStringList s_code = names({"InvoiceCode", "发票代码"});
    static const QStringList s_number = names({"InvoiceNo", "InvoiceNumber", "发票号码"});
    static const QStringList s_date = names({"IssueDate", "开票日期", "IssueTime", "RequestTime"});
    static const QStringList s_amount =
        names({"TaxExclusiveTotalAmount", "TotalAmount", "TotalAmWithoutTax", "合计金额", "金额"});
    static const QStringList s_check = names({"InvoiceCheckCode", "CheckCode", "校验码"});
    // Only names that say "seller": a group's plain "Name" may be the buyer's.
    static const QStringList s_sellerName =
        names({"SellerName", "销售方名称", "销方名称", "Seller/Name", "销售方/名称",
               "SellerInformation/SellerName", "Seller/SellerName"});
    static const QStringList s_sellerTaxId =
        names({"SellerTaxID", "SellerTaxId", "SellerTaxNo", "SellerIdNum", "SellerTaxpayerID",
               "销售方纳税人识别号", "销售方统一社会信用代码/纳税人识别号", "销方识别号", "销售方识别号",
               "Seller/TaxID", "Seller/TaxId", "Seller/IdNum", "销售方/纳税人识别号"});
    auto pick = [&](const QStringList& list) -> QString
    {
        for (const QString& strName : list)
        {
            const auto it = fields.find(strName);
            if (it != fields.end() && !it->second.isEmpty())
                return it->second;
        }
        return QString();
    };
    tags.m_strType = pick(s_type);
    tags.m_strCode = pick(s_code);
    tags.m_strNumber = pick(s_number);
    tags.m_strDate = pick(s_date);
    tags.m_strAmount = pick(s_amount);
    tags.m_strCheck = pick(s_check);
    tags.m_strSellerName = pick(s_sellerName);
    tags.m_strSellerTaxId = pick(s_sellerTaxId);
    return tags;
}

QPainterPath OfdPathFromAbbreviatedData(const QString& strData)
{
    QPainterPath path;
    const std::vector<QStringView> tokens = Tokens(strData);
    std::size_t i = 0;
    auto numbers = [&](int n, double* out)
    {
        if (i + n > tokens.size())
            return false;
        for (int k = 0; k < n; ++k)
        {
            bool bOk = false;
            out[k] = tokens[i + k].toDouble(&bOk);
            if (!bOk || !std::isfinite(out[k]) || std::abs(out[k]) > kMaxCoordinate)
                return false;
        }
        i += n;
        return true;
    };
    double a[7];
    while (i < tokens.size())
    {
        const QStringView command = tokens[i++];
        if (command == QLatin1String("S") || command == QLatin1String("M"))
        {
            if (!numbers(2, a))
                break;
            path.moveTo(a[0], a[1]);
        }
        else if (command == QLatin1String("L"))
        {
            if (!numbers(2, a))
                break;
            path.lineTo(a[0], a[1]);
        }
        else if (command == QLatin1String("Q"))
        {
            if (!numbers(4, a))
                break;
            path.quadTo(a[0], a[1], a[2], a[3]);
        }
        else if (command == QLatin1String("B"))
        {
            if (!numbers(6, a))
                break;
            path.cubicTo(a[0], a[1], a[2], a[3], a[4], a[5]);
        }
        else if (command == QLatin1String("A"))
        {
            if (!numbers(7, a))
                break;
            ArcTo(path, a[0], a[1], a[2], a[3] != 0, a[4] != 0, a[5], a[6]);
        }
        else if (command == QLatin1String("C"))
            path.closeSubpath();
        else
            break;
    }
    return path;
}

std::vector<double> OfdDeltas(const QString& strDeltas, std::size_t nMax)
{
    std::vector<double> deltas;
    const std::vector<QStringView> tokens = Tokens(strDeltas);
    for (std::size_t i = 0; i < tokens.size(); ++i)
    {
        if (tokens[i] == QLatin1String("g"))
        {
            if (i + 2 >= tokens.size())
                break;
            bool bCount = false, bStep = false;
            const int nCount = tokens[i + 1].toInt(&bCount);
            const double dStep = tokens[i + 2].toDouble(&bStep);
            if (!bCount || !bStep || nCount < 0 || !std::isfinite(dStep))
                break;
            // A text code has no more characters than its text holds; a count past that is a fault.
            for (int k = 0; k < nCount && deltas.size() < nMax; ++k)
                deltas.push_back(dStep);
            i += 2;
            continue;
        }
        bool bOk = false;
        const double d = tokens[i].toDouble(&bOk);
        if (!bOk || !std::isfinite(d) || deltas.size() >= nMax)
            break;
        deltas.push_back(d);
    }
    return deltas;
}

namespace
{
using DerItem = OfdDerElement;
} // namespace

bool OfdDerElements(const QByteArray& der, qsizetype nStart, qsizetype nEnd,
                    std::vector<OfdDerElement>& items)
{
    if (nStart < 0 || nEnd > der.size() || nStart > nEnd)
        return false;
    qsizetype i = nStart;
    while (i < nEnd)
    {
        if (nEnd - i < 2)
            return false;
        DerItem item;
        item.m_nTag = static_cast<unsigned char>(der[i++]);
        if ((item.m_nTag & 0x1F) == 0x1F)
            return false; // long tag numbers are not used by seals
        unsigned nFirst = static_cast<unsigned char>(der[i++]);
        qsizetype nLength = 0;
        if (nFirst < 0x80)
            nLength = nFirst;
        else
        {
            const unsigned nBytes = nFirst & 0x7F;
            if (nBytes == 0 || nBytes > 4 || nEnd - i < nBytes)
                return false;
            for (unsigned k = 0; k < nBytes; ++k)
                nLength = (nLength << 8) | static_cast<unsigned char>(der[i++]);
        }
        if (nLength < 0 || nLength > nEnd - i)
            return false;
        item.m_nStart = i;
        item.m_nLength = nLength;
        items.push_back(item);
        i += nLength;
    }
    return true;
}

namespace
{
bool DerItems(const QByteArray& der, qsizetype nStart, qsizetype nEnd, std::vector<DerItem>& items)
{
    return OfdDerElements(der, nStart, nEnd, items);
}

QString PictureKind(const QByteArray& bytes)
{
    if (bytes.startsWith("\x89PNG"))
        return QStringLiteral("png");
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("jpg");
    if (bytes.startsWith("GIF8"))
        return QStringLiteral("gif");
    if (bytes.startsWith("BM"))
        return QStringLiteral("bmp");
    if (bytes.startsWith("PK\x03\x04"))
        return QStringLiteral("ofd");
    return QString();
}

bool FindPicture(const QByteArray& der, qsizetype nStart, qsizetype nEnd, int nDepth, int& nBudget,
                 QByteArray& picture, QString& strKind)
{
    std::vector<DerItem> items;
    if (nDepth > 32 || --nBudget < 0 || !DerItems(der, nStart, nEnd, items))
        return false;
    for (const DerItem& item : items)
    {
        const bool bConstructed = (item.m_nTag & 0x20) != 0;
        if (item.m_nTag == 0x04 || item.m_nTag == 0x03)
        {
            // An octet string (or a bit string, less its unused-bits byte) holding the picture, or more DER.
            const qsizetype nSkip = item.m_nTag == 0x03 ? 1 : 0;
            if (item.m_nLength <= nSkip)
                continue;
            // The kind from the first bytes, without copying every octet string met.
            const QString strFound = PictureKind(QByteArray::fromRawData(
                der.constData() + item.m_nStart + nSkip, std::min<qsizetype>(8, item.m_nLength - nSkip)));
            if (!strFound.isEmpty())
            {
                picture = der.mid(item.m_nStart + nSkip, item.m_nLength - nSkip);
                strKind = strFound;
                return true;
            }
            if (FindPicture(der, item.m_nStart + nSkip, item.m_nStart + item.m_nLength, nDepth + 1, nBudget,
                            picture, strKind))
                return true;
        }
        else if (bConstructed && FindPicture(der, item.m_nStart, item.m_nStart + item.m_nLength, nDepth + 1,
                                             nBudget, picture, strKind))
            return true;
    }
    return false;
}
} // namespace

bool OfdSealPicture(const QByteArray& der, QByteArray& picture, QString& strKind)
{
    int nBudget = 100000;
    picture.clear();
    strKind.clear();
    return FindPicture(der, 0, der.size(), 0, nBudget, picture, strKind);
}

struct COfdReader::Impl
{
    COfdPackage m_package;
    std::set<EOfdNote>* m_pNotes = nullptr;
    int m_nSealDepth = 0;
    // Parsed XML files by name, kept while the reader lives (their nodes are referred to).
    std::map<QString, std::unique_ptr<pugi::xml_document>> m_xml;
    QString m_strDocDir;
    QString m_strDocFile;
    QSizeF m_defaultSize;
    QRectF m_defaultBox;
    struct Page
    {
        QString m_strId;
        QString m_strFile;
        pugi::xml_node m_node;
        QRectF m_box;
    };
    std::vector<Page> m_pages;
    // Templates by id: their file.
    std::map<QString, QString> m_templates;
    std::map<QString, FontInfo> m_fonts;
    std::map<QString, QString> m_media;
    std::map<QString, QString> m_colorSpaces;
    std::map<QString, DrawParam> m_drawParams;
    std::map<QString, pugi::xml_node> m_composites;
    std::map<QString, OfdPicture> m_pictures;
    // Faces by font id and style, once loaded; the fallbacks for characters a face lacks.
    std::map<QString, std::shared_ptr<const OfdFace>> m_faces;
    std::map<std::pair<QString, int>, std::shared_ptr<const OfdFace>> m_fontFaces;
    std::vector<std::shared_ptr<const OfdFace>> m_fallbacks;
    // Annotation files by page id.
    std::map<QString, std::vector<QString>> m_annotations;
    struct Stamp
    {
        QString m_strPageRef;
        QRectF m_box;
        QString m_strValueFile;
        QString m_strSealFile;
    };
    std::vector<Stamp> m_stamps;
    std::map<QString, QString> m_objectTexts;
    std::set<QString> m_active; // templates and composites being drawn, against loops
    bool m_bTooLarge = false;   // a file the document needs unpacks past the bounds
    QDeadlineTimer m_deadline{QDeadlineTimer::Forever};
    int m_nMaxPages = 0;
    bool m_bTimedOut = false;

    // Past the caller's time: reading and checking stop at their next step.
    bool Expired()
    {
        if (!m_bTimedOut && m_deadline.hasExpired())
            m_bTimedOut = true;
        return m_bTimedOut;
    }

    void Note(EOfdNote eNote) { m_pNotes->insert(eNote); }

    // The XML of a file; null when missing or not well-formed (bBad tells which).
    pugi::xml_node Xml(const QString& strName, bool* pBad = nullptr)
    {
        const QString strKey = m_package.Key(strName);
        auto it = m_xml.find(strKey);
        if (it == m_xml.end() && Expired())
            return pugi::xml_node();
        if (it == m_xml.end())
        {
            QByteArray bytes;
            bool bTooLarge = false;
            std::unique_ptr<pugi::xml_document> pDoc;
            const bool bRead = m_package.Read(strName, bytes, &bTooLarge);
            m_bTooLarge = m_bTooLarge || bTooLarge || bytes.size() > kMaxXmlBytes;
            if (bRead && bytes.size() <= kMaxXmlBytes)
            {
                pDoc = std::make_unique<pugi::xml_document>();
                // No document type is read: entities other than the five built-in ones stay as written.
                if (!pDoc->load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()),
                                       pugi::parse_default & ~pugi::parse_doctype))
                {
                    pDoc.reset();
                    if (pBad)
                        *pBad = true;
                }
            }
            it = m_xml.emplace(strKey, std::move(pDoc)).first;
        }
        return it->second ? it->second->document_element() : pugi::xml_node();
    }

    // A location as the document gives it: absolute in the package (a leading separator), or relative to
    // one of the folders given, or to the package's root, whichever names a file.
    QString Resolve(const QString& strLoc, std::initializer_list<QString> dirs) const
    {
        QString loc = strLoc.trimmed();
        loc.replace(u'\\', u'/');
        if (loc.isEmpty())
            return QString();
        if (loc.startsWith(u'/'))
        {
            const QString strName = COfdPackage::Normalize(loc);
            return m_package.Has(strName) ? strName : QString();
        }
        for (const QString& dir : dirs)
        {
            const QString strName = COfdPackage::Normalize(dir + loc);
            if (!strName.isEmpty() && m_package.Has(strName))
                return strName;
        }
        const QString strName = COfdPackage::Normalize(loc);
        return !strName.isEmpty() && m_package.Has(strName) ? strName : QString();
    }

    void ReadResources(const QString& strFile)
    {
        const pugi::xml_node res = Xml(strFile);
        if (!res)
            return;
        const QString strDir = DirOf(strFile);
        QString strBase = Attr(res, "BaseLoc");
        strBase.replace(u'\\', u'/');
        if (!strBase.isEmpty() && !strBase.endsWith(u'/'))
            strBase += u'/';
        const QString strBaseDir =
            strBase.startsWith(u'/') ? COfdPackage::Normalize(strBase) + u'/' : strDir + strBase;
        const std::initializer_list<QString> dirs = {strBaseDir, strDir, m_strDocDir, m_strDocDir + strBase};
        for (const pugi::xml_node& fonts : Children(res, "Fonts"))
        {
            for (const pugi::xml_node& font : Children(fonts, "Font"))
            {
                FontInfo info;
                info.m_strName = Attr(font, "FontName");
                info.m_strFamily = Attr(font, "FamilyName");
                info.m_bBold = Flag(font, "Bold", false);
                info.m_bItalic = Flag(font, "Italic", false);
                const pugi::xml_node file = Child(font, "FontFile");
                if (file)
                {
                    info.m_strFile = Resolve(Text(file), dirs);
                    if (info.m_strFile.isEmpty())
                        Note(EOfdNote::ResourceMissing);
                }
                m_fonts[Attr(font, "ID")] = info;
            }
        }
        for (const pugi::xml_node& spaces : Children(res, "ColorSpaces"))
        {
            for (const pugi::xml_node& space : Children(spaces, "ColorSpace"))
                m_colorSpaces[Attr(space, "ID")] = Attr(space, "Type");
        }
        for (const pugi::xml_node& params : Children(res, "DrawParams"))
        {
            for (const pugi::xml_node& param : Children(params, "DrawParam"))
                m_drawParams[Attr(param, "ID")] = {param, Attr(param, "Relative")};
        }
        for (const pugi::xml_node& medias : Children(res, "MultiMedias"))
        {
            for (const pugi::xml_node& media : Children(medias, "MultiMedia"))
            {
                const QString strFile = Resolve(Text(Child(media, "MediaFile")), dirs);
                m_media[Attr(media, "ID")] = strFile;
            }
        }
        for (const pugi::xml_node& units : Children(res, "CompositeGraphicUnits"))
        {
            for (const pugi::xml_node& unit : Children(units, "CompositeGraphicUnit"))
                m_composites[Attr(unit, "ID")] = unit;
        }
    }

    EOfdError Open(const QByteArray& bytes)
    {
        EOfdError eError = m_package.Open(bytes);
        if (eError == EOfdError::None)
            eError = OpenDocument();
        if (m_bTimedOut)
            return EOfdError::TimedOut;
        return eError != EOfdError::None && m_bTooLarge ? EOfdError::TooLarge : eError;
    }

    EOfdError OpenDocument()
    {
        bool bBad = false;
        const pugi::xml_node ofd = Xml(QStringLiteral("OFD.xml"), &bBad);
        if (!ofd)
            return bBad ? EOfdError::BadXml : EOfdError::NoDocument;
        const pugi::xml_node body = Child(ofd, "DocBody");
        const QString strDocFile = Resolve(Text(Child(body, "DocRoot")), {});
        if (strDocFile.isEmpty())
            return EOfdError::NoDocument;
        m_strDocDir = DirOf(strDocFile);
        m_strDocFile = strDocFile;
        const pugi::xml_node doc = Xml(strDocFile, &bBad);
        if (!doc)
            return bBad ? EOfdError::BadXml : EOfdError::NoDocument;
        const std::initializer_list<QString> docDirs = {m_strDocDir};
        const pugi::xml_node common = Child(doc, "CommonData");
        m_defaultBox = Box(Child(Child(common, "PageArea"), "PhysicalBox").child_value());
        for (const char* pszRes : {"PublicRes", "DocumentRes"})
        {
            for (const pugi::xml_node& res : Children(common, pszRes))
                ReadResources(Resolve(Text(res), docDirs));
        }
        for (const pugi::xml_node& tpl : Children(common, "TemplatePage"))
            m_templates[Attr(tpl, "ID")] = Resolve(Attr(tpl, "BaseLoc"), docDirs);
        const std::vector<pugi::xml_node> pages = Children(Child(doc, "Pages"), "Page");
        if (m_nMaxPages > 0 && pages.size() > static_cast<std::size_t>(m_nMaxPages))
            return EOfdError::TooManyPages;
        for (const pugi::xml_node& page : pages)
        {
            Page entry;
            entry.m_strId = Attr(page, "ID");
            entry.m_strFile = Resolve(Attr(page, "BaseLoc"), docDirs);
            entry.m_node = entry.m_strFile.isEmpty() ? pugi::xml_node() : Xml(entry.m_strFile, &bBad);
            if (!entry.m_node)
                return bBad ? EOfdError::BadXml : EOfdError::NoDocument;
            const QString strPageDir = DirOf(entry.m_strFile);
            for (const pugi::xml_node& res : Children(entry.m_node, "PageRes"))
                ReadResources(Resolve(Text(res), {strPageDir, m_strDocDir}));
            QRectF box = Box(Child(Child(entry.m_node, "Area"), "PhysicalBox").child_value());
            if (box.isEmpty())
                box = m_defaultBox;
            if (!IsGoodSize(box.size()))
                return EOfdError::BadPageSize;
            entry.m_box = box;
            m_pages.push_back(entry);
        }
        if (m_pages.empty())
            return EOfdError::NoPages;
        // Templates' own resources.
        for (const auto& [strId, strFile] : m_templates)
        {
            const pugi::xml_node tpl = strFile.isEmpty() ? pugi::xml_node() : Xml(strFile);
            for (const pugi::xml_node& res : Children(tpl, "PageRes"))
                ReadResources(Resolve(Text(res), {DirOf(strFile), m_strDocDir}));
        }
        ReadAnnotations(Resolve(Text(Child(doc, "Annotations")), docDirs));
        QString strSignatures = Resolve(Text(Child(body, "Signatures")), {});
        if (strSignatures.isEmpty())
            strSignatures = Resolve(Text(Child(doc, "Signatures")), docDirs);
        ReadSignatures(strSignatures);
        CollectTexts();
        return EOfdError::None;
    }

    void ReadAnnotations(const QString& strFile)
    {
        const pugi::xml_node annotations = strFile.isEmpty() ? pugi::xml_node() : Xml(strFile);
        for (const pugi::xml_node& page : Children(annotations, "Page"))
        {
            const QString strLoc = Resolve(Text(Child(page, "FileLoc")), {DirOf(strFile), m_strDocDir});
            if (!strLoc.isEmpty())
                m_annotations[Attr(page, "PageID")].push_back(strLoc);
        }
    }

    void ReadSignatures(const QString& strFile)
    {
        const pugi::xml_node signatures = strFile.isEmpty() ? pugi::xml_node() : Xml(strFile);
        for (const pugi::xml_node& signature : Children(signatures, "Signature"))
        {
            const QString strSignFile = Resolve(Attr(signature, "BaseLoc"), {DirOf(strFile), m_strDocDir});
            const pugi::xml_node sign = strSignFile.isEmpty() ? pugi::xml_node() : Xml(strSignFile);
            if (!sign)
            {
                Note(EOfdNote::SealUnreadable);
                continue;
            }
            const QString strDir = DirOf(strSignFile);
            const QString strValue = Resolve(Text(Child(sign, "SignedValue")), {strDir, m_strDocDir});
            const QString strSeal = Resolve(QStringLiteral("Seal.esl"), {strDir});
            const std::vector<pugi::xml_node> stamps = Children(Child(sign, "SignedInfo"), "StampAnnot");
            if (stamps.empty())
                Note(EOfdNote::SealUnreadable);
            for (const pugi::xml_node& stamp : stamps)
                m_stamps.push_back(
                    {Attr(stamp, "PageRef"), Box(AttrValue(stamp, "Boundary")), strValue, strSeal});
        }
    }

    // The texts of text objects by id, for the custom tags.
    void CollectTexts()
    {
        std::function<void(const pugi::xml_node&, int)> walk = [&](const pugi::xml_node& node, int nDepth)
        {
            if (nDepth > 64)
                return;
            for (pugi::xml_node child : node.children())
            {
                if (Is(child, "TextObject"))
                {
                    QString strText;
                    for (const pugi::xml_node& code : Children(child, "TextCode"))
                        strText += QString::fromUtf8(code.child_value());
                    m_objectTexts[Attr(child, "ID")] = strText;
                }
                else if (child.type() == pugi::node_element)
                    walk(child, nDepth + 1);
            }
        };
        for (const Page& page : m_pages)
            walk(page.m_node, 0);
        for (const auto& [strId, strFile] : m_templates)
        {
            if (!strFile.isEmpty())
                walk(Xml(strFile), 0);
        }
    }

    void ReadTags(OfdInvoiceTags& tags)
    {
        const pugi::xml_node doc = Xml(m_strDocFile);
        const QString strFile = Resolve(Text(Child(doc, "CustomTags")), {m_strDocDir});
        const pugi::xml_node custom = strFile.isEmpty() ? pugi::xml_node() : Xml(strFile);
        for (const pugi::xml_node& tag : Children(custom, "CustomTag"))
        {
            const QString strTagFile = Resolve(Text(Child(tag, "FileLoc")), {DirOf(strFile), m_strDocDir});
            const pugi::xml_node root = strTagFile.isEmpty() ? pugi::xml_node() : Xml(strTagFile);
            // Groups ("Buyer", "Seller") hold fields of their own; a field is its object references' texts,
            // or its own text.
            std::function<void(const pugi::xml_node&, const QString&, int)> walk =
                [&](const pugi::xml_node& node, const QString& strGroup, int nDepth)
            {
                for (pugi::xml_node field : node.children())
                {
                    if (field.type() != pugi::node_element)
                        continue;
                    const QString strName = QString::fromUtf8(LocalName(field));
                    const bool bRefs = !Children(field, "ObjectRef").empty();
                    const bool bGroup =
                        !bRefs && field.first_child() && field.first_child().type() == pugi::node_element;
                    if (bGroup)
                    {
                        if (nDepth < 8)
                            walk(field, strName, nDepth + 1);
                        continue;
                    }
                    QString strText;
                    for (pugi::xml_node ref : field.children())
                    {
                        if (Is(ref, "ObjectRef"))
                            strText += m_objectTexts[Text(ref)];
                    }
                    if (!bRefs)
                        strText = Text(field);
                    if (strGroup.isEmpty())
                        tags.m_fields[strName] = strText.trimmed();
                    else
                    {
                        tags.m_fields.emplace(strName, strText.trimmed());
                        tags.m_fields[strGroup + u'/' + strName] = strText.trimmed();
                    }
                }
            };
            walk(root, QString(), 0);
        }
        ReadAttachedInvoice(doc, tags.m_fields);
        tags = OfdInvoiceTagsOf(tags.m_fields);
    }

    // The invoice some issuers attach as XML: its leaf elements by name, where the tags did not name them.
    void ReadAttachedInvoice(const pugi::xml_node& doc, std::map<QString, QString>& fields)
    {
        const QString strList = Resolve(Text(Child(doc, "Attachments")), {m_strDocDir});
        const pugi::xml_node attachments = strList.isEmpty() ? pugi::xml_node() : Xml(strList);
        for (const pugi::xml_node& attachment : Children(attachments, "Attachment"))
        {
            const QString strFile =
                Resolve(Text(Child(attachment, "FileLoc")), {DirOf(strList), m_strDocDir});
            if (!strFile.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
                continue;
            std::function<void(const pugi::xml_node&, int)> walk = [&](const pugi::xml_node& node, int nDepth)
            {
                if (nDepth > 32)
                    return;
                for (pugi::xml_node child : node.children())
                {
                    if (child.type() != pugi::node_element)
                        continue;
                    if (!child.first_child() || child.first_child().type() == pugi::node_pcdata)
                    {
                        fields.emplace(QString::fromUtf8(LocalName(child)), Text(child));
                        // The seller's "Name" and the buyer's differ only by their group.
                        if (nDepth > 0)
                            fields.emplace(QString::fromUtf8(LocalName(node)) + u'/' +
                                               QString::fromUtf8(LocalName(child)),
                                           Text(child));
                    }
                    else
                        walk(child, nDepth + 1);
                }
            };
            walk(Xml(strFile), 0);
        }
    }

    // Drawing.

    struct State
    {
        QColor m_fill = Qt::black;
        QColor m_stroke = Qt::black;
        double m_dLineWidth = 0.353;
        bool m_bHasFill = false;
        bool m_bHasStroke = false;
    };

    // What a draw parameter (and those it is relative to) says, over the state given.
    void ApplyDrawParam(const QString& strId, State& state, int nDepth = 0)
    {
        const auto it = m_drawParams.find(strId);
        if (strId.isEmpty() || it == m_drawParams.end() || nDepth > kMaxDepth)
            return;
        ApplyDrawParam(it->second.m_strRelative, state, nDepth + 1);
        const pugi::xml_node node = it->second.m_node;
        const QString strWidth = Attr(node, "LineWidth");
        if (!strWidth.isEmpty())
            state.m_dLineWidth = strWidth.toDouble();
        if (const pugi::xml_node fill = Child(node, "FillColor"))
        {
            state.m_fill = ColorOf(fill, m_colorSpaces);
            state.m_bHasFill = true;
        }
        if (const pugi::xml_node stroke = Child(node, "StrokeColor"))
        {
            state.m_stroke = ColorOf(stroke, m_colorSpaces);
            state.m_bHasStroke = true;
        }
    }

    QPainterPath ClipOf(const pugi::xml_node& object)
    {
        QPainterPath result;
        bool bAny = false;
        for (const pugi::xml_node& clip : Children(Child(object, "Clips"), "Clip"))
        {
            QPainterPath areas;
            for (const pugi::xml_node& area : Children(clip, "Area"))
            {
                QPainterPath path;
                if (const pugi::xml_node pathObject = Child(area, "Path"))
                {
                    const QRectF box = Box(Attr(pathObject, "Boundary"));
                    QTransform t = Ctm(Attr(pathObject, "CTM")) * QTransform::fromTranslate(box.x(), box.y());
                    path = t.map(OfdPathFromAbbreviatedData(Text(Child(pathObject, "AbbreviatedData"))));
                }
                else if (const pugi::xml_node text = Child(area, "Text"))
                    path.addRect(Box(Attr(text, "Boundary")));
                areas.addPath(Ctm(Attr(area, "CTM")).map(path));
            }
            result = bAny ? result.intersected(areas) : areas;
            bAny = true;
        }
        return result;
    }

    // The canvas placed in the object's space: the boundary's origin, then its matrix; clips set.
    void Place(const pugi::xml_node& object, COfdCanvas& canvas)
    {
        const QRectF box = Box(AttrValue(object, "Boundary"));
        canvas.Transform(QTransform::fromTranslate(box.x(), box.y()));
        const QPainterPath clip = ClipOf(object);
        if (!clip.isEmpty())
            canvas.Clip(clip);
        const char* pszCtm = AttrValue(object, "CTM");
        if (!IsBlank(pszCtm))
            canvas.Transform(Ctm(pszCtm));
        const char* pszAlpha = AttrValue(object, "Alpha");
        if (!IsBlank(pszAlpha))
            canvas.MultiplyOpacity(std::clamp(IntOf(pszAlpha), 0, 255) / 255.0);
    }

    void ObjectState(const pugi::xml_node& object, State& state)
    {
        ApplyDrawParam(Attr(object, "DrawParam"), state);
        const QString strWidth = Attr(object, "LineWidth");
        if (!strWidth.isEmpty())
            state.m_dLineWidth = strWidth.toDouble();
        if (const pugi::xml_node fill = Child(object, "FillColor"))
            state.m_fill = ColorOf(fill, m_colorSpaces);
        if (const pugi::xml_node stroke = Child(object, "StrokeColor"))
            state.m_stroke = ColorOf(stroke, m_colorSpaces);
    }

    QPen PenOf(const pugi::xml_node& object, const State& state, const QPainterPath& path)
    {
        QPen pen(state.m_stroke);
        pen.setWidthF(std::max(0.0, state.m_dLineWidth));
        const QString strJoin = Attr(object, "Join");
        pen.setJoinStyle(strJoin == QLatin1String("Round")   ? Qt::RoundJoin
                         : strJoin == QLatin1String("Bevel") ? Qt::BevelJoin
                                                             : Qt::MiterJoin);
        const QString strCap = Attr(object, "Cap");
        pen.setCapStyle(strCap == QLatin1String("Round")    ? Qt::RoundCap
                        : strCap == QLatin1String("Square") ? Qt::SquareCap
                                                            : Qt::FlatCap);
        const QString strMiter = Attr(object, "MiterLimit");
        if (!strMiter.isEmpty())
            pen.setMiterLimit(strMiter.toDouble() / 2);
        const std::vector<double> dashes = Numbers(Attr(object, "DashPattern"));
        double dPeriod = 0;
        for (double d : dashes)
            dPeriod += std::max(0.0, d);
        // A pattern so fine that the path would need more than a hundred thousand dashes is drawn solid.
        if (!dashes.empty() && state.m_dLineWidth > 0 && dPeriod > 0 && path.length() / dPeriod < 1e5)
        {
            QList<qreal> pattern;
            for (double d : dashes)
                pattern.append(std::max(0.0, d) / state.m_dLineWidth);
            if (pattern.size() % 2)
                pattern.append(pattern);
            if (std::any_of(pattern.begin(), pattern.end(), [](qreal d) { return d > 0; }))
            {
                pen.setDashPattern(pattern);
                pen.setDashOffset(Attr(object, "DashOffset").toDouble() / state.m_dLineWidth);
            }
        }
        return pen;
    }

    // A free-form or lattice shading of a fill; false when it has none (or none that draws).
    bool MeshOf(const pugi::xml_node& fill, OfdMesh& mesh)
    {
        const pugi::xml_node free = Child(fill, "GouraudShd");
        const pugi::xml_node lattice = Child(fill, "LaGouraudShd");
        const pugi::xml_node shading = free ? free : lattice;
        if (!shading)
            return false;
        for (const pugi::xml_node& point : Children(shading, "Point"))
        {
            if (mesh.m_vertices.size() >= kMaxMeshVertices)
                break;
            OfdMesh::Vertex v;
            v.m_pt = QPointF(Attr(point, "X").toDouble(), Attr(point, "Y").toDouble());
            v.m_nFlag = std::clamp(Attr(point, "EdgeFlag").toInt(), 0, 2);
            v.m_colour = ColorOf(Child(point, "Color"), m_colorSpaces);
            mesh.m_vertices.push_back(v);
        }
        if (lattice)
            mesh.m_nVerticesPerRow = std::max(2, Attr(lattice, "VerticesPerRow").toInt());
        if (const pugi::xml_node back = Child(shading, "BackColor"))
            mesh.m_back = ColorOf(back, m_colorSpaces);
        return !OfdMeshTriangles(mesh).empty();
    }

    void DrawPath(const pugi::xml_node& object, COfdCanvas& canvas, State state)
    {
        ObjectState(object, state);
        QPainterPath path = OfdPathFromAbbreviatedData(Text(Child(object, "AbbreviatedData")));
        path.setFillRule(Attr(object, "Rule").compare(QLatin1String("Even-Odd"), Qt::CaseInsensitive) == 0
                             ? Qt::OddEvenFill
                             : Qt::WindingFill);
        canvas.Save();
        Place(object, canvas);
        if (Flag(object, "Fill", false))
        {
            const pugi::xml_node fill = Child(object, "FillColor");
            OfdMesh mesh;
            if (MeshOf(fill, mesh))
                canvas.FillMesh(path, mesh);
            else
                canvas.FillPath(path, ShadingOf(fill, state.m_fill, m_colorSpaces));
        }
        if (Flag(object, "Stroke", true))
            canvas.StrokePath(path, PenOf(object, state, path));
        canvas.Restore();
    }

    // The face a text object's font is drawn with: the embedded file, else the nearest installed face.
    std::shared_ptr<const OfdFace> FaceFor(const QString& strFontId, bool bBold, bool bItalic)
    {
        // Found again by the id and style as given, without building a key: every text object asks.
        const std::pair<QString, int> asked{strFontId, (bBold ? 1 : 0) | (bItalic ? 2 : 0)};
        if (const auto itAsked = m_fontFaces.find(asked); itAsked != m_fontFaces.end())
            return itAsked->second;
        std::shared_ptr<const OfdFace> face = LoadFace(strFontId, bBold, bItalic);
        m_fontFaces.emplace(asked, face);
        return face;
    }

    std::shared_ptr<const OfdFace> LoadFace(const QString& strFontId, bool bBold, bool bItalic)
    {
        const QString strKey = strFontId + (bBold ? u'b' : u'-') + (bItalic ? u'i' : u'-');
        auto itFace = m_faces.find(strKey);
        if (itFace != m_faces.end())
            return itFace->second;
        auto face = std::make_shared<OfdFace>();
        const auto it = m_fonts.find(strFontId);
        QString strName;
        if (it != m_fonts.end())
        {
            const FontInfo& font = it->second;
            strName = font.m_strName + u' ' + font.m_strFamily;
            bBold = bBold || font.m_bBold;
            bItalic = bItalic || font.m_bItalic;
            if (!font.m_strFile.isEmpty())
            {
                // A font file met before on this thread (invoices of one issuer embed the same one) is
                // loaded once, found again by its stored data, compared whole: cheaper than a digest of it.
                // Compared where it lies in the package: copying an issuer's font out of each of its
                // invoices cost more than the comparing.
                QByteArray deflated;
                QByteArrayView deflatedView = m_package.DeflatedView(font.m_strFile);
                if (deflatedView.isEmpty())
                {
                    if (!m_package.ReadDeflated(font.m_strFile, deflated))
                        deflated.clear();
                    deflatedView = deflated;
                }
                // Where the package has found the file kept (the check read it), its kept stored data
                // stands for it: found at once where a face was loaded from that very buffer.
                const QByteArray keptStored = m_package.KeptStored(font.m_strFile);
                const QByteArrayView foundBy = keptStored.isEmpty() ? deflatedView : QByteArrayView(keptStored);
                thread_local std::list<std::pair<QByteArray, std::shared_ptr<const OfdFace>>> s_loaded;
                for (auto itLoaded = s_loaded.begin(); !deflatedView.isEmpty() && itLoaded != s_loaded.end();
                     ++itLoaded)
                {
                    if (OfdSameBytes(itLoaded->first, foundBy))
                    {
                        s_loaded.splice(s_loaded.begin(), s_loaded, itLoaded);
                        m_faces.emplace(strKey, s_loaded.front().second);
                        return s_loaded.front().second;
                    }
                }
                QByteArray bytes;
                const bool bRead = m_package.Read(font.m_strFile, bytes);
                // The kept stored data, shared, where reading found or kept it: not copied once more.
                if (deflated.isEmpty())
                {
                    const QByteArray kept = m_package.KeptStored(font.m_strFile);
                    deflated = OfdSameBytes(kept, deflatedView) ? kept : deflatedView.toByteArray();
                }
                if (bRead)
                    face->m_raw.loadFromData(bytes, OfdFace::kPixelSize, QFont::PreferNoHinting);
                if (face->m_raw.isValid())
                {
                    face->m_file = bytes;
                    // The deflated data of the package made a zlib stream: written without compressing
                    // the font again.
                    if (!deflated.isEmpty())
                    {
                        const quint32 nAdler = static_cast<quint32>(
                            adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.constData()),
                                    static_cast<uInt>(bytes.size())));
                        face->m_fileZlib = QByteArray("\x78\x01", 2) + deflated;
                        for (int shift = 24; shift >= 0; shift -= 8)
                            face->m_fileZlib.append(static_cast<char>((nAdler >> shift) & 0xFF));
                    }
                    // Kept small: a few fonts of invoice size.
                    if (!deflated.isEmpty() && bytes.size() <= kMaxKeptFontBytes)
                    {
                        face->m_strPsName = PsNameOf(face->m_raw);
                        s_loaded.emplace_front(deflated, face);
                        if (s_loaded.size() > 8)
                            s_loaded.pop_back();
                    }
                }
                else
                    Note(EOfdNote::ResourceMissing);
            }
        }
        if (!face->m_raw.isValid())
        {
            const std::shared_ptr<const OfdFace> installed = Installed(InstalledFamilyFor(strName), bBold, bItalic);
            m_faces.emplace(strKey, installed);
            return installed;
        }
        face->m_strPsName = PsNameOf(face->m_raw);
        m_faces.emplace(strKey, face);
        return face;
    }

    // One face a thread for each installed face, whichever fonts of whichever documents it stands for:
    // written as one font, a seal's words among the page's.
    std::shared_ptr<const OfdFace> Installed(const QString& strFamily, bool bBold, bool bItalic)
    {
        const QString strKey =
            QStringLiteral("installed:") + strFamily + (bBold ? u'b' : u'-') + (bItalic ? u'i' : u'-');
        const auto it = m_faces.find(strKey);
        if (it != m_faces.end())
            return it->second;
        thread_local std::map<QString, std::shared_ptr<const OfdFace>> s_installed;
        std::shared_ptr<const OfdFace> face;
        if (const auto itShared = s_installed.find(strKey); itShared != s_installed.end())
            face = itShared->second;
        else
        {
            auto made = std::make_shared<OfdFace>();
            const InstalledRaw found = InstalledFace(strFamily, bBold, bItalic);
            made->m_raw = found.m_raw;
            made->m_strPsName = found.m_strPsName;
            face = made;
            if (s_installed.size() < 64)
                s_installed.emplace(strKey, face);
        }
        m_faces.emplace(strKey, face);
        return face;
    }

    struct InstalledRaw
    {
        QRawFont m_raw;
        QString m_strPsName;
    };

    static InstalledRaw InstalledFace(const QString& strFamily, bool bBold, bool bItalic)
    {
        // Found once a thread, with its PostScript name: matching a family costs as much as the rest of a
        // document's text, and reading the name table was a tenth of that again.
        thread_local std::map<QString, InstalledRaw> s_found;
        const QString strKey = strFamily + (bBold ? u'b' : u'-') + (bItalic ? u'i' : u'-');
        const auto it = s_found.find(strKey);
        if (it != s_found.end())
            return it->second;
        QFont font(strFamily);
        font.setPixelSize(static_cast<int>(OfdFace::kPixelSize));
        font.setBold(bBold);
        font.setItalic(bItalic);
        font.setKerning(false);
        font.setHintingPreference(QFont::PreferNoHinting);
        InstalledRaw found{QRawFont::fromFont(font), QString()};
        found.m_strPsName = PsNameOf(found.m_raw);
        if (s_found.size() < 64)
            s_found.emplace(strKey, found);
        return found;
    }

    static QString PsNameOf(const QRawFont& raw)
    {
        // The name table's PostScript name (name id 6), else the family without spaces.
        const QByteArray name = raw.fontTable("name");
        auto u16 = [&](qsizetype n) { return n + 2 <= name.size() ? (uchar(name[n]) << 8) | uchar(name[n + 1]) : 0; };
        const int nCount = u16(2), nStorage = u16(4);
        for (int i = 0; i < nCount; ++i)
        {
            const qsizetype r = 6 + qsizetype(i) * 12;
            if (u16(r + 6) != 6)
                continue;
            const int nPlatform = u16(r), nLength = u16(r + 8), nOffset = u16(r + 10);
            const QByteArray raw16 = name.mid(nStorage + nOffset, nLength);
            QString str;
            if (nPlatform == 3 || nPlatform == 0)
            {
                for (qsizetype k = 0; k + 1 < raw16.size(); k += 2)
                    str += QChar((uchar(raw16[k]) << 8) | uchar(raw16[k + 1]));
            }
            else
                str = QString::fromLatin1(raw16);
            str.remove(NotInName());
            if (!str.isEmpty())
                return str;
        }
        QString str = raw.familyName();
        str.remove(NotInName());
        return str.isEmpty() ? QStringLiteral("Font") : str;
    }

    // The faces tried for a character the text's own face lacks, as a painter falls back.
    const std::vector<std::shared_ptr<const OfdFace>>& FallbackFaces()
    {
        if (m_fallbacks.empty())
        {
            for (const char* pszFamily : {"Noto Sans CJK SC", "Noto Serif CJK SC", "DejaVu Sans"})
            {
                const std::shared_ptr<const OfdFace> face = Installed(QString::fromLatin1(pszFamily), false, false);
                if (face->m_raw.isValid() &&
                    face->m_raw.familyName().compare(QLatin1String(pszFamily), Qt::CaseInsensitive) == 0)
                    m_fallbacks.push_back(face);
            }
        }
        return m_fallbacks;
    }

    void DrawText(const pugi::xml_node& object, COfdCanvas& canvas, State state)
    {
        ObjectState(object, state);
        const double dSize = Attr(object, "Size").toDouble();
        if (!(dSize > 0) || dSize > 10000)
            return;
        const int nWeight = Attr(object, "Weight").toInt();
        const std::shared_ptr<const OfdFace> face =
            FaceFor(Attr(object, "Font"), nWeight >= 600, Flag(object, "Italic", false));
        if (!face->m_raw.isValid())
            return;
        const double dScale = dSize / OfdFace::kPixelSize;
        const int nCharDirection = Attr(object, "CharDirection").toInt();
        const int nReadDirection = Attr(object, "ReadDirection").toInt();
        OfdGlyph glyph;
        glyph.m_bFill = Flag(object, "Fill", true);
        glyph.m_bStroke = Flag(object, "Stroke", false);
        glyph.m_fill = state.m_fill;
        glyph.m_stroke = state.m_stroke;
        glyph.m_dStrokeWidth = state.m_dLineWidth / dScale;
        canvas.Save();
        Place(object, canvas);
        double dX = 0, dY = 0;
        const std::vector<pugi::xml_node> codes = Children(object, "TextCode");
        // Glyph index mappings count characters across the object's text codes.
        const std::vector<GlyphMapping> mappings = MappingsOf(object);
        qsizetype nCodeStart = 0;
        for (const pugi::xml_node& code : codes)
        {
            const QString strX = Attr(code, "X"), strY = Attr(code, "Y");
            if (!strX.isEmpty())
                dX = strX.toDouble();
            if (!strY.isEmpty())
                dY = strY.toDouble();
            const QString strText = QString::fromUtf8(code.child_value());
            const QStringList chars = CharactersOf(strText);
            const std::vector<double> deltaX = OfdDeltas(Attr(code, "DeltaX"), std::size_t(chars.size()));
            const std::vector<double> deltaY = OfdDeltas(Attr(code, "DeltaY"), std::size_t(chars.size()));
            // Only the reading direction makes text run down the page: a list of steps along Y beside those
            // along X (often all nought) is no sign of it.
            const bool bVertical = nReadDirection == 90 || nReadDirection == 270;
            // Each drawn unit: the glyphs of one character, or those a mapping gives for several.
            std::size_t nIndex = 0;
            for (qsizetype c = 0; c < chars.size();)
            {
                QString strUnit = chars.at(c);
                qsizetype nUnitChars = 1;
                std::vector<std::pair<std::shared_ptr<const OfdFace>, quint32>> glyphs;
                const GlyphMapping* pMapping = nullptr;
                for (const GlyphMapping& m : mappings)
                {
                    if (m.m_nFirst == nCodeStart + c && c + m.m_nCount <= chars.size())
                        pMapping = &m;
                }
                if (pMapping)
                {
                    nUnitChars = pMapping->m_nCount;
                    strUnit = chars.mid(c, nUnitChars).join(QString());
                    for (quint32 g : pMapping->m_glyphs)
                        glyphs.emplace_back(face, g);
                }
                else
                    glyphs.push_back(GlyphOf(face, strUnit));
                c += nUnitChars;
                double dAdvance = 0;
                for (std::size_t k = 0; k < glyphs.size(); ++k)
                {
                    const auto& [pFace, nGlyph] = glyphs[k];
                    canvas.Save();
                    canvas.Transform(QTransform::fromTranslate(dX + dAdvance * dScale, dY));
                    canvas.Transform(QTransform::fromScale(dScale, dScale));
                    if (nCharDirection != 0)
                        canvas.Transform(QTransform().rotate(nCharDirection));
                    glyph.m_pFace = pFace;
                    glyph.m_nGlyph = nGlyph;
                    // A mapping of as many glyphs as characters gives each glyph its own character, in
                    // order; any other unit of several glyphs carries its text on the first.
                    if (pMapping && static_cast<qsizetype>(glyphs.size()) == nUnitChars)
                        glyph.m_strText = chars.at(c - nUnitChars + static_cast<qsizetype>(k));
                    else
                        glyph.m_strText = k == 0 ? strUnit : QString();
                    canvas.DrawGlyph(glyph);
                    canvas.Restore();
                    if (pMapping)
                        dAdvance += AdvanceOf(*pFace, nGlyph);
                    else
                        dAdvance = AdvanceOf(*pFace, nGlyph);
                }
                // A list of steps shorter than the text goes on with its last step.
                if (!deltaX.empty())
                    dX += deltaX[std::min(nIndex, deltaX.size() - 1)];
                else if (!bVertical)
                    dX += dAdvance * dScale;
                if (!deltaY.empty())
                    dY += deltaY[std::min(nIndex, deltaY.size() - 1)];
                else if (bVertical && deltaX.empty())
                    dY += dSize;
                ++nIndex;
            }
            nCodeStart += chars.size();
        }
        canvas.Restore();
    }

    struct GlyphMapping
    {
        int m_nFirst = 0;  // its first character
        int m_nCount = 0;  // characters it stands for
        std::vector<quint32> m_glyphs;
    };

    std::vector<GlyphMapping> MappingsOf(const pugi::xml_node& object) const
    {
        std::vector<GlyphMapping> mappings;
        for (const pugi::xml_node& cg : Children(object, "CGTransform"))
        {
            GlyphMapping m;
            m.m_nFirst = Attr(cg, "CodePosition").toInt();
            m.m_nCount = std::max(1, Attr(cg, "CodeCount").isEmpty() ? 1 : Attr(cg, "CodeCount").toInt());
            const int nGlyphs = Attr(cg, "GlyphCount").isEmpty() ? -1 : Attr(cg, "GlyphCount").toInt();
            for (double d : Numbers(Text(Child(cg, "Glyphs"))))
            {
                if (m.m_glyphs.size() >= 256 || (nGlyphs >= 0 && int(m.m_glyphs.size()) >= nGlyphs))
                    break;
                if (d >= 0 && d < 65536)
                    m.m_glyphs.push_back(static_cast<quint32>(d));
            }
            if (m.m_nFirst >= 0 && !m.m_glyphs.empty())
                mappings.push_back(std::move(m));
        }
        return mappings;
    }

    static QStringList CharactersOf(const QString& strText)
    {
        QStringList chars;
        for (qsizetype i = 0; i < strText.size();)
        {
            const qsizetype n = strText.at(i).isHighSurrogate() && i + 1 < strText.size() ? 2 : 1;
            chars.append(strText.mid(i, n));
            i += n;
        }
        return chars;
    }

    static double AdvanceOf(const OfdFace& face, quint32 nGlyph)
    {
        const QList<QPointF> advances = face.m_raw.advancesForGlyphIndexes(QList<quint32>{nGlyph});
        return advances.isEmpty() ? 0.0 : advances.front().x();
    }

    // The character's glyph in the face, or in the first fallback face that has it.
    std::pair<std::shared_ptr<const OfdFace>, quint32> GlyphOf(const std::shared_ptr<const OfdFace>& face,
                                                               const QString& ch)
    {
        auto first = [&](const OfdFace& f) -> quint32
        {
            const QList<quint32> glyphs = f.m_raw.glyphIndexesForString(ch);
            return glyphs.isEmpty() ? 0 : glyphs.front();
        };
        if (const quint32 n = first(*face); n != 0 || ch.trimmed().isEmpty())
            return {face, n};
        for (const auto& fallback : FallbackFaces())
        {
            if (const quint32 n = first(*fallback); n != 0)
                return {fallback, n};
        }
        return {face, 0};
    }

    const OfdPicture& PictureOf(const QString& strId)
    {
        auto it = m_pictures.find(strId);
        if (it == m_pictures.end())
        {
            OfdPicture picture;
            const auto itMedia = m_media.find(strId);
            QByteArray bytes;
            if (itMedia != m_media.end() && !itMedia->second.isEmpty() && m_package.Read(itMedia->second, bytes))
                picture = PictureOfBytes(bytes, m_deadline);
            // A picture too large to decode that could not be reduced either: its invoice is not printed.
            if (picture.m_size.isEmpty())
                Note(!bytes.isEmpty() && TooLargeToDecode(bytes) && !PictureAffordable(bytes)
                         ? EOfdNote::PictureTooLarge
                         : EOfdNote::ResourceMissing);
            it = m_pictures.emplace(strId, std::move(picture)).first;
        }
        return it->second;
    }

    void DrawImage(const pugi::xml_node& object, COfdCanvas& canvas)
    {
        const OfdPicture& picture = PictureOf(Attr(object, "ResourceID"));
        if (picture.m_size.isEmpty())
            return;
        canvas.Save();
        Place(object, canvas);
        canvas.DrawImage(QRectF(0, 0, 1, 1), picture);
        canvas.Restore();
    }

    void DrawComposite(const pugi::xml_node& object, COfdCanvas& canvas, const State& state, int nDepth)
    {
        const QString strId = Attr(object, "ResourceID");
        const auto it = m_composites.find(strId);
        if (it == m_composites.end() || m_active.count(QStringLiteral("unit:") + strId))
        {
            Note(EOfdNote::ResourceMissing);
            return;
        }
        m_active.insert(QStringLiteral("unit:") + strId);
        canvas.Save();
        Place(object, canvas);
        DrawBlock(Child(it->second, "Content"), canvas, state, nDepth + 1);
        canvas.Restore();
        m_active.erase(QStringLiteral("unit:") + strId);
    }

    void DrawBlock(const pugi::xml_node& block, COfdCanvas& canvas, State state, int nDepth)
    {
        if (nDepth > kMaxDepth)
            return;
        ApplyDrawParam(Attr(block, "DrawParam"), state);
        for (pugi::xml_node child : block.children())
        {
            if (Is(child, "PathObject"))
                DrawPath(child, canvas, state);
            else if (Is(child, "TextObject"))
                DrawText(child, canvas, state);
            else if (Is(child, "ImageObject"))
                DrawImage(child, canvas);
            else if (Is(child, "CompositeObject"))
                DrawComposite(child, canvas, state, nDepth);
            else if (Is(child, "PageBlock") || Is(child, "Layer"))
                DrawBlock(child, canvas, state, nDepth + 1);
        }
    }

    void DrawContent(const pugi::xml_node& page, COfdCanvas& canvas, int nDepth)
    {
        for (const pugi::xml_node& layer : Children(Child(page, "Content"), "Layer"))
            DrawBlock(layer, canvas, State(), nDepth);
    }

    void DrawTemplates(const pugi::xml_node& page, COfdCanvas& canvas, bool bForeground, int nDepth)
    {
        if (nDepth > 4)
            return;
        for (const pugi::xml_node& tpl : Children(page, "Template"))
        {
            const bool bFront =
                Attr(tpl, "ZOrder").compare(QLatin1String("Foreground"), Qt::CaseInsensitive) == 0;
            if (bFront != bForeground)
                continue;
            const QString strId = Attr(tpl, "TemplateID");
            const auto it = m_templates.find(strId);
            const pugi::xml_node node =
                it == m_templates.end() || it->second.isEmpty() ? pugi::xml_node() : Xml(it->second);
            if (!node || m_active.count(QStringLiteral("tpl:") + strId))
            {
                Note(EOfdNote::ResourceMissing);
                continue;
            }
            m_active.insert(QStringLiteral("tpl:") + strId);
            DrawTemplates(node, canvas, false, nDepth + 1);
            DrawContent(node, canvas, 0);
            DrawTemplates(node, canvas, true, nDepth + 1);
            m_active.erase(QStringLiteral("tpl:") + strId);
        }
    }

    void DrawAnnotations(const Page& page, COfdCanvas& canvas)
    {
        const auto it = m_annotations.find(page.m_strId);
        if (it == m_annotations.end())
            return;
        for (const QString& strFile : it->second)
        {
            for (const pugi::xml_node& annot : Children(Xml(strFile), "Annot"))
            {
                if (!Flag(annot, "Visible", true) || !Flag(annot, "Print", true))
                    continue;
                for (const pugi::xml_node& appearance : Children(annot, "Appearance"))
                {
                    canvas.Save();
                    const QRectF box = Box(Attr(appearance, "Boundary"));
                    canvas.Transform(QTransform::fromTranslate(box.x(), box.y()));
                    DrawBlock(appearance, canvas, State(), 0);
                    canvas.Restore();
                }
            }
        }
    }

    void DrawSeals(int nPage, COfdCanvas& canvas)
    {
        const Page& page = m_pages[static_cast<std::size_t>(nPage)];
        for (const Stamp& stamp : m_stamps)
        {
            // A stamp placed by its boundary alone is on the first page.
            if (stamp.m_strPageRef.isEmpty() ? nPage != 0 : stamp.m_strPageRef != page.m_strId)
                continue;
            if (stamp.m_box.isEmpty() || !DrawSeal(stamp, canvas))
                Note(EOfdNote::SealUnreadable);
        }
    }

    // A seal that is an OFD of its own, as checked and as drawn: the same from one invoice of an issuer to
    // the next, so read, checked and laid out once a thread, found again by its bytes compared whole. What it
    // records is kept with it, so that each invoice records the same as when it was read afresh.
    struct KeptSeal
    {
        QByteArray m_bytes;
        int m_nCheckedReadable = -1; // unknown until checked within the time
        bool m_bDrawn = false;
        bool m_bOpened = false;
        bool m_bDrawnReadable = false;
        QSizeF m_size;
        COfdRecording m_drawing;
    };

    // The seal kept for the bytes, or local where a seal too large to keep is read each time.
    static KeptSeal& KeptSealOf(const QByteArray& bytes, KeptSeal& local)
    {
        constexpr qsizetype kMaxKeptSealBytes = 2 * 1024 * 1024;
        constexpr std::size_t kMaxKept = 8;
        thread_local std::list<KeptSeal> s_kept;
        for (auto it = s_kept.begin(); it != s_kept.end(); ++it)
        {
            if (OfdSameBytes(it->m_bytes, bytes))
            {
                s_kept.splice(s_kept.begin(), s_kept, it);
                return s_kept.front();
            }
        }
        if (bytes.size() > kMaxKeptSealBytes)
            return local;
        s_kept.emplace_front();
        s_kept.front().m_bytes = bytes;
        if (s_kept.size() > kMaxKept)
            s_kept.pop_back();
        return s_kept.front();
    }

    bool DrawSeal(const Stamp& stamp, COfdCanvas& canvas)
    {
        QByteArray picture;
        QString strKind;
        bool bFound = false;
        for (const QString& strFile : {stamp.m_strValueFile, stamp.m_strSealFile})
        {
            QByteArray der;
            if (!strFile.isEmpty() && m_package.Read(strFile, der) && OfdSealPicture(der, picture, strKind))
            {
                bFound = true;
                break;
            }
        }
        if (!bFound)
            return false;
        if (strKind == QLatin1String("ofd"))
        {
            // A seal drawn as an OFD of its own, as vectors; a seal of a seal is not followed.
            if (m_nSealDepth > 0)
                return false;
            KeptSeal local;
            KeptSeal& kept = KeptSealOf(picture, local);
            if (!kept.m_bDrawn)
            {
                // Drawn in its own space, placed below: the same drawing serves every stamp of it.
                COfdReader seal;
                seal.m_p->m_nSealDepth = m_nSealDepth + 1;
                kept.m_bOpened = seal.Open(picture) == EOfdError::None && seal.PageCount() >= 1;
                if (kept.m_bOpened)
                {
                    kept.m_size = seal.PageSizeMm(0);
                    seal.DrawPage(0, kept.m_drawing);
                    kept.m_bDrawnReadable = seal.Notes().count(EOfdNote::SealUnreadable) == 0;
                }
                kept.m_bDrawn = true;
            }
            if (!kept.m_bOpened)
                return false;
            // A seal of more than a seal's few drawings is not kept drawn past this invoice.
            constexpr std::size_t kMaxKeptSteps = 50000;
            const bool bForget = kept.m_drawing.StepCount() > kMaxKeptSteps;
            const QSizeF size = kept.m_size;
            canvas.Save();
            canvas.Transform(QTransform::fromTranslate(stamp.m_box.x(), stamp.m_box.y()));
            canvas.Transform(
                QTransform::fromScale(stamp.m_box.width() / size.width(), stamp.m_box.height() / size.height()));
            QPainterPath clip;
            clip.addRect(QRectF(QPointF(0, 0), size));
            canvas.Clip(clip);
            kept.m_drawing.Replay(canvas);
            canvas.Restore();
            const bool bReadable = kept.m_bDrawnReadable;
            if (bForget)
            {
                kept.m_drawing = COfdRecording();
                kept.m_bDrawn = false;
            }
            return bReadable;
        }
        const OfdPicture seal = PictureOfBytes(picture);
        if (seal.m_image.isNull())
            return false;
        canvas.DrawImage(stamp.m_box, seal);
        return true;
    }

    // Checking without drawing: what the drawing would record, each resource looked at once, pictures and
    // fonts by their first bytes only; seals' pictures decoded.

    std::set<QString> m_checked;

    bool CheckOnce(const QString& strKey) { return m_checked.insert(strKey).second; }

    void CheckFont(const QString& strFontId)
    {
        const auto it = m_fonts.find(strFontId);
        if (it == m_fonts.end() || it->second.m_strFile.isEmpty() ||
            !CheckOnce(QStringLiteral("font:") + strFontId))
            return;
        QByteArray head;
        if (!m_package.ReadHead(it->second.m_strFile, 4, head) || !IsFontHead(head))
            Note(EOfdNote::ResourceMissing);
    }

    static bool IsFontHead(const QByteArray& head)
    {
        return head == QByteArray("\0\1\0\0", 4) || head == "OTTO" || head == "true" || head == "ttcf" ||
               head == "typ1";
    }

    void CheckImage(const QString& strId)
    {
        if (!CheckOnce(QStringLiteral("image:") + strId))
            return;
        const auto it = m_media.find(strId);
        if (it == m_media.end() || it->second.isEmpty() || !m_package.Has(it->second))
        {
            Note(EOfdNote::ResourceMissing);
            return;
        }
        // A picture too large to decode whole that is neither written as it is stored nor reduced is drawn
        // nowhere: its invoice is not printed.
        QByteArray head;
        if (!m_package.ReadHead(it->second, 65536, head))
            return;
        // A TIFF's directory may come after its pictures (libtiff writes it so): read whole where it does.
        const bool bTiff =
            head.startsWith(QByteArrayView("II*\0", 4)) || head.startsWith(QByteArrayView("MM\0*", 4));
        if (bTiff && !TiffStoredSize(head).isValid() && !m_package.Read(it->second, head))
            return;
        if (TooLargeToDecode(head) && !PictureAffordable(head))
            Note(EOfdNote::PictureTooLarge);
    }

    void CheckBlock(const pugi::xml_node& block, int nDepth)
    {
        if (nDepth > kMaxDepth)
            return;
        for (pugi::xml_node child : block.children())
        {
            if (Expired())
                return;
            if (Is(child, "TextObject"))
                CheckFont(Attr(child, "Font"));
            else if (Is(child, "ImageObject"))
                CheckImage(Attr(child, "ResourceID"));
            else if (Is(child, "CompositeObject"))
            {
                const QString strId = Attr(child, "ResourceID");
                const QString strKey = QStringLiteral("unit:") + strId;
                const auto it = m_composites.find(strId);
                if (it == m_composites.end() || m_active.count(strKey))
                {
                    Note(EOfdNote::ResourceMissing);
                    continue;
                }
                if (!CheckOnce(strKey))
                    continue;
                m_active.insert(strKey);
                CheckBlock(Child(it->second, "Content"), nDepth + 1);
                m_active.erase(strKey);
            }
            else if (Is(child, "PageBlock") || Is(child, "Layer"))
                CheckBlock(child, nDepth + 1);
        }
    }

    void CheckContent(const pugi::xml_node& page)
    {
        for (const pugi::xml_node& layer : Children(Child(page, "Content"), "Layer"))
            CheckBlock(layer, 0);
    }

    void CheckTemplates(const pugi::xml_node& page, int nDepth)
    {
        if (nDepth > 4)
            return;
        for (const pugi::xml_node& tpl : Children(page, "Template"))
        {
            const QString strId = Attr(tpl, "TemplateID");
            const QString strKey = QStringLiteral("tpl:") + strId;
            const auto it = m_templates.find(strId);
            const pugi::xml_node node =
                it == m_templates.end() || it->second.isEmpty() ? pugi::xml_node() : Xml(it->second);
            if (!node || m_active.count(strKey))
            {
                Note(EOfdNote::ResourceMissing);
                continue;
            }
            if (!CheckOnce(strKey))
                continue;
            m_active.insert(strKey);
            CheckTemplates(node, nDepth + 1);
            CheckContent(node);
            m_active.erase(strKey);
        }
    }

    void CheckAnnotations(const Page& page)
    {
        const auto it = m_annotations.find(page.m_strId);
        if (it == m_annotations.end())
            return;
        for (const QString& strFile : it->second)
        {
            for (const pugi::xml_node& annot : Children(Xml(strFile), "Annot"))
            {
                if (!Flag(annot, "Visible", true) || !Flag(annot, "Print", true))
                    continue;
                for (const pugi::xml_node& appearance : Children(annot, "Appearance"))
                    CheckBlock(appearance, 0);
            }
        }
    }

    bool SealReadable(const Stamp& stamp)
    {
        // Past the time nothing is recorded: the opening fails as a whole.
        if (Expired())
            return true;
        QByteArray picture;
        QString strKind;
        bool bFound = false;
        for (const QString& strFile : {stamp.m_strValueFile, stamp.m_strSealFile})
        {
            QByteArray der;
            if (!strFile.isEmpty() && m_package.Read(strFile, der) && OfdSealPicture(der, picture, strKind))
            {
                bFound = true;
                break;
            }
        }
        if (!bFound)
            return false;
        if (strKind == QLatin1String("ofd"))
        {
            if (m_nSealDepth > 0)
                return false;
            KeptSeal local;
            KeptSeal& kept = KeptSealOf(picture, local);
            if (kept.m_nCheckedReadable >= 0)
                return kept.m_nCheckedReadable == 1;
            COfdReader seal;
            seal.m_p->m_nSealDepth = m_nSealDepth + 1;
            seal.m_p->m_deadline = m_deadline;
            bool bReadable = false;
            if (seal.Open(picture) != EOfdError::None || seal.PageCount() < 1)
                bReadable = Expired();
            else
            {
                seal.m_p->CheckPage(0);
                bReadable = seal.Notes().count(EOfdNote::SealUnreadable) == 0;
            }
            // A check cut short by the time says nothing of the seal.
            if (!Expired())
                kept.m_nCheckedReadable = bReadable ? 1 : 0;
            return bReadable;
        }
        // Decoded whole, as drawing does: a page must not print without its seal before that is a record.
        return !ImageOf(picture).isNull();
    }

    void CheckPage(int nPage)
    {
        const Page& page = m_pages[static_cast<std::size_t>(nPage)];
        CheckTemplates(page.m_node, 0);
        CheckContent(page.m_node);
        CheckAnnotations(page);
        for (const Stamp& stamp : m_stamps)
        {
            if (stamp.m_strPageRef.isEmpty() ? nPage != 0 : stamp.m_strPageRef != page.m_strId)
                continue;
            if (stamp.m_box.isEmpty() || !SealReadable(stamp))
                Note(EOfdNote::SealUnreadable);
        }
    }
};

COfdReader::COfdReader() : m_p(std::make_unique<Impl>())
{
    m_p->m_pNotes = &m_notes;
}

COfdReader::~COfdReader()
{
    ReleaseFonts();
}

EOfdError COfdReader::Open(const QByteArray& bytes)
{
    const EOfdError eError = m_p->Open(bytes);
    if (eError == EOfdError::None)
        m_p->ReadTags(m_tags);
    return eError;
}

int COfdReader::PageCount() const
{
    return static_cast<int>(m_p->m_pages.size());
}

QSizeF COfdReader::PageSizeMm(int nPage) const
{
    return m_p->m_pages.at(static_cast<std::size_t>(nPage)).m_box.size();
}

QString COfdReader::ObjectText(const QString& strId) const
{
    const auto it = m_p->m_objectTexts.find(strId);
    return it == m_p->m_objectTexts.end() ? QString() : it->second;
}

void COfdReader::DrawPage(int nPage, QPainter& painter)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    COfdPainterCanvas canvas(painter);
    DrawPage(nPage, canvas);
    painter.restore();
}

void COfdReader::DrawPage(int nPage, COfdCanvas& canvas)
{
    if (nPage < 0 || nPage >= PageCount())
        return;
    const Impl::Page& page = m_p->m_pages[static_cast<std::size_t>(nPage)];
    canvas.Save();
    canvas.Transform(QTransform::fromTranslate(-page.m_box.x(), -page.m_box.y()));
    m_p->DrawTemplates(page.m_node, canvas, false, 0);
    m_p->DrawContent(page.m_node, canvas, 0);
    m_p->DrawTemplates(page.m_node, canvas, true, 0);
    m_p->DrawAnnotations(page, canvas);
    m_p->DrawSeals(nPage, canvas);
    canvas.Restore();
}

void COfdReader::Check()
{
    for (int i = 0; i < PageCount() && !m_p->Expired(); ++i)
        m_p->CheckPage(i);
}

void COfdReader::SetDeadline(const QDeadlineTimer& deadline)
{
    m_p->m_deadline = deadline;
}

void COfdReader::SetMaxPages(int nMaxPages)
{
    m_p->m_nMaxPages = nMaxPages;
}

bool COfdReader::TimedOut() const
{
    return m_p->m_bTimedOut;
}

void COfdReader::ReleaseFonts()
{
    m_p->m_faces.clear();
    m_p->m_fontFaces.clear();
    m_p->m_fallbacks.clear();
}

bool OfdJbig2Embedded(const QByteArray& file, QByteArray& page, QByteArray& globals, QSize& size)
{
    page.clear();
    globals.clear();
    size = QSize();
    static const char kId[] = "\x97JB2\r\n\x1A\n";
    if (!file.startsWith(QByteArrayView(kId, 8)) || file.size() < 9)
        return false;
    const auto* p = reinterpret_cast<const uchar*>(file.constData());
    const qsizetype nSize = file.size();
    const uchar nFileFlags = p[8];
    qsizetype n = 9;
    if (!(nFileFlags & 2))
        n += 4;
    const bool bSequential = nFileFlags & 1;
    auto u32 = [&](qsizetype at) -> quint32
    { return quint32(p[at]) << 24 | quint32(p[at + 1]) << 16 | quint32(p[at + 2]) << 8 | p[at + 3]; };
    struct Segment
    {
        qsizetype m_nHeader = 0, m_nHeaderLength = 0;
        quint32 m_nDataLength = 0;
        quint32 m_nPage = 0;
        int m_nType = 0;
    };
    std::vector<Segment> segments;
    // The headers; in the sequential organisation each followed by its data.
    while (n < nSize && segments.size() < 65536)
    {
        Segment s;
        s.m_nHeader = n;
        if (n + 6 > nSize)
            return false;
        const quint32 nNumber = u32(n);
        const uchar nFlags = p[n + 4];
        s.m_nType = nFlags & 0x3F;
        n += 5;
        quint32 nReferred = p[n] >> 5;
        if (nReferred == 7)
        {
            if (n + 4 > nSize)
                return false;
            nReferred = u32(n) & 0x1FFFFFFF;
            if (nReferred > 65536)
                return false;
            n += 4 + (nReferred + 8) / 8;
        }
        else if (nReferred > 4)
            return false;
        else
            n += 1;
        n += qsizetype(nReferred) * (nNumber <= 256 ? 1 : nNumber <= 65536 ? 2 : 4);
        const qsizetype nPageField = (nFlags & 0x40) ? 4 : 1;
        if (n + nPageField + 4 > nSize)
            return false;
        s.m_nPage = nPageField == 4 ? u32(n) : p[n];
        n += nPageField;
        s.m_nDataLength = u32(n);
        n += 4;
        // Data of a length known only at its end is not taken.
        if (s.m_nDataLength == 0xFFFFFFFFu)
            return false;
        s.m_nHeaderLength = n - s.m_nHeader;
        segments.push_back(s);
        if (bSequential)
        {
            if (qint64(s.m_nDataLength) > nSize - n)
                return false;
            n += s.m_nDataLength;
        }
        if (s.m_nType == 51)
            break;
    }
    qsizetype nData = n;
    quint32 nFirstPage = 0;
    for (const Segment& s : segments)
    {
        const qsizetype nAt = bSequential ? s.m_nHeader + s.m_nHeaderLength : nData;
        if (qint64(s.m_nDataLength) > nSize - nAt)
            return false;
        if (!bSequential)
            nData += s.m_nDataLength;
        if (s.m_nType == 51)
            break;
        // PDF takes neither the file's end nor a page's end.
        if (s.m_nType == 49)
            continue;
        if (s.m_nPage != 0 && nFirstPage == 0)
            nFirstPage = s.m_nPage;
        QByteArray* pOut = s.m_nPage == 0 ? &globals : s.m_nPage == nFirstPage ? &page : nullptr;
        if (!pOut)
            continue;
        pOut->append(file.constData() + s.m_nHeader, s.m_nHeaderLength);
        pOut->append(file.constData() + nAt, s.m_nDataLength);
        // The page's information: its width and height.
        if (s.m_nType == 48 && pOut == &page && s.m_nDataLength >= 8 && size.isEmpty())
        {
            const quint32 nWidth = u32(nAt), nHeight = u32(nAt + 4);
            if (nWidth > 0 && nHeight > 0 && nWidth <= 65536 && nHeight <= 65536)
                size = QSize(int(nWidth), int(nHeight));
        }
    }
    return !page.isEmpty() && !size.isEmpty();
}
