/*
 * Talks to the CUPS print server through libcups, opened at run time: it lists queues, reads a
 * queue's media, resolutions and orientation, sends a PDF and follows, finds or cancels the job.
 * Public calls pass through Open, which sets the table of library functions that the helpers then
 * use unchecked. Destination look-ups supply the capabilities in GetPrinter and OffersSides, and
 * SubmitJob builds on both. Questions about jobs and the queue's state go out as IPP requests
 * instead, made in JobRequest and QueueState. Between calls it remembers, per queue, whether the
 * last message came from a cancelled job.
 */
#include "platform/lazylib/LazyLibrary.h"
#include "platform/spooler/Spooler.h"
#include "platform/spooler/UserOptions.h"

#include <cups/cups.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <utility>

namespace
{
// libcups and what it loads (Kerberos, GnuTLS, Avahi, D-Bus: a fifth of the libraries of a start) are
// opened when the first printer is asked for.
#define QV_CUPS_FUNCTIONS(X)                                                                                 \
    X(cupsAddOption)                                                                                         \
    X(cupsCancelJob2)                                                                                        \
    X(cupsCopyDestInfo)                                                                                      \
    X(cupsDoRequest)                                                                                         \
    X(cupsFindDestDefault)                                                                                   \
    X(cupsFindDestSupported)                                                                                 \
    X(cupsFreeDestInfo)                                                                                      \
    X(cupsFreeDests)                                                                                         \
    X(cupsFreeOptions)                                                                                       \
    X(cupsGetDestMediaByIndex)                                                                               \
    X(cupsGetDestMediaCount)                                                                                 \
    X(cupsGetDestMediaDefault)                                                                               \
    X(cupsGetDests2)                                                                                         \
    X(cupsGetNamedDest)                                                                                      \
    X(cupsGetOption)                                                                                         \
    X(cupsLastError)                                                                                         \
    X(cupsLastErrorString)                                                                                   \
    X(cupsPrintFile2)                                                                                        \
    X(cupsUser)                                                                                              \
    X(httpAssembleURIf)                                                                                      \
    X(ippAddString)                                                                                          \
    X(ippAddStrings)                                                                                         \
    X(ippDelete)                                                                                             \
    X(ippErrorString)                                                                                        \
    X(ippFindAttribute)                                                                                      \
    X(ippFirstAttribute)                                                                                     \
    X(ippGetCount)                                                                                           \
    X(ippGetInteger)                                                                                         \
    X(ippGetName)                                                                                            \
    X(ippGetResolution)                                                                                      \
    X(ippGetString)                                                                                          \
    X(ippNewRequest)                                                                                         \
    X(ippNextAttribute)                                                                                      \
    X(pwgFormatSizeName)                                                                                     \
    X(pwgMediaForPWG)

// The code below reaches libcups through members of CupsApi that bear the functions' own names, so
// a further CUPS call has to be entered in the list above before it can be used here.
QV_LAZY_API(CupsApi, TakeCups, QV_CUPS_FUNCTIONS)

constexpr int kReverseLandscape = 5;

// CUPS gives sizes and margins in hundredths of a millimetre and they are taken over unscaled: A4
// is 21000 by 29700. The other dimensions here, the custom range included, are in the same unit.
QvMediaSize FromCups(const cups_size_t& size)
{
    QvMediaSize media;
    media.strName = size.media;
    media.nWidth = size.width;
    media.nLength = size.length;
    media.nLeft = size.left;
    media.nRight = size.right;
    media.nTop = size.top;
    media.nBottom = size.bottom;
    return media;
}

// The queue's own default medium (the user's choice of it, else its media-default), found among its media by
// name or size. The library's default
// media call answers from a table of its own and may name another size (Letter for an A4 queue); false when
// the queue names no default that it lists.
bool QueueDefaultMedia(const CupsApi& cups, cups_dest_t* pDest, cups_dinfo_t* pInfo,
                       const std::vector<QvMediaSize>& media, QvMediaSize& out)
{
    // The user's own default medium first (the options file), then the queue's.
    const char* pszName = cups.cupsGetOption("media", pDest->num_options, pDest->options);
    // An option that is present but empty counts as no choice, so the queue's default is asked for
    // in that case too.
    if (pszName == nullptr || *pszName == 0)
    {
        // The attribute belongs to the destination info, so it is read here and not freed; the
        // guard of the caller frees the info later.
        ipp_attribute_t* pDefault = cups.cupsFindDestDefault(CUPS_HTTP_DEFAULT, pDest, pInfo, "media");
        pszName = pDefault ? cups.ippGetString(pDefault, 0, nullptr) : nullptr;
    }
    if (pszName == nullptr)
        return false;
    // The exact name goes first, because several listed media can share one size and the size
    // alone could not tell which was meant.
    for (const QvMediaSize& size : media)
    {
        if (size.strName == pszName)
        {
            out = size;
            return true;
        }
    }
    // A PWG name carries its size: iso_a4_210x297mm gives 21000 by 29700. An entry listed as 20990
    // by 29704 is then a match, being 10 and 4 off, while Letter at 21590 is 590 too wide. A name
    // that cannot be read as a size ends the search, and the caller falls back.
    pwg_media_t* pPwg = cups.pwgMediaForPWG(pszName);
    if (pPwg == nullptr)
        return false;
    const QvMediaSize* pFound = nullptr;
    for (const QvMediaSize& size : media)
    {
        // Within a millimetre: queues list some sizes rounded.
        if (std::abs(size.nWidth - pPwg->width) > 100 || std::abs(size.nLength - pPwg->length) > 100)
            continue;
        // The bordered size before its borderless twin, as the queue prints by default.
        const bool bBordered = size.nLeft || size.nRight || size.nTop || size.nBottom;
        // A borderless match is held only until a bordered one turns up. With borderless A4 listed
        // before bordered A4, the first is taken, then replaced by the second, and the loop ends.
        // If there are only borderless matches, the first of them stays.
        if (pFound == nullptr || bBordered)
            pFound = &size;
        if (bBordered)
            break;
    }
    if (pFound == nullptr)
        return false;
    out = *pFound;
    return true;
}

// Frees what the CUPS look-ups hand out.
struct DestGuard
{
    explicit DestGuard(const CupsApi& api) : cups(api) {}
    // Two guards over the same pointers would free them twice, hence no copies.
    DestGuard(const DestGuard&) = delete;
    DestGuard& operator=(const DestGuard&) = delete;
    // A reference, not a copy: the function table has to outlive the guard, since the destructor
    // still calls through it.
    const CupsApi& cups;
    cups_dest_t* pDest = nullptr;
    // Stays null when the destination was not found or its details could not be had;
    // cupsFreeDestInfo accepts that.
    cups_dinfo_t* pInfo = nullptr;
    ~DestGuard()
    {
        cups.cupsFreeDestInfo(pInfo);
        if (pDest)
            cups.cupsFreeDests(1, pDest);
    }
};

// Reads the range of custom sizes from the queue's supported media, where it appears as two
// specially named entries, and works out margins for such sizes. The margins come from info.media,
// so that list has to be filled before this is called.
void ReadCustomRange(const CupsApi& cups, http_t* pHttp, cups_dest_t* pDest, cups_dinfo_t* pInfo,
                     QvPrinterInfo& info)
{
    ipp_attribute_t* pMedia = cups.cupsFindDestSupported(pHttp, pDest, pInfo, "media");
    bool bMin = false;
    bool bMax = false;
    for (int i = 0; pMedia && i < cups.ippGetCount(pMedia); ++i)
    {
        const char* pszName = cups.ippGetString(pMedia, i, nullptr);
        if (pszName == nullptr)
            continue;
        // The prefix is 11 characters long, and the size follows it: custom_min_100x148mm gives a
        // least width of 10000 and a least length of 14800.
        const bool bIsMin = std::strncmp(pszName, "custom_min_", 11) == 0;
        const bool bIsMax = std::strncmp(pszName, "custom_max_", 11) == 0;
        if (!bIsMin && !bIsMax)
            continue;
        // The record belongs to CUPS, which may use it again for the next name it parses, so the
        // numbers are copied out at once and nothing is freed.
        pwg_media_t* pPwg = cups.pwgMediaForPWG(pszName);
        if (pPwg == nullptr)
            continue;
        if (bIsMin)
        {
            info.nCustomMinWidth = pPwg->width;
            info.nCustomMinLength = pPwg->length;
            bMin = true;
        }
        else
        {
            info.nCustomMaxWidth = pPwg->width;
            info.nCustomMaxLength = pPwg->length;
            bMax = true;
        }
    }
    // One end alone makes no range. A queue that names just a minimum or just a maximum is treated
    // as having no custom sizes, whatever was stored for that one end.
    info.bCustomSizes = bMin && bMax;
    if (!info.bCustomSizes)
        return;
    // Custom sizes get the hardware margins, the smallest that any listed medium with margins has.
    bool bFirst = true;
    for (const QvMediaSize& media : info.media)
    {
        // Borderless media are left out, or a single one would pull the margins down to zero on
        // every side. A medium with a margin on at least one side does count, its zero sides
        // included.
        if (media.nLeft == 0 && media.nRight == 0 && media.nTop == 0 && media.nBottom == 0)
            continue;
        // The first medium with margins supplies the starting values; the minimum of later ones is
        // taken against real margins and not against whatever the structure held before.
        if (bFirst)
        {
            info.customMargins = media;
            bFirst = false;
            continue;
        }
        // Each side is reduced on its own, so the result may match no listed medium: left 300 and
        // top 500 on one, left 400 and top 200 on another, give left 300 and top 200.
        info.customMargins.nLeft = std::min(info.customMargins.nLeft, media.nLeft);
        info.customMargins.nRight = std::min(info.customMargins.nRight, media.nRight);
        info.customMargins.nTop = std::min(info.customMargins.nTop, media.nTop);
        info.customMargins.nBottom = std::min(info.customMargins.nBottom, media.nBottom);
    }
    // The starting copy brought along the name and size of one particular medium. They are wiped
    // so that only the margins are left.
    info.customMargins.strName.clear();
    info.customMargins.nWidth = 0;
    info.customMargins.nLength = 0;
}

// Maps the IPP job-state number to the program's own state. A number outside the seven states,
// such as the 0 that FindJob holds for a job listed without a state, becomes Unknown.
QvJobState StateOf(int nState)
{
    switch (nState)
    {
    case IPP_JSTATE_PENDING:
        return QvJobState::Pending;
    case IPP_JSTATE_HELD:
        return QvJobState::Held;
    case IPP_JSTATE_PROCESSING:
        return QvJobState::Processing;
    case IPP_JSTATE_STOPPED:
        return QvJobState::Stopped;
    case IPP_JSTATE_CANCELED:
        return QvJobState::Canceled;
    case IPP_JSTATE_ABORTED:
        return QvJobState::Aborted;
    case IPP_JSTATE_COMPLETED:
        return QvJobState::Completed;
    default:
        return QvJobState::Unknown;
    }
}

// Every public method gets past Open, directly or through GetPrinter, before m_pCups is used. The
// private helpers do not check it again, so a new public method has to open the library first and
// return its empty or failing answer when that does not work.
class CCupsSpooler final : public QvSpooler
{
public:
    std::vector<std::string> PrinterNames() override
    {
        std::vector<std::string> names;
        if (!Open())
            return names;
        cups_dest_t* pDests = nullptr;
        const int nDests = m_pCups->cupsGetDests2(CUPS_HTTP_DEFAULT, &pDests);
        for (int i = 0; i < nDests; ++i)
        {
            // A destination with an instance is a saved set of options for a queue, not a queue of
            // its own: "office" is listed, "office/draft" is not.
            if (pDests[i].instance == nullptr)
                names.emplace_back(pDests[i].name);
        }
        // The count has to be the one CUPS returned, not the number of names kept, as the whole
        // array is released, instances included.
        m_pCups->cupsFreeDests(nDests, pDests);
        return names;
    }

