#pragma once

#include "morrowfen/script/VbsSyntax.h"

// Compiles source text into function definitions or into assignment statements; throws a located
// CVbsError at the first syntax error.
std::vector<std::shared_ptr<VbsFunction>> VbsParseFunctions(const QString& strCode);
std::vector<VbsStatement> VbsParseStatements(const QString& strCode);
