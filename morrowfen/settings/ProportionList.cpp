/*
 * Keeps the list of drawing scales and converts between a scale's text and its two numbers, paper
 * and drawing. The list comes from a settings file, or from the built-in table when the file is
 * missing or holds no scale. Match finds a listed scale by its ratio, and both IsProportionValid
 * and NormalizeProportion ask it before they calculate anything. ParseProportion goes the other
 * way: it looks for a listed name first, then reads a metric text with a colon or an imperial one
 * with an equals sign. Imperial sides are brought to inches, so that their quotient is a plain
 * ratio.
 */
#include "morrowfen/settings/ProportionList.h"

#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/objectmodel/QvNumber.h"

#include <cmath>

QV_IMPLEMENT_DYNCREATE(CProportionList, CSettingConfig)

namespace
{
constexpr CSettingConfig::FileForm kForm = {"ProportionList.xml", "ProportionList",
                                            "Proportion list for information kestrin."};

// A number of an imperial length: plain, a fraction a/b, or a whole number and a fraction joined by a
// hyphen (2-1/2).
double ImperialNumber(const QString& strText)
{
    // For 2-1/2 the slash splits off the denominator 2, the hyphen splits 2-1 into the whole
    // number 2 and the numerator 1, and the result is 2 + 1/2 = 2.5.
    const qsizetype nSlash = strText.indexOf(u'/');
    if (nSlash < 0)
        return QvNumber::LeadingDouble(strText);
    QString strNumerator = strText.left(nSlash);
    double dWhole = 0;
    const qsizetype nHyphen = strNumerator.lastIndexOf(u'-');
    // A hyphen joins a whole number only when something other than blanks stands before it;
    // otherwise it stays with the numerator as its sign.
    if (nHyphen > 0 && !strNumerator.left(nHyphen).trimmed().isEmpty())
    {
        dWhole = QvNumber::LeadingDouble(strNumerator.left(nHyphen));
        strNumerator = strNumerator.mid(nHyphen + 1);
    }
    const double dDenominator = QvNumber::LeadingDouble(strText.mid(nSlash + 1));
    // Avoids dividing by zero. A side that comes to 0 in this way is refused by ParseProportion.
    if (dDenominator < 1e-10)
        return 0;
    return dWhole + QvNumber::LeadingDouble(strNumerator) / dDenominator;
}

QString WithoutLeadingHyphens(QString strText)
{
    // In 1'-6" the hyphen only joins feet and inches. Left in place it would make the inches
    // negative, giving 6 instead of 18.
    while (strText.startsWith(u'-'))
        strText.remove(0, 1);
    return strText;
}

// A length written with feet (') and inches ("), in inches.
double ImperialLength(const QString& strText)
{
    const qsizetype nFoot = strText.indexOf(u'\'');
    if (nFoot < 0)
    {
        // Without a foot mark the text is all inches, with or without the inch mark; whatever
        // follows that mark is ignored.
        const qsizetype nInch = strText.indexOf(u'"');
        return ImperialNumber(WithoutLeadingHyphens(nInch >= 0 ? strText.left(nInch) : strText));
    }
    // 1'-6" gives 1 * 12 = 12 for the feet, then 6 from the rest, together 18 inches.
    const double dFeet = ImperialNumber(strText.left(nFoot)) * 12;
    const QString strRest = strText.mid(nFoot + 1);
    const qsizetype nInch = strRest.indexOf(u'"');
    return dFeet + ImperialNumber(WithoutLeadingHyphens(nInch >= 0 ? strRest.left(nInch) : strRest));
}

// One side of a metric scale: the whole side must be a positive number.
bool PositiveSide(const QString& strText, double& dValue)
{
    double d = 0;
    // The check for a finite number is needed beside the limit: NaN compares false with 1e-10 and
    // infinity lies above it, so both would pass. dValue is written only on success.
    if (!QvXml::ParseDouble(strText, d) || !std::isfinite(d) || d < 1e-10)
        return false;
    dValue = d;
    return true;
}
} // namespace