    std::string DefaultPrinter() override
    {
        if (!Open())
            return {};
        // With a null name CUPS looks up the default destination. Where there is none, the answer
        // is an empty name, which GetPrinter in turn takes as no printer.
        cups_dest_t* pDest = m_pCups->cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
        std::string strName = pDest ? pDest->name : "";
        if (pDest)
            m_pCups->cupsFreeDests(1, pDest);
        return strName;
    }

    QvPrinterStatus GetPrinter(const std::string& strName, QvPrinterInfo& info) override
    {
        // A task without a printer asks for none: the library stays unopened.
        if (strName.empty() || !Open())
            return QvPrinterStatus::NoPrinter;
        // Made before the look-ups, so that the destination and its info are released on each
        // return below.
        DestGuard guard(*m_pCups);
        guard.pDest = m_pCups->cupsGetNamedDest(CUPS_HTTP_DEFAULT, strName.c_str(), nullptr);
        if (guard.pDest == nullptr)
            return QvPrinterStatus::NoPrinter;
        // The two failures are kept apart for SubmitJob: it gives up on NoPrinter, but after
        // NoData, where the queue exists and its capabilities could not be read, it still sends
        // the job.
        guard.pInfo = m_pCups->cupsCopyDestInfo(CUPS_HTTP_DEFAULT, guard.pDest);
        if (guard.pInfo == nullptr)
            return QvPrinterStatus::NoData;

        // Everything is gathered in a local first, and the caller's info is replaced only at the
        // end. After NoPrinter or NoData it holds what it held before.
        QvPrinterInfo read;
        read.strName = guard.pDest->name;
        if (const char* pszUri =
                m_pCups->cupsGetOption("device-uri", guard.pDest->num_options, guard.pDest->options))
            read.strDeviceUri = pszUri;
        // The count and the look-up by index have to use the same flags, because the flags decide
        // which media are numbered.
        const int nMedia = m_pCups->cupsGetDestMediaCount(CUPS_HTTP_DEFAULT, guard.pDest, guard.pInfo,
                                                          CUPS_MEDIA_FLAGS_DEFAULT);
        for (int i = 0; i < nMedia; ++i)
        {
            cups_size_t size{};
            if (m_pCups->cupsGetDestMediaByIndex(CUPS_HTTP_DEFAULT, guard.pDest, guard.pInfo, i,
                                                 CUPS_MEDIA_FLAGS_DEFAULT, &size))
                read.media.push_back(FromCups(size));
        }
        if (read.media.empty())
        {
            // A raw queue is a printer all the same: the fresh user's queue is often one.
            TakeAnyPaper(read);
        }
        else
        {
            // The default is sought in three steps: the user's or the queue's own choice among the
            // listed media, then the library's answer, then the first medium listed. The last step
            // can rely on an entry, as this branch is entered only with a list that is not empty.
            cups_size_t defaultSize{};
            if (!QueueDefaultMedia(*m_pCups, guard.pDest, guard.pInfo, read.media, read.defaultMedia))
                read.defaultMedia =
                    m_pCups->cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, guard.pDest, guard.pInfo,
                                                     CUPS_MEDIA_FLAGS_DEFAULT, &defaultSize)
                        ? FromCups(defaultSize)
                        : read.media.front();
            // Comes after the media list is complete, because the custom margins are derived from
            // it.
            ReadCustomRange(*m_pCups, CUPS_HTTP_DEFAULT, guard.pDest, guard.pInfo, read);
        }

