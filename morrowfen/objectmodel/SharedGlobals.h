#pragma once

// Process-wide services that the library shares with its host. The host sets them on its user-interface
// thread before it starts worker threads; there is no lock.
class CSharedGlobals
{
public:
    static void SetLastErrorCode(int nCode) { m_nLastErrorCode = nCode; }
    static int GetLastErrorCode() { return m_nLastErrorCode; }

    static int m_nLastErrorCode;
};
