#pragma once

#include <string>

// The user's own default options of print queues, in the lpoptions file that libcups merges into every
// queue it reads for this user: "$HOME/.cups/lpoptions" (the password database's home folder when HOME is
// not set). We write the file ourselves because libcups, run as root, writes the system-wide file instead.

// Where the user's options file lies; empty when there is no home folder.
std::string QvUserOptionsPath();

// The options file's text with one option of a queue set: the option on the queue's "Dest" or "Default"
// line is replaced, or added to that line, or a new "Dest" line is appended. Other lines, other queues,
// instances ("queue/instance") and other options stay as they were.
std::string QvSetLpoption(const std::string& strText, const std::string& strQueue, const std::string& strName,
                          const std::string& strValue);

// Sets the option in the user's options file, replacing the file in one step. False with the reason when
// the file cannot be read or written; the file is then unchanged.
bool QvWriteUserOption(const std::string& strQueue, const std::string& strName, const std::string& strValue,
                       std::string& strError);