        if (ipp_attribute_t* pRes = m_pCups->cupsFindDestSupported(CUPS_HTTP_DEFAULT, guard.pDest,
                                                                   guard.pInfo, "printer-resolution"))
        {
            for (int i = 0; i < m_pCups->ippGetCount(pRes); ++i)
            {
                int nY = 0;
                ipp_res_t units = IPP_RES_PER_INCH;
                const int nX = m_pCups->ippGetResolution(pRes, i, &nY, &units);
                // Resolutions are stored per inch. Dots per centimetre are multiplied by 2.54 and
                // rounded by adding a half before the cut: 118 gives 299.72, then 300.22, stored
                // as 300.
                if (units == IPP_RES_PER_CM)
                    read.resolutions.push_back(
                        {static_cast<int32_t>(nX * 2.54 + 0.5), static_cast<int32_t>(nY * 2.54 + 0.5)});
                else
                    read.resolutions.push_back({nX, nY});
            }
        }
        if (ipp_attribute_t* pOrient = m_pCups->cupsFindDestSupported(CUPS_HTTP_DEFAULT, guard.pDest,
                                                                      guard.pInfo, "orientation-requested"))
        {
            for (int i = 0; i < m_pCups->ippGetCount(pOrient); ++i)
            {
                const int nValue = m_pCups->ippGetInteger(pOrient, i);
                // Either landscape direction is enough to mark the queue as able to turn the page;
                // which way it turns is settled by the option read next.
                if (nValue == IPP_ORIENT_LANDSCAPE || nValue == IPP_ORIENT_REVERSE_LANDSCAPE)
                    read.bLandscape = true;
            }
        }
        if (const char* pszPreferred = m_pCups->cupsGetOption("landscape-orientation-requested-preferred",
                                                              guard.pDest->num_options, guard.pDest->options))
        {
            // The value 5 is IPP's number for reverse landscape and selects a turn of 270 degrees.
            // Another number, or text that atoi reads as 0, leaves the rotation as QvPrinterInfo
            // starts it.
            if (std::atoi(pszPreferred) == kReverseLandscape)
                read.nLandscapeRotation = 270;
        }
        info = std::move(read);
        return QvPrinterStatus::Ok;
    }

