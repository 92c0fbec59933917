#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <string>
#include <utility>
#include <vector>

// PDF files made by the tests themselves, with two generators: Qt's PDF writer (embedded subset fonts,
// Chinese text, pictures) and hand-written content streams through qpdf (rotation, boxes, annotations,
// encryption, hostile values).
namespace PdfFixtures
{
struct InvoicePage
{
    QSizeF m_sizeMm;
    QString m_strTitle;      // drawn at (20 mm, 30 mm), 5 mm high, Chinese welcome
    QColor m_colorBlock;     // a filled block at kBlockMm
    bool m_bPicture = false; // a raster picture at kPictureMm
};
inline const QRectF kBlockMm(20, 50, 40, 20);
inline const QRectF kPictureMm(80, 50, 30, 30);
inline constexpr double kTitleXMm = 20;
inline constexpr double kTitleYMm = 30;

// Writes with QPdfWriter, one page per entry.
bool WriteInvoice(const QString& strPath, const std::vector<InvoicePage>& pages);
QImage PicturePattern();

struct RawPage
{
    double m_mediaPt[4] = {0, 0, 400, 200};
    double m_cropPt[4] = {0, 0, 0, 0}; // all zero: none
    int m_nRotate = 0;
    // Helvetica text at (m_textPt) in user space, 20 pt.
    QString m_strText = QStringLiteral("HELLO");
    double m_textPt[2] = {50, 100};
    // A red rectangle in user space.
    double m_redPt[4] = {200, 50, 100, 50};
    // A printable square annotation drawn in blue at this rectangle (all zero: none).
    double m_annotPt[4] = {0, 0, 0, 0};
    // The annotation's flags (/F): 4 prints it, 0 shows it on screen only.
    int m_nAnnotFlags = 4;
    // A printable text field holding this value at this rectangle, without a stored appearance (empty: none).
    QString m_strFieldValue;
    double m_fieldPt[4] = {0, 0, 0, 0};
    // Written as /UserUnit when not 1.
    double m_dUserUnit = 1.0;
};
enum class EEncrypt
{
    None,
    OwnerOnly, // opens without a password, printing allowed
    User,      // needs the password "secret"
};
// Writes hand-made content streams with qpdf.
bool WriteRaw(const QString& strPath, const std::vector<RawPage>& pages, EEncrypt eEncrypt = EEncrypt::None);

// A file written by hand from object texts (header, body), with a correct cross-reference table; the first
// is its catalog.
std::string HandWrittenFile(const std::vector<std::pair<std::string, std::string>>& objects);

// Mean absolute difference per channel (0..255) over the common area, images converted to RGB32.
double MeanDifference(const QImage& a, const QImage& b);
} // namespace PdfFixtures
