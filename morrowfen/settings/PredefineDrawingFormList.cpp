/*
 * Keeps the list of known sheet forms, stores it as XML and translates between sheet sizes and
 * form names. Both QueryFormName overloads take millimetres, sort the sides into short and long
 * and call MatchInOrder, which runs Match in one unit system and, if needed, in the other. Match
 * picks the form by its short side alone; the long side then decides whether the sheet is a
 * lengthened one. QueryFormSize goes the other way, from name to millimetres. Load and LoadFromXML
 * fall back on Initial, so that a missing file or an empty list still gives usable forms.
 */
#include "morrowfen/settings/PredefineDrawingFormList.h"

#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/QvNumber.h"

#include <cmath>

QV_IMPLEMENT_DYNCREATE(CPredefineDrawingFormList, CSettingConfig)

namespace
{
constexpr CSettingConfig::FileForm kForm = {"PredefineDrawingFormList.xml", "PaperList",
                                            "Predefine paper list for information kestrin."};
// Millimetres per inch: MatchInOrder divides by it to compare with inch forms, QueryFormSize
// multiplies by it to answer in millimetres.
constexpr double kInch = 25.4;

QString UnmatchedSizeText()
{
    return CResourceString(142, QStringLiteral("未知大小"));
}
} // namespace

// The base is default-constructed, so a copy takes the forms and the two texts but not the
// object-model part.
CPredefineDrawingFormList::CPredefineDrawingFormList(const CPredefineDrawingFormList& other)
    : CSettingConfig(), m_forms(other.m_forms), m_strBasePaperNameForSum(other.m_strBasePaperNameForSum),
      m_strLengthenMark(other.m_strLengthenMark)
{
}

CPredefineDrawingFormList& CPredefineDrawingFormList::operator=(const CPredefineDrawingFormList& other)
{
    if (this != &other)
    {
        m_forms = other.m_forms;
        m_strBasePaperNameForSum = other.m_strBasePaperNameForSum;
        m_strLengthenMark = other.m_strLengthenMark;
    }
    return *this;
}

unsigned long CPredefineDrawingFormList::Compare(const CPredefineDrawingFormList& other) const
{
    if (m_forms.size() != other.m_forms.size())
        return 1;
    // Forms are compared by position, so two lists with the same forms in another order are
    // different.
    for (size_t i = 0; i < m_forms.size(); ++i)
    {
        if (m_forms[i].Compare(other.m_forms[i]))
            return 1;
    }
    return m_strBasePaperNameForSum == other.m_strBasePaperNameForSum &&
                   m_strLengthenMark == other.m_strLengthenMark
               ? 0
               : 1;
}

int CPredefineDrawingFormList::Initial()
{
    // The width is the shorter side in each row, as Match needs, since it compares the form's
    // width with the shorter side of the sheet. Margins are in the row's own unit, like the sizes.
    static const struct
    {
        const char* name;
        double width;
        double length;
        double margin;
        EPaperUnits unit;
    } kBuiltIn[] = {
        {"ISO A5", 148, 210, 25, eMillimeters}, {"ISO A4", 210, 297, 25, eMillimeters},
        {"ISO A3", 297, 420, 25, eMillimeters}, {"ISO A2", 420, 594, 25, eMillimeters},
        {"ISO A1", 594, 841, 25, eMillimeters}, {"ISO A0", 841, 1189, 25, eMillimeters},
        {"ANSI A", 8.5, 11, 0.38, eInches},     {"ANSI B", 11, 17, 0.62, eInches},
        {"ANSI C", 17, 22, 0.75, eInches},      {"ANSI D", 22, 34, 1, eInches},
        {"ANSI E", 34, 44, 1, eInches},
    };
    for (const auto& form : kBuiltIn)
        m_forms.emplace_back(QString::fromLatin1(form.name), form.width, form.length, form.margin, form.unit);
    m_strBasePaperNameForSum = QStringLiteral("ISO A4");
    m_strLengthenMark = QStringLiteral("+");
    return 1;
}