    // Sets nothing on the queue: it reads the queue afresh and resolves the wanted size against
    // what was read. The answer is written only when the status is Ok, so SubmitJob sees an empty
    // medium name after a failed read.
    QvPrinterStatus ApplyMedia(const std::string& strName, int32_t nWidth, int32_t nLength,
                               QvMediaSize& answer) override
    {
        QvPrinterInfo info;
        const QvPrinterStatus status = GetPrinter(strName, info);
        if (status == QvPrinterStatus::Ok)
            answer = ResolveMedia(info, nWidth, nLength);
        return status;
    }

    bool SetUserDefaultMedia(const std::string& strPrinter, const std::string& strMedia,
                             std::string& strError) override
    {
        // Opened here first although GetPrinter opens too, since GetPrinter has no way to pass on
        // why the library could not be loaded.
        if (!Open(&strError))
            return false;
        QvPrinterInfo info;
        if (GetPrinter(strPrinter, info) != QvPrinterStatus::Ok)
        {
            strError = "no readable queue " + strPrinter;
            return false;
        }
        // The name has to match a listed medium exactly, so a size the queue does not offer is not
        // stored as its default.
        if (std::none_of(info.media.begin(), info.media.end(),
                         [&strMedia](const QvMediaSize& media) { return media.strName == strMedia; }))
        {
            strError = "the queue " + strPrinter + " lists no medium " + strMedia;
            return false;
        }
        // Written under the queue's name as CUPS gave it, and as the option "media", which
        // QueueDefaultMedia consults before the queue's own default.
        return QvWriteUserOption(info.strName, "media", strMedia, strError);
    }

