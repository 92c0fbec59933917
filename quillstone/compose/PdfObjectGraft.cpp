#include "quillstone/compose/PdfObjectGraft.h"

#include "quillstone/compose/PdfComposeQpdf.h"
#include "quillstone/reader/PdfSyntax.h"

#include <QHash>

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace
{
// As many objects per object stream as readers commonly expect; keeps the index small too.
constexpr int kObjectsPerStream = 100;
// Below this a compressed stream cannot come out shorter: zlib's header and checksum take 6 bytes, the
// filter's name in the dictionary 19.
constexpr std::size_t kMinDeflated = 26;
constexpr std::string_view kFilterEntry = "/Filter/FlateDecode";

// One compressor per level and thread: a small stream costs less to compress than to set one up for.
class CDeflaters
{
public:
    CDeflaters() = default;
    ~CDeflaters()
    {
        for (libdeflate_compressor* pCompressor : m_compressors)
            if (pCompressor)
                libdeflate_free_compressor(pCompressor);
    }
    CDeflaters(const CDeflaters&) = delete;
    CDeflaters& operator=(const CDeflaters&) = delete;

    std::string Deflate(const char* data, std::size_t nSize, int nLevel)
    {
        const std::size_t nIndex = static_cast<std::size_t>(std::clamp(nLevel, 0, kMaxLevel));
        libdeflate_compressor*& pCompressor = m_compressors[nIndex];
        if (!pCompressor)
            pCompressor = libdeflate_alloc_compressor(static_cast<int>(nIndex));
        if (!pCompressor)
            throw std::runtime_error("compression failed");
        std::string out(libdeflate_zlib_compress_bound(pCompressor, nSize), '\0');
        const std::size_t nOut = libdeflate_zlib_compress(pCompressor, data, nSize, out.data(), out.size());
        if (nOut == 0)
            throw std::runtime_error("compression failed");
        out.resize(nOut);
        return out;
    }

private:
    static constexpr int kMaxLevel = 12;
    std::array<libdeflate_compressor*, kMaxLevel + 1> m_compressors{};
};

} // namespace

std::string DeflatePdfStream(const char* data, std::size_t nSize, int nLevel)
{
    thread_local CDeflaters deflaters;
    return deflaters.Deflate(data, nSize, nLevel);
}

namespace
{
using PdfSyntax::ClassOf;
using PdfSyntax::HexValue;
using PdfSyntax::SkipHexString;
using PdfSyntax::SkipLiteralString;
using ECharClass = PdfSyntax::ECharClass;

bool NeedsEscape(char ch)
{
    const auto c = static_cast<unsigned char>(ch);
    return c < 33 || c > 126 || c == '#' || ClassOf(ch) != ECharClass::Regular;
}

void AppendName(std::string& out, const std::string& name)
{
    const std::size_t nFrom = name.empty() || name[0] != '/' ? 0 : 1;
    if (std::none_of(name.begin() + static_cast<std::ptrdiff_t>(nFrom), name.end(), NeedsEscape))
    {
        out += '/';
        out.append(name, nFrom, std::string::npos);
        return;
    }
    out += '/';
    for (std::size_t i = nFrom; i < name.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(name[i]);
        if (NeedsEscape(name[i]))
        {
            char hex[4];
            std::snprintf(hex, sizeof hex, "#%02x", c);
            out += hex;
        }
        else
            out += static_cast<char>(c);
    }
}

} // namespace

void AppendPdfName(std::string& out, const std::string& name)
{
    AppendName(out, name);
}

std::string PdfRealText(double d)
{
    // Fixed notation with six decimals, as a stream in the classic locale writes it, whatever the locale.
    std::array<char, 400> text;
    const auto [pEnd, error] =
        std::to_chars(text.data(), text.data() + text.size(), d, std::chars_format::fixed, 6);
    if (error != std::errc())
        throw std::range_error("number out of range");
    std::string out(text.data(), pEnd);
    while (out.size() > 1 && out.back() == '0')
        out.pop_back();
    if (out.size() > 1 && out.back() == '.')
        out.pop_back();
    return out;
}

std::string PdfRectText(double llx, double lly, double urx, double ury)
{
    return '[' + PdfRealText(llx) + ' ' + PdfRealText(lly) + ' ' + PdfRealText(urx) + ' ' + PdfRealText(ury) +
           ']';
}

namespace
{
constexpr char kRefMark = CPdfObjectGraft::kRefMark; // never written otherwise: names and strings escape
                                                     // control characters
constexpr int kMaxDepth = 100;

// Control characters are regular to the syntax.
bool IsRegular(char c)
{
    const ECharClass eClass = ClassOf(c);
    return eClass == ECharClass::Regular || eClass == ECharClass::Control;
}

struct ReadObject
{
    std::string m_text;              // as written, references marked
    std::vector<QPDFObjGen> m_refs;  // what the marks refer to
    std::vector<QPDFObjGen> m_reach; // what the object refers to, in the order written
    std::string m_typeName;
    bool m_bNull = false;
    bool m_bStructure = false;
    bool m_bStream = false;
    bool m_bFiltered = false;       // a stream with filters, or metadata
    bool m_bUnsure = false;         // a stream whose filters are held elsewhere
    std::size_t m_nLengthStart = 0; // the /Length entry in m_text
    std::size_t m_nLengthEnd = 0;
    bool m_bLengthIsRef = false;
    QPDFObjGen m_lengthRef;
    std::string m_lengthText;
    const char* m_pData = nullptr;
};

// Reads an object's value from a file's bytes and writes it as the graft writes what qpdf parsed: dictionary
// entries sorted by key and without null values, names escaped anew, integers without signs or leading
// zeros, reals and strings as qpdf writes them, references marked and listed in the order written. Anything
// outside the plain forms (streams, damaged or unusual syntax) is refused and left to qpdf.
class CObjectReader
{
public:
    CObjectReader(const char* p, const char* pEnd) : m_p(p), m_pEnd(pEnd) {}

