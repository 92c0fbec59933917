/*
 * Estimates how many bytes drawing a PDF page needs, without decoding its images.
 * EstimatePageDrawBytes sets up a CCost, whose Page walks the contents, the resources and the
 * annotation appearances with qpdf and adds everything to one running total. Streams with general
 * filters are decoded into a counting pipeline that gives up once the remaining budget is spent
 * and, for content, feeds a scanner for inline images. Image sizes come from their dictionaries
 * and from the headers of JBIG2, JPEG 2000 and JPEG data. The walk is bounded by depth, object
 * count, the byte limit and a stop callback, so the result may be a partial sum.
 */
#include "quillstone/reader/PdfPageCost.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <set>
#include <string>

namespace
{
// Bounds the walk down nested resources as well as the walk up the page tree, so references that
// loop end even where the objects have no number to remember.
constexpr int kMaxDepth = 32;
constexpr int kMaxObjects = 50000;
// Lies below the largest qint64 (about 9.2e18), so the cast in Saturate is in range and adding 1
// to a saturated budget cannot overflow.
constexpr double kSaturated = 4.0e18;

qint64 Saturate(double d)
{
    return static_cast<qint64>(std::clamp(d, 0.0, kSaturated));
}

// The caller makes sure that data[i + 3] exists. Each byte goes through unsigned char first, since
// a negative char would otherwise spread its sign over the higher bits. The bytes 00 00 01 02 give
// 258.
quint32 Big32(std::string_view data, std::size_t i)
{
    return (static_cast<quint32>(static_cast<unsigned char>(data[i])) << 24) |
           (static_cast<quint32>(static_cast<unsigned char>(data[i + 1])) << 16) |
           (static_cast<quint32>(static_cast<unsigned char>(data[i + 2])) << 8) |
           static_cast<quint32>(static_cast<unsigned char>(data[i + 3]));
}

unsigned Big16(std::string_view data, std::size_t i)
{
    return (static_cast<unsigned>(static_cast<unsigned char>(data[i])) << 8) |
           static_cast<unsigned>(static_cast<unsigned char>(data[i + 1]));
}

// One bit per pixel, with each row rounded up to whole bytes: 10 by 3 pixels take 2 * 3 = 6 bytes.
// The arguments are doubles so that two 32-bit sizes multiply without wrapping.
double BitmapBytes(double w, double h)
{
    return std::ceil(w / 8) * h;
}

// Finds the inline images of content (BI, its dictionary, ID, the data, EI) as it is decoded, and adds up
// the samples their dictionaries declare: a few bytes of content may declare gigabytes.
class CInlineImages
{
public:
    // The state and the last three bytes outlive the call, so an operator or dictionary split
    // between two pieces of decoded data is still found.
    void Feed(const unsigned char* pData, std::size_t nBytes)
    {
        for (std::size_t i = 0; i < nBytes; ++i)
            Byte(pData[i]);
    }
    double Total() const { return m_dTotal; }

private:
    static bool IsSpace(unsigned char c)
    {
        return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
    }
    static bool IsDelimiter(unsigned char c)
    {
        return IsSpace(c) || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' ||
               c == '{' || c == '}' || c == '/' || c == '%';
    }
    void Byte(unsigned char c)
    {
        // b1 is the byte just before c, b2 the one before that and b3 the oldest. An operator is
        // therefore recognised one byte late, when c shows that it has ended.
        const unsigned char b1 = m_last[2], b2 = m_last[1], b3 = m_last[0];
        m_last[0] = b2;
        m_last[1] = b1;
        m_last[2] = c;
        switch (m_eState)
        {
        case EState::Scan:
            // BI counts only as a word of its own, with a delimiter on both sides, so the letters
            // inside a longer name do not start a dictionary.
            if (b2 == 'B' && b1 == 'I' && IsDelimiter(b3) && IsDelimiter(c))
            {
                m_eState = EState::Dict;
                m_dict.clear();
            }
            break;
        case EState::Dict:
            // The dictionary ends at the operator ID and the one white-space byte after it.
            if (IsSpace(c) && b2 == 'I' && b1 == 'D' && (IsSpace(b3) || b3 == '>' || b3 == ']' || b3 == ')'))
            {
                m_dict.resize(m_dict.size() - 2);
                m_dTotal += Declared(m_dict);
                m_eState = EState::Data;
            }
            else if (m_dict.size() < kMaxDict)
                m_dict.push_back(static_cast<char>(c));
            else
                m_eState = EState::Scan;
            break;
        case EState::Data:
            // The image data is not kept; only the last three bytes are looked at. White space
            // before EI and a delimiter after it are required, since the two letters may also
            // occur within binary data.
            if (IsSpace(b3) && b2 == 'E' && b1 == 'I' && IsDelimiter(c))
                m_eState = EState::Scan;
            break;
        }
    }