    // Whether the queue prints two-sided along that edge (1 long, 2 short); a queue without a duplex unit
    // would refuse the job or print one side only.
    bool OffersSides(const std::string& strPrinter, int nSides) override
    {
        // Asked on its own as well, before any job has loaded CUPS.
        if (!Open())
            return false;
        DestGuard guard(*m_pCups);
        guard.pDest = m_pCups->cupsGetNamedDest(CUPS_HTTP_DEFAULT, strPrinter.c_str(), nullptr);
        if (guard.pDest)
            guard.pInfo = m_pCups->cupsCopyDestInfo(CUPS_HTTP_DEFAULT, guard.pDest);
        // Covers both a queue that was not found and one whose details could not be read; either
        // way two-sided printing is not offered.
        if (!guard.pInfo)
            return false;
        ipp_attribute_t* pSides =
            m_pCups->cupsFindDestSupported(CUPS_HTTP_DEFAULT, guard.pDest, guard.pInfo, "sides");
        // Any value other than 1 is taken as the short edge, so callers keep 0, one-sided, away
        // from here, as SubmitJob does.
        const char* pszWanted = nSides == 1 ? "two-sided-long-edge" : "two-sided-short-edge";
        for (int i = 0; pSides && i < m_pCups->ippGetCount(pSides); ++i)
        {
            const char* pszValue = m_pCups->ippGetString(pSides, i, nullptr);
            if (pszValue && std::strcmp(pszValue, pszWanted) == 0)
                return true;
        }
        return false;
    }

    // Returns the CUPS job number, or 0 with the reason in strError. The steps depend on each
    // other: the medium and the sides are settled against the queue before the option list is
    // built from them.
    int SubmitJob(const std::string& strPrinter, const std::string& strPdfPath, const std::string& strTitle,
                  const QvJobOptions& options, std::string& strError) override
    {
        if (!Open(&strError))
            return 0;
        QvMediaSize media;
        const QvPrinterStatus status = ApplyMedia(strPrinter, options.nWidth, options.nLength, media);
        if (status == QvPrinterStatus::NoPrinter)
        {
            strError = "no printer " + strPrinter;
            return 0;
        }
        std::string strMedia = media.strName;
        // Reached without a name when the queue's data could not be read or the resolved medium
        // has none. The size then travels in the name itself. Without a positive width and length
        // no name is made up.
        if (strMedia.empty() && options.nWidth > 0 && options.nLength > 0)
        {
            char szName[128] = {};
            // The shorter side is given as the width, so a landscape page of 29700 by 21000 names
            // the same paper as the portrait one, 210 by 297 mm.
            if (m_pCups->pwgFormatSizeName(szName, sizeof szName, "custom", nullptr,
                                           std::min(options.nWidth, options.nLength),
                                           std::max(options.nWidth, options.nLength), nullptr))
                strMedia = szName;
        }
        // A copy, because the caller's options are const and the sides may have to be dropped: a
        // job asking for two sides on a queue that lacks them goes out with nSides 0 and is not
        // refused.
        QvJobOptions sent = options;
        if (sent.nSides != 0 && !OffersSides(strPrinter, sent.nSides))
            sent.nSides = 0;
        cups_option_t* pOptions = nullptr;
        int nOptions = 0;
        // cupsAddOption may move the array and returns the new count, so both are carried from
        // call to call. Starting with a null pointer and 0 is what makes it allocate the first
        // one.
        for (const auto& [strName, strValue] : JobOptionList(sent, strMedia))
            nOptions = m_pCups->cupsAddOption(strName.c_str(), strValue.c_str(), nOptions, &pOptions);
        const int nJob = m_pCups->cupsPrintFile2(CUPS_HTTP_DEFAULT, strPrinter.c_str(), strPdfPath.c_str(),
                                                 strTitle.c_str(), nOptions, pOptions);
        m_pCups->cupsFreeOptions(nOptions, pOptions);
        // Asked right after the failed submission, while the library's last error is still that of
        // the submission.
        if (nJob == 0)
            strError = RefusalReason(strPrinter);
        return nJob;
    }