    // Reads the object og whose header is at the reader's place. For a stream, out holds its dictionary's
    // entries but its length, refs what they refer to and reach that and the length's object; the reader
    // then stands at its data.
    bool Object(QPDFObjGen og, ReadObject& object)
    {
        long long nNumber = 0;
        long long nGeneration = 0;
        bool bSigned = false;
        SkipWhite();
        if (!Integer(nNumber, bSigned) || bSigned || nNumber != og.getObj())
            return false;
        SkipWhite();
        if (!Integer(nGeneration, bSigned) || bSigned || nGeneration != og.getGen())
            return false;
        SkipWhite();
        if (!Keyword("obj"))
            return false;
        m_pTop = &object;
        if (!Value(object.m_text, object.m_refs, object.m_bNull, 0))
            return false;
        // A bare reference as an object's value is left to qpdf.
        if (!object.m_text.empty() && object.m_text[0] == kRefMark)
            return false;
        const std::string& type = object.m_typeName;
        object.m_bStructure = type == "/Page" || type == "/Pages" || type == "/Catalog";
        SkipWhite();
        if (Keyword("endobj"))
        {
            object.m_reach = object.m_refs;
            return true;
        }
        if (!Keyword("stream") || object.m_text.compare(0, 2, "<<") != 0 || object.m_bUnsure)
            return false;
        if (m_p < m_pEnd && *m_p == '\r')
            ++m_p;
        if (m_p >= m_pEnd || *m_p != '\n')
            return false;
        object.m_pData = ++m_p;
        object.m_bStream = true;
        object.m_reach = object.m_refs;
        // The entries without the brackets and the length, which the writer gives anew.
        std::string& text = object.m_text;
        if (object.m_nLengthEnd > object.m_nLengthStart)
        {
            const std::size_t nMarksBefore = static_cast<std::size_t>(std::count(
                text.begin(), text.begin() + static_cast<std::ptrdiff_t>(object.m_nLengthStart), kRefMark));
            if (object.m_bLengthIsRef)
            {
                object.m_lengthRef = object.m_refs[nMarksBefore];
                object.m_refs.erase(object.m_refs.begin() + static_cast<std::ptrdiff_t>(nMarksBefore));
            }
            text.erase(object.m_nLengthStart, object.m_nLengthEnd - object.m_nLengthStart);
        }
        text.resize(text.size() - 2);
        text.erase(0, 2);
        return true;
    }

    // After a stream's data of nLength bytes, its end.
    bool StreamEnd(long long nLength)
    {
        if (nLength < 0 || nLength > m_pEnd - m_p)
            return false;
        m_p += nLength;
        SkipWhite();
        if (!Keyword("endstream"))
            return false;
        SkipWhite();
        return Keyword("endobj");
    }

private:
    void SkipWhite() { m_p = PdfSyntax::SkipWhite(m_p, m_pEnd); }

    bool Keyword(const char* word)
    {
        const std::size_t n = std::strlen(word);
        if (static_cast<std::size_t>(m_pEnd - m_p) < n || std::memcmp(m_p, word, n) != 0 ||
            (m_p + n < m_pEnd && IsRegular(m_p[n])))
            return false;
        m_p += n;
        return true;
    }

    // An integer token: optional sign, 1 to 18 digits, then no regular character.
    bool Integer(long long& n, bool& bSigned)
    {
        const char* p = m_p;
        bSigned = p < m_pEnd && (*p == '+' || *p == '-');
        const bool bNegative = bSigned && *p == '-';
        if (bSigned)
            ++p;
        const char* pDigits = p;
        n = 0;
        while (p < m_pEnd && *p >= '0' && *p <= '9')
        {
            // Past 18 digits the value could overflow; such a token is refused below anyway.
            if (p - pDigits < 18)
                n = n * 10 + (*p - '0');
            ++p;
        }
        if (p == pDigits || p - pDigits > 18 || (p < m_pEnd && IsRegular(*p)))
            return false;
        if (bNegative)
            n = -n;
        m_p = p;
        return true;
    }

    // Whether the reader stands at what could be a generation number and "R" (digits, white space, R
    // alone): numbers in long arrays are not read twice.
    bool MayBeGenerationAndR() const
    {
        const char* p = m_p;
        if (p < m_pEnd && (*p == '+' || *p == '-'))
            ++p;
        const char* pDigits = p;
        while (p < m_pEnd && *p >= '0' && *p <= '9')
            ++p;
        if (p == pDigits)
            return false;
        p = PdfSyntax::SkipWhite(p, m_pEnd);
        return p < m_pEnd && *p == 'R' && (p + 1 == m_pEnd || !IsRegular(p[1]));
    }

    // A name written as the graft writes it: as it stands when no character needs escaping.
    bool NameValue(std::string& out)
    {
        const char* p = m_p + 1;
        while (p<m_pEnd&& * p> ' ' && *p <= '~' && *p != '#' && IsRegular(*p))
            ++p;
        if (p == m_pEnd || !IsRegular(*p))
        {
            out.append(m_p, p);
            m_p = p;
            return true;
        }
        std::string name;
        if (!Name(name))
            return false;
        AppendName(out, name);
        return true;
    }

