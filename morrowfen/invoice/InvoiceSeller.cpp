/*
 * Finds the seller's name and taxpayer id among the loose words of a page's text layer, from their
 * text and boxes alone. PrintedSeller turns the words into a frame whose lines run along x, then
 * collects the block labels: whole words first, then characters stacked in a column, then
 * characters spread across a line. What is left is grouped into lines and column segments, where
 * the field labels are matched. A field goes to the block its own label names, or else to the
 * block label nearest before it; that choice waits until all markers are known, since a label may
 * turn up on any line.
 */
#include "morrowfen/invoice/InvoiceIdentity.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The two real values index dBest in ClaimingBlock, so they must stay 0 and 1. A Marker must not
// carry eNoBlock, whose -1 would index before that array.
enum EBlock
{
    eNoBlock = -1,
    eBuyer = 0,
    eSeller = 1,
};

// A box in the page's reading frame: x along the lines, y across them (down the page as it reads).
struct Box
{
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    double Height() const { return y1 - y0; }
    double Middle() const { return (y0 + y1) / 2; }
    void Unite(const Box& other)
    {
        x0 = std::min(x0, other.x0);
        x1 = std::max(x1, other.x1);
        y0 = std::min(y0, other.y0);
        y1 = std::max(y1, other.y1);
    }
};

struct Word
{
    QString m_strText;
    Box m_box;
    // Set once the word belongs to a block's label; such words are left out when the lines are
    // built.
    bool m_bMarker = false;
};

// m_box spans all the words a label was put together from, so distances are measured from the
// whole label and not from one of its characters.
struct Marker
{
    EBlock m_eBlock;
    Box m_box;
};

// A "名称：" or "纳税人识别号：" value and where its label stands.
struct Field
{
    EBlock m_eExplicit; // the block its own label names ("销售方名称："), else eNoBlock
    bool m_bName;
    QString m_strValue;
    Box m_box;
};