int CPredefineDrawingFormList::Load(const QString& strSetName)
{
    const LoadOutcome outcome = LoadSettingsFile(strSetName, kForm);
    // A set without the file gives the built-in list, not the built-in forms added to those held.
    if (outcome.m_bFileMissing)
    {
        m_forms.clear();
        Initial();
    }
    // The outcome's own result is returned even when the built-in forms have stepped in.
    return outcome.m_nResult;
}

int CPredefineDrawingFormList::Save(const QString& strSetName)
{
    return SaveSettingsFile(strSetName, kForm);
}

int CPredefineDrawingFormList::SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext)
{
    if (!SaveInforObjectField(element, nLevel, pContext) ||
        !QvXml::AppendTextField(element, "BasePaperNameForSum", m_strBasePaperNameForSum, nLevel) ||
        !QvXml::AppendTextField(element, "LengthenMark", m_strLengthenMark, nLevel))
        return 0;
    // The forms get an element of their own, two levels deep: each Paper lies at nLevel + 1 and
    // its fields at nLevel + 2. CloseElement is given the level of the children of the element it
    // closes.
    pugi::xml_node papers = QvXml::AppendField(element, "Papers", nLevel);
    if (!papers)
        return 0;
    for (const CPredefineDrawingForm& form : m_forms)
    {
        pugi::xml_node paper = QvXml::AppendField(papers, "Paper", nLevel + 1);
        const int nPaperLevel = nLevel + 2;
        if (!paper || !QvXml::AppendTextField(paper, "Name", form.m_strName, nPaperLevel) ||
            !QvXml::AppendTextField(paper, "Width", QvXml::FormatDouble(form.m_dWidth), nPaperLevel) ||
            !QvXml::AppendTextField(paper, "Length", QvXml::FormatDouble(form.m_dLength), nPaperLevel) ||
            !QvXml::AppendTextField(paper, "StaplingMargin", QvXml::FormatDouble(form.m_dStaplingMargin),
                                    nPaperLevel) ||
            !QvXml::AppendTextField(paper, "Unit", QvXml::FormatInt(form.m_eUnit), nPaperLevel) ||
            !QvXml::CloseElement(paper, nPaperLevel))
            return 0;
    }
    if (!QvXml::CloseElement(papers, nLevel + 1))
        return 0;
    return QvXml::CloseElement(element, nLevel) ? 1 : 0;
}

int CPredefineDrawingFormList::LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData)
{
    // Forms read replace those held, whereas the two texts keep their values when their elements
    // are absent.
    m_forms.clear();
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    {
        if (QvXml::NameIs(child, "CInforObject"))
            CInforObject::LoadFromXML(child, pContext, pData);
        else if (QvXml::NameIs(child, "BasePaperNameForSum"))
            m_strBasePaperNameForSum = QvXml::Text(child);
        else if (QvXml::NameIs(child, "LengthenMark"))
            m_strLengthenMark = QvXml::Text(child);
        else if (QvXml::NameIs(child, "Papers"))
        {
            for (pugi::xml_node paper = child.first_child(); paper; paper = paper.next_sibling())
            {
                if (!QvXml::NameIs(paper, "Paper"))
                    continue;
                // A fresh form per Paper, so a field missing from the XML takes the default of an
                // ISO A4 sheet in millimetres and not the value of the paper before it.
                CPredefineDrawingForm form;
                for (pugi::xml_node field = paper.first_child(); field; field = field.next_sibling())
                {
                    if (QvXml::NameIs(field, "Name"))
                        form.m_strName = QvXml::Text(field);
                    else if (QvXml::NameIs(field, "Width"))
                        form.m_dWidth = QvNumber::LeadingDouble(QvXml::Text(field));
                    else if (QvXml::NameIs(field, "Length"))
                        form.m_dLength = QvNumber::LeadingDouble(QvXml::Text(field));
                    else if (QvXml::NameIs(field, "StaplingMargin"))
                        form.m_dStaplingMargin = QvNumber::LeadingDouble(QvXml::Text(field));
                    else if (QvXml::NameIs(field, "Unit"))
                        form.m_eUnit = static_cast<EPaperUnits>(QvNumber::LeadingInt(QvXml::Text(field)));
                }
                m_forms.push_back(form);
            }
        }
    }
    // Initial also resets the two texts, so with no Paper read the values just loaded for them are
    // replaced by "ISO A4" and "+".
    if (m_forms.empty())
        Initial();
    return 1;
}

