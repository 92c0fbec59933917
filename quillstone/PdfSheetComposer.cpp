/*
 * Records each sheet as an ordered list of operations and turns the lists into PDF pages only when
 * the result is saved. Source pages go through FormFor, which opens the file, reads the page's
 * geometry and copies its content into the output document; own drawing goes into the pages of one
 * separate overlay PDF, kept in memory. Operations refer to both by index. Build closes the
 * overlay PDF, copies its pages in as forms too, then writes one content stream per sheet. A sheet
 * must be begun before anything is placed or drawn, and errors thrown by qpdf while placing or
 * saving become a false or empty result with a text.
 */
#include "quillstone/PdfSheetComposer.h"

#include "quillstone/PdfSource.h"

#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QBuffer>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <utility>

// An open source file with its pages. It is destroyed when it falls off the end of the list of
// open sources, so a pointer to it should not be kept beyond the next OpenSource.
struct CPdfSheetComposer::Source
{
    // The path exactly as the caller gave it, which is what OpenSource compares: two spellings of
    // one file count as two sources.
    QString m_strPath;
    // Read whole: qpdf's file reading seeks before every read, which dominated small files.
    QByteArray m_bytes;
    // Declared after the bytes and so destroyed before them: qpdf reads from that memory without
    // owning it. For a file read from disk the bytes stay empty.
    std::unique_ptr<QPDF> m_pPdf;
    std::vector<QPDFPageObjectHelper> m_pages;
};

// A source page already copied into the output. It does not depend on its source staying open, and
// any number of operations may refer to it by index.
struct CPdfSheetComposer::PlacedForm
{
    QPDFObjectHandle m_form; // in the output document
    PdfPageGeometry m_geometry;
};