// Settles one direction for the whole page by vote, each word counting by its length, so a few
// short stray words cannot turn the page. A slanted word votes for its stronger axis: (0.9, 0.4)
// counts as right. A tie goes to the first of right, down, left and up, so a page without words
// reads right.
QPointF Direction(const std::vector<DwInvoiceWord>& words)
{
    int nVotes[4] = {0, 0, 0, 0}; // right, down, left, up
    for (const DwInvoiceWord& word : words)
    {
        const QPointF& d = word.m_direction;
        const int nWay = std::abs(d.x()) >= std::abs(d.y()) ? (d.x() >= 0 ? 0 : 2) : (d.y() >= 0 ? 1 : 3);
        nVotes[nWay] += static_cast<int>(word.m_strText.size());
    }
    const auto nWay = std::max_element(std::begin(nVotes), std::end(nVotes)) - std::begin(nVotes);
    const QPointF directions[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    return directions[nWay];
}

// The block a label names: "购买方", "销售方" (or "购方", "销方"), with or without "信息" and a colon.
EBlock BlockOf(QString strText)
{
    // The colon has to go before the suffix is tested: "销售方信息：" loses its colon, then "信息", and
    // leaves "销售方". The rest is compared whole, so a longer text that merely contains a block's
    // name gives eNoBlock.
    strText.remove(u' ');
    while (strText.endsWith(u':') || strText.endsWith(u'：'))
        strText.chop(1);
    if (strText.endsWith(QStringLiteral("信息")))
        strText.chop(2);
    if (strText == QStringLiteral("购买方") || strText == QStringLiteral("购方"))
        return eBuyer;
    if (strText == QStringLiteral("销售方") || strText == QStringLiteral("销方"))
        return eSeller;
    return eNoBlock;
}

bool IsMarkerChar(const QString& strText)
{
    static const QString s_chars = QStringLiteral("购买方销售信息");
    return strText.size() == 1 && s_chars.contains(strText[0]);
}

// Full-width punctuation such as "（" lies above this range and does not count as Chinese here.
bool IsCjk(QChar c)
{
    return c.unicode() >= 0x2E80 && c.unicode() <= 0x9FFF;
}

// Blanks between two Chinese characters are the page's spacing, not the name's.
QString CleanName(const QString& strValue)
{
    const QString strSimple = strValue.simplified();
    QString strName;
    for (qsizetype i = 0; i < strSimple.size(); ++i)
    {
        // One Chinese neighbour is enough to drop the blank: "AB 公司" becomes "AB公司", while "AB CD"
        // keeps its blank. simplified() has already reduced each run of blanks to one.
        if (strSimple[i] == u' ' && i > 0 && i + 1 < strSimple.size() &&
            (IsCjk(strSimple[i - 1]) || IsCjk(strSimple[i + 1])))
            continue;
        strName += strSimple[i];
    }
    while (!strName.isEmpty() && (strName.endsWith(u';') || strName.endsWith(u'；') ||
                                  strName.endsWith(u',') || strName.endsWith(u'，')))
        strName.chop(1);
    return strName;
}

// The Unicode option makes \s match the ideographic space (U+3000) as well, which pages use to
// spread out their labels.
QRegularExpression Pattern(const char16_t* pPattern)
{
    return QRegularExpression(QString::fromUtf16(pPattern), QRegularExpression::UseUnicodePropertiesOption);
}

// Stacked labels: single characters of a label, one under another in a column, read top down.
void FindStackedMarkers(std::vector<Word>& words, std::vector<Marker>& markers)
{
    std::vector<size_t> chars;
    for (size_t i = 0; i < words.size(); ++i)
    {
        if (!words[i].m_bMarker && IsMarkerChar(words[i].m_strText.trimmed()))
            chars.push_back(i);
    }
    // Chains are started from the topmost character down, so that a label is entered at its first
    // character and not in its middle.
    std::sort(chars.begin(), chars.end(),
              [&](size_t a, size_t b) { return words[a].m_box.y0 < words[b].m_box.y0; });
    std::vector<char> taken(words.size(), 0);
    for (size_t nStart : chars)
    {
        if (taken[nStart])
            continue;
        std::vector<size_t> chain{nStart};
        for (;;)
        {
            const Box& last = words[chain.back()].m_box;
            const double dHeight = std::max(last.Height(), 1e-9);
            size_t nNext = words.size();
            for (size_t j : chars)
            {
                const Box& box = words[j].m_box;
                if (taken[j] || j == chain.back() || std::find(chain.begin(), chain.end(), j) != chain.end())
                    continue;
                const double dWidth = std::max(last.x1 - last.x0, box.x1 - box.x0);
                // The next character must be centred under the last one to within 0.6 of the wider
                // box, may overlap it by a fifth of its height and may stand up to four heights
                // below. Under a box 10 high that ends at y 50, it may start between 48 and 90.
                if (std::abs((box.x0 + box.x1) / 2 - (last.x0 + last.x1) / 2) > 0.6 * dWidth ||
                    box.y0 < last.y1 - 0.2 * dHeight || box.y0 - last.y1 > 4 * dHeight)
                    continue;
                if (nNext == words.size() || box.y0 < words[nNext].m_box.y0)
                    nNext = j;
            }
            // Five characters make the longest label, as in "购买方信息".
            if (nNext == words.size() || chain.size() >= 5)
                break;
            chain.push_back(nNext);
        }
        // The longest start of the chain that names a block.
        for (size_t nLength = chain.size(); nLength >= 2; --nLength)
        {
            QString strText;
            Box box = words[chain[0]].m_box;
            for (size_t k = 0; k < nLength; ++k)
            {
                strText += words[chain[k]].m_strText.trimmed();
                box.Unite(words[chain[k]].m_box);
            }
            // A chain "销售方信" names nothing at four characters but matches at three.
            const EBlock eBlock = BlockOf(strText);
            if (eBlock == eNoBlock)
                continue;
            markers.push_back({eBlock, box});
            for (size_t k = 0; k < nLength; ++k)
            {
                // Only the characters of a matched label are used up; the others stay free for a
                // later chain and otherwise remain ordinary words.
                taken[chain[k]] = 1;
                words[chain[k]].m_bMarker = true;
            }
            break;
        }
    }
}

// The block whose label stands nearest before the field: to its left across its line, or above it over
// its column. eNoBlock where none does, or where both blocks' labels stand about as near.
EBlock ClaimingBlock(const Box& field, const std::vector<Marker>& markers)
{
    const double h = std::max(field.Height(), 1e-9);
    double dBest[2] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    for (const Marker& marker : markers)
    {
        const Box& m = marker.m_box;
        double dDistance = std::numeric_limits<double>::infinity();
        // Beside the field: the label may reach half a line height into it, and the field's middle
        // must lie within the label's height, widened by one line height at both ends so that a
        // stacked label also reaches the lines at its ends.
        if (m.x1 <= field.x0 + 0.5 * h && field.Middle() >= m.y0 - h && field.Middle() <= m.y1 + h)
            dDistance = std::max(0.0, field.x0 - m.x1);
        // A heading over its block may stand centred over it, well right of where its lines begin.
        if (m.y1 <= field.y0 + 0.5 * h && field.x0 >= m.x0 - 15 * h && field.x0 <= m.x1 + 2 * h)
            dDistance = std::min(dDistance, std::max(0.0, field.y0 - m.y1));
        double& dBlock = dBest[marker.m_eBlock];
        dBlock = std::min(dBlock, dDistance);
    }
    const double dBuyer = dBest[eBuyer], dSeller = dBest[eSeller];
    const double dNearest = std::min(dBuyer, dSeller);
    // With a field 10 high, labels 30 and 36 away are too close to tell apart and claim nothing;
    // at 30 and 45 the nearer one wins. Beyond 400 no label counts. The test for infinity comes
    // first because the difference of two infinities is not a number.
    if (!std::isfinite(dNearest) || dNearest > 40 * h || std::abs(dBuyer - dSeller) <= h)
        return eNoBlock;
    return dSeller < dBuyer ? eSeller : eBuyer;
}
} // namespace