    QvJobStatus GetJobStatus(const std::string& strPrinter, int nJob) override
    {
        QvJobStatus status;
        if (!Open())
            return status;
        static const char* const kWanted[] = {"job-state", "job-state-reasons", "job-printer-state-message",
                                              "number-of-documents"};
        // bAnswered and the state are separate results: a job that CUPS no longer knows gives an
        // answer and leaves the state as it was, while a server that cannot be reached gives no
        // answer.
        ipp_t* pResponse = JobRequest(IPP_OP_GET_JOB_ATTRIBUTES, "job-uri", "/jobs/" + std::to_string(nJob),
                                      kWanted, std::size(kWanted), status.bAnswered);
        if (pResponse == nullptr)
            return status;
        if (ipp_attribute_t* pState = m_pCups->ippFindAttribute(pResponse, "job-state", IPP_TAG_ENUM))
            status.state = StateOf(m_pCups->ippGetInteger(pState, 0));
        // What the queue said while this job was being printed.
        std::string strOwnMessage;
        // Copied into a string of its own, because the text lives in the response, which is
        // deleted before the comparison with the queue's message further down.
        if (ipp_attribute_t* pMessage =
                m_pCups->ippFindAttribute(pResponse, "job-printer-state-message", IPP_TAG_TEXT))
        {
            if (const char* pszMessage = m_pCups->ippGetString(pMessage, 0, nullptr))
                strOwnMessage = pszMessage;
        }
        if (ipp_attribute_t* pReasons =
                m_pCups->ippFindAttribute(pResponse, "job-state-reasons", IPP_TAG_KEYWORD))
        {
            for (int i = 0; i < m_pCups->ippGetCount(pReasons); ++i)
            {
                const char* pszReason = m_pCups->ippGetString(pReasons, i, nullptr);
                // The keyword "none" stands for the absence of a reason and is dropped. Others are
                // joined in the order received, for example "job-incoming, job-data-insufficient".
                if (pszReason && std::strcmp(pszReason, "none") != 0)
                    status.strReason += (status.strReason.empty() ? "" : ", ") + std::string(pszReason);
            }
        }
        // CUPS counts a document only once it arrived whole; a job waiting without one waits for a sender.
        if (status.state == QvJobState::Pending || status.state == QvJobState::Held)
        {
            ipp_attribute_t* pDocuments =
                m_pCups->ippFindAttribute(pResponse, "number-of-documents", IPP_TAG_INTEGER);
            // A missing count is treated like a count of 0. The question is put only for waiting
            // jobs.
            status.bNoDocument = pDocuments == nullptr || m_pCups->ippGetInteger(pDocuments, 0) <= 0;
        }
        m_pCups->ippDelete(pResponse);
        if (status.state == QvJobState::Pending || status.state == QvJobState::Processing ||
            status.state == QvJobState::Stopped)
        {
            // A job waits on a stopped queue without a state of its own that says so. The queue's state and
            // reason are asked of the queue itself: the destination's cached options may not hold them.
            int nQueueState = 0;
            std::string strMessage;
            // If the queue does not answer, both values keep what they were set to here, 0 and
            // empty, and the job is not reported as held up by its queue.
            QueueState(strPrinter, nQueueState, strMessage);
            status.bQueueStopped = nQueueState == IPP_PSTATE_STOPPED;
            // The queue's message is the last that any job's filters or backend gave: one that a cancelled
            // job left (a warning of a filter that was stopped with it) says nothing of this job.
            if (status.bQueueStopped && !strMessage.empty() &&
                (strMessage == strOwnMessage || !LeftByCancelledJob(strPrinter, nJob, strMessage)))
                status.strReason += (status.strReason.empty() ? "" : ", ") + strMessage;
        }
        return status;
    }

    // Finds the job with the highest number whose name equals the title exactly. nJob is 0 when
    // there is none, and also when the search had to stop; bAnswered tells the two apart.
    QvJobStatus FindJob(const std::string& strPrinter, const std::string& strTitle, int& nJob) override
    {
        nJob = 0;
        QvJobStatus status;
        if (!Open())
            return status;
        static const char* const kWanted[] = {"job-id", "job-name", "job-state"};
        ipp_t* pResponse = JobRequest(IPP_OP_GET_JOBS, "printer-uri", "/printers/" + strPrinter, kWanted,
                                      std::size(kWanted), status.bAnswered, "all");
        if (pResponse == nullptr)
            return status;
        struct Listed
        {
            int nId = 0;
            int nState = 0;
            bool bNamed = false;
            bool bTitle = false;
        };
        std::vector<Listed> listed;
        Listed job;
        // The attributes come one job after another, each job's group parted from the next by a separator.
        const auto endOfJob = [&]
        {
            // A group without a job number is not a job and is dropped. The record is reset either
            // way, so that nothing carries over into the next group.
            if (job.nId > 0)
                listed.push_back(job);
            job = Listed();
        };
        for (ipp_attribute_t* p = m_pCups->ippFirstAttribute(pResponse); p;
             p = m_pCups->ippNextAttribute(pResponse))
        {
            const char* pszName = m_pCups->ippGetName(p);
            if (pszName == nullptr)
            {
                endOfJob();
                continue;
            }
            if (std::strcmp(pszName, "job-id") == 0)
                job.nId = m_pCups->ippGetInteger(p, 0);
            else if (std::strcmp(pszName, "job-state") == 0)
                job.nState = m_pCups->ippGetInteger(p, 0);
            else if (std::strcmp(pszName, "job-name") == 0)
            {
                const char* pszTitle = m_pCups->ippGetString(p, 0, nullptr);
                // Noted apart from the comparison: a job listed with another name is ruled out at
                // once, while one listed without a name has to be asked about.
                job.bNamed = true;
                job.bTitle = pszTitle && strTitle == pszTitle;
            }
        }
        // No separator follows the last job, so it has to be closed by hand or it would be lost.
        endOfJob();
        m_pCups->ippDelete(pResponse);
        // The newest job of the title. A finished job that CUPS no longer holds in memory is listed without
        // its name, which only a question about that job brings back.
        std::sort(listed.begin(), listed.end(),
                  [](const Listed& a, const Listed& b) { return a.nId > b.nId; });
        // Goes from the newest down and stops at the first match, so older unnamed jobs cost no
        // further request. With jobs 15 (another name), 12 (unnamed) and 9 (the title), 15 is
        // passed over, 12 is asked about, and 9 is returned if 12 proves to be another job.
        for (const Listed& candidate : listed)
        {
            bool bTitle = candidate.bTitle;
            if (!candidate.bNamed)
            {
                bool bAnswered = false;
                static const char* const kName[] = {"job-name"};
                ipp_t* pJob =
                    JobRequest(IPP_OP_GET_JOB_ATTRIBUTES, "job-uri", "/jobs/" + std::to_string(candidate.nId),
                               kName, std::size(kName), bAnswered);
                if (pJob == nullptr || !bAnswered)
                {
                    // Not known whether it is the job: nothing is said of it.
                    if (pJob)
                        m_pCups->ippDelete(pJob);
                    // Going on could return an older job of the same title as if it were the
                    // newest, so the search ends with no answer and nJob still 0.
                    status.bAnswered = false;
                    return status;
                }
                ipp_attribute_t* pName = m_pCups->ippFindAttribute(pJob, "job-name", IPP_TAG_NAME);
                const char* pszTitle = pName ? m_pCups->ippGetString(pName, 0, nullptr) : nullptr;
                bTitle = pszTitle && strTitle == pszTitle;
                m_pCups->ippDelete(pJob);
            }
            if (bTitle)
            {
                nJob = candidate.nId;
                status.state = StateOf(candidate.nState);
                break;
            }
        }
        return status;
    }