    // The samples an inline image's dictionary declares (abbreviated keys and names, or the full ones).
    static double Declared(const std::string& dict)
    {
        // The values used when the dictionary does not give them: 8 bits and 3 components. A
        // missing width or height leaves the result 0.
        double w = 0, h = 0, bpc = 8, comps = 3;
        bool bMask = false;
        std::string key;
        std::size_t i = 0;
        const std::size_t n = dict.size();
        // Returns the next token, or an empty string at the end. A bracket is a token by itself;
        // anything else runs to the next delimiter, its first byte taken unseen so that the slash
        // of a name does not end it. "/W 10" gives "/W", then "10".
        auto token = [&]() -> std::string
        {
            while (i < n && IsSpace(static_cast<unsigned char>(dict[i])))
                ++i;
            if (i >= n)
                return std::string();
            const std::size_t start = i;
            if (dict[i] == '[' || dict[i] == ']' || dict[i] == '<' || dict[i] == '>' || dict[i] == '(' ||
                dict[i] == ')')
                return std::string(1, dict[i++]);
            ++i;
            while (i < n && !IsDelimiter(static_cast<unsigned char>(dict[i])))
                ++i;
            return dict.substr(start, i - start);
        };
        // Text that is no number leaves d at 0. from_chars also accepts "inf" and "nan", which the
        // finite test turns into 0.
        auto number = [](const std::string& text)
        {
            double d = 0;
            std::from_chars(text.data(), text.data() + text.size(), d);
            return std::isfinite(d) ? std::max(0.0, d) : 0.0;
        };
        // Tokens are read as pairs: an empty key means that a name is awaited, otherwise t is the
        // value of that key.
        for (std::string t = token(); !t.empty(); t = token())
        {
            if (key.empty())
            {
                if (t[0] == '/')
                    key = t;
                continue;
            }
            if (key == "/W" || key == "/Width")
                w = number(t);
            else if (key == "/H" || key == "/Height")
                h = number(t);
            else if (key == "/BPC" || key == "/BitsPerComponent")
                bpc = std::clamp(number(t), 1.0, 16.0);
            else if (key == "/IM" || key == "/ImageMask")
                bMask = t == "true";
            else if (key == "/CS" || key == "/ColorSpace")
            {
                // In an array the family name follows the bracket: "[/Indexed /DeviceRGB 255 ...]"
                // gives /Indexed, one component, since each sample is an index.
                const std::string name = t == "[" ? token() : t;
                if (name == "/G" || name == "/DeviceGray" || name == "/CalGray" || name == "/I" ||
                    name == "/Indexed")
                    comps = 1;
                else if (name == "/CMYK" || name == "/DeviceCMYK")
                    comps = 4;
                else
                    comps = 3;
            }
            // t is still the bracket even where the colour space branch has read the family name,
            // so its array is skipped here too. An array with no end stops at the empty token.
            if (t == "[")
            {
                // The rest of an array (a decode array, a colour space) is no key.
                while (!t.empty() && t != "]")
                    t = token();
            }
            key.clear();
        }
        // A mask has one bit per pixel, whatever else the dictionary says.
        if (bMask)
            bpc = comps = 1;
        // Rows are padded to whole bytes: 100 by 50 grey pixels of 8 bits give 100 * 50 = 5000,
        // and the same size as a mask gives 13 * 50 = 650.
        return std::ceil(w * comps * bpc / 8) * h;
    }

