/*
 * Builds a zip archive in memory, byte by byte. Add only queues entries; Bytes lays them all out
 * on each call, so the two public flags take effect when it runs and hold for the whole archive.
 * It makes one pass, growing the local entries and the central directory side by side, then joins
 * them and closes with the end record.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <zlib.h>

#include <iconv.h>

#include <utility>
#include <vector>

// A zip archive written the way OFD issuers write theirs, independently of the reader's zip library: names
// in UTF-8 (flagged) or GBK (unflagged), files deflated or stored, sizes in the local header or, as
// streaming writers do, in a data descriptor after the data.
class CTestZip
{
public:
    bool m_bStreaming = false;
    bool m_bGbkNames = false;

    void Add(const QString& strName, const QByteArray& data, bool bDeflate = true)
    {
        // Both vectors must grow together, since Bytes pairs them by index. Duplicate names are
        // kept as separate entries.
        m_files.emplace_back(strName, data);
        m_deflate.push_back(bDeflate);
    }

    QByteArray Bytes() const
    {
        QByteArray out, central;
        for (std::size_t i = 0; i < m_files.size(); ++i)
        {
            const QByteArray name = NameBytes(m_files[i].first);
            const QByteArray& data = m_files[i].second;
            const QByteArray packed = m_deflate[i] ? Deflate(data) : data;
            // The checksum covers the unpacked data, whichever method stores the entry.
            const quint32 nCrc = static_cast<quint32>(
                crc32(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size())));
            // Bit 3 says the sizes follow the data, bit 11 that the name is UTF-8. Streaming with
            // UTF-8 names gives 0x808, plain GBK gives 0.
            const quint16 nFlags = (m_bStreaming ? 0x08 : 0) | (m_bGbkNames ? 0 : 0x800);
            const quint16 nMethod = m_deflate[i] ? 8 : 0;
            // Must be taken before the local header is written, as the directory points at its
            // first byte. After a stored entry with a 5-byte name and 10 bytes of data the next
            // offset is 30 + 5 + 10 = 45, or 61 with the 16-byte descriptor.
            const quint32 nOffset = static_cast<quint32>(out.size());
            Put32(out, 0x04034b50);
            Put16(out, 20);
            Put16(out, nFlags);
            Put16(out, nMethod);
            Put32(out, 0); // time and date
            Put32(out, m_bStreaming ? 0 : nCrc);
            Put32(out, m_bStreaming ? 0 : static_cast<quint32>(packed.size()));
            Put32(out, m_bStreaming ? 0 : static_cast<quint32>(data.size()));
            Put16(out, static_cast<quint16>(name.size()));
            Put16(out, 0);
            out += name;
            out += packed;
            if (m_bStreaming)
            {
                Put32(out, 0x08074b50);
                Put32(out, nCrc);
                Put32(out, static_cast<quint32>(packed.size()));
                Put32(out, static_cast<quint32>(data.size()));
            }
            Put32(central, 0x02014b50);
            Put16(central, 20);
            Put16(central, 20);
            Put16(central, nFlags);
            Put16(central, nMethod);
            Put32(central, 0);
            // The directory carries the real checksum and sizes even when streaming left zeros in
            // the local header.
            Put32(central, nCrc);
            Put32(central, static_cast<quint32>(packed.size()));
            Put32(central, static_cast<quint32>(data.size()));
            Put16(central, static_cast<quint16>(name.size()));
            Put16(central, 0);
            Put16(central, 0);
            Put16(central, 0);
            Put16(central, 0);
            Put32(central, 0);
            Put32(central, nOffset);
            central += name;
        }
        // Read before the directory is appended, so it is where the directory starts.
        const quint32 nCentral = static_cast<quint32>(out.size());
        out += central;
        Put32(out, 0x06054b50);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, static_cast<quint16>(m_files.size()));
        Put16(out, static_cast<quint16>(m_files.size()));
        Put32(out, static_cast<quint32>(central.size()));
        Put32(out, nCentral);
        Put16(out, 0);
        return out;
    }

    static QByteArray Deflate(const QByteArray& data)
    {
        z_stream z{};
        // Negative window bits give raw deflate data without the zlib header and trailer, which is
        // what method 8 holds.
        deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        // The bound depends on the settings above, and room for the worst case lets a single
        // Z_FINISH call complete the stream.
        QByteArray out(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(data.size()))), '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
        z.avail_in = static_cast<uInt>(data.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FINISH);
        out.truncate(static_cast<qsizetype>(z.total_out));
        deflateEnd(&z);
        return out;
    }

private:
    QByteArray NameBytes(const QString& strName) const
    {
        const QByteArray utf8 = strName.toUtf8();
        if (!m_bGbkNames)
            return utf8;
        iconv_t cd = ::iconv_open("GB18030", "UTF-8");
        // Enough room: a two-byte UTF-8 character can become four bytes, the largest growth.
        QByteArray out(utf8.size() * 2 + 4, '\0');
        char* pIn = const_cast<char*>(utf8.constData());
        size_t nIn = static_cast<size_t>(utf8.size());
        char* pOut = out.data();
        size_t nOut = static_cast<size_t>(out.size());
        ::iconv(cd, &pIn, &nIn, &pOut, &nOut);
        ::iconv_close(cd);
        // iconv lowers nOut by what it writes: 6 bytes in give a 16-byte buffer, and 4 written
        // leave 12, so 4 are kept.
        out.truncate(out.size() - static_cast<qsizetype>(nOut));
        return out;
    }
    static void Put16(QByteArray& out, quint16 n)
    {
        out.append(static_cast<char>(n & 0xFF));
        out.append(static_cast<char>(n >> 8));
    }
    static void Put32(QByteArray& out, quint32 n)
    {
        // Low half first, so 0x04034b50 comes out as 50 4b 03 04 whatever the host's byte order.
        Put16(out, static_cast<quint16>(n & 0xFFFF));
        Put16(out, static_cast<quint16>(n >> 16));
    }

    std::vector<std::pair<QString, QByteArray>> m_files;
    std::vector<bool> m_deflate;
};
