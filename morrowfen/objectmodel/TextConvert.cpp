/*
 * Converts between UTF-8 and wide text and formats reals. The four public converters hand a C
 * library function to a shared template that checks the source, switches the calling thread to a
 * UTF-8 locale, measures the result, allocates it and converts in a second pass. The target is
 * assigned only after every step that can fail, which keeps it untouched on error.
 * ConvertRealToString is independent of this: it formats with a fixed precision and then trims the
 * text by mode.
 */
#include "morrowfen/objectmodel/TextConvert.h"

#include <cerrno>
#include <charconv>
#include <cwchar>
#include <locale.h>
#include <new>
#include <string>
#include <utility>

namespace
{

struct Utf8Locale
{
    locale_t locale;
    int nError;
};

// The locale is made once, on first use, and kept for the life of the process. A failure is
// remembered too, so later conversions return the same error. errno is cleared first so that an
// old value is not reported; ENOENT stands in when newlocale sets none.
const Utf8Locale& TheUtf8Locale()
{
    static const Utf8Locale utf8 = []
    {
        errno = 0;
        const locale_t locale = newlocale(LC_ALL_MASK, "C.UTF-8", locale_t(nullptr));
        return Utf8Locale{locale, locale ? 0 : (errno ? errno : ENOENT)};
    }();
    return utf8;
}

// The C library's multibyte functions follow the thread's locale; this switches the calling thread to
// UTF-8 for one conversion and back, leaving the process locale alone.
class ScopedThreadLocale
{
public:
    // uselocale returns the thread's previous setting, including the marker for the global locale,
    // so the destructor can restore either.
    explicit ScopedThreadLocale(locale_t locale) : m_previous(uselocale(locale)) {}
    ~ScopedThreadLocale() { uselocale(m_previous); }
    ScopedThreadLocale(const ScopedThreadLocale&) = delete;
    ScopedThreadLocale& operator=(const ScopedThreadLocale&) = delete;

private:
    locale_t m_previous;
};

template <typename To, typename From>
using ConvertFunction = size_t (*)(To*, const From**, size_t, mbstate_t*);

// The size in target characters, terminator included, or an errno value.
template <typename To, typename From>
int RequiredSize(ConvertFunction<To, From> pfnConvert, const From* pSource, size_t& nSize)
{
    mbstate_t state{};
    const From* pRead = pSource;
    // With a null target the function only counts, without the terminator, and ignores the size
    // argument. Invalid input is detected here, before anything is allocated.
    const size_t nCount = pfnConvert(nullptr, &pRead, 0, &state);
    if (nCount == size_t(-1))
        return errno;
    nSize = nCount + 1;
    return 0;
}

template <typename To, typename From>
void ConvertInto(ConvertFunction<To, From> pfnConvert, const From* pSource, To* pTarget, size_t nSize)
{
    // Starts again from a fresh state and the same source. The result needs no check because
    // RequiredSize has already converted the whole text under the same locale.
    mbstate_t state{};
    const From* pRead = pSource;
    pfnConvert(pTarget, &pRead, nSize, &state);
}

template <typename To, typename From>
int ConvertToString(ConvertFunction<To, From> pfnConvert, const From* pSource,
                    std::basic_string<To>& strTarget)
{
    if (!pSource)
        return EINVAL;
    const Utf8Locale& utf8 = TheUtf8Locale();
    if (!utf8.locale)
        return utf8.nError;
    ScopedThreadLocale scope(utf8.locale);
    size_t nSize = 0;
    if (const int nError = RequiredSize(pfnConvert, pSource, nSize))
        return nError;
    try
    {
        // Built in a local string so that running out of memory leaves strTarget alone. nSize
        // includes the terminator: "ab" gives a string of length 3 ending in a null.
        std::basic_string<To> str(nSize, To(0));
        ConvertInto(pfnConvert, pSource, str.data(), nSize);
        strTarget = std::move(str);
    }
    catch (const std::bad_alloc&)
    {
        return ENOMEM;
    }
    return 0;
}

template <typename To, typename From>
int ConvertToArray(ConvertFunction<To, From> pfnConvert, const From* pSource, To*& pTarget)
{
    if (!pSource)
        return EINVAL;
    const Utf8Locale& utf8 = TheUtf8Locale();
    if (!utf8.locale)
        return utf8.nError;
    ScopedThreadLocale scope(utf8.locale);
    size_t nSize = 0;
    if (const int nError = RequiredSize(pfnConvert, pSource, nSize))
        return nError;
    // The nothrow form turns an allocation failure into ENOMEM. pTarget is overwritten without
    // freeing what it pointed to.
    To* pArray = new (std::nothrow) To[nSize]();
    if (!pArray)
        return ENOMEM;
    ConvertInto(pfnConvert, pSource, pArray, nSize);
    pTarget = pArray;
    return 0;
}

// The exact signature lets the templates deduce To and From from the function pointer.
size_t ToWide(wchar_t* pTarget, const char** ppSource, size_t nSize, mbstate_t* pState)
{
    return std::mbsrtowcs(pTarget, ppSource, nSize, pState);
}

size_t ToMultiByte(char* pTarget, const wchar_t** ppSource, size_t nSize, mbstate_t* pState)
{
    return std::wcsrtombs(pTarget, ppSource, nSize, pState);
}

} // namespace

int QvMultiByteToWideChar(const char* pSource, std::wstring& strTarget)
{
    return ConvertToString(&ToWide, pSource, strTarget);
}

int QvMultiByteToWideChar(const char* pSource, wchar_t*& pTarget)
{
    return ConvertToArray(&ToWide, pSource, pTarget);
}

int QvWideCharToMultiByte(const wchar_t* pSource, std::string& strTarget)
{
    return ConvertToString(&ToMultiByte, pSource, strTarget);
}

int QvWideCharToMultiByte(const wchar_t* pSource, char*& pTarget)
{
    return ConvertToArray(&ToMultiByte, pSource, pTarget);
}

int ConvertRealToString(double dValue, int nDecimals, int nMode, QString& strText)
{
    // printf reads a negative precision as none given, which means 6.
    const int nPrecision = nDecimals < 0 ? 6 : nDecimals;
    // Room for the 309 integer digits of the largest double, sign, point and the decimals.
    std::string str(size_t(nPrecision) + 320, '\0');
    // to_chars ignores the locale and writes no terminator, so the string is cut at result.ptr.
    const std::to_chars_result result =
        std::to_chars(str.data(), str.data() + str.size(), dValue, std::chars_format::fixed, nPrecision);
    str.resize(size_t(result.ptr - str.data()));

    if (nMode > 3)
    {
        if (nMode <= 7 || nMode >= 12)
        {
            // Index of the first digit, past a minus sign: -0.25 becomes -.25, while 10.25 does
            // not match "0." and stays.
            const size_t nDigits = !str.empty() && str[0] == '-' ? 1 : 0;
            if (str.compare(nDigits, 2, "0.") == 0)
                str.erase(nDigits, 1);
        }
        if (nMode >= 8 && str.find('.') != std::string::npos)
        {
            // 2.500 becomes 2.5, and 3.000 becomes "3." and then "3". The test for a point
            // protects whole numbers such as 100, whose zeros are significant.
            str.erase(str.find_last_not_of('0') + 1);
            if (str.back() == '.')
                str.pop_back();
            // A value that rounds to zero would otherwise be shown as nothing, or as a lone minus sign.
            if (str.empty() || str == "-")
                str.assign(1, '0');
        }
    }
    strText = QString::fromLatin1(str);
    return 1;
}