    bool Name(std::string& name)
    {
        // The run of characters up to an escape is taken at once.
        const char* p = m_p + 1;
        while (p < m_pEnd && IsRegular(*p) && *p != '#')
            ++p;
        name.assign(m_p, p);
        for (m_p = p; m_p < m_pEnd && IsRegular(*m_p); ++m_p)
        {
            if (*m_p != '#')
            {
                name += *m_p;
                continue;
            }
            const int hi = m_pEnd - m_p > 2 ? HexValue(m_p[1]) : -1;
            const int lo = hi >= 0 ? HexValue(m_p[2]) : -1;
            if (lo < 0 || (hi == 0 && lo == 0))
                return false;
            name += static_cast<char>(hi * 16 + lo);
            m_p += 2;
        }
        return true;
    }

    bool Number(std::string& out, std::vector<QPDFObjGen>& refs)
    {
        long long n = 0;
        bool bSigned = false;
        const char* pStart = m_p;
        if (Integer(n, bSigned))
        {
            // "n g R" is a reference.
            const char* pAfter = m_p;
            long long nGeneration = 0;
            bool bGenerationSigned = false;
            SkipWhite();
            if (MayBeGenerationAndR() && Integer(nGeneration, bGenerationSigned))
            {
                SkipWhite();
                if (Keyword("R"))
                {
                    if (bSigned || bGenerationSigned || n <= 0 || n > INT_MAX || nGeneration > INT_MAX)
                        return false;
                    out += kRefMark;
                    refs.emplace_back(static_cast<int>(n), static_cast<int>(nGeneration));
                    return true;
                }
            }
            m_p = pAfter;
            // Written as it stands where that is how the number is written anyway (no sign, no leading
            // zeros).
            const char* pDigits = *pStart == '-' ? pStart + 1 : pStart;
            if (*pStart != '+' && (*pDigits != '0' || (pAfter - pDigits == 1 && pDigits == pStart)))
                out.append(pStart, pAfter);
            else
                out += std::to_string(n);
            return true;
        }
        // A real: sign, digits with one point; written as it stands.
        const char* p = pStart;
        if (p < m_pEnd && (*p == '+' || *p == '-'))
            ++p;
        int nDigits = 0;
        int nPoints = 0;
        for (; p < m_pEnd && IsRegular(*p); ++p)
        {
            if (*p == '.')
                ++nPoints;
            else if (*p >= '0' && *p <= '9')
                ++nDigits;
            else
                return false;
        }
        if (nPoints != 1 || nDigits == 0)
            return false;
        out.append(pStart, p);
        m_p = p;
        return true;
    }

    // Strings are rare in what pages use: qpdf decodes and writes them, so escapes come out as it writes
    // them.
    bool String(std::string& out)
    {
        const char* pStart = m_p;
        if (*m_p == '(')
        {
            // Printable text without escapes or brackets is written as it stands (font names, registries).
            const char* p = m_p + 1;
            while (p < m_pEnd && *p >= ' ' && *p <= '~' && *p != '(' && *p != ')' && *p != '\\')
                ++p;
            if (p < m_pEnd && *p == ')')
            {
                m_p = p + 1;
                out.append(pStart, m_p);
                return true;
            }
        }
        const char* pEnd = *m_p == '(' ? SkipLiteralString(m_p, m_pEnd) : SkipHexString(m_p, m_pEnd);
        if (!pEnd)
            return false;
        m_p = pEnd;
        try
        {
            return PdfComposeQpdfSide().UnparseString(std::string(pStart, m_p), out);
        }
        catch (const CPdfQpdfMissing&)
        {
            return false;
        }
    }

    bool Value(std::string& out, std::vector<QPDFObjGen>& refs, bool& bNull, int nDepth)
    {
        bNull = false;
        SkipWhite();
        if (m_p >= m_pEnd || nDepth > kMaxDepth)
            return false;
        const char c = *m_p;
        if (c == '<' && m_p + 1 < m_pEnd && m_p[1] == '<')
            return Dictionary(out, refs, nDepth);
        if (c == '[')
        {
            ++m_p;
            out += '[';
            for (bool bFirst = true;; bFirst = false)
            {
                SkipWhite();
                if (m_p < m_pEnd && *m_p == ']')
                    break;
                if (!bFirst)
                    out += ' ';
                bool bItemNull = false;
                if (!Value(out, refs, bItemNull, nDepth + 1))
                    return false;
            }
            ++m_p;
            out += ']';
            return true;
        }
        if (c == '(' || c == '<')
            return String(out);
        if (c == '/')
            return NameValue(out);
        if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')
            return Number(out, refs);
        for (const char* word : {"true", "false", "null"})
        {
            if (Keyword(word))
            {
                out += word;
                bNull = word[0] == 'n';
                return true;
            }
        }
        return false;
    }

