#include "quillstone/compose/PdfFileWriter.h"

#include <QCryptographicHash>
#include <QIODevice>

#include <cerrno>

namespace
{
int BytesFor(qint64 n)
{
    int nBytes = 1;
    while (nBytes < 8 && (n >> (8 * nBytes)) != 0)
        ++nBytes;
    return nBytes;
}

void AppendBigEndian(QByteArray& out, qint64 n, int nBytes)
{
    for (int i = nBytes - 1; i >= 0; --i)
        out.append(static_cast<char>((n >> (8 * i)) & 0xFF));
}
} // namespace

bool CPdfFileWriter::Write(const QByteArray& bytes)
{
    // The system's reason, taken at once: a file's own error text may not name it (a full disk).
    errno = 0;
    if (m_device.write(bytes) != bytes.size())
    {
        const int nErrno = errno;
        m_strLastError = nErrno != 0 ? qt_error_string(nErrno) : m_device.errorString();
        return false;
    }
    m_nOffset += bytes.size();
    return true;
}

bool CPdfFileWriter::Begin(const QByteArray& versionText)
{
    // The binary comment tells transfer tools that the file is not text.
    return Write("%PDF-" + versionText + "\n%\xBF\xF7\xA2\xFE\n");
}

int CPdfFileWriter::Reserve(int n)
{
    const int nFirst = m_nNext;
    m_nNext += n;
    m_xref.resize(m_nNext);
    return nFirst;
}

bool CPdfFileWriter::Append(const PdfChunk& chunk)
{
    for (const PdfChunk::Entry& entry : chunk.m_entries)
    {
        if (entry.m_nObject <= 0 || entry.m_nObject >= m_nNext)
        {
            m_strLastError = QStringLiteral("object number not handed out");
            return false;
        }
        XrefEntry& xref = m_xref[entry.m_nObject];
        xref.m_nType = entry.m_nType;
        xref.m_nField2 = entry.m_nType == 1 ? m_nOffset + entry.m_nField2 : entry.m_nField2;
        xref.m_nField3 = entry.m_nField3;
    }
    return Write(chunk.m_bytes);
}

bool CPdfFileWriter::Finish(int nRoot, const QByteArray& info)
{
    // The information just before the cross-reference stream, where a look at the file's end finds it.
    int nInfo = 0;
    if (!info.isEmpty())
    {
        nInfo = Reserve(1);
        m_xref[nInfo] = {1, m_nOffset, 0};
        if (!Write(QByteArray::number(nInfo) + " 0 obj\n" + info + "\nendobj\n"))
            return false;
    }
    const int nXref = Reserve(1);
    m_xref[nXref] = {1, m_nOffset, 0};
    qint64 nMax2 = 0;
    int nMax3 = 0;
    for (const XrefEntry& entry : m_xref)
    {
        nMax2 = std::max(nMax2, entry.m_nField2);
        nMax3 = std::max(nMax3, entry.m_nField3);
    }
    const int w2 = BytesFor(nMax2);
    const int w3 = BytesFor(nMax3);
    QByteArray table;
    table.reserve(static_cast<qsizetype>(m_xref.size()) * (1 + w2 + w3));
    for (const XrefEntry& entry : m_xref)
    {
        table.append(static_cast<char>(entry.m_nType));
        AppendBigEndian(table, entry.m_nField2, w2);
        AppendBigEndian(table, entry.m_nField3, w3);
    }
    const QByteArray id = QCryptographicHash::hash(table, QCryptographicHash::Md5).toHex();
    // The table's rows repeat in steps: level 1 takes an eighth of level 6's time for a tenth more bytes.
    const std::string compressed =
        DeflatePdfStream(table.constData(), static_cast<std::size_t>(table.size()), 1);
    const qint64 nXrefOffset = m_nOffset;
    const QByteArray head = QByteArray::number(nXref) + " 0 obj\n<</Type/XRef/Size " +
                            QByteArray::number(static_cast<qsizetype>(m_xref.size())) + "/W[1 " +
                            QByteArray::number(w2) + ' ' + QByteArray::number(w3) + "]/Root " +
                            QByteArray::number(nRoot) + " 0 R" +
                            (nInfo ? "/Info " + QByteArray::number(nInfo) + " 0 R" : QByteArray()) + "/ID[<" +
                            id + "><" + id + ">]/Filter/FlateDecode/Length " +
                            QByteArray::number(static_cast<qsizetype>(compressed.size())) + ">>\nstream\n";
    return Write(head) && Write(QByteArray::fromStdString(compressed)) &&
           Write("\nendstream\nendobj\nstartxref\n" + QByteArray::number(nXrefOffset) + "\n%%EOF\n");
}