CProportionList::CProportionList()
{
    // A new list holds one default scale, not the built-in ones; those come with Initial or Load.
    m_proportions.emplace_back();
}

CProportionList::CProportionList(const CProportionList& other)
    : CSettingConfig(), m_proportions(other.m_proportions)
{
}

CProportionList& CProportionList::operator=(const CProportionList& other)
{
    // Only the scales are taken over; the settings base keeps its own state, as in the copy
    // constructor, which builds it afresh.
    if (this != &other)
        m_proportions = other.m_proportions;
    return *this;
}

unsigned long CProportionList::Compare(const CProportionList& other) const
{
    if (m_proportions.size() != other.m_proportions.size())
        return 2;
    for (size_t i = 0; i < m_proportions.size(); ++i)
    {
        // Scales are compared place by place, so the same scales in another order count as
        // different.
        if (m_proportions[i].Compare(other.m_proportions[i]))
            return 1;
    }
    return 0;
}

int CProportionList::Initial()
{
    // Both numbers of an imperial scale are in inches: 1/4" = 1'-0" is 0.25 to 12, a ratio of
    // 1/48. Match tells the unit systems apart by the colon or equals sign in the name, so a new
    // entry needs the right one. The ratio 1 occurs in both groups, as 1:1 and as 12 to 12.
    static const struct
    {
        const char* name;
        double paper;
        double drawing;
    } kBuiltIn[] = {
        {"1:1", 1, 1},
        {"1:2", 1, 2},
        {"1:4", 1, 4},
        {"1:5", 1, 5},
        {"1:8", 1, 8},
        {"1:10", 1, 10},
        {"1:16", 1, 16},
        {"1:20", 1, 20},
        {"1:30", 1, 30},
        {"1:40", 1, 40},
        {"1:50", 1, 50},
        {"1:100", 1, 100},
        {"2:1", 2, 1},
        {"4:1", 4, 1},
        {"5:1", 5, 1},
        {"8:1", 8, 1},
        {"10:1", 10, 1},
        {"20:1", 20, 1},
        {"30:1", 30, 1},
        {"40:1", 40, 1},
        {"50:1", 50, 1},
        {"100:1", 100, 1},
        {"1/128\" = 1'-0\"", 0.0078125, 12},
        {"1/64\" = 1'-0\"", 0.015625, 12},
        {"1/32\" = 1'-0\"", 0.03125, 12},
        {"1/16\" = 1'-0\"", 0.0625, 12},
        {"3/32\" = 1'-0\"", 0.09375, 12},
        {"1/8\" = 1'-0\"", 0.125, 12},
        {"3/16\" = 1'-0\"", 0.1875, 12},
        {"1/4\" = 1'-0\"", 0.25, 12},
        {"3/8\" = 1'-0\"", 0.375, 12},
        {"1/2\" = 1'-0\"", 0.5, 12},
        {"3/4\" = 1'-0\"", 0.75, 12},
        {"1\" = 1'-0\"", 1, 12},
        {"1-1/2\" = 1'-0\"", 1.5, 12},
        {"3\" = 1'-0\"", 3, 12},
        {"6\" = 1'-0\"", 6, 12},
        {"1'-0\" = 1'-0\"", 12, 12},
    };
    m_proportions.clear();
    for (const auto& scale : kBuiltIn)
        m_proportions.emplace_back(QString::fromLatin1(scale.name), scale.paper, scale.drawing);
    return 1;
}

int CProportionList::Load(const QString& strSetName)
{
    const LoadOutcome outcome = LoadSettingsFile(strSetName, kForm);
    // A missing file gives the built-in scales, but the result returned is still that of the file
    // routine.
    if (outcome.m_bFileMissing)
        Initial();
    return outcome.m_nResult;
}

int CProportionList::Save(const QString& strSetName)
{
    return SaveSettingsFile(strSetName, kForm);
}