    bool Dictionary(std::string& out, std::vector<QPDFObjGen>& refs, int nDepth)
    {
        // Entries are read into out as they come, then put in the order of their keys. A thread keeps one
        // list of entries, nested dictionaries' above their parent's, and one copy of what was read.
        struct Entry
        {
            std::string m_key;
            std::size_t m_nText = 0;
            std::size_t m_nTextEnd = 0;
            std::size_t m_nRef = 0;
            std::size_t m_nRefEnd = 0;
            bool m_bNull = false;
        };
        // A library's thread-local storage is found by a call each time it is named: named once here.
        struct Scratch
        {
            std::vector<Entry> m_all;
            std::string m_text;
            std::vector<QPDFObjGen> m_found;
            std::vector<std::size_t> m_order;
        };
        thread_local Scratch t_scratch;
        Scratch& scratch = t_scratch;
        std::vector<Entry>& all = scratch.m_all;
        std::string& text = scratch.m_text;
        std::vector<QPDFObjGen>& found = scratch.m_found;
        const std::size_t nBase = all.size();
        struct Pop
        {
            std::vector<Entry>& m_all;
            std::size_t m_nBase;
            ~Pop() { m_all.resize(m_nBase); }
        } pop{all, nBase};
        const std::size_t nOut = out.size();
        const std::size_t nRef = refs.size();
        m_p += 2;
        for (;;)
        {
            SkipWhite();
            if (m_pEnd - m_p >= 2 && m_p[0] == '>' && m_p[1] == '>')
                break;
            if (m_p >= m_pEnd || *m_p != '/')
                return false;
            const std::size_t nEntry = all.size();
            all.emplace_back();
            if (!Name(all[nEntry].m_key))
                return false;
            all[nEntry].m_nText = out.size();
            all[nEntry].m_nRef = refs.size();
            bool bNull = false;
            if (!Value(out, refs, bNull, nDepth + 1))
                return false;
            Entry& entry = all[nEntry];
            entry.m_bNull = bNull;
            entry.m_nTextEnd = out.size();
            entry.m_nRefEnd = refs.size();
        }
        m_p += 2;
        const auto entries = all.begin() + static_cast<std::ptrdiff_t>(nBase);
        const std::size_t nEntries = all.size() - nBase;
        // Sorted by moving their indexes rather than their keys.
        std::vector<std::size_t>& order = scratch.m_order;
        order.resize(nEntries);
        for (std::size_t i = 0; i < nEntries; ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&entries](std::size_t a, std::size_t b) {
                      return entries[static_cast<std::ptrdiff_t>(a)].m_key <
                             entries[static_cast<std::ptrdiff_t>(b)].m_key;
                  });
        text.assign(out, nOut, std::string::npos);
        found.assign(refs.begin() + static_cast<std::ptrdiff_t>(nRef), refs.end());
        out.resize(nOut);
        refs.resize(nRef);
        out += "<<";
        for (std::size_t i = 0; i < nEntries; ++i)
        {
            const Entry& entry = entries[static_cast<std::ptrdiff_t>(order[i])];
            // qpdf would warn and keep one of them.
            if (i > 0 && entries[static_cast<std::ptrdiff_t>(order[i - 1])].m_key == entry.m_key)
                return false;
            if (entry.m_bNull)
                continue;
            const std::size_t nStart = out.size();
            AppendName(out, entry.m_key);
            out += ' ';
            out.append(text, entry.m_nText - nOut, entry.m_nTextEnd - entry.m_nText);
            refs.insert(refs.end(), found.begin() + static_cast<std::ptrdiff_t>(entry.m_nRef - nRef),
                        found.begin() + static_cast<std::ptrdiff_t>(entry.m_nRefEnd - nRef));
            if (nDepth == 0 && !TopEntry(entry.m_key, out, nStart, entry.m_nRefEnd > entry.m_nRef))
                return false;
        }
        out += ">>";
        return true;
    }

    // Notes what the object's own dictionary says of its type and, for a stream, its length and filters.
    bool TopEntry(const std::string& key, const std::string& out, std::size_t nStart, bool bRef)
    {
        const std::size_t nValue = nStart + key.size() + 1;
        const bool bRefValue = bRef && out[nValue] == kRefMark;
        if (key == "/Type")
        {
            // A type held elsewhere is left to qpdf, which looks it up.
            if (bRefValue)
                return false;
            m_pTop->m_typeName.assign(out, nValue, std::string::npos);
            m_pTop->m_bFiltered = m_pTop->m_bFiltered || m_pTop->m_typeName == "/Metadata";
        }
        else if (key == "/Length")
        {
            m_pTop->m_nLengthStart = nStart;
            m_pTop->m_nLengthEnd = out.size();
            m_pTop->m_bLengthIsRef = bRefValue;
            m_pTop->m_lengthText.assign(out, nValue, std::string::npos);
        }
        else if (key == "/Filter" || key == "/DecodeParms")
        {
            m_pTop->m_bFiltered = true;
            // Whether a reference counts depends on what it holds.
            m_pTop->m_bUnsure = m_pTop->m_bUnsure || bRefValue;
        }
        return true;
    }

    const char* m_p;
    const char* m_pEnd;
    ReadObject* m_pTop = nullptr;
};
} // namespace

int CPdfObjectGraft::AddReadStream(RawValue dictEntries, std::string_view data, bool bFiltered)
{
    Item item;
    item.m_text = std::move(dictEntries.m_text);
    item.m_refs = std::move(dictEntries.m_refs);
    item.m_bStream = true;
    item.m_bRead = true;
    item.m_bFiltered = bFiltered;
    item.m_pData = data.data();
    item.m_nData = data.size();
    std::vector<Pending> pending;
    for (const QPDFObjGen& ref : item.m_refs)
        pending.push_back({ref, QPDFObjectHandle()});
    const int n = static_cast<int>(m_items.size());
    m_items.push_back(std::move(item));
    Reach(pending);
    return n;
}

int CPdfObjectGraft::AddRaw(std::string text)
{
    Item item;
    item.m_text = std::move(text);
    item.m_bRaw = true;
    m_items.push_back(std::move(item));
    return static_cast<int>(m_items.size()) - 1;
}

int CPdfObjectGraft::AddRawStream(std::string dictEntries, std::string data, bool bFiltered)
{
    const int n = AddRaw(std::move(dictEntries));
    m_items[n].m_bStream = true;
    m_items[n].m_bFiltered = bFiltered;
    m_items[n].m_data = std::move(data);
    return n;
}

std::string CPdfObjectGraft::ItemRef(int nItem)
{
    return kItemMark + std::to_string(nItem) + kItemMark;
}

