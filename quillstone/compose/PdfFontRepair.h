#pragma once

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <set>
#include <string>

// Repairs the fonts of overlay pages that Qt's PDF writer made, before they are copied into an output file:
// their ToUnicode maps give Kangxi radicals where the text had the unified ideographs of the same shape, and
// their subset tags change from run to run. Functions of the thread that owns the document.

// The map with every single-unit destination in the Kangxi radical blocks replaced by its unified
// ideograph; lines outside bfchar and bfrange sections are kept as they are.
std::string MendToUnicode(const std::string& cmap);

// Gives an embedded subset font (and its descendants) the tag made from its names and font files, so the
// same drawing is named the same in every run. Fonts without a font file, and names without a tag, are kept.
void RetagSubset(QPDFObjectHandle font);

// Mends the ToUnicode map and the tag of every font that resources, and the forms in them, use. seen holds
// the indirect objects already handled, shared across the pages of one document. pChanged, if given,
// receives every indirect object that may have changed (a direct font changes what holds it).
void MendFontsOf(QPDFObjectHandle resources, std::set<QPDFObjGen>& seen,
                 std::set<QPDFObjGen>* pChanged = nullptr);
// The same for one indirect font of a resource dictionary.
void MendFont(QPDFObjectHandle font, std::set<QPDFObjGen>& seen, std::set<QPDFObjGen>* pChanged = nullptr);
