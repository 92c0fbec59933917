#pragma once

#include "orrery/algorithms/ContextStatus.h"

// The system's numbers, named once: every library and the main program use these names.

// Error and warning codes: 0 to 23 are errors, 24 to 57 warnings, negative ones plain messages. They travel
// in report records and in the library's last error code; the main program's table gives each its texts.
namespace QvCode
{
enum : int
{
    // A report record that tells progress rather than a fault.
    Message = -1,
    NoError = 0,
    UnknownError = 1,
    FileOpenError = 2,
    FileSaveError = 3,
    MemoryAllocError = 4,
    OutputPdfError = 5,
    NotThatKindOfClass = 6,
    ErrorOpenObject = 7,
    UnknownVersionMarker = 8,
    CannotReadFromFile = 9,
    CannotFindStartxref = 10,
    CannotFindXrefMarker = 11,
    TruncatedXrefStream = 12,
    CannotAppendInforObject = 13,
    ErrorReadInforObject = 14,
    CannotMakeXmlDom = 15,
    ErrorLoadXml = 16,
    ErrorExportFile = 17,
    ErrorCreateLogDatabase = 18,
    ErrorOpenDatabase = 19,
    ErrorCloseLogDatabase = 20,
    ErrorAddLogRecord = 21,
    ErrorWriteXmlFile = 22,
    ErrorQueryLogRecord = 23,
    FirstWarning = 24,
    NoFrameInDrawing = 24,
    ScaleNotIdentified = 25,
    FontNotFound = 26,
    PlotStyleNotFound = 27,
    XrefNotFound = 28,
    DrawingFileExists = 29,
    SubstituteFontNotFound = 30,
    NoCandidatePaper = 31,
    DrawingLargerThanPaper = 32,
    DrawingNotArranged = 33,
    InformationExtractionFailed = 34,
    DrawingKeyEmpty = 35,
    ArchiveExists = 36,
    FileNotExist = 37,
    BomScriptError = 38,
    BomFilterScriptError = 39,
    BomClassifyScriptError = 40,
    BomSumScriptError = 41,
    DuplicateSignIgnored = 42,
    ErrorsWhileLoading = 43,
    TabChangeWhileBusy = 44,
    CommandWhileLoading = 45,
    ErrorsWhileOutputDwg = 46,
    PrinterNotFound = 47,
    VirtualPrinterInitFailed = 48,
    VirtualPrinterPaperFailed = 49,
    DwgOutputPathError = 50,
    PdfOutputFailed = 51,
    FileOutputTimeout = 52,
    FileOutputCancelled = 53,
    AlreadyPrinted = 54,
    AlreadyPrintedSkipped = 55,
    VirtualPrinterNotInstalled = 56,
    OutputPathError = 57,
    // What an invoice says about itself: a QR code that is no invoice's, printed fields the code
    // contradicts, an invoice printed before (warned, or skipped), two files of one invoice in a task and a
    // file whose identity could not be read.
    InvoiceCodeUnread = 80,
    InvoiceFieldsDisagree = 81,
    InvoicePrintedBefore = 82,
    InvoicePrintedBeforeSkipped = 83,
    InvoiceTwiceInTask = 84,
    // An invoice file whose identity could not be read: it prints, but nothing can tell it printed before.
    InvoiceIdentityUnknown = 85,
    LastCode = 57,
    // Cut-and-stack order asked for sheets whose invoices differ in number, size or place.
    StackOrderNotPossible = 100,
    // An invoice printed smaller than the settings' floor.
    ShrunkBelowFloor = 101,
    // The shared print log: an invoice another program logged between this one's look-up and its own row,
    // rows waiting on this machine while the log's server is away, and those rows written once it is back.
    InvoicePrintedMeanwhile = 110,
    LogRowsWaiting = 111,
    LogRowsWritten = 112,
};
} // namespace QvCode

// Statuses of an operation context (m_nStatus). The main program marks the steps of loading a file with
// the three between NotRun and Cancelled.
namespace QvStatus
{
enum : int
{
    Success = 0,
    NotRun = -1,
    Reading = -2,
    NoFrames = -3,
    Extracting = -4,
    Cancelled = kGeoStatusCancelled,
};
} // namespace QvStatus

// The "ColorMode" of the print and PDF settings, passed on to every drawing call.
namespace QvColorMode
{
enum : int
{
    BlackWhite = 0,
    Colour = 1,
    Grey = 2,
};
} // namespace QvColorMode

// The output kind of a task or a drawing run ("TaskType"): 1 is PDF output, any other value printer or
// plotter output.
namespace QvOutputKind
{
enum : int
{
    Printer = 0,
    Pdf = 1,
};
} // namespace QvOutputKind

// The "WaterMarkType" of a watermark; any other value draws nothing.
namespace QvWaterMarkType
{
enum : int
{
    None = 0,
    Picture = 1,
    Text = 2,
};
} // namespace QvWaterMarkType