std::string CPdfObjectGraft::WithItemRefs(const std::string& text) const
{
    if (text.find(kItemMark) == std::string::npos)
        return text;
    std::string out;
    std::size_t i = 0;
    while (i < text.size())
    {
        const std::size_t nMark = text.find(kItemMark, i);
        const std::size_t nEnd =
            nMark == std::string::npos ? std::string::npos : text.find(kItemMark, nMark + 1);
        if (nEnd == std::string::npos)
        {
            out.append(text, i, std::string::npos);
            break;
        }
        out.append(text, i, nMark - i);
        out += std::to_string(NumberOf(std::stoi(text.substr(nMark + 1, nEnd - nMark - 1)))) + " 0 R";
        i = nEnd + 1;
    }
    return out;
}

qpdf_offset_t CPdfObjectGraft::OffsetOf(QPDFObjGen og) const
{
    if (m_bPlainXref)
        return m_xref.OffsetOf(og.getObj(), og.getGen());
    const auto it = m_offsets.find(og);
    return it == m_offsets.end() ? -1 : it->second;
}

bool CPdfObjectGraft::SetSourceBytesWithPages(CPdfPlainXref xref, const char* data, std::size_t nSize,
                                              std::vector<QPDFObjGen>& pages,
                                              std::vector<RawValue>& pageDicts)
{
    m_pSource = nullptr;
    m_offsets.clear();
    m_structure.clear();
    m_kept.clear();
    m_xref = std::move(xref);
    m_bPlainXref = true;
    m_pBytes = data;
    m_nBytes = nSize;
    if (data &&
        ReadPageTree(QPDFObjGen(m_xref.GetRootObject(), m_xref.GetRootGeneration()), pages, pageDicts))
        return true;
    m_xref = CPdfPlainXref();
    m_bPlainXref = false;
    m_pBytes = nullptr;
    m_structure.clear();
    m_kept.clear();
    return false;
}

bool CPdfObjectGraft::ReadPageTree(QPDFObjGen root, std::vector<QPDFObjGen>& pages,
                                   std::vector<RawValue>& pageDicts)
{
    pages.clear();
    pageDicts.clear();
    std::vector<RawEntry> entries;
    RawValue value;
    bool bRead = ReadFromBytes(root, value) && SplitDictionary(value, entries) &&
                 EntryOf(entries, "/Type").m_text == "/Catalog" &&
                 EntryOf(entries, "/OCProperties").m_key.empty();
    const RawEntry& tree = EntryOf(entries, "/Pages");
    bRead = bRead && tree.m_text.size() == 1 && tree.m_text[0] == kRefMark;
    if (bRead)
        m_structure.insert(root);
    // Depth first, each node's kids in order, as qpdf lists them; inherited attributes and anything else it
    // would mend are left to it.
    std::vector<std::pair<QPDFObjGen, int>> nodes;
    if (bRead)
        nodes.emplace_back(value.m_refs[tree.m_nRef], 0);
    while (bRead && !nodes.empty())
    {
        const auto [og, nDepth] = nodes.back();
        nodes.pop_back();
        bRead = nDepth < kMaxDepth && m_structure.insert(og).second && ReadFromBytes(og, value) &&
                SplitDictionary(value, entries);
        const std::string_view type = bRead ? EntryOf(entries, "/Type").m_text : std::string_view();
        // A root that is a page, or has a parent, is taken by qpdf for a pointer into the tree, which it
        // then looks for by the parents: left to it.
        bRead = bRead && (nDepth > 0 || (type == "/Pages" && EntryOf(entries, "/Parent").m_key.empty()));
        for (const char* key : {"/Resources", "/MediaBox", "/CropBox", "/Rotate"})
            bRead = bRead && (type == "/Page" || EntryOf(entries, key).m_key.empty());
        if (bRead && type == "/Page")
        {
            pages.push_back(og);
            pageDicts.push_back(std::move(value));
        }
        else if (bRead && type == "/Pages")
        {
            const RawEntry& kids = EntryOf(entries, "/Kids");
            // "[", then the references apart, then "]".
            bRead = kids.m_nRefs > 0 && kids.m_text.size() == 2 * kids.m_nRefs + 1 &&
                    kids.m_text.front() == '[' && kids.m_text.back() == ']';
            for (std::size_t i = 1; bRead && i + 1 < kids.m_text.size(); ++i)
                bRead = kids.m_text[i] == (i % 2 ? kRefMark : ' ');
            for (std::size_t i = kids.m_nRefs; bRead && i-- > 0;)
                nodes.emplace_back(value.m_refs[kids.m_nRef + i], nDepth + 1);
        }
        else
            bRead = false;
    }
    if (!bRead)
    {
        pages.clear();
        pageDicts.clear();
    }
    return bRead;
}

namespace
{
// Into the value's own room: a value read item after item allocates no more once it is large enough.
template <typename Item> void CopyKept(const Item& kept, CPdfObjectGraft::RawValue& value)
{
    value.m_text.clear();
    if (kept.m_bStream)
        value.m_text += "<<";
    value.m_text += kept.m_text;
    if (kept.m_bStream)
        value.m_text += ">>";
    value.m_refs.assign(kept.m_refs.begin(), kept.m_refs.end());
}
} // namespace

bool CPdfObjectGraft::ReadFromBytes(QPDFObjGen og, RawValue& value, std::string_view* pData, bool bKeep)
{
    // Kept for the copy already (a grey output's walk read the page's resources): not parsed again.
    if (const auto itKept = m_kept.find(og); itKept != m_kept.end() && !m_changed.count(og))
    {
        const Item& kept = itKept->second.m_item;
        if (pData)
            *pData = kept.m_bStream ? std::string_view(kept.m_pData, kept.m_nData) : std::string_view();
        CopyKept(kept, value);
        return true;
    }
    Item item;
    std::vector<QPDFObjGen> reach;
    bool bNull = false;
    if (!ReadFromBytes(og, item, reach, bNull, true))
        return false;
    if (pData)
        *pData = item.m_bStream ? std::string_view(item.m_pData, item.m_nData) : std::string_view();
    if (bKeep && !m_structure.count(og))
    {
        // The read object moves into the kept ones; the caller's value is the one copy made.
        const Item& kept =
            m_kept.insert_or_assign(og, Kept{std::move(item), std::move(reach), bNull}).first->second.m_item;
        CopyKept(kept, value);
        return true;
    }
    if (item.m_bStream)
    {
        // Into the value's own room, as CopyKept does, rather than through two temporaries.
        value.m_text.clear();
        value.m_text.reserve(item.m_text.size() + 4);
        value.m_text += "<<";
        value.m_text += item.m_text;
        value.m_text += ">>";
    }
    else
        value.m_text = std::move(item.m_text);
    value.m_refs = std::move(item.m_refs);
    return true;
}