int CProportionList::SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext)
{
    if (!SaveInforObjectField(element, nLevel, pContext))
        return 0;
    pugi::xml_node list = QvXml::AppendField(element, "Proportions", nLevel);
    if (!list)
        return 0;
    // Each nesting step adds one level: with nLevel 1 the list is written at 1, a scale at 2 and
    // its fields at 3. CloseElement is given the level of the children of the element it closes.
    const int nItemLevel = nLevel + 2;
    for (const CDrawingProportion& scale : m_proportions)
    {
        pugi::xml_node item = QvXml::AppendField(list, "Proportion", nLevel + 1);
        if (!item || !QvXml::AppendTextField(item, "Name", scale.m_strName, nItemLevel) ||
            !QvXml::AppendTextField(item, "Paper", QvXml::FormatDouble(scale.m_dPaper), nItemLevel) ||
            !QvXml::AppendTextField(item, "Drawing", QvXml::FormatDouble(scale.m_dDrawing), nItemLevel) ||
            !QvXml::CloseElement(item, nItemLevel))
            return 0;
    }
    if (!QvXml::CloseElement(list, nLevel + 1))
        return 0;
    return QvXml::CloseElement(element, nLevel) ? 1 : 0;
}

int CProportionList::LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData)
{
    // Loading replaces the list instead of adding to it, which also removes the default scale of a
    // new object.
    m_proportions.clear();
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    {
        if (QvXml::NameIs(child, "CInforObject"))
        {
            CInforObject::LoadFromXML(child, pContext, pData);
            continue;
        }
        if (!QvXml::NameIs(child, "Proportions"))
            continue;
        for (pugi::xml_node item = child.first_child(); item; item = item.next_sibling())
        {
            if (!QvXml::NameIs(item, "Proportion"))
                continue;
            // Made anew for each item, so a field missing from one scale gets its default and not
            // the value of the scale before. The numbers are taken as read, without a range check.
            CDrawingProportion scale;
            for (pugi::xml_node field = item.first_child(); field; field = field.next_sibling())
            {
                if (QvXml::NameIs(field, "Name"))
                    scale.m_strName = QvXml::Text(field);
                else if (QvXml::NameIs(field, "Paper"))
                    scale.m_dPaper = QvNumber::LeadingDouble(QvXml::Text(field));
                else if (QvXml::NameIs(field, "Drawing"))
                    scale.m_dDrawing = QvNumber::LeadingDouble(QvXml::Text(field));
            }
            m_proportions.push_back(scale);
        }
    }
    // A file without any scale would leave the user nothing to choose from, so the built-in ones
    // step in.
    if (m_proportions.empty())
        Initial();
    return 1;
}

int CProportionList::Match(double dRatio) const
{
    // Only scales of the current unit system count: names with a colon when the setting is
    // nonzero, with an equals sign when it is 0. Ratio 1 thus finds 1:1 in one system and 1'-0" =
    // 1'-0" in the other.
    const QChar cMark = CSharedGlobals::GetCurrentUnitsSystem() ? u':' : u'=';
    for (size_t i = 0; i < m_proportions.size(); ++i)
    {
        const CDrawingProportion& scale = m_proportions[i];
        // The first scale within the tolerance wins; 0.02 finds 1:50. A listed drawing side of 0
        // makes the quotient infinite or NaN, and the comparison is then false.
        if (scale.m_strName.contains(cMark) && std::fabs(dRatio - scale.m_dPaper / scale.m_dDrawing) < 1e-10)
            return static_cast<int>(i);
    }
    return -1;
}