    // Scan looks for BI, Dict collects up to ID, and Data skips to EI and then returns to Scan.
    enum class EState
    {
        Scan,
        Dict,
        Data,
    };
    // Bounds the memory held for one dictionary. A longer one is given up, adds nothing, and the
    // scan starts again.
    static constexpr std::size_t kMaxDict = 4096;
    EState m_eState = EState::Scan;
    // The last three bytes, oldest first; a stream starts as after white space.
    unsigned char m_last[3] = {' ', ' ', ' '};
    std::string m_dict;
    double m_dTotal = 0;
};

// Counts what a stream decodes to and stops the decoding once the budget is spent.
class CCountingPipeline : public Pipeline
{
public:
    // fnStop is held by reference and pInline as a plain pointer, so both must outlive the
    // pipeline. A null pInline means that the bytes are counted but not scanned.
    CCountingPipeline(qint64 nBudget, const std::function<bool()>& fnStop, CInlineImages* pInline)
        : Pipeline("count", nullptr), m_nBudget(nBudget), m_fnStop(fnStop), m_pInline(pInline)
    {
    }
    // Thrown to leave the decoding early. It does not derive from std::exception, so a handler for
    // decoding errors does not catch it.
    struct Full
    {
    };
    void write(unsigned char const* pData, size_t len) override
    {
        // The scan comes before the budget test, so images declared in the piece that exceeds the
        // budget are still added.
        if (m_pInline)
            m_pInline->Feed(pData, len);
        m_nCount += static_cast<qint64>(len);
        // The callback is asked on every 64th write only, which keeps its cost small beside the
        // decoding.
        if (m_nCount > m_nBudget || ((++m_nWrites & 63) == 0 && m_fnStop && m_fnStop()))
        {
            // Stays readable after the exception is gone, so Decoded can tell a stream that was
            // cut short from one read to its end.
            m_bFull = true;
            throw Full();
        }
    }
    void finish() override {}
    qint64 Count() const { return m_nCount; }
    bool IsFull() const { return m_bFull; }

private:
    qint64 m_nBudget;
    const std::function<bool()>& m_fnStop;
    CInlineImages* m_pInline;
    qint64 m_nCount = 0;
    unsigned m_nWrites = 0;
    bool m_bFull = false;
};

// Holds the running total and the objects already met during one walk over one page. Every step
// goes through Done or First, so once the limit is passed or the callback stops it, the remaining
// calls return quickly.
class CCost
{
public:
    CCost(qint64 nLimit, const std::function<bool()>& fnStop) : m_nLimit(nLimit), m_fnStop(fnStop) {}

    // A total equal to the limit still goes on; only one above it ends the walk.
    bool Done() const { return m_dTotal > static_cast<double>(m_nLimit) || m_bStopped; }
    qint64 Total() const { return Saturate(m_dTotal); }

    void Page(QPDFObjectHandle page)
    {
        Content(page.getKey("/Contents"));
        Resources(InheritedResources(page), 0);
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (annots.isArray())
        {
            for (QPDFObjectHandle annot : annots.aitems())
            {
                if (Done() || !annot.isDictionary())
                    break;
                // /N is either one stream or a dictionary with a stream for each state, such as on
                // and off of a check box; all states are counted. Without /AP the null object
                // matches neither case.
                QPDFObjectHandle normal = annot.getKey("/AP").isDictionary()
                                              ? annot.getKey("/AP").getKey("/N")
                                              : QPDFObjectHandle::newNull();
                if (normal.isStream())
                    XObject(normal, 0);
                else if (normal.isDictionary())
                {
                    for (auto& [key, state] : normal.getDictAsMap())
                        XObject(state, 0);
                }
            }
        }
    }

private:
    // A page without /Resources takes them from the nearest ancestor that has them. None at all
    // gives null, which Resources ignores.
    static QPDFObjectHandle InheritedResources(QPDFObjectHandle page)
    {
        std::set<QPDFObjGen> seen;
        for (int i = 0; i < kMaxDepth && page.isDictionary(); ++i)
        {
            QPDFObjectHandle resources = page.getKey("/Resources");
            if (resources.isDictionary())
                return resources;
            // Ends a chain of parents that leads back to itself. A direct object has no number to
            // compare, and there the bound on i ends the loop.
            if (page.isIndirect() && !seen.insert(page.getObjGen()).second)
                break;
            page = page.getKey("/Parent");
        }
        return QPDFObjectHandle::newNull();
    }

    // False for an object counted already, or once too many were looked at.
    bool First(QPDFObjectHandle object)
    {
        // Repeated and direct objects count towards kMaxObjects too, since looking at them also
        // takes time. Past that number every object is refused, and the total stays as it is.
        if (Done() || ++m_nObjects > kMaxObjects)
            return false;
        // The callback is asked once in 256 objects.
        if (m_fnStop && (m_nObjects & 255) == 0 && m_fnStop())
        {
            m_bStopped = true;
            return false;
        }
        // The call itself marks an indirect object as seen, so a second call for it returns false.
        // Direct objects have no number and always pass.
        return !object.isIndirect() || m_seen.insert(object.getObjGen()).second;
    }