namespace
{
// The end of the value that starts at n in text written by the reader (s, nSize: a std::string's, so that
// s[nSize] is its terminating null and a look at the character after one in range needs no test), and how
// many references it holds. Walked on the bare characters rather than through a bounds-checked compare for
// each token: each dictionary of a page is split by the copy, and by grey output's walk too.
bool SkipValue(const char* s, std::size_t nSize, std::size_t& n, std::size_t& nRefs, int nDepth)
{
    if (n >= nSize || nDepth > kMaxDepth)
        return false;
    auto isEnd = [](char c) { return c == kRefMark || !IsRegular(c); };
    const char c = s[n];
    if (c == kRefMark)
    {
        ++n;
        ++nRefs;
        return true;
    }
    if (c == '<' && s[n + 1] == '<')
    {
        for (n += 2; !(s[n] == '>' && n + 1 < nSize && s[n + 1] == '>');)
        {
            if (n >= nSize || s[n] != '/')
                return false;
            for (++n; n < nSize && !isEnd(s[n]);)
                ++n;
            if (n >= nSize || s[n] != ' ')
                return false;
            ++n;
            if (!SkipValue(s, nSize, n, nRefs, nDepth + 1))
                return false;
        }
        n += 2;
        return true;
    }
    if (c == '[')
    {
        for (++n; n < nSize && s[n] != ']';)
        {
            if (s[n] == ' ')
                ++n;
            else if (!SkipValue(s, nSize, n, nRefs, nDepth + 1))
                return false;
        }
        return n++ < nSize;
    }
    if (c == '(')
    {
        int nOpen = 0;
        for (; n < nSize; ++n)
        {
            if (s[n] == '\\')
                ++n;
            else if (s[n] == '(')
                ++nOpen;
            else if (s[n] == ')' && --nOpen == 0)
                return ++n <= nSize;
        }
        return false;
    }
    if (c == '<')
    {
        const void* pClose = std::memchr(s + n, '>', nSize - n);
        if (!pClose)
            return false;
        n = static_cast<std::size_t>(static_cast<const char*>(pClose) - s) + 1;
        return true;
    }
    if (c != '/' && !IsRegular(c))
        return false;
    for (++n; n < nSize && !isEnd(s[n]);)
        ++n;
    return true;
}
} // namespace

bool CPdfObjectGraft::SplitDictionary(const RawValue& dict, std::vector<RawEntry>& entries)
{
    entries.clear();
    const std::string& text = dict.m_text;
    const char* s = text.c_str();
    const std::size_t nSize = text.size();
    if (nSize < 2 || s[0] != '<' || s[1] != '<')
        return false;
    std::size_t nRef = 0;
    std::size_t n = 2;
    while (!(s[n] == '>' && n + 1 < nSize && s[n + 1] == '>'))
    {
        if (n >= nSize || s[n] != '/')
            return false;
        const std::size_t nKey = n;
        const void* pSpace = std::memchr(s + n + 1, ' ', nSize - n - 1);
        if (!pSpace)
            return false;
        n = static_cast<std::size_t>(static_cast<const char*>(pSpace) - s);
        RawEntry& entry = entries.emplace_back();
        entry.m_key = std::string_view(s + nKey, n - nKey);
        const std::size_t nStart = ++n;
        std::size_t nRefs = 0;
        if (!SkipValue(s, nSize, n, nRefs, 0) || nRef + nRefs > dict.m_refs.size())
            return false;
        entry.m_text = std::string_view(s + nStart, n - nStart);
        entry.m_nRef = nRef;
        entry.m_nRefs = nRefs;
        nRef += nRefs;
    }
    return n + 2 == nSize && nRef == dict.m_refs.size();
}

bool CPdfObjectGraft::SplitDictionary(const RawValue& dict, std::map<std::string, RawValue>& entries)
{
    entries.clear();
    std::vector<RawEntry> split;
    const bool bSplit = SplitDictionary(dict, split);
    for (const RawEntry& entry : split)
    {
        RawValue& value = entries[std::string(entry.m_key)];
        value.m_text.assign(entry.m_text);
        value.m_refs.assign(dict.m_refs.begin() + static_cast<std::ptrdiff_t>(entry.m_nRef),
                            dict.m_refs.begin() + static_cast<std::ptrdiff_t>(entry.m_nRef + entry.m_nRefs));
    }
    return bSplit;
}

const CPdfObjectGraft::RawEntry& CPdfObjectGraft::EntryOf(const std::vector<RawEntry>& entries,
                                                          std::string_view key)
{
    static const RawEntry none;
    const RawEntry* pFound = &none;
    for (const RawEntry& entry : entries)
    {
        if (entry.m_key == key)
            pFound = &entry;
    }
    return *pFound;
}