int CPredefineDrawingFormList::Match(double dWidth, double dLength, EPaperUnits eUnit, int& bLengthened,
                                     int& bInexact) const
{
    bLengthened = 0;
    bInexact = 1;
    int nResult = -1;
    double dBest = 1e308;
    // Sorting the sides makes the orientation irrelevant: 420 x 297 and 297 x 420 give the same
    // form.
    const double s = std::min(dWidth, dLength);
    const double l = std::max(dWidth, dLength);
    // The short side is the divisor in the tests below, so a zero or negative size is turned away
    // first.
    if (s < 1e-10)
        return -1;
    for (size_t i = 0; i < m_forms.size(); ++i)
    {
        const CPredefineDrawingForm& form = m_forms[i];
        // Any unit other than eInches counts as metric. This matters because LoadFromXML casts the
        // stored number to EPaperUnits without checking its range.
        if ((eUnit == eInches) != (form.m_eUnit == eInches))
            continue;
        const double dDiff = std::fabs(form.m_dWidth - s);
        // The strict comparison keeps the earlier form when two are equally near.
        if (dDiff < dBest)
        {
            dBest = dDiff;
            nResult = static_cast<int>(i);
        }
    }
    // The nearest form must differ by less than 30 % of the sheet's short side. This also ensures
    // that the form's width is above 0.7 * s, so the division by it further down cannot be by
    // zero.
    if (nResult < 0 || !(dBest / s < 0.3))
        return -1;
    // Exact means within 0.01 % of the short side, about 0.03 mm on a 297 mm sheet.
    if (dBest / s < 0.0001)
        bInexact = 0;
    const CPredefineDrawingForm& form = m_forms[static_cast<size_t>(nResult)];
    // The form's length is first scaled to the sheet's short side, so an inexact match is judged
    // by proportion. A 297 x 630 sheet against ISO A3 gives (630 - 420) / 630 = 0.33 and is
    // lengthened; a sheet shorter than the form is not flagged.
    if ((l - form.m_dLength * s / form.m_dWidth) / l > 0.0001)
        bLengthened = 1;
    return nResult;
}

int CPredefineDrawingFormList::QueryFormSize(const QString& strName, double& dWidth, double& dLength) const
{
    for (const CPredefineDrawingForm& form : m_forms)
    {
        // Testing the beginning lets a full name such as "ISO A3+0.5" find its form, but the size
        // returned is the plain 297 x 420 without the lengthening. The first hit wins, so a form
        // whose name begins another form's name must come after it. With no hit both sizes stay
        // untouched.
        if (!strName.startsWith(form.m_strName, Qt::CaseInsensitive))
            continue;
        const double dFactor = form.m_eUnit == eInches ? kInch : 1.0;
        dWidth = form.m_dWidth * dFactor;
        dLength = form.m_dLength * dFactor;
        return 1;
    }
    return 0;
}