    // With 0.0 as the first argument std::max also turns a NaN into 0, because comparing with NaN
    // is false. The total therefore never falls.
    void Add(double d) { m_dTotal += std::max(0.0, d); }

    // The names in the order in which decoding applies them. An entry that is no name stays as an
    // empty string, so the count and the last position remain right.
    static std::vector<std::string> Filters(QPDFObjectHandle dict)
    {
        std::vector<std::string> names;
        QPDFObjectHandle filter = dict.getKey("/Filter");
        if (filter.isName())
            names.push_back(filter.getName());
        else if (filter.isArray())
        {
            for (QPDFObjectHandle each : filter.aitems())
                names.push_back(each.isName() ? each.getName() : std::string());
        }
        return names;
    }

    // The decoded size of a stream of general filters; the stored size of any other. Content (of a page,
    // form, pattern or glyph) adds the inline images it declares.
    void Decoded(QPDFObjectHandle stream, bool bContent = false)
    {
        if (!stream.isStream() || !First(stream))
            return;
        const std::vector<std::string> filters = Filters(stream.getDict());
        if (!filters.empty() && filters.back() == "/JBIG2Decode")
        {
            Jbig2(stream);
            return;
        }
        // What is left of the limit, plus one, so that a stream using up the budget takes the
        // total over the limit. With a limit of 1000 and a total of 400 the budget is 601, and 601
        // bytes make 1001.
        const qint64 nBudget = Saturate(static_cast<double>(m_nLimit) - m_dTotal) + 1;
        CInlineImages inlineImages;
        CCountingPipeline counter(nBudget, m_fnStop, bContent ? &inlineImages : nullptr);
        try
        {
            // At this decode level qpdf leaves lossy filters such as DCTDecode alone, so those
            // streams are counted by their stored bytes. Warnings are suppressed.
            stream.pipeStreamData(&counter, nullptr, 0, qpdf_dl_specialized, true, false);
        }
        catch (const CCountingPipeline::Full&)
        {
        }
        catch (const std::exception&)
        {
        }
        // Added after a failure as well: what was decoded before it has been counted.
        Add(static_cast<double>(counter.Count()));
        Add(inlineImages.Total());
        // Cut short within the budget can only mean that the callback asked to stop. A spent
        // budget needs no flag, since the total is then above the limit.
        if (counter.IsFull() && counter.Count() <= nBudget)
            m_bStopped = true;
    }

    // Works from the raw data, as the sizes are read from the segment headers. It does not call
    // First for the stream itself; the callers have done so.
    void Jbig2(QPDFObjectHandle stream)
    {
        try
        {
            const std::shared_ptr<Buffer> data = stream.getRawStreamData();
            Add(static_cast<double>(Jbig2DeclaredBytes(
                std::string_view(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()))));
            // An array of parameters runs parallel to the filters. JBIG2Decode is the last filter
            // here, so its parameters are the last entry.
            QPDFObjectHandle parms = stream.getDict().getKey("/DecodeParms");
            if (parms.isArray() && parms.getArrayNItems() > 0)
                parms = parms.getArrayItem(parms.getArrayNItems() - 1);
            QPDFObjectHandle globals = parms.isDictionary() ? parms.getKey("/JBIG2Globals") : parms;
            // Several images may share one globals stream, which is added only the first time.
            if (globals.isStream() && First(globals))
            {
                const std::shared_ptr<Buffer> global = globals.getRawStreamData();
                Add(static_cast<double>(Jbig2DeclaredBytes(std::string_view(
                    reinterpret_cast<const char*>(global->getBuffer()), global->getSize()))));
            }
        }
        catch (const std::exception&)
        {
        }
    }

    void Content(QPDFObjectHandle contents)
    {
        if (contents.isArray())
        {
            for (QPDFObjectHandle each : contents.aitems())
                Decoded(each, true);
        }
        else
            Decoded(contents, true);
    }

