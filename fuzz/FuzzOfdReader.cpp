// The OFD reader on arbitrary input, the first byte choosing what the rest is: an OFD zip (its directory as
// the package reads it in place compared with minizip's listing, then opened, its tags read and its first
// pages drawn onto a small picture), path data and a list of steps (the steps compared
// with the same list split by Qt's regular expressions, and the list read as an attribute's numbers with
// Qt's reading of them), or an electronic seal's DER, whose elements are
// compared with libtasn1's reading of the same bytes.
#include "quillstone/ofd/OfdPackage.h"
#include "quillstone/ofd/OfdReader.h"

#include <libtasn1.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Our elements of one level against libtasn1's: wherever ours reads an element, libtasn1 reads the same tag
// and length there (ours refuses what seals never use, so the other way round need not hold).
void CompareDer(const QByteArray& der)
{
    std::vector<OfdDerElement> items;
    if (!OfdDerElements(der, 0, der.size(), items))
        return;
    qsizetype nAt = 0;
    for (const OfdDerElement& item : items)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(der.constData()) + nAt;
        const int nLeft = static_cast<int>(der.size() - nAt);
        unsigned char nClass = 0;
        int nTagLength = 0;
        unsigned long nTag = 0;
        if (asn1_get_tag_der(p, nLeft, &nClass, &nTagLength, &nTag) != ASN1_SUCCESS)
        {
            std::fprintf(stderr, "libtasn1 refuses a tag the reader took at %lld\n",
                         static_cast<long long>(nAt));
            std::abort();
        }
        int nLengthLength = 0;
        const long nLength = asn1_get_length_der(p + nTagLength, nLeft - nTagLength, &nLengthLength);
        if (nTag != (item.m_nTag & 0x1Fu) || nLength != item.m_nLength ||
            nAt + nTagLength + nLengthLength != item.m_nStart)
        {
            std::fprintf(stderr,
                         "DER element at %lld: reader tag %u length %lld, libtasn1 tag %lu length %ld\n",
                         static_cast<long long>(nAt), item.m_nTag, static_cast<long long>(item.m_nLength),
                         nTag, nLength);
            std::abort();
        }
        nAt = item.m_nStart + item.m_nLength;
    }
}
// A list of steps as the reader reads it, its tokens split by QRegularExpression at blanks and commas: the
// reader splits them by hand.
std::vector<double> DeltasByPattern(const QString& strDeltas, std::size_t nMax)
{
    static const QRegularExpression s_separators(QStringLiteral("[\\s,]+"));
    std::vector<double> deltas;
    const QStringList tokens = strDeltas.split(s_separators, Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < tokens.size(); ++i)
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
// An attribute's numbers read from its bytes against Qt's reading of each token of the trimmed string, bit
// for bit.
void CompareNumbers(const QByteArray& text)
{
    static const QRegularExpression s_separators(QStringLiteral("[\\s,]+"));
    std::vector<double> expected;
    for (const QString& token : QString::fromUtf8(text).trimmed().split(s_separators, Qt::SkipEmptyParts))
    {
        bool bOk = false;
        const double d = token.toDouble(&bOk);
        if (!bOk || !std::isfinite(d) || std::abs(d) > 1e6)
            break;
        expected.push_back(d);
    }
    const std::vector<double> read = OfdNumbers(text.constData());
    if (read.size() != expected.size() ||
        (!read.empty() && std::memcmp(read.data(), expected.data(), read.size() * sizeof(double)) != 0))
    {
        std::fprintf(stderr, "numbers read from the bytes differ from Qt's: %zu / %zu\n", read.size(),
                     expected.size());
        std::abort();
    }
}

// Wherever the package reads a directory in place, minizip lists the same files at the same places, the
// same data behind each (where minizip would open it).
void CompareDirectory(const QByteArray& zip)
{
    std::vector<COfdPackage::DirectoryEntry> inPlace, listed;
    if (!COfdPackage::ReadPlainDirectory(zip, inPlace))
        return;
    if (!COfdPackage::ReadDirectoryWithMinizip(zip, listed) || listed.size() != inPlace.size())
    {
        std::fprintf(stderr, "directory read in place: %zu files, minizip: %zu\n", inPlace.size(),
                     listed.size());
        std::abort();
    }
    for (std::size_t i = 0; i < listed.size(); ++i)
    {
        const COfdPackage::DirectoryEntry& a = inPlace[i];
        const COfdPackage::DirectoryEntry& b = listed[i];
        if (a.m_name != b.m_name || a.m_nRecord != b.m_nRecord || a.m_nSize != b.m_nSize ||
            a.m_nCompressed != b.m_nCompressed || a.m_nMethod != b.m_nMethod || a.m_nFlags != b.m_nFlags ||
            a.m_nCrc != b.m_nCrc || a.m_nNameLength != b.m_nNameLength || a.m_nData != b.m_nData)
        {
            std::fprintf(stderr, "file %zu differs: record %llu / %llu, data %lld / %lld\n", i,
                         static_cast<unsigned long long>(a.m_nRecord),
                         static_cast<unsigned long long>(b.m_nRecord), static_cast<long long>(a.m_nData),
                         static_cast<long long>(b.m_nData));
            std::abort();
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* pArgc, char*** pArgv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication s_app(*pArgc, *pArgv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 1)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(pData) + 1, static_cast<qsizetype>(nSize - 1));
    switch (pData[0] % 3)
    {
    case 0:
    {
        CompareDirectory(rest);
        COfdReader reader;
        if (reader.Open(rest) != EOfdError::None)
            return 0;
        (void)reader.Tags();
        // What intake reads in the program itself, without a worker.
        reader.Check();
        QImage image(48, 32, QImage::Format_ARGB32_Premultiplied);
        for (int i = 0; i < std::min(reader.PageCount(), 2); ++i)
        {
            image.fill(Qt::white);
            QPainter painter(&image);
            const QSizeF size = reader.PageSizeMm(i);
            painter.scale(image.width() / size.width(), image.height() / size.height());
            reader.DrawPage(i, painter);
        }
        reader.ReleaseFonts();
        break;
    }
    case 1:
    {
        const qsizetype nBreak = rest.indexOf('\n');
        const QString strPath = QString::fromUtf8(nBreak < 0 ? rest : rest.left(nBreak));
        const QPainterPath path = OfdPathFromAbbreviatedData(strPath);
        (void)path.boundingRect();
        const QString strDeltas = QString::fromUtf8(nBreak < 0 ? QByteArray() : rest.mid(nBreak + 1));
        const std::vector<double> deltas = OfdDeltas(strDeltas, 4096);
        if (deltas.size() > 4096)
            std::abort();
        if (deltas != DeltasByPattern(strDeltas, 4096))
        {
            std::fprintf(stderr, "steps split by hand differ from the pattern's\n");
            std::abort();
        }
        // As an attribute's value would be: up to its first NUL.
        CompareNumbers(rest.left(rest.indexOf('\0')));
        break;
    }
    default:
    {
        CompareDer(rest);
        QByteArray picture;
        QString strKind;
        if (OfdSealPicture(rest, picture, strKind) && (picture.isEmpty() || !rest.contains(picture)))
            std::abort();
        break;
    }
    }
    return 0;
}
