#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One medium of a printer: its PWG name, its size and its printable margins, all in hundredths of a
// millimetre, with the width the shorter side as the queue lists it.
struct QvMediaSize
{
    std::string strName;
    int32_t nWidth = 0;
    int32_t nLength = 0;
    int32_t nLeft = 0;
    int32_t nRight = 0;
    int32_t nTop = 0;
    int32_t nBottom = 0;
};

struct QvResolution
{
    int32_t nX = 0;
    int32_t nY = 0;
};

// What a queue reports about itself. Custom sizes, when the queue takes them, lie between the minimum and
// maximum (hundredths of a millimetre) and get the custom margins.
struct QvPrinterInfo
{
    std::string strName;
    std::string strDeviceUri;
    std::vector<QvMediaSize> media;
    QvMediaSize defaultMedia;
    bool bCustomSizes = false;
    int32_t nCustomMinWidth = 0;
    int32_t nCustomMinLength = 0;
    int32_t nCustomMaxWidth = 0;
    int32_t nCustomMaxLength = 0;
    QvMediaSize customMargins;
    std::vector<QvResolution> resolutions;
    bool bLandscape = false;
    // Degrees counter-clockwise from portrait to landscape: 90, or 270 for queues that prefer the
    // reverse landscape.
    int nLandscapeRotation = 90;
};

enum class QvJobState
{
    Unknown,
    Pending,
    Held,
    Processing,
    Stopped,
    Canceled,
    Aborted,
    Completed,
};

// How a job stands in its queue: its state, whether the queue has stopped taking jobs off it, and what
// CUPS says about either (job or printer state reasons and messages, as CUPS words them).
struct QvJobStatus
{
    QvJobState state = QvJobState::Unknown;
    // False when the spooler could not be asked; a job it answers for without a state is gone from it.
    bool bAnswered = false;
    bool bQueueStopped = false;
    std::string strReason;
    // Made, but no document of it arrived whole (its sender ended while sending): it never prints.
    bool bNoDocument = false;
};

enum class QvPrinterStatus
{
    Ok,
    // No queue of that name.
    NoPrinter,
    // The queue exists but its capabilities cannot be read, or it offers no media.
    NoData,
};

// How one job is to be printed. The medium is matched by size (hundredths of a millimetre, the width the
// shorter side); nColorMode 0 black and white, 2 grey, else colour; nQuality 0 for the queue's default,
// else 3 draft, 4 normal, 5 high.
struct QvJobOptions
{
    int32_t nWidth = 0;
    int32_t nLength = 0;
    bool bLandscape = false;
    int nCopies = 1;
    int nColorMode = 1;
    int nQuality = 0;
    // 0 one-sided; 1 two-sided along the long edge, 2 along the short edge, where the queue offers it.
    int nSides = 0;
};

// The print spooler as the program sees it: queues, their media and the default queue. Sizes match by
// dimensions, never by name, within kMediaTolerance. One object per thread.
class QvSpooler
{
public:
    using Factory = std::function<std::unique_ptr<QvSpooler>()>;

    // Queues report sizes converted from points: A4 comes as 209.90 x 297.04 mm.
    static constexpr int32_t kMediaTolerance = 100;

    virtual ~QvSpooler() = default;

    virtual std::vector<std::string> PrinterNames() = 0;
    // Empty when there is no default queue.
    virtual std::string DefaultPrinter() = 0;
    virtual QvPrinterStatus GetPrinter(const std::string& strName, QvPrinterInfo& info) = 0;
    // The medium the queue would use for a request of that size: a listed medium of that size in either
    // orientation, else a custom size within the queue's range, else its default medium.
    virtual QvPrinterStatus ApplyMedia(const std::string& strName, int32_t nWidth, int32_t nLength,
                                       QvMediaSize& answer) = 0;

    // Prints a PDF file on the queue; the job's id, or 0 with the reason in strError: CUPS's status keyword
    // ("client-error-not-accepting-jobs"), then, after a blank, the queue's own state message when it has
    // one. The base spooler prints nothing.
    virtual int SubmitJob(const std::string& strPrinter, const std::string& strPdfPath,
                          const std::string& strTitle, const QvJobOptions& options, std::string& strError)
    {
        (void)strPrinter, (void)strPdfPath, (void)strTitle, (void)options;
        strError = "this spooler prints nothing";
        return 0;
    }
    // Whether the queue prints two-sided along that edge (1 long, 2 short); a job asking for sides it does
    // not offer prints one-sided. The base spooler offers none.
    virtual bool OffersSides(const std::string& strPrinter, int nSides)
    {
        (void)strPrinter, (void)nSides;
        return false;
    }
    virtual QvJobState GetJobState(const std::string& strPrinter, int nJob)
    {
        return GetJobStatus(strPrinter, nJob).state;
    }
    virtual QvJobStatus GetJobStatus(const std::string& strPrinter, int nJob)
    {
        (void)strPrinter, (void)nJob;
        return {};
    }
    // The newest job of this user on the queue with that title, among those CUPS keeps (finished ones too):
    // its id in nJob (0 when there is none) and its status; not answered when the spooler could not be asked.
    // The base spooler answers that it has none.
    virtual QvJobStatus FindJob(const std::string& strPrinter, const std::string& strTitle, int& nJob)
    {
        (void)strPrinter, (void)strTitle;
        nJob = 0;
        QvJobStatus status;
        status.bAnswered = true;
        return status;
    }
    virtual bool CancelJob(const std::string& strPrinter, int nJob)
    {
        (void)strPrinter, (void)nJob;
        return false;
    }
    // Makes the medium (a PWG name the queue lists) the queue's default for this user; false with the
    // reason when the queue is unknown or the default cannot be stored. The base spooler stores nothing.
    virtual bool SetUserDefaultMedia(const std::string& strPrinter, const std::string& strMedia,
                                     std::string& strError)
    {
        (void)strPrinter, (void)strMedia;
        strError = "this spooler keeps no defaults";
        return false;
    }
    // Completed, Canceled and Aborted are final.
    static bool IsFinal(QvJobState state)
    {
        return state == QvJobState::Completed || state == QvJobState::Canceled ||
               state == QvJobState::Aborted;
    }
    // The CUPS options for a job on a queue with that medium: media, orientation, copies, colour, quality.
    static std::vector<std::pair<std::string, std::string>> JobOptionList(const QvJobOptions& options,
                                                                          const std::string& strMedia);

    // A queue without a driver (a raw queue) lists no media: it passes a document on as it is, so it takes
    // the common sheets and any custom size, all without margins, A4 unless it names a default of its own.
    static void TakeAnyPaper(QvPrinterInfo& info);

    // The rule that ApplyMedia follows on a queue's reported data.
    static QvMediaSize ResolveMedia(const QvPrinterInfo& info, int32_t nWidth, int32_t nLength);

    // The spooler the program uses: CUPS unless a test installed another factory.
    static std::unique_ptr<QvSpooler> Make();
    static void SetFactory(Factory factory);
};

std::unique_ptr<QvSpooler> QvMakeCupsSpooler();