    void Resources(QPDFObjectHandle resources, int nDepth)
    {
        // First also ends forms whose resources lead back to themselves, where the dictionary is
        // indirect; the depth bound covers direct ones.
        if (!resources.isDictionary() || nDepth > kMaxDepth || !First(resources))
            return;
        auto each = [&](const char* key, auto&& fn)
        {
            QPDFObjectHandle category = resources.getKey(key);
            if (!category.isDictionary())
                return;
            for (auto& [name, value] : category.getDictAsMap())
            {
                if (Done())
                    return;
                fn(value);
            }
        };
        each("/XObject", [&](QPDFObjectHandle x) { XObject(x, nDepth + 1); });
        each("/Font", [&](QPDFObjectHandle f) { Font(f, nDepth + 1); });
        each("/Pattern", [&](QPDFObjectHandle p) { Pattern(p, nDepth + 1); });
        each("/Shading", [&](QPDFObjectHandle s) { Shading(s, nDepth + 1); });
        each("/ExtGState", [&](QPDFObjectHandle g) { ExtGState(g, nDepth + 1); });
        each("/ColorSpace", [&](QPDFObjectHandle c) { ColorSpace(c, nDepth + 1); });
    }

    void XObject(QPDFObjectHandle x, int nDepth)
    {
        if (!x.isStream() || nDepth > kMaxDepth)
            return;
        QPDFObjectHandle dict = x.getDict();
        // Whatever is not marked as an image is treated as a form: content of its own with
        // resources of its own.
        if (dict.getKey("/Subtype").isNameAndEquals("/Image"))
        {
            Image(x, nDepth);
            return;
        }
        Decoded(x, true);
        Resources(dict.getKey("/Resources"), nDepth + 1);
    }

    // Components per pixel. An unknown name, such as one defined in the resources, counts as 3,
    // and a missing or unreadable colour space as 4.
    static double Components(QPDFObjectHandle cs)
    {
        if (cs.isName())
        {
            const std::string name = cs.getName();
            if (name == "/DeviceGray" || name == "/CalGray" || name == "/G")
                return 1;
            if (name == "/DeviceCMYK" || name == "/CMYK")
                return 4;
            return 3;
        }
        if (cs.isArray() && cs.getArrayNItems() > 0 && cs.getArrayItem(0).isName())
        {
            const std::string family = cs.getArrayItem(0).getName();
            if (family == "/Indexed" || family == "/I" || family == "/Separation")
                return 1;
            // DeviceN lists its colourants by name in the second element, so the length of that
            // array is the number of components.
            if (family == "/DeviceN" && cs.getArrayNItems() > 1 && cs.getArrayItem(1).isArray())
                return cs.getArrayItem(1).getArrayNItems();
            if (family == "/ICCBased" && cs.getArrayNItems() > 1 && cs.getArrayItem(1).isStream())
            {
                QPDFObjectHandle n = cs.getArrayItem(1).getDict().getKey("/N");
                return n.isInteger() ? std::clamp<double>(static_cast<double>(n.getIntValue()), 1, 32) : 3;
            }
            // Other families are judged by their name alone: [/CalGray ...] gives 1 and [/CalRGB
            // ...] gives 3. The element is known to be a name, so this goes only one level deeper.
            return Components(cs.getArrayItem(0));
        }
        return 4;
    }

    static double Number(QPDFObjectHandle value)
    {
        return value.isNumber() ? std::max(0.0, value.getNumericValue()) : 0.0;
    }

    void Image(QPDFObjectHandle image, int nDepth)
    {
        if (!First(image))
            return;
        QPDFObjectHandle dict = image.getDict();
        const double w = Number(dict.getKey("/Width"));
        const double h = Number(dict.getKey("/Height"));
        const bool bMask = dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue();
        // A missing value reads as 0 and is raised to 1 bit by the clamp.
        const double bpc = bMask ? 1 : std::clamp(Number(dict.getKey("/BitsPerComponent")), 1.0, 16.0);
        const double comps = bMask ? 1 : Components(dict.getKey("/ColorSpace"));
        // 1000 by 500 pixels of 3 components and 8 bits add 3000 * 500 = 1,500,000 bytes.
        Add(std::ceil(w * comps * bpc / 8) * h);
        const std::vector<std::string> filters = Filters(dict);
        const std::string last = filters.empty() ? std::string() : filters.back();
        // Only as the single filter does the codec's own header stand in the raw data; after
        // another filter the bytes would still be encoded. The size in the header is added to that
        // of the dictionary, as the two need not agree.
        if (filters.size() == 1 && (last == "/JPXDecode" || last == "/DCTDecode" || last == "/DCT"))
        {
            try
            {
                const std::shared_ptr<Buffer> data = image.getRawStreamData();
                const std::string_view bytes(reinterpret_cast<const char*>(data->getBuffer()),
                                             data->getSize());
                Add(static_cast<double>(last == "/JPXDecode" ? JpxDeclaredBytes(bytes)
                                                             : JpegDeclaredBytes(bytes)));
            }
            catch (const std::exception&)
            {
            }
        }
        else if (last == "/JBIG2Decode")
            Jbig2(image);
        // /Mask may also be an array of colour key ranges, which is no stream and adds nothing.
        for (const char* key : {"/SMask", "/Mask"})
        {
            QPDFObjectHandle mask = dict.getKey(key);
            if (mask.isStream() && nDepth < kMaxDepth)
                Image(mask, nDepth + 1);
        }
        // Reaches the streams a colour space brings along, such as an ICC profile or a lookup
        // table.
        ColorSpace(dict.getKey("/ColorSpace"), nDepth + 1);
    }

