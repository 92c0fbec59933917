#pragma once

#include "platform/logdb/LogDb.h"

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

// Print-log rows as lines of text, for the files the stores keep on this machine: fields parted by tabs,
// with backslash, tab, newline and carriage return written as escapes, numbers as the "C" locale writes them.
namespace QvLogRowText
{
// A number as text that reads back as the same double, whatever the process's locale; and back (throws
// std::invalid_argument where the text is no number).
std::string DoubleText(double d);
double ParseDouble(const std::string& strText);
// Appends one field to a line (a tab first unless the line is empty).
void AppendField(std::string& strLine, const std::string& strValue);
// A line's fields; with a limit, those before it, the rest of the line not read.
std::vector<std::string> SplitFields(std::string_view strLine,
                                     size_t nMaxFields = std::numeric_limits<size_t>::max());

// The row's columns as fields: the first 16 (through the queue), the 7 that followed them (scale to the
// seller's taxpayer id), then the page.
constexpr size_t kFieldsThroughQueue = 16;
constexpr size_t kFieldsThroughSeller = 23;
constexpr size_t kFields = 24;
void AppendRow(std::string& strLine, const QvLogRow& row);
// The row from nCount fields starting at nFirst (one of the three counts above); false when they do not
// read as a row.
bool ReadRow(const std::vector<std::string>& fields, size_t nFirst, size_t nCount, QvLogRow& row);
} // namespace QvLogRowText
