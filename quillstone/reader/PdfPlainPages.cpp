#include "quillstone/reader/PdfPlainPages.h"
#include "quillstone/reader/PdfSyntax.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

namespace
{
// Values nested in values, and levels of the page tree; deeper ones are left to the full reader.
constexpr int kMaxNesting = 64;
constexpr int kMaxTreeDepth = 64;
// Incremental updates followed; more are left to the full reader.
constexpr int kMaxSections = 64;
// Readers look for "startxref" this far from the end of the file.
constexpr std::size_t kStartxrefWindow = 1054;

// Control characters other than PDF's white space are odd here: readers differ on some of them, so the full
// reader decides.
using PdfSyntax::ClassOf;
using PdfSyntax::HexValue;
using ECharClass = PdfSyntax::ECharClass;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsHex(char c)
{
    return HexValue(c) >= 0;
}

struct ObjectRef
{
    int m_nObject = 0;
    int m_nGeneration = 0;
    bool operator==(const ObjectRef& other) const
    {
        return m_nObject == other.m_nObject && m_nGeneration == other.m_nGeneration;
    }
};

struct Value
{
    enum class EKind
    {
        Null,
        Boolean,
        Integer,
        Real,
        Name,
        String,
        Array,
        Dictionary,
        Reference,
    };
    EKind m_eKind = EKind::Null;
    long long m_n = 0;       // an integer's value, or the object referred to
    int m_nGeneration = 0;   // of the object referred to
    bool m_bEscaped = false; // a name with #-escapes
    const char* m_pBegin = nullptr;
    const char* m_pEnd = nullptr;

    std::string_view Text() const
    {
        return std::string_view(m_pBegin, static_cast<std::size_t>(m_pEnd - m_pBegin));
    }
    bool IsNumber() const { return m_eKind == EKind::Integer || m_eKind == EKind::Real; }
    // As the full reader converts numbers: integers cast, reals through the C library.
    double Number() const
    {
        if (m_eKind == EKind::Integer)
            return static_cast<double>(m_n);
        char text[64];
        const std::size_t n = std::min(sizeof text - 1, static_cast<std::size_t>(m_pEnd - m_pBegin));
        std::memcpy(text, m_pBegin, n);
        text[n] = '\0';
        return std::strtod(text, nullptr);
    }
    bool IsName(std::string_view name) const
    {
        return m_eKind == EKind::Name && !m_bEscaped && Text().substr(1) == name;
    }
    ObjectRef Ref() const { return {static_cast<int>(m_n), m_nGeneration}; }
};

struct Entry
{
    std::string_view m_key; // without the slash
    Value m_value;
};

const Value* Find(const std::vector<Entry>& entries, std::string_view key)
{
    for (const Entry& entry : entries)
    {
        if (entry.m_key == key)
            return &entry.m_value;
    }
    return nullptr;
}

// Reads tokens and values of the file syntax over a range of bytes, refusing every form outside the plain
// ones (numbers with exponents, names with bad escapes, keywords other than true, false, null and R).
class CTokenReader
{
public:
    CTokenReader(const char* pBegin, const char* pEnd) : m_p(pBegin), m_pEnd(pEnd) {}

    const char* Position() const { return m_p; }
    bool AtEnd() const { return m_p >= m_pEnd; }
    char Peek() const { return m_p < m_pEnd ? *m_p : '\0'; }

    void SkipWhite() { m_p = PdfSyntax::SkipWhite(m_p, m_pEnd); }

    // White space only, comments not: where a comment would make readers disagree.
    void SkipSpaces()
    {
        while (m_p < m_pEnd && ClassOf(*m_p) == ECharClass::White && *m_p != '\0')
            ++m_p;
    }

    // One or more spaces (the character).
    bool Spaces()
    {
        const char* p = m_p;
        while (m_p < m_pEnd && *m_p == ' ')
            ++m_p;
        return m_p > p;
    }

    // The whole regular token at the reader's place is word.
    bool Keyword(std::string_view word)
    {
        const std::string_view token = PeekToken();
        if (token != word)
            return false;
        m_p += token.size();
        return true;
    }