    void Font(QPDFObjectHandle font, int nDepth)
    {
        if (!font.isDictionary() || nDepth > kMaxDepth || !First(font))
            return;
        // A composite font keeps its descriptor, and so the font file, in its descendant fonts.
        QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
        if (descendants.isArray())
        {
            for (QPDFObjectHandle each : descendants.aitems())
                Font(each, nDepth + 1);
        }
        QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
        if (descriptor.isDictionary())
        {
            for (const char* key : {"/FontFile", "/FontFile2", "/FontFile3"})
                Decoded(descriptor.getKey(key));
        }
        QPDFObjectHandle procs = font.getKey("/CharProcs");
        if (procs.isDictionary())
        {
            // The glyphs of a Type 3 font are content streams, so they are scanned for inline
            // images and may draw with the font's own resources.
            for (auto& [name, proc] : procs.getDictAsMap())
            {
                if (Done())
                    return;
                Decoded(proc, true);
            }
            Resources(font.getKey("/Resources"), nDepth + 1);
        }
    }

    void Pattern(QPDFObjectHandle pattern, int nDepth)
    {
        // A tiling pattern is a stream with content and resources; a shading pattern is a
        // dictionary that refers to its shading.
        if (pattern.isStream())
        {
            Decoded(pattern, true);
            Resources(pattern.getDict().getKey("/Resources"), nDepth + 1);
        }
        else if (pattern.isDictionary())
            Shading(pattern.getKey("/Shading"), nDepth + 1);
    }

    void Shading(QPDFObjectHandle shading, int nDepth)
    {
        if (nDepth > kMaxDepth)
            return;
        // Mesh shadings are streams that hold their vertices as data; the others are plain
        // dictionaries.
        QPDFObjectHandle dict = shading.isStream() ? shading.getDict() : shading;
        if (!dict.isDictionary())
            return;
        if (shading.isStream())
            Decoded(shading);
        Function(dict.getKey("/Function"), nDepth + 1);
        ColorSpace(dict.getKey("/ColorSpace"), nDepth + 1);
    }

    void Function(QPDFObjectHandle function, int nDepth)
    {
        if (nDepth > kMaxDepth)
            return;
        // A shading may give one function for each colour component instead of a single one.
        if (function.isArray())
        {
            for (QPDFObjectHandle each : function.aitems())
                Function(each, nDepth + 1);
            return;
        }
        QPDFObjectHandle dict = function.isStream() ? function.getDict() : function;
        // Names such as /Identity end here, as they are neither stream nor dictionary.
        if (!dict.isDictionary() || !First(function))
            return;
        QPDFObjectHandle type = dict.getKey("/FunctionType");
        if (type.isInteger() && type.getIntValue() == 0)
        {
            // Sampled functions are held as a table of every sample.
            double dSamples = 1;
            QPDFObjectHandle size = dict.getKey("/Size");
            if (size.isArray())
            {
                for (QPDFObjectHandle each : size.aitems())
                    dSamples *= std::max(1.0, Number(each));
            }
            QPDFObjectHandle range = dict.getKey("/Range");
            // /Range holds a lower and an upper bound for each output, hence the halving.
            const double dOutputs = range.isArray() ? std::max(1, range.getArrayNItems() / 2) : 1;
            // A /Size of [16 16] with six numbers in /Range gives 256 samples * 3 outputs * 8
            // bytes = 6144.
            Add(dSamples * dOutputs * sizeof(double));
        }
        if (function.isStream())
            Decoded(function);
        // Only a stitching function has /Functions; for the others the key is null and the
        // recursion ends.
        Function(dict.getKey("/Functions"), nDepth + 1);
    }