bool CPdfObjectGraft::ReadFromBytes(QPDFObjGen og, Item& item, std::vector<QPDFObjGen>& reach, bool& bNull,
                                    bool bAny)
{
    if (!m_pBytes || m_changed.count(og) || (!bAny && m_structure.count(og)))
        return false;
    if (const auto itKept = m_kept.find(og); !bAny && itKept != m_kept.end())
    {
        item = std::move(itKept->second.m_item);
        reach = std::move(itKept->second.m_reach);
        bNull = itKept->second.m_bNull;
        m_kept.erase(itKept);
        ++m_nRead;
        return true;
    }
    if (m_pReplaced)
    {
        if (const auto it = m_pReplaced->m_streams.find(og); it != m_pReplaced->m_streams.end())
        {
            const PdfReplacedStreams::Stream& stream = it->second;
            item.m_text = stream.m_entries;
            item.m_refs = stream.m_refs;
            const std::string_view data = stream.Data();
            item.m_pData = data.data();
            item.m_nData = data.size();
            item.m_bStream = true;
            item.m_bFiltered = true;
            item.m_bRead = true;
            reach = stream.m_refs;
            bNull = false;
            if (!bAny)
                ++m_nRead;
            return true;
        }
    }
    const qpdf_offset_t nOffset = OffsetOf(og);
    if (nOffset < 0)
        return false;
    CObjectReader reader(m_pBytes + nOffset, m_pBytes + m_nBytes);
    ReadObject object;
    if (!reader.Object(og, object))
        return false;
    if (object.m_bStream)
    {
        // The length as qpdf takes it: a number here or in an object of its own.
        std::string lengthText = object.m_lengthText;
        if (object.m_bLengthIsRef)
        {
            const qpdf_offset_t nLengthOffset = OffsetOf(object.m_lengthRef);
            if (nLengthOffset < 0)
                return false;
            CObjectReader lengthReader(m_pBytes + nLengthOffset, m_pBytes + m_nBytes);
            ReadObject length;
            if (!lengthReader.Object(object.m_lengthRef, length) || length.m_bStream)
                return false;
            lengthText = length.m_text;
        }
        char* pEnd = nullptr;
        const long long nLength = std::strtoll(lengthText.c_str(), &pEnd, 10);
        if (lengthText.empty() || *pEnd != '\0' || !reader.StreamEnd(nLength))
            return false;
        item.m_pData = object.m_pData;
        item.m_nData = static_cast<std::size_t>(nLength);
        item.m_bStream = true;
        item.m_bFiltered = object.m_bFiltered;
    }
    bNull = object.m_bNull || object.m_bStructure;
    item.m_text = std::move(object.m_text);
    item.m_refs = std::move(object.m_refs);
    reach = std::move(object.m_reach);
    item.m_bRead = true;
    if (!bAny)
        ++m_nRead;
    return true;
}

void CPdfObjectGraft::Reach(std::vector<Pending>& pending)
{
    while (!pending.empty())
    {
        Pending next = std::move(pending.back());
        pending.pop_back();
        const QPDFObjGen og = next.m_og;
        if (m_index.count(og))
            continue;
        Item item;
        bool bNull = false;
        std::vector<QPDFObjGen> reach;
        if (ReadFromBytes(og, item, reach, bNull))
        {
            if (bNull)
            {
                m_index.emplace(og, -1);
                continue;
            }
            m_index.emplace(og, static_cast<int>(m_items.size()));
            for (const QPDFObjGen& ref : reach)
                pending.push_back({ref, QPDFObjectHandle()});
            m_items.push_back(std::move(item));
            continue;
        }
        if (!next.m_object.isInitialized() && !m_pSource)
        {
            // The catalog and the page tree, read already, are written as null like any page.
            if (m_bPlainXref && m_structure.count(og))
            {
                m_index.emplace(og, -1);
                continue;
            }
            throw Unread();
        }
        PdfComposeQpdfSide().Reach(*this, next, pending);
    }
}

void CPdfObjectGraft::WriteRead(const Item& item, std::string& out) const
{
    const std::string& text = item.m_text;
    std::size_t nFrom = 0;
    for (const QPDFObjGen& ref : item.m_refs)
    {
        const std::size_t nMark = text.find(kRefMark, nFrom);
        out.append(text, nFrom, nMark - nFrom);
        const auto it = m_index.find(ref);
        if (it == m_index.end() || it->second < 0)
            out += "null";
        else
            out += std::to_string(NumberOf(it->second)) + " 0 R";
        nFrom = nMark + 1;
    }
    out.append(text, nFrom, std::string::npos);
}

void CPdfObjectGraft::WriteStream(int nNumber, const std::string& dictEntries, bool bFiltered,
                                  const char* data, std::size_t nSize, PdfChunk& chunk)
{
    chunk.m_entries.push_back({nNumber, 1, chunk.m_bytes.size(), 0});
    std::string compressed;
    bool bDeflate = !bFiltered && nSize >= kMinDeflated;
    if (bDeflate)
    {
        compressed = DeflatePdfStream(data, nSize, m_nCompressionLevel);
        // Data that does not compress is kept as it is rather than lengthened by the framing.
        bDeflate = compressed.size() + kFilterEntry.size() < nSize;
        if (bDeflate)
        {
            data = compressed.data();
            nSize = compressed.size();
        }
    }
    std::string head = std::to_string(nNumber) + " 0 obj\n<<" + dictEntries;
    if (bDeflate)
        head += kFilterEntry;
    head += "/Length " + std::to_string(nSize) + ">>\nstream\n";
    chunk.m_bytes.append(head.data(), static_cast<qsizetype>(head.size()));
    chunk.m_bytes.append(data, static_cast<qsizetype>(nSize));
    chunk.m_bytes.append("\nendstream\nendobj\n");
}