    bool CancelJob(const std::string& strPrinter, int nJob) override
    {
        // The final 0 asks for a cancellation, not a purge of the job from the server's records.
        return Open() &&
               m_pCups->cupsCancelJob2(CUPS_HTTP_DEFAULT, strPrinter.c_str(), nJob, 0) == IPP_STATUS_OK;
    }

private:
    // An operation on a job or a queue as this user, asking for the attributes named; the response (null when
    // none came), bAnswered whether CUPS answered it (a job it no longer knows is an answer too).
    ipp_t* JobRequest(ipp_op_t eOperation, const char* pszTarget, const std::string& strResource,
                      const char* const* ppWanted, size_t nWanted, bool& bAnswered,
                      const char* pszWhichJobs = nullptr)
    {
        ipp_t* pRequest = m_pCups->ippNewRequest(eOperation);
        char szUri[1024];
        // The resource is passed as an argument to "%s" and not as the format, so a percent sign
        // in a queue's name is not read as a conversion. The coding flag then escapes what a URI
        // cannot hold.
        m_pCups->httpAssembleURIf(HTTP_URI_CODING_ALL, szUri, sizeof szUri, "ipp", nullptr, "localhost", 0,
                                  "%s", strResource.c_str());
        // The target URI comes straight after the charset and language that ippNewRequest puts in,
        // which is the place IPP prescribes for it.
        m_pCups->ippAddString(pRequest, IPP_TAG_OPERATION, IPP_TAG_URI, pszTarget, nullptr, szUri);
        m_pCups->ippAddString(pRequest, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                              m_pCups->cupsUser());
        if (pszWhichJobs)
            m_pCups->ippAddString(pRequest, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr,
                                  pszWhichJobs);
        m_pCups->ippAddStrings(pRequest, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                               static_cast<int>(nWanted), nullptr, ppWanted);
        // cupsDoRequest frees the request, so it is not deleted here. The response passes to the
        // caller, who has to call ippDelete on it.
        ipp_t* pResponse = m_pCups->cupsDoRequest(CUPS_HTTP_DEFAULT, pRequest, "/");
        // Read before any other request can replace it. Not found counts as an answer; a server
        // that is unavailable or refuses does not.
        const ipp_status_t eStatus = m_pCups->cupsLastError();
        bAnswered = eStatus == IPP_STATUS_OK || eStatus == IPP_STATUS_ERROR_NOT_FOUND;
        return pResponse;
    }

    // Whether another job of the queue that was cancelled ended with that message from the queue. The answer
    // holds while the queue's message stays: a job followed on a stopped queue asks often.
    bool LeftByCancelledJob(const std::string& strPrinter, int nJob, const std::string& strMessage)
    {
        // One answer is kept per queue, together with the message it was given for. A new message
        // from the queue fails the comparison, and the fresh answer overwrites the old one.
        const auto known = m_leftMessages.find(strPrinter);
        if (known != m_leftMessages.end() && known->second.first == strMessage)
            return known->second.second;
        const bool bLeft = AskLeftByCancelledJob(strPrinter, nJob, strMessage);
        m_leftMessages[strPrinter] = {strMessage, bLeft};
        return bLeft;
    }
    bool AskLeftByCancelledJob(const std::string& strPrinter, int nJob, const std::string& strMessage)
    {
        static const char* const kWanted[] = {"job-id", "job-state", "job-printer-state-message"};
        bool bAnswered = false;
        // IPP's "completed" takes in the jobs that are over in any way, cancelled and aborted ones
        // too, so the state still has to be checked for each.
        ipp_t* pResponse = JobRequest(IPP_OP_GET_JOBS, "printer-uri", "/printers/" + strPrinter, kWanted,
                                      std::size(kWanted), bAnswered, "completed");
        if (pResponse == nullptr)
            return false;
        bool bLeft = false;
        int nId = 0, nState = 0;
        bool bSame = false;
        // The attributes come one job after another, each job's group parted from the next by a separator.
        const auto endOfJob = [&]
        {
            // Once a job has met all four conditions the result stays true, whatever the later
            // groups hold. The job being followed is excluded, as only another job's message is to
            // be discounted.
            bLeft = bLeft || (nId > 0 && nId != nJob && nState == IPP_JSTATE_CANCELED && bSame);
            nId = nState = 0;
            bSame = false;
        };
        for (ipp_attribute_t* p = m_pCups->ippFirstAttribute(pResponse); p;
             p = m_pCups->ippNextAttribute(pResponse))
        {
            const char* pszName = m_pCups->ippGetName(p);
            if (pszName == nullptr)
                endOfJob();
            else if (std::strcmp(pszName, "job-id") == 0)
                nId = m_pCups->ippGetInteger(p, 0);
            else if (std::strcmp(pszName, "job-state") == 0)
                nState = m_pCups->ippGetInteger(p, 0);
            else if (std::strcmp(pszName, "job-printer-state-message") == 0)
            {
                const char* pszMessage = m_pCups->ippGetString(p, 0, nullptr);
                // Whether the message matches is settled here, but it counts only at the end of
                // the group, since the job's number and state may come after it.
                bSame = pszMessage && strMessage == pszMessage;
            }
        }
        // Closes the last job, which has no separator behind it.
        endOfJob();
        m_pCups->ippDelete(pResponse);
        return bLeft;
    }