    void ExtGState(QPDFObjectHandle state, int nDepth)
    {
        if (!state.isDictionary() || nDepth > kMaxDepth || !First(state))
            return;
        QPDFObjectHandle mask = state.getKey("/SMask");
        // /SMask may also be the name /None, which has no group to draw.
        if (mask.isDictionary())
        {
            XObject(mask.getKey("/G"), nDepth + 1);
            Function(mask.getKey("/TR"), nDepth + 1);
        }
        Function(state.getKey("/TR"), nDepth + 1);
        Function(state.getKey("/TR2"), nDepth + 1);
    }

    void ColorSpace(QPDFObjectHandle cs, int nDepth)
    {
        // A colour space given by name brings no data along. Arrays may nest, as with the base
        // space of an indexed one.
        if (!cs.isArray() || nDepth > kMaxDepth || !First(cs))
            return;
        for (QPDFObjectHandle each : cs.aitems())
        {
            if (each.isStream())
                Decoded(each);
            else if (each.isArray())
                ColorSpace(each, nDepth + 1);
            else if (each.isDictionary())
                Function(each, nDepth + 1);
        }
    }

    qint64 m_nLimit;
    const std::function<bool()>& m_fnStop;
    // A double, so that huge declared sizes add up without overflowing; Total brings the sum back
    // into range.
    double m_dTotal = 0;
    std::set<QPDFObjGen> m_seen;
    int m_nObjects = 0;
    bool m_bStopped = false;
};
} // namespace

// A result above nLimit means only that the limit was passed, not by how much the whole page would
// pass it. After a stop or an exception the sum reached so far is returned. fnStop may be empty.
qint64 EstimatePageDrawBytes(QPDFObjectHandle page, qint64 nLimit, const std::function<bool()>& fnStop)
{
    CCost cost(nLimit, fnStop);
    try
    {
        cost.Page(page);
    }
    catch (const std::exception&)
    {
        // What could not be read is not drawn either.
    }
    return cost.Total();
}

// Walks the segments by their headers and adds a bitmap for each page, region and pattern
// dictionary, decoding nothing. Data that ends early or does not fit leaves the sum found so far.
qint64 Jbig2DeclaredBytes(std::string_view data)
{
    double dTotal = 0;
    std::size_t i = 0;
    const std::size_t n = data.size();
    // Six bytes cover the segment number, the flags and the first byte of the reference count,
    // which are read without a further test.
    while (i + 6 <= n)
    {
        const quint32 nNumber = Big32(data, i);
        const unsigned char flags = static_cast<unsigned char>(data[i + 4]);
        const int nType = flags & 0x3f;
        i += 5;
        // Referred-to segments: a short count in the top three bits, or the long form.
        std::size_t nRefs = static_cast<unsigned char>(data[i]) >> 5;
        if (nRefs == 7)
        {
            if (i + 4 > n)
                break;
            // The long form has a count of 29 bits, followed by one retention bit for each
            // reference and one for the segment itself, in whole bytes: 10 references need 11
            // bits, (10 + 8) / 8 = 2 bytes.
            nRefs = Big32(data, i) & 0x1fffffff;
            i += 4 + (nRefs + 8) / 8;
        }
        else
            i += 1;
        // The width of each reference depends on this segment's own number, since it can refer
        // only to lower ones.
        const std::size_t nRefSize = nNumber <= 256 ? 1 : nNumber <= 65536 ? 2 : 4;
        if (nRefs > n || nRefs * nRefSize > n)
            break;
        i += nRefs * nRefSize;
        // The flag tells whether the page number takes four bytes or one.
        i += (flags & 0x40) ? 4 : 1;
        if (i + 4 > n)
            break;
        const quint32 nLength = Big32(data, i);
        i += 4;
        // All ones mean that the length is unknown; the data is then taken to run to the end.
        const std::size_t nData = nLength == 0xffffffffu ? n - std::min(i, n) : nLength;
        // The sizes are read before the length is tested, so a last segment that was cut short
        // still counts.
        if (i + 8 <= n)
        {
            switch (nType)
            {
            case 48: // page information
            {
                const double w = Big32(data, i);
                double h = Big32(data, i + 4);
                // A page of unknown height is written in stripes; the low 15 bits of its striping
                // field give the largest stripe, which stands in for the height.
                if (h == 0xffffffffu && i + 19 <= n)
                    h = Big16(data, i + 17) & 0x7fff;
                dTotal += BitmapBytes(w, h);
                break;
            }
            case 4:
            case 6:
            case 7:
            case 20:
            case 22:
            case 23:
            case 36:
            case 38:
            case 39:
            case 40:
            case 42:
            case 43: // regions
                // Region data starts with the width and the height: 20 by 10 pixels add 3 * 10 =
                // 30 bytes.
                dTotal += BitmapBytes(Big32(data, i), Big32(data, i + 4));
                break;
            case 16: // pattern dictionary: all patterns side by side
                // The stored value is the highest pattern index, so there is one pattern more.
                // Patterns of 8 by 8 with a highest index of 16 are 17 * 8 = 136 pixels wide and
                // take 17 * 8 = 136 bytes.
                if (i + 7 <= n)
                    dTotal += BitmapBytes((static_cast<double>(Big32(data, i + 3)) + 1) *
                                              static_cast<unsigned char>(data[i + 1]),
                                          static_cast<unsigned char>(data[i + 2]));
                break;
            default:
                break;
            }
        }
        // Without a usable length the next header cannot be located. The test also keeps i from
        // passing n.
        if (nLength == 0xffffffffu || nData > n - std::min(i, n))
            break;
        i += nData;
    }
    return Saturate(dTotal);
}

