#include "quillstone/compose/PdfFontRepair.h"

#include "quillstone/reader/PdfSource.h"

#include <qpdf/Buffer.hh>

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include <algorithm>
#include <sstream>
#include <utility>
#include <vector>

namespace
{
// A destination of a ToUnicode map: one UTF-16 unit in hex.
std::string UnifiedIdeograph(const std::string& token)
{
    if (token.size() > 1 && token.front() == '[')
        return "[" + UnifiedIdeograph(token.substr(1));
    if (token.size() > 1 && token.back() == ']')
        return UnifiedIdeograph(token.substr(0, token.size() - 1)) + "]";
    if (token.size() != 6 || token.front() != '<' || token.back() != '>')
        return token;
    bool ok = false;
    const uint code = QByteArray::fromStdString(token.substr(1, 4)).toUInt(&ok, 16);
    if (!ok || code < 0x2E80 || code > 0x2FDF)
        return token;
    const QString unified = NormalizeRadicals(QString(QChar(static_cast<char16_t>(code))));
    return "<" +
           QByteArray::number(unified.at(0).unicode(), 16).toUpper().rightJustified(4, '0').toStdString() +
           ">";
}

void NoteChanged(QPDFObjectHandle object, std::set<QPDFObjGen>* pChanged)
{
    if (pChanged && object.isIndirect())
        pChanged->insert(object.getObjGen());
}

void MendToUnicodeOf(QPDFObjectHandle font, std::set<QPDFObjGen>* pChanged)
{
    QPDFObjectHandle cmap = font.isDictionary() ? font.getKey("/ToUnicode") : QPDFObjectHandle::newNull();
    if (!cmap.isStream())
        return;
    const auto data = cmap.getStreamData();
    const std::string text(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    // A map that needs nothing keeps its stored bytes.
    std::string mended = MendToUnicode(text);
    if (mended != text)
    {
        cmap.replaceStreamData(std::move(mended), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        NoteChanged(cmap, pChanged);
    }
}

// The objects a retagging may change: the font, its descendants and their descriptors, and the arrays
// holding them.
void NoteRetagged(QPDFObjectHandle font, std::set<QPDFObjGen>* pChanged)
{
    if (!pChanged || !font.isDictionary())
        return;
    NoteChanged(font, pChanged);
    std::vector<QPDFObjectHandle> fonts{font};
    QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
    NoteChanged(descendants, pChanged);
    if (descendants.isArray())
    {
        for (auto& descendant : descendants.aitems())
            fonts.push_back(descendant);
    }
    for (auto& each : fonts)
    {
        NoteChanged(each, pChanged);
        if (each.isDictionary())
            NoteChanged(each.getKey("/FontDescriptor"), pChanged);
    }
}

// A subset's name with its tag ("ABCDEF+") made from the subset's bytes: Qt's tags count fonts across the
// threads that draw, so the same drawing was named differently from run to run.
std::string Retagged(const std::string& name, const QByteArray& tag)
{
    const std::size_t nPlus = name.find('+');
    const bool bTagged =
        nPlus == 7 && name.front() == '/' &&
        std::all_of(name.begin() + 1, name.begin() + 7, [](char c) { return c >= 'A' && c <= 'Z'; });
    return bTagged ? "/" + tag.toStdString() + name.substr(nPlus) : name;
}

} // namespace

// Qt's PDF writer maps some ideographs' glyphs back to the Kangxi radicals of the same shape (文 to ⽂), so a
// caption would not extract as written: the overlay's maps are mended before they are copied.
std::string MendToUnicode(const std::string& cmap)
{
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
            const bool bArray = section == Ranges && tokens.size() > 2 && tokens[2].front() == '[';
            const bool bSingle = section == Chars || (tokens.size() == 3 && tokens[0] == tokens[1]);
            if (bArray || bSingle)
            {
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

void RetagSubset(QPDFObjectHandle font)
{
    if (!font.isDictionary())
        return;
    std::vector<QPDFObjectHandle> fonts{font};
    QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
    if (descendants.isArray())
    {
        for (auto& descendant : descendants.aitems())
        {
            if (descendant.isDictionary())
                fonts.push_back(descendant);
        }
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    bool bEmbedded = false;
    for (auto& each : fonts)
    {
        hash.addData(QByteArray::fromStdString(each.getKey("/BaseFont").unparse()));
        QPDFObjectHandle descriptor = each.getKey("/FontDescriptor");
        if (!descriptor.isDictionary())
            continue;
        for (const char* key : {"/FontFile", "/FontFile2", "/FontFile3"})
        {
            QPDFObjectHandle file = descriptor.getKey(key);
            if (!file.isStream())
                continue;
            const std::shared_ptr<Buffer> data = file.getRawStreamData();
            hash.addData(QByteArrayView(reinterpret_cast<const char*>(data->getBuffer()),
                                        static_cast<qsizetype>(data->getSize())));
            bEmbedded = true;
        }
    }
    if (!bEmbedded)
        return;
    const QByteArray digest = hash.result();
    QByteArray tag(6, 'A');
    for (int i = 0; i < 6; ++i)
        tag[i] = static_cast<char>('A' + static_cast<unsigned char>(digest[i]) % 26);
    for (auto& each : fonts)
    {
        for (const char* key : {"/BaseFont"})
        {
            QPDFObjectHandle name = each.getKey(key);
            if (name.isName())
                each.replaceKey(key, QPDFObjectHandle::newName(Retagged(name.getName(), tag)));
        }
        QPDFObjectHandle descriptor = each.getKey("/FontDescriptor");
        QPDFObjectHandle name =
            descriptor.isDictionary() ? descriptor.getKey("/FontName") : QPDFObjectHandle();
        if (name.isName())
            descriptor.replaceKey("/FontName", QPDFObjectHandle::newName(Retagged(name.getName(), tag)));
    }
}

// The fonts that resources (and the forms in them) use; each indirect object is looked at once, which
// is cheaper than walking every object of the overlay document.
void MendFontsOf(QPDFObjectHandle resources, std::set<QPDFObjGen>& seen, std::set<QPDFObjGen>* pChanged)
{
    if (!resources.isDictionary() || (resources.isIndirect() && !seen.insert(resources.getObjGen()).second))
        return;
    QPDFObjectHandle fonts = resources.getKey("/Font");
    if (fonts.isDictionary())
    {
        for (auto& [name, font] : fonts.ditems())
        {
            if (font.isIndirect())
                MendFont(font, seen, pChanged);
            else
            {
                MendToUnicodeOf(font, pChanged);
                RetagSubset(font);
                NoteRetagged(font, pChanged);
                NoteChanged(fonts, pChanged);
                NoteChanged(resources, pChanged);
            }
        }
    }
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (xobjects.isDictionary())
    {
        for (auto& [name, xobject] : xobjects.ditems())
        {
            if (xobject.isStream())
                MendFontsOf(xobject.getDict().getKey("/Resources"), seen, pChanged);
        }
    }
}

void MendFont(QPDFObjectHandle font, std::set<QPDFObjGen>& seen, std::set<QPDFObjGen>* pChanged)
{
    if (!seen.insert(font.getObjGen()).second)
        return;
    MendToUnicodeOf(font, pChanged);
    RetagSubset(font);
    NoteRetagged(font, pChanged);
}
