#pragma once

#include <charconv>
#include <string>
#include <string_view>

// A finite number as the PDF writers write it: fixed point to nDecimals places, no trailing zeros, no
// point when whole, and never "-0". The callers decide first what they write as 0.
inline void AppendPdfFixed(std::string& out, double d, int nDecimals)
{
    char buf[48];
    const auto result = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, nDecimals);
    std::string_view text(buf, static_cast<std::size_t>(result.ptr - buf));
    if (text.find('.') != std::string_view::npos)
    {
        while (text.back() == '0')
            text.remove_suffix(1);
        if (text.back() == '.')
            text.remove_suffix(1);
    }
    if (text == "-0")
        text = "0";
    out.append(text);
}
