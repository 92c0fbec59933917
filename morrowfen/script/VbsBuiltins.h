#pragma once

#include "morrowfen/script/VbsValue.h"

#include <QHash>
#include <QString>

#include <vector>

namespace VbsSyntax
{
using Args = std::vector<CVbsValue>;

// A pure built-in function of the language: its least and greatest number of arguments.
struct Builtin
{
    int nMin;
    int nMax;
    CVbsValue (*pfn)(const Args&);
};

// The built-in functions by lower-case name.
const QHash<QString, Builtin>& Builtins();
} // namespace VbsSyntax