    // A token of 1 to 18 digits, no sign.
    bool Unsigned(long long& n)
    {
        const std::string_view token = PeekToken();
        if (token.empty() || token.size() > 18 || !std::all_of(token.begin(), token.end(), IsDigit))
            return false;
        n = 0;
        for (const char c : token)
            n = n * 10 + (c - '0');
        m_p += token.size();
        return true;
    }

    // "n g obj" of the given object, white space before it and after.
    bool ObjectHeader(long long nObject, long long nGeneration)
    {
        long long nRead = 0;
        SkipWhite();
        if (!Unsigned(nRead) || nRead != nObject)
            return false;
        SkipWhite();
        if (!Unsigned(nRead) || nRead != nGeneration)
            return false;
        SkipWhite();
        if (!Keyword("obj"))
            return false;
        SkipWhite();
        return true;
    }

    bool ReadValue(Value& value, int nDepth)
    {
        SkipWhite();
        if (m_p >= m_pEnd || nDepth > kMaxNesting)
            return false;
        value = Value();
        value.m_pBegin = m_p;
        const char c = *m_p;
        bool bOk = false;
        if (c == '<' && m_pEnd - m_p > 1 && m_p[1] == '<')
        {
            value.m_eKind = Value::EKind::Dictionary;
            bOk = SkipDictionary(nDepth);
        }
        else if (c == '<')
        {
            value.m_eKind = Value::EKind::String;
            bOk = SkipString(PdfSyntax::SkipHexString);
        }
        else if (c == '(')
        {
            value.m_eKind = Value::EKind::String;
            bOk = SkipString(PdfSyntax::SkipLiteralString);
        }
        else if (c == '[')
        {
            value.m_eKind = Value::EKind::Array;
            bOk = SkipArray(nDepth);
        }
        else if (c == '/')
        {
            value.m_eKind = Value::EKind::Name;
            bOk = SkipName(value.m_bEscaped);
        }
        else if (ClassOf(c) == ECharClass::Regular)
            bOk = Word(value);
        value.m_pEnd = m_p;
        return bOk;
    }

    // A dictionary's entries, the reader at its "<<". Keys with escapes and keys given twice are refused:
    // readers differ on which of two values counts.
    bool ReadDictionary(std::vector<Entry>& entries)
    {
        entries.clear();
        if (m_pEnd - m_p < 2 || m_p[0] != '<' || m_p[1] != '<')
            return false;
        m_p += 2;
        for (;;)
        {
            SkipWhite();
            if (m_pEnd - m_p >= 2 && m_p[0] == '>' && m_p[1] == '>')
                break;
            if (m_p >= m_pEnd || *m_p != '/')
                return false;
            const char* pKey = m_p + 1;
            bool bEscaped = false;
            if (!SkipName(bEscaped) || bEscaped)
                return false;
            const std::string_view key(pKey, static_cast<std::size_t>(m_p - pKey));
            if (Find(entries, key))
                return false;
            Entry& entry = entries.emplace_back();
            entry.m_key = key;
            if (!ReadValue(entry.m_value, 1))
                return false;
        }
        m_p += 2;
        return true;
    }

private:
    // A token that a control character ends is read whole by some readers and cut by others: it is
    // given as empty, so that nothing is taken from it.
    std::string_view PeekToken() const
    {
        const char* p = m_p;
        while (p < m_pEnd && ClassOf(*p) == ECharClass::Regular)
            ++p;
        if (p < m_pEnd && ClassOf(*p) == ECharClass::Control)
            return {};
        return std::string_view(m_p, static_cast<std::size_t>(p - m_p));
    }

    bool SkipName(bool& bEscaped)
    {
        bEscaped = false;
        for (++m_p; m_p < m_pEnd && ClassOf(*m_p) == ECharClass::Regular; ++m_p)
        {
            if (*m_p != '#')
                continue;
            if (m_pEnd - m_p < 3 || !IsHex(m_p[1]) || !IsHex(m_p[2]) || (m_p[1] == '0' && m_p[2] == '0'))
                return false;
            bEscaped = true;
            m_p += 2;
        }
        return m_p >= m_pEnd || ClassOf(*m_p) != ECharClass::Control;
    }

