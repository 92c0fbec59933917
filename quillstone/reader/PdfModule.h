#pragma once

#include <QString>

// Opens the library pszFile lying beside libquillstone and calls its entry point pszEntry, a function taking
// nothing and returning a pointer; that pointer, or null with the loader's reason in strError.
const void* PdfOpenModule(const char* pszFile, const char* pszEntry, QString& strError);