int CPdfSharedStreams::Find(std::size_t nHash, std::string_view entries, bool bFiltered, std::string_view data) const
{
    for (auto [it, itEnd] = m_byHash.equal_range(nHash); it != itEnd; ++it)
    {
        const Stream& stream = m_streams[static_cast<std::size_t>(it->second)];
        if (stream.m_bFiltered == bFiltered && stream.m_entries == entries && stream.m_data == data)
            return stream.m_nNumber;
    }
    return 0;
}

int CPdfSharedStreams::Add(std::size_t nHash, Stream stream)
{
    const std::size_t nBytes = stream.m_entries.size() + stream.m_data.size();
    if (m_nBytes + nBytes > m_nMaxBytes)
        return -1;
    m_nBytes += nBytes;
    m_streams.push_back(std::move(stream));
    const int i = static_cast<int>(m_streams.size()) - 1;
    m_byHash.emplace(nHash, i);
    return i;
}

void CPdfObjectGraft::MarkShareableStreams()
{
    for (Item& item : m_items)
    {
        if (!item.m_bStream || !item.m_bRead || !item.m_pData)
            continue;
        item.m_bShareable = true;
        // Streams that refer to others (a picture to its mask) are hashed by their data alone here: their
        // entries are known once the others are numbered.
        item.m_nShareHash = qHashBits(item.m_pData, item.m_nData, item.m_bFiltered ? 1 : 0);
    }
}

void CPdfObjectGraft::ShareStreams(int nBase, CPdfSharedStreams& shared, std::vector<int>& added)
{
    m_nBase = nBase;
    // Streams that refer to nothing first; then those that refer only to streams the file shares, whose
    // numbers are then settled: a picture whose mask is shared is shared in turn.
    std::vector<bool> inShared(m_items.size(), false);
    for (int nPass = 0; nPass < 2; ++nPass)
    {
        for (std::size_t i = 0; i < m_items.size(); ++i)
        {
            Item& item = m_items[i];
            if (!item.m_bShareable || item.m_refs.empty() != (nPass == 0))
                continue;
            std::string entries;
            if (nPass == 0)
                entries = item.m_text;
            else
            {
                bool bSettled = true;
                for (const QPDFObjGen& ref : item.m_refs)
                {
                    const auto it = m_index.find(ref);
                    bSettled = bSettled && it != m_index.end() && it->second >= 0 &&
                               inShared[static_cast<std::size_t>(it->second)];
                }
                if (!bSettled)
                    continue;
                WriteRead(item, entries);
            }
            const std::string_view data(item.m_pData, item.m_nData);
            const std::size_t nHash = qHashBits(entries.data(), entries.size(), item.m_nShareHash);
            item.m_nSameAs = shared.Find(nHash, entries, item.m_bFiltered, data);
            if (item.m_nSameAs)
            {
                inShared[i] = true;
                continue;
            }
            const int nAdded =
                shared.Add(nHash, {nBase + static_cast<int>(i), std::move(entries), item.m_bFiltered, std::string(data)});
            if (nAdded >= 0)
            {
                added.push_back(nAdded);
                inShared[i] = true;
            }
        }
    }
}

void CPdfObjectGraft::WriteShared(const CPdfSharedStreams::Stream& stream, PdfChunk& chunk)
{
    WriteStream(stream.m_nNumber, stream.m_entries, stream.m_bFiltered, stream.m_data.data(), stream.m_data.size(),
                chunk);
}

int CPdfObjectGraft::NumberOfSource(QPDFObjGen og) const
{
    const auto it = m_index.find(og);
    return it == m_index.end() || it->second < 0 ? 0 : NumberOf(it->second);
}

int CPdfObjectGraft::GetObjectStreamCount() const
{
    int nPlain = 0;
    for (const Item& item : m_items)
        nPlain += item.m_bStream ? 0 : 1;
    return (nPlain + kObjectsPerStream - 1) / kObjectsPerStream;
}

void CPdfObjectGraft::Write(int nBase, int nStreamBase, PdfChunk& chunk)
{
    m_nBase = nBase;
    std::string header;
    std::string body;
    int nInStream = 0;
    int nStream = 0;
    auto flushObjectStream = [&]
    {
        if (nInStream == 0)
            return;
        header += '\n';
        const std::string data = header + body;
        const std::string entries =
            "/Type/ObjStm/N " + std::to_string(nInStream) + "/First " + std::to_string(header.size());
        WriteStream(nStreamBase + nStream, entries, false, data.data(), data.size(), chunk);
        ++nStream;
        nInStream = 0;
        header.clear();
        body.clear();
    };

    for (std::size_t i = 0; i < m_items.size(); ++i)
    {
        Item& item = m_items[i];
        const int nNumber = nBase + static_cast<int>(i);
        if (!item.m_bStream)
        {
            chunk.m_entries.push_back({nNumber, 2, nStreamBase + nStream, nInStream});
            header += (nInStream ? " " : "") + std::to_string(nNumber) + ' ' + std::to_string(body.size());
            if (item.m_bRaw)
                body += WithItemRefs(item.m_text);
            else if (item.m_bRead)
                WriteRead(item, body);
            else
                PdfComposeQpdfSide().WriteObject(*this, item, body);
            body += '\n';
            if (++nInStream == kObjectsPerStream)
                flushObjectStream();
            continue;
        }
        if (item.m_nSameAs)
            continue;
        if (item.m_bRead)
        {
            std::string entries;
            WriteRead(item, entries);
            WriteStream(nNumber, entries, item.m_bFiltered, item.m_pData, item.m_nData, chunk);
            continue;
        }
        if (!item.m_bRaw)
        {
            PdfComposeQpdfSide().WriteStream(*this, item, nNumber, chunk);
            continue;
        }
        WriteStream(nNumber, WithItemRefs(item.m_text), item.m_bFiltered, item.m_data.data(),
                    item.m_data.size(), chunk);
    }
    flushObjectStream();
}