    bool SkipString(const char* (*fnSkip)(const char*, const char*))
    {
        const char* p = fnSkip(m_p, m_pEnd);
        if (!p)
            return false;
        m_p = p;
        return true;
    }

    bool SkipArray(int nDepth)
    {
        ++m_p;
        for (;;)
        {
            SkipWhite();
            if (m_p < m_pEnd && *m_p == ']')
            {
                ++m_p;
                return true;
            }
            Value item;
            if (!ReadValue(item, nDepth + 1))
                return false;
        }
    }

    bool SkipDictionary(int nDepth)
    {
        m_p += 2;
        for (;;)
        {
            SkipWhite();
            if (m_pEnd - m_p >= 2 && m_p[0] == '>' && m_p[1] == '>')
            {
                m_p += 2;
                return true;
            }
            bool bEscaped = false;
            Value item;
            if (m_p >= m_pEnd || *m_p != '/' || !SkipName(bEscaped) || !ReadValue(item, nDepth + 1))
                return false;
        }
    }

    // Numbers, references, true, false and null; any other word is refused.
    bool Word(Value& value)
    {
        const std::string_view token = PeekToken();
        if (token.empty())
            return false;
        if (token == "true" || token == "false" || token == "null")
        {
            value.m_eKind = token[0] == 'n' ? Value::EKind::Null : Value::EKind::Boolean;
            m_p += token.size();
            return true;
        }
        std::size_t i = (token[0] == '+' || token[0] == '-') ? 1 : 0;
        const std::size_t nIntegerStart = i;
        while (i < token.size() && IsDigit(token[i]))
            ++i;
        const std::size_t nIntegerDigits = i - nIntegerStart;
        if (i == token.size())
        {
            if (nIntegerDigits == 0 || nIntegerDigits > 18)
                return false;
            long long n = 0;
            for (std::size_t k = nIntegerStart; k < token.size(); ++k)
                n = n * 10 + (token[k] - '0');
            m_p += token.size();
            value.m_eKind = Value::EKind::Integer;
            value.m_n = token[0] == '-' ? -n : n;
            // "n g R" refers to an object.
            const char* pAfter = m_p;
            long long nGeneration = 0;
            SkipWhite();
            if (nIntegerStart == 0 && Unsigned(nGeneration))
            {
                SkipWhite();
                if (Keyword("R"))
                {
                    // Object 0 and numbers past an int are no objects; readers take them differently.
                    if (n <= 0 || n > INT32_MAX || nGeneration > INT32_MAX)
                        return false;
                    value.m_eKind = Value::EKind::Reference;
                    value.m_nGeneration = static_cast<int>(nGeneration);
                    return true;
                }
            }
            m_p = pAfter;
            return true;
        }
        if (token[i] != '.')
            return false;
        ++i;
        const std::size_t nFractionStart = i;
        while (i < token.size() && IsDigit(token[i]))
            ++i;
        if (i != token.size() || nIntegerDigits + (i - nFractionStart) == 0 || token.size() > 40)
            return false;
        value.m_eKind = Value::EKind::Real;
        m_p += token.size();
        return true;
    }

    const char* m_p;
    const char* m_pEnd;
};

// What a page takes from the nodes above it.
struct Inherited
{
    std::optional<QRectF> m_media;
    std::optional<QRectF> m_crop;
    std::optional<long long> m_rotate;
};

class CPlainDocument
{
public:
    CPlainDocument(const char* data, std::size_t nSize) : m_pData(data), m_pEnd(data + nSize) {}