namespace
{
constexpr qint64 kMaxSourceInMemory = 64 * 1024 * 1024;

// A direct object of another document rebuilt in out, its indirect parts copied.
QPDFObjectHandle CopyDirect(QPDF& out, QPDFObjectHandle object)
{
    // Only an indirect object can be handed to copyForeignObject; a direct one has to be rebuilt
    // level by level, down to its indirect parts.
    if (object.isIndirect())
        return out.copyForeignObject(object);
    if (object.isDictionary())
    {
        QPDFObjectHandle copy = QPDFObjectHandle::newDictionary();
        for (const std::string& key : object.getKeys())
            copy.replaceKey(key, CopyDirect(out, object.getKey(key)));
        return copy;
    }
    if (object.isArray())
    {
        QPDFObjectHandle copy = QPDFObjectHandle::newArray();
        for (int i = 0; i < object.getArrayNItems(); ++i)
            copy.appendItem(CopyDirect(out, object.getArrayItem(i)));
        return copy;
    }
    // What remains are scalars such as names, numbers and null, which hold no references to the
    // other document.
    return object.shallowCopy();
}

// A form XObject in out that draws the page: its content stream's stored bytes taken as they are (no
// decoding and encoding again, no new object in the source, which would make qpdf resolve the whole
// source). Pages with several content streams go through qpdf's helper, which joins them.
QPDFObjectHandle CopyFormOfPage(QPDF& out, QPDFPageObjectHelper& page)
{
    QPDFObjectHandle contents = page.getObjectHandle().getKey("/Contents");
    if (contents.isArray() && contents.getArrayNItems() == 1)
        contents = contents.getArrayItem(0);
    // Taken for a page with several content streams and also for one with none. The argument false
    // keeps the page's rotation out of the form, since Build applies it through DisplayFromUser.
    if (!contents.isStream())
        return out.copyForeignObject(page.getFormXObjectForPage(false));
    QPDFObjectHandle dict = contents.getDict();
    QPDFObjectHandle form = out.newStream();
    // The raw bytes are still encoded, so the filter and its parameters must travel with them. A
    // missing key reads as null, which stands for an unfiltered stream.
    form.replaceStreamData(contents.getRawStreamData(), CopyDirect(out, dict.getKey("/Filter")),
                           CopyDirect(out, dict.getKey("/DecodeParms")));
    QPDFObjectHandle formDict = form.getDict();
    formDict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    formDict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    // Resources may be inherited from a parent in the page tree; getAttribute follows that
    // inheritance, where a plain getKey would see only the page's own entry.
    QPDFObjectHandle resources = page.getAttribute("/Resources", false);
    formDict.replaceKey("/Resources", resources.isDictionary() ? CopyDirect(out, resources)
                                                               : QPDFObjectHandle::newDictionary());
    // Without its transparency group the page's content could blend differently once it is drawn
    // as a form.
    QPDFObjectHandle group = page.getObjectHandle().getKey("/Group");
    if (group.isDictionary())
        formDict.replaceKey("/Group", CopyDirect(out, group));
    return form;
}

// Writes a number for a content stream, where exponents are not allowed: fixed notation with five
// decimals, then trailing zeros and a bare point removed. 12.5 goes from "12.50000" to "12.5", and
// 100 from "100.00000" through "100." to "100"; the point stops the loop before it reaches the
// zeros of the whole part.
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

// QTransform multiplies row vectors just as PDF does, so its six values go out in the order the cm
// operator expects, with no transposing.
QByteArray Matrix(const QTransform& t)
{
    return Num(t.m11()) + ' ' + Num(t.m12()) + ' ' + Num(t.m21()) + ' ' + Num(t.m22()) + ' ' + Num(t.dx()) +
           ' ' + Num(t.dy()) + " cm\n";
}

// Sheet millimetres (origin top left) to PDF points (origin bottom left).
QTransform PdfFromSheet(const QSizeF& sizeMm)
{
    // The negative scale flips the y axis: sheet y = 0 lands at the full height in points, and y =
    // height lands at 0.
    return QTransform(kPdfPointsPerMm, 0, 0, -kPdfPointsPerMm, 0, sizeMm.height() * kPdfPointsPerMm);
}

// Both limits are inclusive. The finite checks also refuse NaN and infinity, which could otherwise
// reach the page boxes and matrices.
bool IsGoodSheet(const QSizeF& size)
{
    return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() >= kPdfMinPageMm &&
           size.height() >= kPdfMinPageMm && size.width() <= kPdfMaxPageMm && size.height() <= kPdfMaxPageMm;
}

// A destination of a ToUnicode map: one UTF-16 unit in hex.
std::string UnifiedIdeograph(const std::string& token)
{
    // An array's brackets may be attached to its first and last entries, so they are peeled off
    // and put back: "[<2F42>" is handled as "<2F42>". A bracket standing alone passes through
    // unchanged.
    if (token.size() > 1 && token.front() == '[')
        return "[" + UnifiedIdeograph(token.substr(1));
    if (token.size() > 1 && token.back() == ']')
        return UnifiedIdeograph(token.substr(0, token.size() - 1)) + "]";
    // Only a single unit of four hex digits is considered; longer destinations, such as surrogate
    // pairs or ligatures, stay as they are.
    if (token.size() != 6 || token.front() != '<' || token.back() != '>')
        return token;
    bool ok = false;
    const uint code = QByteArray::fromStdString(token.substr(1, 4)).toUInt(&ok, 16);
    // Limits the change to the blocks CJK Radicals Supplement and Kangxi Radicals, so ordinary
    // characters are never rewritten. For the 文 of the comment below, "<2F42>" becomes "<6587>".
    if (!ok || code < 0x2E80 || code > 0x2FDF)
        return token;
    const QString unified = NormalizeRadicals(QString(QChar(static_cast<char16_t>(code))));
    return "<" +
           QByteArray::number(unified.at(0).unicode(), 16).toUpper().rightJustified(4, '0').toStdString() +
           ">";
}

// Qt's PDF writer maps some ideographs' glyphs back to the Kangxi radicals of the same shape (文 to ⽂), so a
// caption would not extract as written: the overlay's maps are mended before they are copied.
std::string MendToUnicode(const std::string& cmap)
{
    // Works line by line and changes tokens only between a begin line and its end line. Everything
    // else, the begin and end lines included, is copied as it stands.
    std::istringstream in(cmap);
    std::string out;
    std::string line;
    enum
    {
        Outside,
        Chars,
        Ranges
    } section = Outside;
    while (std::getline(in, line))
    {
        if (line.find("beginbfchar") != std::string::npos)
            section = Chars;
        else if (line.find("beginbfrange") != std::string::npos)
            section = Ranges;
        else if (line.find("endbf") != std::string::npos)
            section = Outside;
        else if (section != Outside)
        {
            std::vector<std::string> tokens;
            std::istringstream words(line);
            for (std::string word; words >> word;)
                tokens.push_back(word);
            // A range in array form lists a destination for each code, so each can be changed by
            // itself.
            const bool bArray = section == Ranges && tokens.size() > 2 && tokens[2].front() == '[';
            // A range with one start destination counts upwards from it, and consecutive radicals
            // do not correspond to consecutive ideographs. It is therefore changed only when it
            // covers a single code, as in "<0005> <0005> <2F42>".
            const bool bSingle = section == Chars || (tokens.size() == 3 && tokens[0] == tokens[1]);
            if (bArray || bSingle)
            {
                // The leading tokens are glyph codes, one in a bfchar line and two in a bfrange
                // line. They must stay untouched even if their value falls among the radicals.
                for (std::size_t i = section == Chars ? 1 : 2; i < tokens.size(); ++i)
                    tokens[i] = UnifiedIdeograph(tokens[i]);
            }
            line.clear();
            for (const auto& token : tokens)
                line += (line.empty() ? "" : " ") + token;
        }
        out += line + "\n";
    }
    return out;
}

void MendToUnicodeOf(QPDFObjectHandle font)
{
    QPDFObjectHandle cmap = font.isDictionary() ? font.getKey("/ToUnicode") : QPDFObjectHandle::newNull();
    if (!cmap.isStream())
        return;
    const auto data = cmap.getStreamData();
    const std::string text(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    // The data was decoded when read and is put back as plain text, so the old filter and
    // parameters are cleared; left in place, they would make readers decode it a second time.
    cmap.replaceStreamData(MendToUnicode(text), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
}

// The fonts that resources (and the forms in them) use; each indirect object is looked at once, which
// is cheaper than walking every object of the overlay document.
void MendFontsOf(QPDFObjectHandle resources, std::set<QPDFObjGen>& seen)
{
    // The set is shared by all overlay pages, so resources common to many pages are walked once.
    // Direct resources have no object number to remember and are walked each time they are met.
    if (!resources.isDictionary() || (resources.isIndirect() && !seen.insert(resources.getObjGen()).second))
        return;
    QPDFObjectHandle fonts = resources.getKey("/Font");
    if (fonts.isDictionary())
    {
        for (auto& [name, font] : fonts.ditems())
        {
            if (!font.isIndirect() || seen.insert(font.getObjGen()).second)
                MendToUnicodeOf(font);
        }
    }
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (xobjects.isDictionary())
    {
        for (auto& [name, xobject] : xobjects.ditems())
        {
            if (xobject.isStream())
                MendFontsOf(xobject.getDict().getKey("/Resources"), seen);
        }
    }
}

QPDFObjectHandle Rect(double llx, double lly, double urx, double ury)
{
    return QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(llx, lly, urx, ury));
}
} // namespace

// At least one source must be allowed to stay open, because OpenSource trims the list before it
// returns its front entry.
CPdfSheetComposer::CPdfSheetComposer(int nMaxOpenSources, int nOverlayDpi)
    : m_nMaxOpenSources(std::max(1, nMaxOpenSources)), m_nOverlayDpi(std::clamp(nOverlayDpi, 72, 9600)),
      m_pOut(std::make_unique<QPDF>())
{
    m_pOut->emptyPDF();
}

// Ends a painter that Build has not ended, while the writer and buffer it draws into still exist.
CPdfSheetComposer::~CPdfSheetComposer()
{
    if (m_pOverlayPainter && m_pOverlayPainter->isActive())
        m_pOverlayPainter->end();
}

// Returns false so that a caller can record the reason and leave in one statement. Success does
// not clear the text, so it means something only after a call that reported failure through here.
bool CPdfSheetComposer::Fail(const QString& strError)
{
    m_strLastError = strError;
    return false;
}

// The callback is taken out before it runs. It will usually call BeginOverlay, which flushes
// again; that inner flush then finds nothing and does not recurse.
void CPdfSheetComposer::FlushPending()
{
    if (auto fnFlush = std::exchange(m_fnPending, nullptr))
        fnFlush();
}

// A new callback first runs the one already held, which keeps the drawing order. An empty function
// just drops the held callback without running it.
void CPdfSheetComposer::SetPendingDrawing(std::function<void()> fnFlush)
{
    if (fnFlush)
        FlushPending();
    m_fnPending = std::move(fnFlush);
}

// Seventeen significant digits tell any two different doubles apart, so only sheets of exactly
// equal size share an overlay. The sizes come first and contain no spaces, so a key with spaces
// cannot be confused with them.
QByteArray CPdfSheetComposer::OverlayKey(const QByteArray& key, const QSizeF& sizeMm)
{
    return QByteArray::number(sizeMm.width(), 'g', 17) + ' ' + QByteArray::number(sizeMm.height(), 'g', 17) +
           ' ' + key;
}

// The previous sheet is ended even when the new size is then refused; after a failure no sheet is
// open.
bool CPdfSheetComposer::BeginSheet(const QSizeF& sizeMm)
{
    if (m_bInSheet)
        EndSheet();
    if (!IsGoodSheet(sizeMm))
        return Fail(QStringLiteral("sheet size out of range"));
    m_sheets.push_back({sizeMm, {}});
    m_bInSheet = true;
    return true;
}

// The order matters: held drawing needs the sheet still open, since BeginOverlay refuses
// otherwise, and it may leave an overlay open that has to be closed next.
void CPdfSheetComposer::EndSheet()
{
    if (m_bInSheet)
        FlushPending();
    if (m_bInOverlay)
        EndOverlay();
    m_bInSheet = false;
}

CPdfSheetComposer::Source* CPdfSheetComposer::OpenSource(const QString& strPath)
{
    for (auto it = m_sources.begin(); it != m_sources.end(); ++it)
    {
        if ((*it)->m_strPath == strPath)
        {
            // Moves the entry to the front as most recently used; splice relinks the node, so the
            // Source itself stays where it is.
            m_sources.splice(m_sources.begin(), m_sources, it);
            return m_sources.front().get();
        }
    }
    auto source = std::make_unique<Source>();
    source->m_strPath = strPath;
    source->m_pPdf = std::make_unique<QPDF>();
    QPDF& pdf = *source->m_pPdf;
    pdf.setSuppressWarnings(true);
    QFile file(strPath);
    // A missing file also fails here and goes on to processFile, whose exception then carries the
    // reason.
    if (file.size() <= kMaxSourceInMemory && file.open(QIODevice::ReadOnly))
    {
        source->m_bytes = file.readAll();
        const QByteArray name = QFile::encodeName(strPath);
        pdf.processMemoryFile(name.constData(), source->m_bytes.constData(), source->m_bytes.size());
    }
    else
    {
        const QByteArray name = QFile::encodeName(strPath);
        pdf.processFile(name.constData());
    }
    // Copies take their stream data at once, so an evicted source needs neither its file nor its handle.
    pdf.setImmediateCopyFrom(true);
    QPDFPageDocumentHelper pages(pdf);
    source->m_pages = pages.getAllPages();
    // A seal often lives in a signature field: without flattening it would not be printed. Writers often
    // leave an empty list of annotations on every page, which needs nothing.
    const bool bAnnotated =
        std::any_of(source->m_pages.begin(), source->m_pages.end(),
                    [](QPDFPageObjectHelper& page)
                    {
                        QPDFObjectHandle annots = page.getObjectHandle().getKey("/Annots");
                        return !annots.isNull() && (!annots.isArray() || annots.getArrayNItems() > 0);
                    });
    if (bAnnotated)
    {
        // Replaces the annotations by page content, keeping those meant for printing. The pages
        // are fetched again so that the list reflects the changed document.
        pages.flattenAnnotations(an_print);
        source->m_pages = pages.getAllPages();
    }
    // Reached only when everything above succeeded. A file that throws is neither counted nor
    // kept, and is tried again on the next request.
    ++m_nSourceOpenings;
    m_sources.push_front(std::move(source));
    while (static_cast<int>(m_sources.size()) > m_nMaxOpenSources)
        m_sources.pop_back();
    return m_sources.front().get();
}

// Returns the index of the page's form, copying it on first use. Later requests are answered from
// the index without opening the source, even if it was evicted. It throws on failure, so callers
// must catch; a failed page is not remembered.
int CPdfSheetComposer::FormFor(const QString& strPath, int nPage)
{
    const auto key = std::make_pair(strPath, nPage);
    if (auto it = m_formIndex.find(key); it != m_formIndex.end())
        return it->second;
    Source* source = OpenSource(strPath);
    if (nPage < 0 || nPage >= static_cast<int>(source->m_pages.size()))
        throw std::out_of_range("page number out of range");
    QPDFPageObjectHelper& page = source->m_pages[nPage];
    PlacedForm placed;
    placed.m_geometry = ReadPageGeometry(page.getObjectHandle());
    const QSizeF sizeMm = placed.m_geometry.SizeMm();
    // Checked before copying, so that a refused page leaves no form in the output.
    if (!IsGoodSheet(sizeMm))
        throw std::range_error("page size out of range");
    placed.m_form = CopyFormOfPage(*m_pOut, page);
    // The rectangle is in PDF user space, where y grows upwards: top() holds the lower edge and
    // bottom() the upper one. As the form's /BBox it clips away content outside the crop box.
    const QRectF& crop = placed.m_geometry.m_rcCropPt;
    placed.m_form.getDict().replaceKey("/BBox", Rect(crop.left(), crop.top(), crop.right(), crop.bottom()));
    placed.m_form.getDict().removeKey("/Matrix");
    m_forms.push_back(placed);
    m_formIndex.emplace(key, static_cast<int>(m_forms.size()) - 1);
    return static_cast<int>(m_forms.size()) - 1;
}

// Keeps giving the last sheet's size after EndSheet. The reference points into the list of sheets
// and may dangle once another sheet is begun.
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
    // Drawing held back was requested before this page, so it has to land beneath it.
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
    // Closing the overlay makes later drawing start a new overlay page above this one. It happens
    // only once the form is there, so a page that fails to load does not close an open overlay.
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
    // Looked up before anything is flushed or closed: on a miss the state is unchanged, and the
    // caller can go on to draw the page with BeginOverlay.
    const auto it = m_overlayIndex.find(OverlayKey(key, m_sheets.back().m_sizeMm));
    if (it == m_overlayIndex.end())
        return false;
    FlushPending();
    if (m_bInOverlay)
        EndOverlay();
    Op op;
    op.m_nOverlay = it->second;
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
        // Must be set before begin, which starts the first page; for the later pages the size is
        // likewise set before newPage, since it applies from the next page on.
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
    // Grows by one with each page of the overlay PDF, so an index into it is also the page's
    // number there. Build relies on this.
    m_overlaySizesMm.push_back(sizeMm);
    if (!key.isEmpty())
        m_overlayIndex[OverlayKey(key, sizeMm)] = static_cast<int>(m_overlaySizesMm.size()) - 1;
    QPainter* painter = m_pOverlayPainter.get();
    // Paired with the restore in EndOverlay, so pens, fonts or clips set for one overlay do not
    // carry over into the next.
    painter->save();
    painter->resetTransform();
    // Makes one painter unit a millimetre. At 1200 dpi the scale is about 47.24, so 10 mm become
    // about 472 dots.
    painter->scale(m_nOverlayDpi / 25.4, m_nOverlayDpi / 25.4);
    Op op;
    op.m_nOverlay = static_cast<int>(m_overlaySizesMm.size()) - 1;
    m_sheets.back().m_ops.push_back(op);
    m_bInOverlay = true;
    return painter;
}