int CProportionList::IsProportionValid(double dRatio) const
{
    // A listed ratio is valid whatever its fraction, so this comes before the arithmetic.
    if (Match(dRatio) >= 0)
        return 1;
    if (dRatio < 1e-10)
        return 0;
    // Reductions are turned over so that one test serves both directions: 0.4 becomes 2.5 and
    // passes, as does 3.5, while 3.25 fails. The limit above keeps 0 out of the division.
    if (dRatio < 1)
        dRatio = 1 / dRatio;
    const double dFraction = dRatio - std::trunc(dRatio);
    return std::fabs(dFraction) < 1e-10 || std::fabs(dFraction - 0.5) < 1e-10 ? 1 : 0;
}

int CProportionList::NormalizeProportion(CDrawingProportion& scale) const
{
    // Rules out zero and negative sides before dividing; the quotient is tested as well, since a
    // tiny paper side over a huge drawing side can still vanish.
    if (scale.m_dPaper < 1e-10 || scale.m_dDrawing < 1e-10 || scale.m_dPaper / scale.m_dDrawing < 1e-10)
        return 0;
    const double r = scale.m_dPaper / scale.m_dDrawing;
    const int nIndex = Match(r);
    if (nIndex >= 0)
    {
        // Takes the listed name along with its numbers: 2 to 100 has the ratio 0.02 and becomes
        // 1:50 if that is listed for the current unit system.
        scale = m_proportions[static_cast<size_t>(nIndex)];
        return 1;
    }
    // An unlisted scale gets 1 on its smaller side: 2 to 150 becomes 1 to 75, and 7 to 2 becomes
    // 3.5 to 1. A side that is 1 already is left alone, so the other number is not changed by
    // rounding in a needless division.
    if (r < 1 && std::fabs(scale.m_dPaper - 1) > 1e-10)
    {
        scale.m_dPaper = 1;
        scale.m_dDrawing = 1 / r;
    }
    else if (r > 1 && std::fabs(scale.m_dDrawing - 1) > 1e-10)
    {
        scale.m_dPaper = r;
        scale.m_dDrawing = 1;
    }
    // The text has a colon in either unit system, a form ParseProportion can read. Only the text
    // is formatted; the numbers stay as calculated.
    scale.m_strName = QvNumber::FormatTrimmed(scale.m_dPaper, 4) + u':' +
                      QvNumber::FormatTrimmed(scale.m_dDrawing, 4);
    return 1;
}

int CProportionList::ParseProportion(CDrawingProportion& scale) const
{
    for (const CDrawingProportion& listed : m_proportions)
    {
        // Listed names are tried in both unit systems, unlike in Match, and without regard to
        // letter case. A hit brings the listed numbers and spelling.
        if (listed.m_strName.compare(scale.m_strName, Qt::CaseInsensitive) == 0)
        {
            scale = listed;
            return 1;
        }
    }
    const qsizetype nColon = scale.m_strName.indexOf(u':');
    // A colon settles that the text is metric: if a side is bad the answer is 0 and the imperial
    // form is not tried. Both sides are read into locals first, so a failure on the second leaves
    // scale as it was.
    if (nColon >= 0)
    {
        double dPaper = 0;
        double dDrawing = 0;
        if (!PositiveSide(scale.m_strName.left(nColon), dPaper) ||
            !PositiveSide(scale.m_strName.mid(nColon + 1), dDrawing))
            return 0;
        scale.m_dPaper = dPaper;
        scale.m_dDrawing = dDrawing;
        return 1;
    }
    const qsizetype nEquals = scale.m_strName.indexOf(u'=');
    if (nEquals >= 0)
    {
        const double dPaper = ImperialLength(scale.m_strName.left(nEquals));
        const double dDrawing = ImperialLength(scale.m_strName.mid(nEquals + 1));
        // 1/4"=1'-6" gives 0.25 and 18. The name stays as typed; NormalizeProportion is what
        // rewrites it.
        if (std::isfinite(dPaper) && std::isfinite(dDrawing) && dPaper > 1e-10 && dDrawing > 1e-10)
        {
            scale.m_dPaper = dPaper;
            scale.m_dDrawing = dDrawing;
            return 1;
        }
    }
    return 0;
}