    bool Read(std::vector<PdfPageGeometry>& pages)
    {
        if (!m_xref.Read(m_pData, static_cast<std::size_t>(m_pEnd - m_pData)) || !m_xref.EveryEntryFound())
            return false;
        m_visited.assign(static_cast<std::size_t>(m_xref.GetObjectLimit()), false);
        std::vector<Entry> catalog;
        if (!ReadObject({m_xref.GetRootObject(), m_xref.GetRootGeneration()}, catalog))
            return false;
        const Value* pType = Find(catalog, "Type");
        const Value* pPages = Find(catalog, "Pages");
        if (!pType || !pType->IsName("Catalog") || !pPages || pPages->m_eKind != Value::EKind::Reference)
            return false;
        const ObjectRef root = pPages->Ref();
        std::vector<Entry> node;
        // The root of the page tree has no parent: readers that find one take it for a page listed as root.
        if (!ReadObject(root, node) || Find(node, "Parent"))
            return false;
        long long nPages = 0;
        if (!Node(root, ObjectRef(), node, Inherited(), 0, pages, nPages) || pages.empty())
            return false;
        return true;
    }

private:
    // The dictionary object ref, found at its offset as "n g obj" and ended by "endobj".
    bool ReadObject(ObjectRef ref, std::vector<Entry>& entries) const
    {
        const long long nOffset = m_xref.OffsetOf(ref.m_nObject, ref.m_nGeneration);
        if (nOffset < 0)
            return false;
        CTokenReader reader(m_pData + nOffset, m_pEnd);
        if (!reader.ObjectHeader(ref.m_nObject, ref.m_nGeneration) || !reader.ReadDictionary(entries))
            return false;
        reader.SkipWhite();
        return reader.Keyword("endobj");
    }

    // A box as four direct numbers; absent when missing or null.
    static bool Box(const std::vector<Entry>& entries, std::string_view key, std::optional<QRectF>& box)
    {
        const Value* pValue = Find(entries, key);
        if (!pValue || pValue->m_eKind == Value::EKind::Null)
            return true;
        if (pValue->m_eKind != Value::EKind::Array)
            return false;
        CTokenReader reader(pValue->m_pBegin + 1, pValue->m_pEnd - 1);
        double d[4];
        for (double& x : d)
        {
            Value item;
            if (!reader.ReadValue(item, 1) || !item.IsNumber())
                return false;
            x = item.Number();
        }
        reader.SkipWhite();
        if (!reader.AtEnd())
            return false;
        box = PdfBoxRect(d[0], d[1], d[2], d[3]);
        return true;
    }

    // What a node or page says of the inheritable values, over what it inherits.
    static bool Own(const std::vector<Entry>& entries, Inherited& inherited)
    {
        if (!Box(entries, "MediaBox", inherited.m_media) || !Box(entries, "CropBox", inherited.m_crop))
            return false;
        if (const Value* pRotate = Find(entries, "Rotate"); pRotate && pRotate->m_eKind != Value::EKind::Null)
        {
            if (pRotate->m_eKind != Value::EKind::Integer)
                return false;
            inherited.m_rotate = pRotate->m_n;
        }
        return true;
    }

    bool Visit(ObjectRef ref)
    {
        // Only objects with an offset are read, and those are below the limit.
        auto visited = m_visited.begin() + ref.m_nObject;
        if (*visited)
            return false;
        *visited = true;
        return true;
    }

