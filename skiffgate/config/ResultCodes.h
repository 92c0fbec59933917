#pragma once

#include <QString>

#include <cstdint>

// The launcher's result codes: every outcome of the launcher and its update engine is one of them.
enum UpdResult : int32_t
{
    kUpdOk = 0,
    kUpdUnknown = 1,
    kUpdCanceled = 2,
    kUpdMemory = 3,
    kUpdServiceDown = 4,
    kUpdOpenFile = 5,
    kUpdWriteFile = 6,
    kUpdReadFile = 7,
    kUpdReadXml = 8,
    kUpdNoRight = 9,
    kUpdNoVersion = 10,
    kUpdCannotUpdate = 11,
    kUpdAlreadyNew = 12,
    kUpdDownloading = 13,
    kUpdUpdateFailed = 14,
    kUpdRollbackFailed = 15,
    kUpdPathNull = 16,
    kUpdDeleteError = 17,
    kUpdLoadStrategy = 18,
    kUpdSaveStrategy = 19,
    kUpdGetFiles = 20,
    kUpdPutFiles = 21,
    kUpdNoInternet = 22,
    kUpdCmdNotSupported = 25,
    // What the engine refuses from the network, the cache or the journal.
    kUpdBadSignature = 26,
    kUpdUnsafePath = 27,
    kUpdAnswerTooLarge = 28,
    kUpdTimedOut = 29,
    // A signed description whose product, from-version or to-version is not its folder's, and an update
    // that would not raise the installed version.
    kUpdStrategyMismatch = 30,
    kUpdDowngrade = 31,
};

struct UpdResultRow
{
    int32_t m_nCode;
    int m_nStringId;
    const char16_t* m_pszBuiltIn;
};

// The row of a code, or null when the code has none.
const UpdResultRow* FindResultCode(int32_t nCode);

// The launcher's string table: the text of id, or the fallback when the id has none.
QString LoadResString(int nId, const QString& strFallback);
