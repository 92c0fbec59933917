/*
 * Decides which spooler the program gets and holds the rules that need no contact with a queue.
 * Make and SetFactory share one installed factory; the other functions work only on what they are
 * passed. TakeAnyPaper fills in the data of a queue that lists no media, ResolveMedia picks a
 * medium from such data, and JobOptionList turns the medium's name and the job's settings into
 * CUPS options.
 */
#include "platform/spooler/Spooler.h"

#include "platform/spooler/PaperCodes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace
{
QvSpooler::Factory& InstalledFactory()
{
    // Created on first use, so SetFactory works even from another file's static initialiser. An
    // empty factory stands for CUPS.
    static QvSpooler::Factory factory;
    return factory;
}

bool SameSize(const QvMediaSize& media, int32_t nWidth, int32_t nLength)
{
    // Both sides must lie within 1 mm, bounds included: a queue's A4 of 20990 x 29704 is off by 10
    // and 4 from 21000 x 29700 and matches.
    auto near = [](int32_t a, int32_t b) { return std::abs(a - b) <= QvSpooler::kMediaTolerance; };
    return (near(media.nWidth, nWidth) && near(media.nLength, nLength)) ||
           (near(media.nWidth, nLength) && near(media.nLength, nWidth));
}

bool Borderless(const QvMediaSize& media)
{
    return media.nLeft == 0 && media.nRight == 0 && media.nTop == 0 && media.nBottom == 0;
}
} // namespace

std::unique_ptr<QvSpooler> QvSpooler::Make()
{
    const Factory& factory = InstalledFactory();
    return factory ? factory() : QvMakeCupsSpooler();
}

void QvSpooler::SetFactory(Factory factory)
{
    InstalledFactory() = std::move(factory);
}

void QvSpooler::TakeAnyPaper(QvPrinterInfo& info)
{
    static const char* const kCommon[] = {"iso_a4_210x297mm", "iso_a3_297x420mm",   "iso_a5_148x210mm",
                                          "iso_b5_176x250mm", "na_letter_8.5x11in", "na_legal_8.5x14in"};
    // Cleared first, so a second call does not list the sheets twice.
    info.media.clear();
    for (const char* pszName : kCommon)
    {
        for (const QvPaperCode& code : QvPaperCodes())
        {
            if (std::string(code.pszPwgName) != pszName)
                continue;
            // The margins keep their zeros, so ResolveMedia finds these sheets as borderless ones.
            QvMediaSize media;
            media.strName = pszName;
            media.nWidth = code.nWidth;
            media.nLength = code.nLength;
            info.media.push_back(media);
            break;
        }
    }
    // The front is A4 because kCommon starts with it; keep that order, and keep its names in the
    // paper table, or the list may be empty here.
    if (info.defaultMedia.nWidth <= 0 || info.defaultMedia.nLength <= 0)
        info.defaultMedia = info.media.front();
    info.bCustomSizes = true;
    info.nCustomMinWidth = 1000;
    info.nCustomMinLength = 1000;
    info.nCustomMaxWidth = 118900;
    info.nCustomMaxLength = 1000000;
    info.customMargins = QvMediaSize();
    info.bLandscape = true;
}

QvMediaSize QvSpooler::ResolveMedia(const QvPrinterInfo& info, int32_t nWidth, int32_t nLength)
{
    // Queues list a size once with margins and once borderless; the printable variant comes first.
    const QvMediaSize* pBorderless = nullptr;
    for (const QvMediaSize& media : info.media)
    {
        // The first match in the queue's order wins, not the nearest.
        if (!SameSize(media, nWidth, nLength))
            continue;
        if (!Borderless(media))
            return media;
        if (pBorderless == nullptr)
            pBorderless = &media;
    }
    if (pBorderless)
        return *pBorderless;

    if (info.bCustomSizes && nWidth > 0 && nLength > 0)
    {
        // Starts from the custom margins; size and name are then overwritten. The inner std::max
        // is there because std::clamp is undefined when the upper bound is below the lower: a
        // queue reporting a maximum under its minimum gets the minimum.
        QvMediaSize custom = info.customMargins;
        custom.nWidth =
            std::clamp(nWidth, info.nCustomMinWidth, std::max(info.nCustomMinWidth, info.nCustomMaxWidth));
        custom.nLength = std::clamp(nLength, info.nCustomMinLength,
                                    std::max(info.nCustomMinLength, info.nCustomMaxLength));
        // 21050 x 30500 becomes "custom_210.50x305.00mm"; the two-digit remainder keeps 21005 as
        // 210.05 rather than 210.5.
        char szName[64];
        // Integer formatting: the user's locale must not turn the decimal point into a comma.
        std::snprintf(szName, sizeof szName, "custom_%d.%02dx%d.%02dmm", custom.nWidth / 100,
                      custom.nWidth % 100, custom.nLength / 100, custom.nLength % 100);
        custom.strName = szName;
        return custom;
    }
    return info.defaultMedia;
}

// The width and length in the options are not read here; the size counts only through strMedia,
// and an empty name leaves the medium to the queue.
std::vector<std::pair<std::string, std::string>> QvSpooler::JobOptionList(const QvJobOptions& options,
                                                                          const std::string& strMedia)
{
    std::vector<std::pair<std::string, std::string>> list;
    if (!strMedia.empty())
        list.emplace_back("media", strMedia);
    // IPP orientation-requested: 3 portrait, 4 landscape.
    list.emplace_back("orientation-requested", options.bLandscape ? "4" : "3");
    list.emplace_back("copies", std::to_string(std::max(1, options.nCopies)));
    // The sheet is composed at its paper's size; a filter chain left to fit it would shrink it again and
    // the cuts and scales stated would no longer hold.
    list.emplace_back("print-scaling", "none");
    // Black-and-white pages hold greys as grey pages do; a bi-level queue would lose them.
    list.emplace_back("print-color-mode",
                      options.nColorMode == 0 || options.nColorMode == 2 ? "monochrome" : "color");
    // Any other value sends no option, so the queue's own default applies; the same goes for a
    // quality outside 3 to 5.
    if (options.nSides == 1 || options.nSides == 2)
        list.emplace_back("sides", options.nSides == 1 ? "two-sided-long-edge" : "two-sided-short-edge");
    if (options.nQuality >= 3 && options.nQuality <= 5)
        list.emplace_back("print-quality", std::to_string(options.nQuality));
    return list;
}
