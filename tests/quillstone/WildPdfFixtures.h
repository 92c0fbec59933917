#pragma once

#include "quillstone/reader/PdfSource.h"

#include <QByteArray>
#include <QString>

#include <vector>

// PDF files as they come from the wild, written byte by byte by the tests themselves: damaged, hostile or
// odd in the ways that real invoices are. Each page is 400 x 400 points with a red block at (100, 100,
// 200, 100) and a text of its own at (50, 300) in Helvetica, unless said otherwise.
namespace WildPdf
{
struct Object
{
    int m_nNumber = 0;
    QByteArray m_body;
};

// The objects in order with a classic cross-reference table and a trailer naming object nRoot.
QByteArray Build(const std::vector<Object>& objects, int nRoot = 1, const QByteArray& trailerExtra = {});
// A stream object's body; its dictionary gets /Length and dictExtra.
QByteArray Stream(const QByteArray& data, const QByteArray& dictExtra = {});
QByteArray Deflate(const QByteArray& data);

// A plain one-page file.
QByteArray Plain(const QByteArray& text = "HELLO");
// A page of three content streams: the text and the red block, JBIG2 garbage, a blue block at (250, 250,
// 50, 50) deflated.
QByteArray SeveralStreamsOneUndecodable();
// A page whose content is a deflated repetition of op (a few operators) to nDecoded bytes; in two streams
// (the text first) when bSeveralStreams.
QByteArray ContentBomb(qint64 nDecoded, const QByteArray& op = "0 0 1 1 re f ", bool bSeveralStreams = false);
// A page that takes long to draw from little content: a form of nFills small filled squares drawn nForms
// times.
QByteArray SlowPage(int nForms, int nFills);
// An A4 page filled with a tiling pattern whose cell is 0.01 point square: poppler's drawing of it does
// not stop when asked.
QByteArray TinyStepPattern();
// A page of its text and nForms forms, each drawing the next one twice, the last one a text: 2^nForms
// texts to draw or read.
QByteArray ExponentialForms(int nForms);
// A page of nShows texts shown one after another along a line, in a deflated content stream.
QByteArray ManyTexts(int nShows);
// A page whose content draws an inline image of dictionary dict (the keys between BI and ID) with a few
// bytes of data.
QByteArray InlineImage(const QByteArray& dict);
// A page drawing a JBIG2 picture whose own header declares a page of w x h pixels.
QByteArray Jbig2Bomb(quint32 w, quint32 h);
// A page of its text and an inline image whose dictionary holds an operator, which grey output cannot
// recolour and draws as a picture; with nBombSide, the page also draws a JBIG2 picture whose header
// declares that many pixels square, so that the picture cannot be drawn within the memory bound either.
QByteArray DrawnAsPictureInGrey(const QByteArray& text, quint32 nBombSide = 0);
// Two pages of media's size: a plain one showing text, then DrawnAsPictureInGrey's page showing bombText
// with its picture nBombSide pixels square, so that grey output cannot draw the second page.
QByteArray PlainThenBomb(const QByteArray& text, const QByteArray& bombText, quint32 nBombSide,
                         const QByteArray& media = "[0 0 400 400]");
// Pages "ONE", "TWO" and "THREE" in a tree where a branch between the second and third refers back to
// the root.
QByteArray LoopedTree();
// A plain file with an encryption dictionary that encrypts only attachments (identity filters for
// strings and streams, an own crypt filter for embedded files, asked for on opening them) and a password.
QByteArray AttachmentOnlyEncryption();
// The header "%PDX-1.7" instead of "%PDF-1.7", offsets unchanged.
QByteArray HeaderDamaged();
// No header at all: its line blanked, offsets unchanged.
QByteArray HeaderMissing();
// No cross-reference table, and the trailer on the line of the last "endobj": poppler finds it while
// repairing, qpdf does not.
QByteArray TrailerOnlyPopplerFinds();
// One page whose boxes are 0 x 0.
QByteArray ZeroSizePage();
// nPages pages that all draw one content stream showing text, listed in one page tree; with bDamaged,
// its header blanked as HeaderMissing's, so that only the libraries read it; with bGreyedAsPictures, the
// stream holds DrawnAsPictureInGrey's picture too; with nSlowBytes, that many bytes of filled squares after
// them, costly to draw.
QByteArray ManyPages(int nPages, const QByteArray& text = "MANY", bool bDamaged = false,
                     bool bGreyedAsPictures = false, qint64 nSlowBytes = 0);
// A catalog and an empty page tree.
QByteArray NoPages();
// nBytes of objects without a cross-reference table or trailer: both libraries scan all of it to repair.
QByteArray LongRepair(qint64 nBytes);

// Writes bytes to a file; false when it cannot.
bool Write(const QString& strPath, const QByteArray& bytes);

// The reader's bounds for as long as it lives (those given, or those before it until Set), then the ones
// before it again.
class CBoundsScope
{
public:
    CBoundsScope() : m_saved(CPdfSource::GetBounds()) {}
    CBoundsScope(int nDrawMs, qint64 nDrawBytes, int nOpenMs = PdfBounds().m_nOpenMs) : CBoundsScope()
    {
        Set(nDrawMs, nDrawBytes, nOpenMs);
    }
    ~CBoundsScope() { CPdfSource::SetBounds(m_saved); }
    CBoundsScope(const CBoundsScope&) = delete;
    CBoundsScope& operator=(const CBoundsScope&) = delete;
    static void Set(int nDrawMs, qint64 nDrawBytes, int nOpenMs = PdfBounds().m_nOpenMs,
                    qint64 nGrowthBytes = PdfBounds().m_nGrowthBytes)
    {
        PdfBounds bounds;
        bounds.m_nDrawMs = nDrawMs;
        bounds.m_nDrawBytes = nDrawBytes;
        bounds.m_nOpenMs = nOpenMs;
        bounds.m_nGrowthBytes = nGrowthBytes;
        CPdfSource::SetBounds(bounds);
    }
    void Restore() const { CPdfSource::SetBounds(m_saved); }

private:
    PdfBounds m_saved;
};
} // namespace WildPdf