    bool Node(ObjectRef ref, ObjectRef parent, const std::vector<Entry>& node, Inherited inherited,
              int nDepth, std::vector<PdfPageGeometry>& pages, long long& nPages)
    {
        if (nDepth > kMaxTreeDepth || !Visit(ref))
            return false;
        const Value* pType = Find(node, "Type");
        const Value* pKids = Find(node, "Kids");
        const Value* pCount = Find(node, "Count");
        const Value* pParent = Find(node, "Parent");
        if (!pType || !pType->IsName("Pages") || !pKids || pKids->m_eKind != Value::EKind::Array || !pCount ||
            pCount->m_eKind != Value::EKind::Integer)
            return false;
        if (nDepth > 0 &&
            (!pParent || pParent->m_eKind != Value::EKind::Reference || !(pParent->Ref() == parent)))
            return false;
        if (!Own(node, inherited))
            return false;
        std::vector<ObjectRef> kids;
        CTokenReader reader(pKids->m_pBegin + 1, pKids->m_pEnd - 1);
        for (reader.SkipWhite(); !reader.AtEnd(); reader.SkipWhite())
        {
            Value kid;
            if (!reader.ReadValue(kid, 1) || kid.m_eKind != Value::EKind::Reference)
                return false;
            kids.push_back(kid.Ref());
        }
        long long nBelow = 0;
        std::vector<Entry> entries;
        for (const ObjectRef& kid : kids)
        {
            if (!ReadObject(kid, entries))
                return false;
            // Readers tell nodes from pages by their kids, whatever their type says.
            if (const Value* pKidKids = Find(entries, "Kids"))
            {
                if (pKidKids->m_eKind == Value::EKind::Null ||
                    !Node(kid, ref, entries, inherited, nDepth + 1, pages, nBelow))
                    return false;
            }
            else if (!Page(kid, ref, entries, inherited, pages))
                return false;
            else
                ++nBelow;
        }
        nPages += nBelow;
        return pCount->m_n == nBelow;
    }

    bool Page(ObjectRef ref, ObjectRef parent, const std::vector<Entry>& page, Inherited inherited,
              std::vector<PdfPageGeometry>& pages)
    {
        if (!Visit(ref))
            return false;
        const Value* pType = Find(page, "Type");
        const Value* pParent = Find(page, "Parent");
        if (!pType || !pType->IsName("Page") || !pParent || pParent->m_eKind != Value::EKind::Reference ||
            !(pParent->Ref() == parent) || !Own(page, inherited) || !inherited.m_media)
            return false;
        std::optional<double> unit;
        if (const Value* pUnit = Find(page, "UserUnit"); pUnit && pUnit->m_eKind != Value::EKind::Null)
        {
            if (!pUnit->IsNumber())
                return false;
            unit = pUnit->Number();
        }
        // Without a crop box of its own or inherited, a page is cropped to its media box.
        pages.push_back(MakePageGeometry(*inherited.m_media, inherited.m_crop.value_or(*inherited.m_media),
                                         inherited.m_rotate, unit));
        m_pageRefs.push_back(ref);
        return true;
    }

public:
    // The image XObjects the page's own resources name, as stored; pictures in forms, inherited resources
    // and streams of other forms are not looked for.
    void Pictures(std::size_t nPage, std::vector<PdfPlainPicture>& pictures) const
    {
        if (nPage >= m_pageRefs.size())
            return;
        std::vector<Entry> page, resources, xobjects;
        if (!ReadObject(m_pageRefs[nPage], page))
            return;
        const Value* pResources = Find(page, "Resources");
        if (!pResources || !Dictionary(*pResources, resources))
            return;
        const Value* pXObjects = Find(resources, "XObject");
        if (!pXObjects || !Dictionary(*pXObjects, xobjects))
            return;
        for (const Entry& entry : xobjects)
        {
            if (entry.m_value.m_eKind != Value::EKind::Reference || pictures.size() >= kMaxPictures)
                continue;
            PdfPlainPicture picture;
            if (Picture(entry.m_value.Ref(), picture))
                pictures.push_back(picture);
        }
    }

private:
    static constexpr std::size_t kMaxPictures = 64;

    // A dictionary written in place or as an object of its own.
    bool Dictionary(const Value& value, std::vector<Entry>& entries) const
    {
        if (value.m_eKind == Value::EKind::Reference)
            return ReadObject(value.Ref(), entries);
        if (value.m_eKind != Value::EKind::Dictionary)
            return false;
        CTokenReader reader(value.m_pBegin, value.m_pEnd);
        return reader.ReadDictionary(entries);
    }