qint64 JpxDeclaredBytes(std::string_view data)
{
    // Looks for the start of the code stream and the size marker right after it, wherever they
    // stand, so data wrapped in a file format works like a bare code stream.
    const std::size_t at = data.find(std::string_view("\xff\x4f\xff\x51", 4));
    // The last field read is the component count at offset 36, so 38 bytes must follow the
    // markers.
    if (at == std::string_view::npos || at + 4 + 38 > data.size())
        return 0;
    const std::size_t i = at + 4; // Lsiz, then Rsiz
    const double x = Big32(data, i + 4), y = Big32(data, i + 8);
    const double x0 = Big32(data, i + 12), y0 = Big32(data, i + 16);
    const double comps = Big16(data, i + 36);
    // Four bytes per sample: 1000 by 800 pixels of 3 components give 9,600,000. Each difference is
    // held at 0 by itself, as two negative ones would multiply to a positive size.
    return Saturate(std::max(0.0, x - x0) * std::max(0.0, y - y0) * comps * 4);
}

// Steps from marker to marker after the start of image and takes the size from the first frame
// header. Data that is no JPEG, or has no such header, gives 0.
qint64 JpegDeclaredBytes(std::string_view data)
{
    std::size_t i = 2;
    if (data.size() < 4 || static_cast<unsigned char>(data[0]) != 0xff ||
        static_cast<unsigned char>(data[1]) != 0xd8)
        return 0;
    while (i + 4 <= data.size())
    {
        if (static_cast<unsigned char>(data[i]) != 0xff)
            return 0;
        const unsigned marker = static_cast<unsigned char>(data[i + 1]);
        // Any number of 0xff fill bytes may come before a marker, so this moves on by one byte
        // only.
        if (marker == 0xff)
        {
            ++i;
            continue;
        }
        const unsigned nLength = Big16(data, i + 2);
        // The three codes left out lie in the same range but do not start a frame; 0xc4, for one,
        // defines Huffman tables.
        const bool bFrame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (bFrame && i + 10 <= data.size())
        {
            // After the marker, the length and one byte of precision come the height, the width
            // and the component count.
            const double y = Big16(data, i + 5), x = Big16(data, i + 7);
            const double comps = static_cast<unsigned char>(data[i + 9]);
            // Progressive frames keep every coefficient until the last scan.
            const bool bProgressive = marker == 0xc2 || marker == 0xc6 || marker == 0xca || marker == 0xce;
            // 640 by 480 pixels of 3 components give 921,600 bytes, or 1,843,200 when progressive,
            // with two bytes per coefficient.
            return Saturate(x * y * comps * (bProgressive ? 2 : 1));
        }
        // The length includes its own two bytes, so a smaller value is malformed and the next
        // marker cannot be found from it.
        if (nLength < 2)
            return 0;
        i += 2 + nLength;
    }
    return 0;
}