    // CUPS's status keyword for the refusal just met, then the queue's own state message (what its
    // administrator gave as the reason for rejecting or stopping it), when it has one.
    std::string RefusalReason(const std::string& strPrinter)
    {
        // The error is taken first, because QueueState sends a request of its own and thereby
        // replaces the last error.
        const char* pszKeyword = m_pCups->ippErrorString(m_pCups->cupsLastError());
        std::string strReason = pszKeyword && *pszKeyword ? pszKeyword : "client-error-not-possible";
        // The queue's message is asked of the queue itself: the destination's cached options may not hold it.
        int nState = 0;
        std::string strMessage;
        QueueState(strPrinter, nState, strMessage);
        // Keyword and message are parted by one space, so a caller can split at the first one:
        // "client-error-not-accepting-jobs Closed for repair".
        if (!strMessage.empty())
            strReason += " " + strMessage;
        return strReason;
    }

    // The queue's state (IPP_PSTATE_…, 0 when unknown) and its state message, as the queue answers them.
    void QueueState(const std::string& strPrinter, int& nState, std::string& strMessage)
    {
        ipp_t* pRequest = m_pCups->ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        char szUri[1024];
        m_pCups->httpAssembleURIf(HTTP_URI_CODING_ALL, szUri, sizeof szUri, "ipp", nullptr, "localhost", 0,
                                  "/printers/%s", strPrinter.c_str());
        m_pCups->ippAddString(pRequest, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, szUri);
        static const char* const kWanted[] = {"printer-state", "printer-state-message"};
        m_pCups->ippAddStrings(pRequest, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                               static_cast<int>(std::size(kWanted)), nullptr, kWanted);
        ipp_t* pResponse = m_pCups->cupsDoRequest(CUPS_HTTP_DEFAULT, pRequest, "/");
        // Without a response the outputs are left alone, as they are for an attribute that is
        // missing. Callers therefore set them to 0 and empty beforehand.
        if (pResponse == nullptr)
            return;
        if (ipp_attribute_t* pState = m_pCups->ippFindAttribute(pResponse, "printer-state", IPP_TAG_ENUM))
            nState = m_pCups->ippGetInteger(pState, 0);
        if (ipp_attribute_t* pMessage =
                m_pCups->ippFindAttribute(pResponse, "printer-state-message", IPP_TAG_TEXT))
        {
            const char* pszMessage = m_pCups->ippGetString(pMessage, 0, nullptr);
            if (pszMessage)
                strMessage = pszMessage;
        }
        // The message text points into the response and has been copied by now, so the response
        // can go.
        m_pCups->ippDelete(pResponse);
    }

    // Opens the library at the first call that needs it; false, with the reason, when it cannot be.
    bool Open(std::string* pError = nullptr)
    {
        std::string strError;
        // Asked for anew at each call, so after a failure the next public call tries again. The
        // reason is passed on only to callers that gave a place for it; the others just see false.
        m_pCups = QvLazyApi<CupsApi, TakeCups>(QV_CUPS_SONAME, &strError);
        if (m_pCups == nullptr && pError)
            *pError = "the printing system cannot be reached: " + strError;
        return m_pCups != nullptr;
    }

    // Null until Open has succeeded, and set again by every call of it. DestGuard refers to what
    // it points at.
    const CupsApi* m_pCups = nullptr;
    // Per queue: its state message last asked about, and whether a cancelled job left it.
    std::map<std::string, std::pair<std::string, bool>> m_leftMessages;
};

} // namespace

// Loads nothing yet: libcups is opened by the first method that needs it, so making the spooler
// succeeds on a system without CUPS.
std::unique_ptr<QvSpooler> QvMakeCupsSpooler()
{
    return std::make_unique<CCupsSpooler>();
}