    // An integer written in place or as an object of its own (a stream's length written after it).
    bool Integer(const Value& value, long long& n) const
    {
        if (value.m_eKind == Value::EKind::Integer)
        {
            n = value.m_n;
            return true;
        }
        if (value.m_eKind != Value::EKind::Reference)
            return false;
        const ObjectRef ref = value.Ref();
        const long long nOffset = m_xref.OffsetOf(ref.m_nObject, ref.m_nGeneration);
        if (nOffset < 0)
            return false;
        CTokenReader reader(m_pData + nOffset, m_pEnd);
        Value item;
        if (!reader.ObjectHeader(ref.m_nObject, ref.m_nGeneration) || !reader.ReadValue(item, 1) ||
            item.m_eKind != Value::EKind::Integer)
            return false;
        n = item.m_n;
        return true;
    }

    bool Picture(ObjectRef ref, PdfPlainPicture& picture) const
    {
        const long long nOffset = m_xref.OffsetOf(ref.m_nObject, ref.m_nGeneration);
        if (nOffset < 0)
            return false;
        CTokenReader reader(m_pData + nOffset, m_pEnd);
        std::vector<Entry> entries;
        if (!reader.ObjectHeader(ref.m_nObject, ref.m_nGeneration) || !reader.ReadDictionary(entries))
            return false;
        const Value* pSubtype = Find(entries, "Subtype");
        const Value* pWidth = Find(entries, "Width");
        const Value* pHeight = Find(entries, "Height");
        const Value* pLength = Find(entries, "Length");
        // Decode arrays and predictors change what the bytes mean: such pictures are drawn instead.
        if (!pSubtype || !pSubtype->IsName("Image") || !pWidth || pWidth->m_eKind != Value::EKind::Integer ||
            !pHeight || pHeight->m_eKind != Value::EKind::Integer || !pLength || Find(entries, "Decode") ||
            Find(entries, "DecodeParms"))
            return false;
        picture.m_nWidth = static_cast<int>(std::clamp(pWidth->m_n, 0LL, 1LL << 20));
        picture.m_nHeight = static_cast<int>(std::clamp(pHeight->m_n, 0LL, 1LL << 20));
        const Value* pMask = Find(entries, "ImageMask");
        if (pMask && pMask->m_eKind == Value::EKind::Boolean && pMask->Text() == "true")
        {
            picture.m_eColour = PdfPlainPicture::EColour::Mask;
            picture.m_nBits = 1;
        }
        else
        {
            const Value* pSpace = Find(entries, "ColorSpace");
            const Value* pBits = Find(entries, "BitsPerComponent");
            if (!pSpace || !pBits || pBits->m_eKind != Value::EKind::Integer)
                return false;
            if (pSpace->IsName("DeviceGray"))
                picture.m_eColour = PdfPlainPicture::EColour::Grey;
            else if (pSpace->IsName("DeviceRGB"))
                picture.m_eColour = PdfPlainPicture::EColour::Rgb;
            else
                return false;
            picture.m_nBits = static_cast<int>(std::clamp(pBits->m_n, 0LL, 64LL));
        }
        if (const Value* pFilter = Find(entries, "Filter"); pFilter && pFilter->m_eKind != Value::EKind::Null)
        {
            if (pFilter->IsName("FlateDecode"))
                picture.m_eFilter = PdfPlainPicture::EFilter::Flate;
            else if (pFilter->IsName("DCTDecode"))
                picture.m_eFilter = PdfPlainPicture::EFilter::Dct;
            else
                return false;
        }
        long long nLength = 0;
        if (!Integer(*pLength, nLength) || nLength <= 0)
            return false;
        reader.SkipWhite();
        if (!reader.Keyword("stream"))
            return false;
        const char* p = reader.Position();
        if (p < m_pEnd && *p == '\r')
            ++p;
        if (p >= m_pEnd || *p != '\n')
            return false;
        ++p;
        if (nLength > m_pEnd - p)
            return false;
        picture.m_data = std::string_view(p, static_cast<std::size_t>(nLength));
        CTokenReader after(p + nLength, m_pEnd);
        after.SkipWhite();
        return after.Keyword("endstream");
    }

    const char* m_pData;
    const char* m_pEnd;
    CPdfPlainXref m_xref;
    std::vector<bool> m_visited; // in the page tree
    std::vector<ObjectRef> m_pageRefs;
};
} // namespace