void CPdfSheetComposer::EndOverlay()
{
    if (!m_bInOverlay)
        return;
    m_pOverlayPainter->restore();
    m_bInOverlay = false;
}

bool CPdfSheetComposer::Build(QPDFWriter& writer)
{
    if (m_bInSheet)
        EndSheet();
    if (m_sheets.empty())
        return Fail(QStringLiteral("nothing to write"));

    std::vector<QPDFObjectHandle> overlayForms;
    std::vector<double> overlayHeightsPt;
    std::unique_ptr<QPDF> overlay;
    if (m_pOverlayPainter)
    {
        // Ending the painter writes the rest of the overlay PDF into the buffer; before that, the
        // bytes are not a complete file that qpdf could read.
        m_pOverlayPainter->end();
        m_pOverlayBuffer->close();
        overlay = std::make_unique<QPDF>();
        overlay->setSuppressWarnings(true);
        overlay->processMemoryFile("overlay", m_overlayBytes.constData(), m_overlayBytes.size());
        overlay->setImmediateCopyFrom(true);
        std::set<QPDFObjGen> seen;
        for (auto& page : QPDFPageDocumentHelper(*overlay).getAllPages())
        {
            // Has to come before CopyFormOfPage, which copies the fonts and their maps as they are
            // at that moment.
            MendFontsOf(page.getAttribute("/Resources", false), seen);
            const PdfPageGeometry geometry = ReadPageGeometry(page.getObjectHandle());
            // The page's upper edge in points. For a sheet of 841.89 points and an overlay page of
            // 842, the content is later shifted by -0.11 so that the tops meet.
            overlayHeightsPt.push_back(geometry.m_rcCropPt.bottom());
            QPDFObjectHandle form = CopyFormOfPage(*m_pOut, page);
            const QRectF& box = geometry.m_rcCropPt;
            form.getDict().replaceKey("/BBox", Rect(box.left(), box.top(), box.right(), box.bottom()));
            overlayForms.push_back(form);
        }
        if (overlayForms.size() != m_overlaySizesMm.size())
            return Fail(QStringLiteral("overlay pages lost"));
    }

    QPDFObjectHandle gsSaturation;
    QPDFObjectHandle gsDodge;
    QPDFObjectHandle gsBurn;
    if (m_eColorMode != EPdfColorMode::Color)
    {
        // Each state is an indirect object, so all sheets refer to the same three instead of
        // repeating them.
        auto blend = [this](const char* mode)
        {
            QPDFObjectHandle gs = QPDFObjectHandle::newDictionary();
            gs.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
            gs.replaceKey("/BM", QPDFObjectHandle::newName(mode));
            return m_pOut->makeIndirectObject(gs);
        };
        gsSaturation = blend("/Saturation");
        gsDodge = blend("/ColorDodge");
        gsBurn = blend("/ColorBurn");
    }

    QPDFPageDocumentHelper outPages(*m_pOut);
    for (const Sheet& sheet : m_sheets)
    {
        const double wPt = sheet.m_sizeMm.width() * kPdfPointsPerMm;
        const double hPt = sheet.m_sizeMm.height() * kPdfPointsPerMm;
        const QTransform pdfFromSheet = PdfFromSheet(sheet.m_sizeMm);
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        QByteArray content;
        // Names need to be unique only within one page's resources, so the count restarts for
        // every sheet.
        int nName = 0;
        for (const Op& op : sheet.m_ops)
        {
            const std::string name = "/Fx" + std::to_string(nName++);
            // Each operation sits between q and Q, so its clip and matrix do not affect the next
            // one. The order of the list is the stacking order, with later operations on top.
            content += "q\n";
            if (op.m_nForm >= 0)
            {
                const PlacedForm& placed = m_forms[op.m_nForm];
                if (!op.m_rcClipMm.isEmpty())
                {
                    // Written before the cm operator, so the clip is in sheet coordinates and
                    // independent of the page's own transform. mapRect gives a positive height
                    // despite the flip: on a 100 mm sheet, a clip from 10 to 30 mm below the top
                    // lies 70 to 90 mm above the bottom.
                    const QRectF clip = pdfFromSheet.mapRect(op.m_rcClipMm);
                    content += Num(clip.x()) + ' ' + Num(clip.y()) + ' ' + Num(clip.width()) + ' ' +
                               Num(clip.height()) + " re W n\n";
                }
                // Applied from left to right: the page's user space to displayed millimetres, then
                // to the sheet, then to PDF points.
                content += Matrix(placed.m_geometry.DisplayFromUser() * op.m_transform * pdfFromSheet);
                xobjects.replaceKey(name, placed.m_form);
            }
            else
            {
                // The overlay page's height is whole points; align its top with the sheet's.
                content += Matrix(QTransform::fromTranslate(0, hPt - overlayHeightsPt[op.m_nOverlay]));
                xobjects.replaceKey(name, overlayForms[op.m_nOverlay]);
            }
            content += QByteArray::fromStdString(name) + " Do\nQ\n";
        }

        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
        QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
        if (m_eColorMode != EPdfColorMode::Color)
        {
            // Covers the whole sheet and is painted after all operations, so the blend modes act
            // on everything placed before.
            const QByteArray box = "0 0 " + Num(wPt) + ' ' + Num(hPt) + " re f\n";
            // A grey of no saturation keeps each colour's luminosity only; then steep contrast steps
            // (dodge by 1/3, burn by 1/2: 3x-1 about 1/2) push every grey to black or white.
            content += "q /GsSat gs 0.5 g " + box + "Q\n";
            if (m_eColorMode == EPdfColorMode::BlackWhite)
            {
                // Dodge gives 1.5x and burn then 2x-1, both cut to 0..1, so a round triples the
                // distance from 1/2: 0.6 goes to 0.8 and then to 1, 0.4 to 0.2 and then to 0. Five
                // rounds multiply it by 243, leaving only greys within about 0.002 of the middle
                // unsettled.
                for (int i = 0; i < 5; ++i)
                    content += "q /GsDodge gs 0.33333 g " + box + "Q\nq /GsBurn gs 0.5 g " + box + "Q\n";
            }
            QPDFObjectHandle states = QPDFObjectHandle::newDictionary();
            states.replaceKey("/GsSat", gsSaturation);
            states.replaceKey("/GsDodge", gsDodge);
            states.replaceKey("/GsBurn", gsBurn);
            resources.replaceKey("/ExtGState", states);
            QPDFObjectHandle group = QPDFObjectHandle::newDictionary();
            group.replaceKey("/S", QPDFObjectHandle::newName("/Transparency"));
            group.replaceKey("/CS", QPDFObjectHandle::newName("/DeviceRGB"));
            page.replaceKey("/Group", group);
        }
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/MediaBox", Rect(0, 0, wPt, hPt));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", m_pOut->newStream(content.toStdString()));
        outPages.addPage(QPDFPageObjectHelper(m_pOut->makeIndirectObject(page)), false);
    }

    writer.setObjectStreamMode(qpdf_o_generate);
    writer.setCompressStreams(true);
    // Source streams go out as they came in; only new, unfiltered streams get compressed.
    writer.setDecodeLevel(qpdf_dl_none);
    // What gets compressed here is small (content streams, object streams): the fastest level loses
    // little. The level is qpdf's global one, so it is set back to zlib's default afterwards.
    Pl_Flate::setCompressionLevel(1);
    try
    {
        writer.write();
    }
    catch (...)
    {
        // The global level has to be set back on this path as well; the exception then goes on to
        // Save or SaveToBytes, which turn it into an error text.
        Pl_Flate::setCompressionLevel(-1);
        throw;
    }
    Pl_Flate::setCompressionLevel(-1);
    return true;
}

bool CPdfSheetComposer::Save(const QString& strPath)
{
    try
    {
        // qpdf keeps the name's pointer until the file is written.
        const QByteArray name = QFile::encodeName(strPath);
        QPDFWriter writer(*m_pOut, name.constData());
        return Build(writer);
    }
    catch (const std::exception& e)
    {
        return Fail(QString::fromLocal8Bit(e.what()));
    }
}

// An empty array means failure, with the reason in the last error. The result is a copy of the
// writer's buffer, so it stays valid after the writer is gone.
QByteArray CPdfSheetComposer::SaveToBytes()
{
    try
    {
        QPDFWriter writer(*m_pOut);
        writer.setOutputMemory();
        if (!Build(writer))
            return QByteArray();
        std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()),
                          static_cast<qsizetype>(buffer->getSize()));
    }
    catch (const std::exception& e)
    {
        Fail(QString::fromLocal8Bit(e.what()));
        return QByteArray();
    }
}