int CPredefineDrawingFormList::MatchInOrder(double s, double l, int bMetricFirst, int& bLengthened,
                                            int& bInexact) const
{
    const EPaperUnits eFirst = bMetricFirst ? eMillimeters : eInches;
    const EPaperUnits eSecond = bMetricFirst ? eInches : eMillimeters;
    auto scaled = [](double d, EPaperUnits eUnit) { return eUnit == eInches ? d / kInch : d; };

    // Sizes arrive in millimetres, but Match wants the unit of the forms it compares, so they are
    // scaled for each pass.
    int nResult = Match(scaled(s, eFirst), scaled(l, eFirst), eFirst, bLengthened, bInexact);
    // The second unit system is tried unless the first gave an exact match, and its result is
    // taken just when it is exact. With metric first, 215.9 x 279.4 is near ISO A4 (5.9 / 215.9 =
    // 0.027, inexact), then becomes 8.5 x 11 inches and matches ANSI A exactly. Separate flags
    // keep the first pass's answer intact if the second is dropped.
    if (nResult < 0 || bInexact)
    {
        int bLengthened2 = 0;
        int bInexact2 = 1;
        const int nSecond = Match(scaled(s, eSecond), scaled(l, eSecond), eSecond, bLengthened2, bInexact2);
        if (nSecond >= 0 && !bInexact2)
        {
            nResult = nSecond;
            bLengthened = bLengthened2;
            bInexact = 0;
        }
    }
    return nResult;
}

int CPredefineDrawingFormList::QueryFormName(double dWidth, double dLength, int bMetricFirst,
                                             QString& strName, int& bLengthened, int& bInexact) const
{
    // Outputs are set before the early returns, so a failed query leaves defined values. For a
    // size too small to match bInexact stays 0; when no form is near enough it is 1, as left by
    // Match.
    strName = UnmatchedSizeText();
    bLengthened = 0;
    bInexact = 0;
    const double s = std::min(dWidth, dLength);
    const double l = std::max(dWidth, dLength);
    if (s < 1e-10)
        return 0;
    const int nIndex = MatchInOrder(s, l, bMetricFirst, bLengthened, bInexact);
    if (nIndex < 0)
        return 0;
    strName = m_forms[static_cast<size_t>(nIndex)].m_strName;
    return 1;
}

int CPredefineDrawingFormList::QueryFormName(double dWidth, double dLength, int bMetricFirst,
                                             QString& strName, QString& strFullName, double& dLengthening,
                                             int& bInexact) const
{
    strName = UnmatchedSizeText();
    strFullName = strName;
    dLengthening = 0;
    bInexact = 0;
    int bLengthened = 0;
    const double s = std::min(dWidth, dLength);
    const double l = std::max(dWidth, dLength);
    if (s < 1e-10)
        return 0;
    const int nIndex = MatchInOrder(s, l, bMetricFirst, bLengthened, bInexact);
    if (nIndex < 0)
        return 0;
    const CPredefineDrawingForm& form = m_forms[static_cast<size_t>(nIndex)];
    strName = form.m_strName;
    strFullName = form.m_strName;
    if (bLengthened)
    {
        double g = std::min(form.m_dWidth, form.m_dLength);
        double h = std::max(form.m_dWidth, form.m_dLength);
        // A form without usable sides would make the division below meaningless; the proportions
        // 297 : 420 are used in its place.
        if (g < 0.0001 || h < 0.0001)
        {
            g = 297;
            h = 420;
        }
        // Long side the form would have if scaled to the sheet's short side; the lengthening is a
        // fraction of this.
        const double e = s / g * h;
        // Adding 0.5 before truncating rounds to the nearest eighth. For 297 x 630 on ISO A3, (630
        // - 420) / 420 * 8 + 0.5 = 4.5 gives 4 eighths, so 0.5 and "ISO A3+0.5".
        const double n = std::trunc((l - e) / e * 8 + 0.5);
        dLengthening = n * 0.125;
        // A sheet flagged as lengthened can still round to zero: 297 x 430 gives 0.19 eighths, and
        // the full name stays "ISO A3".
        if (dLengthening >= 0.001)
            strFullName = form.m_strName + m_strLengthenMark + QvNumber::FormatTrimmed(dLengthening, 3);
    }
    return 1;
}