bool CPdfPlainXref::Read(const char* data, std::size_t nSize)
{
    *this = CPdfPlainXref();
    m_pData = data;
    m_pEnd = data + nSize;
    m_nSize = nSize;
    if (data && ReadHeader() && ReadCrossReference())
        return true;
    *this = CPdfPlainXref();
    return false;
}

bool CPdfPlainXref::EveryEntryFound() const
{
    for (long long n = 1; n < GetObjectLimit(); ++n)
    {
        const Slot& slot = m_slots[static_cast<std::size_t>(n)];
        if (!slot.m_bPresent)
            continue;
        if (slot.m_nOffset <= 0 || slot.m_nOffset >= static_cast<long long>(m_nSize))
            return false;
        if (!CTokenReader(m_pData + slot.m_nOffset, m_pEnd).ObjectHeader(n, slot.m_nGeneration))
            return false;
    }
    return true;
}

bool CPdfPlainXref::ReadHeader()
{
    // A header further on makes readers count offsets from it.
    const char* p = m_pData + 5;
    if (m_nSize < 8 || std::memcmp(m_pData, "%PDF-", 5) != 0 || !IsDigit(*p))
        return false;
    while (p < m_pEnd && IsDigit(*p))
        ++p;
    if (p + 1 >= m_pEnd || p[0] != '.' || !IsDigit(p[1]))
        return false;
    for (p += 2; p < m_pEnd && IsDigit(*p);)
        ++p;
    m_version = std::string_view(m_pData + 5, static_cast<std::size_t>(p - (m_pData + 5)));
    return true;
}

bool CPdfPlainXref::ReadCrossReference()
{
    const std::size_t nWindow = std::min(m_nSize, kStartxrefWindow);
    const std::string_view tail(m_pEnd - nWindow, nWindow);
    const std::size_t nAt = tail.rfind("startxref");
    if (nAt == std::string_view::npos)
        return false;
    CTokenReader reader(tail.data() + nAt, m_pEnd);
    long long nOffset = 0;
    if (!reader.Keyword("startxref"))
        return false;
    reader.SkipWhite();
    if (!reader.Unsigned(nOffset))
        return false;
    std::vector<long long> visited;
    for (int nSection = 0; nOffset != 0; ++nSection)
    {
        if (nSection >= kMaxSections || nOffset <= 0 || nOffset >= static_cast<long long>(m_nSize) ||
            std::find(visited.begin(), visited.end(), nOffset) != visited.end())
            return false;
        visited.push_back(nOffset);
        if (!ReadSection(nSection, nOffset))
            return false;
    }
    return m_nTrailerSize > 0;
}