namespace InvoiceIdentity
{
// The pattern is anchored at both ends, so a text is not cut down to fit: "1234 5678 9012 345"
// passes as 15 digits, while 14 digits or a lower-case letter give an empty string.
QString TaxIdOf(const QString& strText)
{
    QString strId = strText;
    strId.remove(u' ');
    static const QRegularExpression s_id(QStringLiteral("^[0-9A-Z]{15,20}$"));
    return s_id.match(strId).hasMatch() ? strId : QString();
}

void PrintedSeller(const std::vector<DwInvoiceWord>& input, QString& strName, QString& strTaxId)
{
    // The last loop takes an empty output to mean that no value has been seen yet, so whatever the
    // caller passed in must go first.
    strName.clear();
    strTaxId.clear();
    const QPointF d = Direction(input);
    // Lines follow one another a quarter turn clockwise from the direction they run in (y down).
    const QPointF n(-d.y(), d.x());
    std::vector<Word> words;
    words.reserve(input.size());
    for (const DwInvoiceWord& word : input)
    {
        if (word.m_strText.trimmed().isEmpty())
            continue;
        const QPointF c = word.m_rc.center();
        // Width and height change roles when the text runs up or down the page: with d = (0, 1) a
        // word's page height is its length along the line.
        const double dAlong = std::abs(d.x()) * word.m_rc.width() + std::abs(d.y()) * word.m_rc.height();
        const double dAcross = std::abs(n.x()) * word.m_rc.width() + std::abs(n.y()) * word.m_rc.height();
        // The centre is projected on both axes. With d = (0, 1) and n = (-1, 0), a centre at (100,
        // 40) becomes x 40, y -100, so words nearer the page's left edge fall on later lines.
        const double x = c.x() * d.x() + c.y() * d.y();
        const double y = c.x() * n.x() + c.y() * n.y();
        words.push_back({word.m_strText, {x - dAlong / 2, x + dAlong / 2, y - dAcross / 2, y + dAcross / 2}});
    }

    std::vector<Marker> markers;
    for (Word& word : words)
    {
        if (const EBlock eBlock = BlockOf(word.m_strText); eBlock != eNoBlock)
        {
            markers.push_back({eBlock, word.m_box});
            word.m_bMarker = true;
        }
    }
    // Has to run before the lines are built. A "销" left standing between the two blocks could
    // otherwise be joined to the end of the buyer's name on its line.
    FindStackedMarkers(words, markers);

    // The lines of the words that are not labels of blocks, each from its start.
    std::vector<const Word*> sorted;
    // The lines hold pointers into words, which must not grow or be reordered from here on.
    for (const Word& word : words)
    {
        if (!word.m_bMarker)
            sorted.push_back(&word);
    }
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Word* a, const Word* b) { return a->m_box.Middle() < b->m_box.Middle(); });
    std::vector<std::vector<const Word*>> lines;
    double dLineMiddle = 0, dLineHeight = 0;
    for (const Word* pWord : sorted)
    {
        const double dHeight = std::max(pWord->m_box.Height(), 1e-9);
        if (lines.empty() ||
            std::abs(pWord->m_box.Middle() - dLineMiddle) > 0.5 * std::min(dHeight, dLineHeight))
        {
            lines.emplace_back();
            // The line keeps its first word's middle as its measure, so a row of slightly sinking
            // words cannot drag it into the next line. Between words 10 high, an offset of 4 stays
            // on the line and 6 starts a new one.
            dLineMiddle = pWord->m_box.Middle();
            dLineHeight = dHeight;
        }
        lines.back().push_back(pWord);
    }

    // A label written across in words of their own ("购 买 方") is a block's label as well.
    std::vector<std::vector<const Word*>> kept;
    for (std::vector<const Word*>& line : lines)
    {
        std::stable_sort(line.begin(), line.end(),
                         [](const Word* a, const Word* b) { return a->m_box.x0 < b->m_box.x0; });
        std::vector<const Word*> rest;
        for (size_t i = 0; i < line.size();)
        {
            size_t nTaken = 0;
            // The longest run is tried first, so that "购 买 方 信 息" is taken whole and does not
            // leave "信 息" behind among the words of the line.
            for (size_t nLength = std::min<size_t>(5, line.size() - i); nLength >= 2 && !nTaken; --nLength)
            {
                QString strText;
                Box box = line[i]->m_box;
                bool bShort = true;
                for (size_t k = i; k < i + nLength; ++k)
                {
                    strText += line[k]->m_strText;
                    bShort = bShort && line[k]->m_strText.trimmed().size() <= 2;
                    box.Unite(line[k]->m_box);
                }
                if (const EBlock eBlock = BlockOf(strText); bShort && eBlock != eNoBlock)
                {
                    markers.push_back({eBlock, box});
                    nTaken = nLength;
                }
            }
            if (nTaken)
                i += nTaken;
            else
                rest.push_back(line[i++]);
        }
        if (!rest.empty())
            kept.push_back(std::move(rest));
    }

    // The label must open the text or follow a blank, so "项目名称：" is not read as a party's name.
    // Group 1 holds the block when the label names it itself.
    static const QRegularExpression s_name =
        Pattern(u"(?:^|\\s)((?:购\\s*买\\s*方|销\\s*售\\s*方|购\\s*方|销\\s*方)\\s*)?名\\s*称\\s*[:：]");
    // Group 2 takes 15 to 20 characters with at most one blank between neighbours; the closing
    // lookahead makes a longer unbroken run fail instead of yielding its first 20.
    static const QRegularExpression s_taxId = Pattern(
        u"(?:^|\\s)((?:购\\s*买\\s*方|销\\s*售\\s*方|购\\s*方|销\\s*方)\\s*)?"
        u"(?:统\\s*一\\s*社\\s*会\\s*信\\s*用\\s*代\\s*码\\s*[/／]?\\s*)?"
        u"(?:纳\\s*税\\s*人\\s*识\\s*别\\s*号|统\\s*一\\s*社\\s*会\\s*信\\s*用\\s*代\\s*码)\\s*[:：]\\s*"
        u"([0-9A-Z](?: ?[0-9A-Z]){14,19})(?![0-9A-Z])");
    // Where a name's value ends: the next label on its line.
    static const QRegularExpression s_nextLabel = Pattern(
        u"(?:购\\s*买\\s*方|销\\s*售\\s*方)?\\s*(?:名\\s*称\\s*[:：]|统\\s*一\\s*社\\s*会\\s*信\\s*用|"
        u"纳\\s*税\\s*人\\s*识\\s*别\\s*号|地\\s*址|电\\s*话\\s*[:：]|开\\s*户\\s*行)");

    std::vector<Field> fields;
    for (const std::vector<const Word*>& line : kept)
    {
        double dHeight = 0;
        for (const Word* pWord : line)
            dHeight = std::max(dHeight, pWord->m_box.Height());
        // Columns of one line (the buyer's and the seller's blocks side by side, the cipher area) stand far
        // apart; words of one name do not.
        std::vector<std::vector<const Word*>> segments(1);
        for (size_t i = 0; i < line.size(); ++i)
        {
            if (i > 0 && line[i]->m_box.x0 - line[i - 1]->m_box.x1 > 4 * dHeight)
                segments.emplace_back();
            segments.back().push_back(line[i]);
        }
        for (const std::vector<const Word*>& segment : segments)
        {
            QString strText;
            std::vector<qsizetype> starts;
            for (const Word* pWord : segment)
            {
                if (!strText.isEmpty())
                    strText += u' ';
                // Records where each word begins in the joined text, so that a match can be traced
                // back to a box. "名称：" and "甲公司" give 0 and 4, the blank standing at 3.
                starts.push_back(strText.size());
                strText += pWord->m_strText;
            }
            const auto boxAt = [&](qsizetype nAt)
            {
                size_t k = 0;
                while (k + 1 < starts.size() && starts[k + 1] <= nAt)
                    ++k;
                return segment[k]->m_box;
            };
            const auto blockOf = [](const QString& strPrefix)
            { return strPrefix.isEmpty() ? eNoBlock : BlockOf(strPrefix); };
            QRegularExpressionMatchIterator it = s_name.globalMatch(strText);
            while (it.hasNext())
            {
                const QRegularExpressionMatch match = it.next();
                QString strValue = strText.mid(match.capturedEnd());
                // Without this cut, "购买方名称：甲 销售方名称：乙" would give the buyer a name that runs on
                // through the seller's. The iterator goes on after the label, so the second name
                // still becomes a field of its own.
                if (const QRegularExpressionMatch next = s_nextLabel.match(strValue); next.hasMatch())
                    strValue.truncate(next.capturedStart());
                strValue = CleanName(strValue);
                // The pattern may begin on the joining blank, which boxAt would assign to the word
                // before; adding one in that case moves to the label's own word.
                if (!strValue.isEmpty())
                    fields.push_back(
                        {blockOf(match.captured(1)), true, strValue,
                         boxAt(match.capturedStart() + (strText[match.capturedStart()] == u' '))});
            }
            it = s_taxId.globalMatch(strText);
            while (it.hasNext())
            {
                const QRegularExpressionMatch match = it.next();
                const QString strId = TaxIdOf(match.captured(2));
                if (!strId.isEmpty())
                    fields.push_back(
                        {blockOf(match.captured(1)), false, strId,
                         boxAt(match.capturedStart() + (strText[match.capturedStart()] == u' '))});
            }
        }
    }

    // Two different values for the seller name neither.
    bool bNameTwice = false, bIdTwice = false;
    for (const Field& field : fields)
    {
        // A block named in the field's own label outranks any position on the page.
        const EBlock eBlock =
            field.m_eExplicit != eNoBlock ? field.m_eExplicit : ClaimingBlock(field.m_box, markers);
        if (eBlock != eSeller)
            continue;
        QString& strValue = field.m_bName ? strName : strTaxId;
        bool& bTwice = field.m_bName ? bNameTwice : bIdTwice;
        // Repeats of the same value do no harm: two readings of "甲" keep it, while "甲" and "乙" set
        // the flag and leave the output empty. Name and id are judged apart, so a conflict in one
        // keeps the other.
        if (strValue.isEmpty() && !bTwice)
            strValue = field.m_strValue;
        else if (strValue != field.m_strValue)
            bTwice = true;
    }
    if (bNameTwice)
        strName.clear();
    if (bIdTwice)
        strTaxId.clear();
}
} // namespace InvoiceIdentity
