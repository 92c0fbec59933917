// Overlay texts from all of Unicode drawn by the composer's own PDF writer and by Qt's: neither crashes,
// qpdf reads both documents without a warning (the checks of qpdf --check, in the process), and the text
// poppler extracts from the own writer's holds no character that the drawn texts do not.
#include "fuzz/OverlayTextFuzzFormat.h"
#include "morrowfen/drawing/PainterViewDevice.h"
#include "quillstone/compose/PdfOverlayWriter.h"

#include <poppler-qt6.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QBuffer>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSet>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <utility>

namespace
{
constexpr int kDpi = 600;
const QSizeF kPageMm(210, 297);

CViewFont FontOf(const OverlayTextFuzz::Text& text)
{
    static const char* const kFaces[] = {
        "Nimbus Sans",      "Noto Sans CJK SC", "DejaVu Sans", "URW Gothic", "Arial", "DejaVu Serif", "",
        "Noto Serif CJK SC"};
    static const int kTurns[] = {0, 300, 900, 2700};
    CViewFont font;
    font.m_strFace = QString::fromLatin1(kFaces[text.m_nOptions & 7]);
    font.m_nWeight = (text.m_nOptions & 8) ? 700 : 400;
    font.m_nEscapement = kTurns[(text.m_nOptions >> 4) & 3];
    font.m_nHeight = 20 + text.m_nHeight * 2;
    return font;
}

void Draw(CViewDevice& device, const std::vector<OverlayTextFuzz::Text>& texts)
{
    static const int kAligns[] = {eAlignLeft | eAlignTop, eAlignCenter | eAlignBaseline,
                                  eAlignRight | eAlignBottom, eAlignCenter | eAlignTop};
    for (std::size_t i = 0; i < texts.size(); ++i)
        device.DrawText(QPointF(2400, 600 + 700 * static_cast<double>(i)), texts[i].m_strText,
                        FontOf(texts[i]), QColor(0, 0, 200), kAligns[texts[i].m_nOptions >> 6]);
}

[[noreturn]] void Fail(const char* lpszWhat, const std::vector<OverlayTextFuzz::Text>& texts,
                       const QString& strDetail = QString())
{
    std::fprintf(stderr, "overlay text fuzz: %s\n", lpszWhat);
    for (const OverlayTextFuzz::Text& text : texts)
    {
        std::fprintf(stderr, "  text (options %u, height %u):", text.m_nOptions, text.m_nHeight);
        for (const QChar c : text.m_strText)
            std::fprintf(stderr, " %04X", unsigned(c.unicode()));
        std::fprintf(stderr, "\n");
    }
    if (!strDetail.isEmpty())
        std::fprintf(stderr, "  %s\n", qPrintable(strDetail));
    std::abort();
}

class IgnoreContents : public QPDFObjectHandle::ParserCallbacks
{
public:
    void handleObject(QPDFObjectHandle) override {}
    void handleEOF() override {}
};

// What qpdf --check reads: the file, its page tree, every stream decoded and every page's contents
// parsed, with no warning.
QString QpdfProblem(const QByteArray& bytes)
{
    try
    {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("overlay", bytes.constData(), static_cast<std::size_t>(bytes.size()));
        IgnoreContents ignore;
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages())
            page.parseContents(&ignore);
        for (QPDFObjectHandle& object : pdf.getAllObjects())
        {
            if (object.isStream())
                object.getStreamData(qpdf_dl_generalized);
        }
        if (pdf.anyWarnings())
            return QString::fromStdString(pdf.getWarnings().front().what());
    }
    catch (const std::exception& e)
    {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

QByteArray OwnWriter(const std::vector<OverlayTextFuzz::Text>& texts)
{
    CPdfOverlayWriter writer(kDpi);
    writer.BeginPage(kPageMm);
    {
        CPdfOverlayViewDevice device(writer);
        Draw(device, texts);
    }
    writer.EndPage();
    return writer.Finish();
}

QByteArray QtsWriter(const std::vector<OverlayTextFuzz::Text>& texts)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kDpi);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(kPageMm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
    QPainter painter;
    if (!painter.begin(&writer))
        return QByteArray();
    {
        CPainterViewDevice device(&painter,
                                  QRect(QPoint(0, 0), writer.pageLayout().fullRectPixels(kDpi).size()), 1,
                                  CViewFontCache::Current());
        Draw(device, texts);
    }
    painter.end();
    return bytes;
}

// Poppler marks the direction of what it extracts, as it adds spaces and line ends.
bool IsDirectionMark(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// Poppler reads a spacing accent drawn over another glyph as the combining mark it stands for.
char32_t CombiningFormOf(char32_t c)
{
    static const std::pair<char32_t, char32_t> s_accents[] = {
        {0x0060, 0x0300}, {0x00A8, 0x0308}, {0x00AF, 0x0304}, {0x00B4, 0x0301}, {0x00B8, 0x0327},
        {0x02C6, 0x0302}, {0x02C7, 0x030C}, {0x02D8, 0x0306}, {0x02D9, 0x0307}, {0x02DA, 0x030A},
        {0x02DB, 0x0328}, {0x02DC, 0x0303}, {0x02DD, 0x030B}};
    for (const auto& [spacing, combining] : s_accents)
    {
        if (c == spacing)
            return combining;
    }
    return 0;
}

// Every character of the texts in every normal form (readers compose accents and split ligatures).
QSet<char32_t> Allowed(const std::vector<OverlayTextFuzz::Text>& texts)
{
    QSet<char32_t> allowed;
    for (const OverlayTextFuzz::Text& text : texts)
    {
        for (const QString& str : {text.m_strText, text.m_strText.normalized(QString::NormalizationForm_C),
                                   text.m_strText.normalized(QString::NormalizationForm_D),
                                   text.m_strText.normalized(QString::NormalizationForm_KC),
                                   text.m_strText.normalized(QString::NormalizationForm_KD)})
        {
            for (char32_t c : str.toUcs4())
            {
                allowed.insert(c);
                if (const char32_t combining = CombiningFormOf(c))
                    allowed.insert(combining);
            }
        }
    }
    return allowed;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* pArgc, char*** pArgv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication s_app(*pArgc, *pArgv);
    static CViewFontCache s_fonts;
    static CViewFontCache::Scope s_scope(s_fonts);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const QByteArray input =
        QByteArray::fromRawData(reinterpret_cast<const char*>(pData), static_cast<qsizetype>(nSize));
    const std::vector<OverlayTextFuzz::Text> texts = OverlayTextFuzz::Decode(input);
    if (texts.empty())
        return 0;
    const QByteArray own = OwnWriter(texts);
    const QByteArray qt = QtsWriter(texts);
    if (const QString strProblem = QpdfProblem(own); !strProblem.isEmpty())
        Fail("qpdf finds fault with the own writer's document", texts, strProblem);
    if (const QString strProblem = QpdfProblem(qt); !strProblem.isEmpty())
        Fail("qpdf finds fault with Qt's writer's document", texts, strProblem);
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(own);
    if (!document || document->numPages() != 1)
        Fail("poppler does not read the own writer's document", texts);
    std::unique_ptr<Poppler::Page> page = document->page(0);
    const QString strRead = page ? page->text(QRectF()) : QString();
    const QSet<char32_t> allowed = Allowed(texts);
    for (char32_t c : strRead.toUcs4())
    {
        if (!QChar::isSpace(c) && !IsDirectionMark(c) && !allowed.contains(c))
            Fail("the own writer's text holds a character that no text drawn holds", texts,
                 QStringLiteral("U+%1 in \"%2\"").arg(unsigned(c), 4, 16, QLatin1Char('0')).arg(strRead));
    }
    return 0;
}