bool CPdfPlainXref::ReadSection(int nSection, long long& nOffset)
{
    CTokenReader reader(m_pData + nOffset, m_pEnd);
    // "xref" exactly where the offset points, then white space; a cross-reference stream is not plain.
    if (!reader.Keyword("xref") || ClassOf(reader.Peek()) != ECharClass::White || reader.Peek() == '\0')
        return false;
    const char* pLine = reader.Position();
    reader.SkipSpaces();
    std::vector<ObjectRef> freed;
    for (;;)
    {
        // "first count", then the entries. Readers take this line, with the white space around it, in one
        // read of 50 bytes, so a longer one is left to them.
        long long nFirst = 0;
        long long nCount = 0;
        if (!reader.Unsigned(nFirst) || !reader.Spaces() || !reader.Unsigned(nCount))
            return false;
        reader.SkipSpaces();
        const long long nLimit = std::max<long long>(1024, static_cast<long long>(m_nSize / 16));
        if (reader.Position() - pLine > 40 || nFirst + nCount > nLimit ||
            nCount * 20 > m_pEnd - reader.Position())
            return false;
        if (static_cast<long long>(m_slots.size()) < nFirst + nCount)
            m_slots.resize(static_cast<std::size_t>(nFirst + nCount));
        const char* p = reader.Position();
        for (long long i = 0; i < nCount; ++i, p += 20)
        {
            // Ten digits, five digits, the type and a two-byte end of line, as written by every writer.
            bool bOk =
                p[10] == ' ' && p[16] == ' ' && (p[17] == 'n' || p[17] == 'f') &&
                ((p[18] == ' ' && (p[19] == '\n' || p[19] == '\r')) || (p[18] == '\r' && p[19] == '\n'));
            long long nField1 = 0;
            int nField2 = 0;
            for (int k = 0; bOk && k < 10; ++k)
            {
                bOk = IsDigit(p[k]);
                nField1 = nField1 * 10 + (p[k] - '0');
            }
            for (int k = 11; bOk && k < 16; ++k)
            {
                bOk = IsDigit(p[k]);
                nField2 = nField2 * 10 + (p[k] - '0');
            }
            if (!bOk)
                return false;
            Slot& slot = m_slots[static_cast<std::size_t>(nFirst + i)];
            // Listed twice in one section: readers differ on which entry counts.
            if (slot.m_nSection == nSection)
                return false;
            slot.m_nSection = nSection;
            if (p[17] == 'f')
                freed.push_back({static_cast<int>(nFirst + i), nField2});
            else if (slot.m_bDeleted)
                continue;
            else if (slot.m_bPresent)
            {
                // An older generation of an object still listed: left to the full reader.
                if (slot.m_nGeneration != nField2)
                    return false;
            }
            else
            {
                slot.m_bPresent = true;
                slot.m_nOffset = nField1;
                slot.m_nGeneration = nField2;
            }
        }
        reader = CTokenReader(p, m_pEnd);
        pLine = p;
        reader.SkipSpaces();
        if (reader.Keyword("trailer"))
            break;
        if (!IsDigit(reader.Peek()))
            return false;
    }
    // A free entry hides what older sections list for the object, unless this section lists it as used.
    for (const ObjectRef& ref : freed)
    {
        Slot& slot = m_slots[static_cast<std::size_t>(ref.m_nObject)];
        if (!slot.m_bPresent || slot.m_nGeneration != ref.m_nGeneration)
            slot.m_bDeleted = true;
    }

    reader.SkipWhite();
    std::vector<Entry> trailer;
    if (!reader.ReadDictionary(trailer))
        return false;
    // qpdf takes a dictionary followed by "stream" as a stream, whatever the place.
    reader.SkipWhite();
    if (reader.Keyword("stream"))
        return false;
    // Encryption and hybrid files are the full reader's.
    if (Find(trailer, "Encrypt") || Find(trailer, "XRefStm"))
        return false;
    if (nSection == 0)
    {
        const Value* pSize = Find(trailer, "Size");
        const Value* pRoot = Find(trailer, "Root");
        if (!pSize || pSize->m_eKind != Value::EKind::Integer || pSize->m_n <= 0 || !pRoot ||
            pRoot->m_eKind != Value::EKind::Reference)
            return false;
        m_nTrailerSize = pSize->m_n;
        m_nRoot = static_cast<int>(pRoot->m_n);
        m_nRootGeneration = pRoot->m_nGeneration;
    }
    nOffset = 0;
    if (const Value* pPrev = Find(trailer, "Prev"))
    {
        if (pPrev->m_eKind != Value::EKind::Integer || pPrev->m_n <= 0)
            return false;
        nOffset = pPrev->m_n;
    }
    return true;
}

bool ReadPlainPages(const char* data, std::size_t nSize, std::vector<PdfPageGeometry>& pages)
{
    pages.clear();
    if (!data || nSize == 0)
        return false;
    CPlainDocument document(data, nSize);
    if (document.Read(pages))
        return true;
    pages.clear();
    return false;
}

bool ReadPlainPagePictures(const char* data, std::size_t nSize, int nPage, std::vector<PdfPlainPicture>& pictures)
{
    pictures.clear();
    CPlainDocument document(data, nSize);
    std::vector<PdfPageGeometry> pages;
    if (nPage < 0 || !document.Read(pages))
        return false;
    document.Pictures(static_cast<std::size_t>(nPage), pictures);
    return true;
}
