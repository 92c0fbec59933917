#pragma once

#include "quillstone/ofd/OfdCanvas.h"
#include "quillstone/ofd/OfdPackage.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <map>
#include <memory>
#include <set>
#include <vector>

class QPainter;

// What a drawing of an OFD document read past.
enum class EOfdNote
{
    SealUnreadable,  // a seal's picture could not be read: the page is drawn without it
    ResourceMissing, // a picture, font file or other resource the document names is missing or unreadable
    PictureTooLarge, // a picture too large to decode within the bounds, and not reduced: the page lacks it
};

// The invoice's fields as its custom tags name them: each tag's name with the text of the objects it points
// at, and the identity's fields taken from them by their usual names (English or Chinese). A field nested in
// a group (the seller's name inside "Seller") is there under its own name and as "Group/Field" too.
struct OfdInvoiceTags
{
    std::map<QString, QString> m_fields;
    QString m_strType;
    QString m_strCode;
    QString m_strNumber;
    QString m_strDate;
    QString m_strAmount;
    QString m_strCheck;
    QString m_strSellerName;
    QString m_strSellerTaxId;
    bool IsEmpty() const { return m_fields.empty(); }
};
// The identity's fields picked from the tags' fields by their usual names.
OfdInvoiceTags OfdInvoiceTagsOf(const std::map<QString, QString>& fields);

// An OFD document read from its bytes: the document body, its pages over their templates, resources,
// annotations, custom tags and the seals in its signatures. Pages are drawn onto a painter whose units are
// millimetres with the page's origin at the top left, as the format measures. Signatures are not verified.
// Reads through its own package; one thread at a time.
class COfdReader
{
public:
    COfdReader();
    ~COfdReader();
    COfdReader(const COfdReader&) = delete;
    COfdReader& operator=(const COfdReader&) = delete;

    EOfdError Open(const QByteArray& bytes);
    int PageCount() const;
    QSizeF PageSizeMm(int nPage) const;
    // Draws the page: templates under it (or over it), its layers, the annotations that print, the seals.
    void DrawPage(int nPage, QPainter& painter);
    void DrawPage(int nPage, COfdCanvas& canvas);
    const std::set<EOfdNote>& Notes() const { return m_notes; }
    // Records in Notes what drawing the pages would, without drawing: resources the pages name that are
    // missing, font files that are no font, references that loop, seals whose picture does not decode.
    // Each resource is looked at once, pictures and fonts other than seals by their first bytes: such a
    // file that begins well but is broken further on is found only when drawn.
    void Check();
    // Read from the custom tags when the document is opened.
    const OfdInvoiceTags& Tags() const { return m_tags; }
    // A time for Open and Check: past it they stop at their next step (a file's XML, an object, a seal's
    // picture), Open giving TimedOut and Check leaving TimedOut set.
    void SetDeadline(const QDeadlineTimer& deadline);
    bool TimedOut() const;
    // The most pages Open reads (0 or less: no bound): a document listing more is refused (TooManyPages)
    // before any of its pages is read.
    void SetMaxPages(int nMaxPages);
    // The texts of the text objects (by object id) of a page, as the custom tags point at them.
    QString ObjectText(const QString& strId) const;

    // The faces drawing loaded (embedded fonts from their bytes, installed ones for named fonts) stay until
    // the caller tells its drawing is done.
    void ReleaseFonts();

private:
    struct Impl;
    std::unique_ptr<Impl> m_p;
    std::set<EOfdNote> m_notes;
    OfdInvoiceTags m_tags;
    friend struct OfdReaderAccess;
};

// The OFD's path data ("M 0 0 L 10 0 B ... C") as a painter path; unknown commands end the reading.
class QPainterPath;
QPainterPath OfdPathFromAbbreviatedData(const QString& strData);
// The numbers of an attribute's value (null for none), separated by blanks or commas, as Qt reads each;
// a token that is no number, or one beyond any drawing's coordinates, ends the list.
std::vector<double> OfdNumbers(const char* pszText);
// Numbers of a DeltaX or DeltaY list, with "g n d" made into n steps of d; no more than nMax (a text code
// needs no more steps than it has characters).
std::vector<double> OfdDeltas(const QString& strDeltas, std::size_t nMax);
// One element of a DER encoding: its tag, and where its content lies.
struct OfdDerElement
{
    unsigned char m_nTag = 0;
    qsizetype m_nStart = 0;
    qsizetype m_nLength = 0;
};
// The elements from nStart to nEnd, one level deep; false where the encoding is broken or uses what seals
// never do (long tag numbers, indefinite lengths, lengths of more than four bytes).
bool OfdDerElements(const QByteArray& der, qsizetype nStart, qsizetype nEnd,
                    std::vector<OfdDerElement>& items);
// The picture of an electronic seal's DER encoding (the old and the new structure alike): its bytes and
// kind ("png", "jpg", "gif", "bmp" or "ofd"); false when none is found.
bool OfdSealPicture(const QByteArray& der, QByteArray& picture, QString& strKind);
// A standalone JBIG2 file's first page in the organisation PDF embeds: the page's segments (headers each
// followed by its data, the page's and the file's ends left out) and the global segments apart; the page's size from its
// information segment. False for files that are no JBIG2, are broken, or give no page height.
bool OfdJbig2Embedded(const QByteArray& file, QByteArray& page, QByteArray& globals, QSize& size);
