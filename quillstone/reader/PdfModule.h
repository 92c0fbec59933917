#pragma once

#include <QString>

// The path of the file pszFile lying beside libquillstone (a module, the worker program).
QString PdfModulePath(const char* pszFile);

// Opens the library pszFile lying beside libquillstone: the address of its symbol pszEntry, or null with the
// loader's reason in strError.
void* PdfModuleSymbol(const char* pszFile, const char* pszEntry, QString& strError);

// The same for an entry point of the caller's function type.
template <class Entry> Entry PdfModuleEntry(const char* pszFile, const char* pszEntry, QString& strError)
{
    return reinterpret_cast<Entry>(PdfModuleSymbol(pszFile, pszEntry, strError));
}
