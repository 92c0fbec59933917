/*
 * Stores one default option of a print queue in the user's lpoptions file. QvWriteUserOption reads
 * the whole file, has QvSetLpoption work out the new text without touching the disk, and swaps the
 * result in through a temporary file. Lines are cut into words with their quoting intact, so
 * options that are not being set go back as they were written.
 */
#include "platform/spooler/UserOptions.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace
{
// One word of a line as written, quotes and escapes kept.
std::vector<std::string> SplitWords(const std::string& strLine)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < strLine.size())
    {
        while (i < strLine.size() && (strLine[i] == ' ' || strLine[i] == '\t'))
            ++i;
        // Blanks at the end of a line would otherwise add an empty word.
        if (i >= strLine.size())
            break;
        std::string word;
        // The quote character now open, or 0 outside quotes. Blanks inside quotes do not end a
        // word: a="b c" d gives a="b c" and d. A quote left open runs to the end of the line.
        char quote = 0;
        for (; i < strLine.size(); ++i)
        {
            const char c = strLine[i];
            if (!quote && (c == ' ' || c == '\t'))
                break;
            // The escaped character is taken along unseen, so \" neither opens nor closes a quote
            // and an escaped blank does not split the word. A backslash at the very end is kept as
            // a plain character.
            if (c == '\\' && i + 1 < strLine.size())
            {
                word += c;
                word += strLine[++i];
                continue;
            }
            if (quote && c == quote)
                quote = 0;
            else if (!quote && (c == '"' || c == '\''))
                quote = c;
            word += c;
        }
        words.push_back(word);
    }
    return words;
}

// A plain value is written bare, as in media=A4. One with blanks, quotes or backslashes goes in
// double quotes, where only the double quote and the backslash need escaping: a "b becomes "a
// \"b".
std::string OptionWord(const std::string& strName, const std::string& strValue)
{
    if (strValue.find_first_of(" \t\"'\\") == std::string::npos)
        return strName + "=" + strValue;
    std::string word = strName + "=\"";
    for (const char c : strValue)
    {
        if (c == '"' || c == '\\')
            word += '\\';
        word += c;
    }
    return word + "\"";
}

// The name must match whole, so "office/draft" is not a line of "office".
bool IsQueueLine(const std::vector<std::string>& words, const std::string& strQueue)
{
    return words.size() >= 2 && (words[0] == "Dest" || words[0] == "Default") && words[1] == strQueue;
}
} // namespace

std::string QvUserOptionsPath()
{
    std::string strHome;
    // An empty HOME counts as not set.
    if (const char* pszHome = ::getenv("HOME"); pszHome && *pszHome)
        strHome = pszHome;
    else if (const passwd* pEntry = ::getpwuid(::getuid()); pEntry && pEntry->pw_dir)
        strHome = pEntry->pw_dir;
    if (strHome.empty())
        return std::string();
    return strHome + "/.cups/lpoptions";
}

std::string QvSetLpoption(const std::string& strText, const std::string& strQueue, const std::string& strName,
                          const std::string& strValue)
{
    std::istringstream in(strText);
    std::string strOut;
    std::string strLine;
    // Only the first line of the queue is changed; a later one for the same queue passes through
    // untouched.
    bool bDone = false;
    while (std::getline(in, strLine))
    {
        std::vector<std::string> words = SplitWords(strLine);
        if (!bDone && IsQueueLine(words, strQueue))
        {
            bool bReplaced = false;
            // Words 0 and 1 are the keyword and the queue.
            for (size_t i = 2; i < words.size(); ++i)
            {
                const std::string& word = words[i];
                // The bare name is an option written without a value. The "=" in the prefix keeps
                // "media" from matching "media-source".
                if (word == strName || word.rfind(strName + "=", 0) == 0)
                {
                    words[i] = OptionWord(strName, strValue);
                    bReplaced = true;
                }
            }
            if (!bReplaced)
                words.push_back(OptionWord(strName, strValue));
            // Joined with single blanks, so wider gaps on this line shrink; the other lines keep
            // theirs.
            strLine.clear();
            for (const std::string& word : words)
                strLine += (strLine.empty() ? "" : " ") + word;
            bDone = true;
        }
        strOut += strLine + "\n";
    }
    if (!bDone)
        strOut += "Dest " + strQueue + " " + OptionWord(strName, strValue) + "\n";
    return strOut;
}

bool QvWriteUserOption(const std::string& strQueue, const std::string& strName, const std::string& strValue,
                       std::string& strError)
{
    // A blank would split the name into two words, a line feed would start a new line, and a slash
    // would name an instance.
    if (strQueue.empty() || strQueue.find_first_of(" \t\n/") != std::string::npos)
    {
        strError = "not a queue name: " + strQueue;
        return false;
    }
    const std::string strPath = QvUserOptionsPath();
    if (strPath.empty())
    {
        strError = "no home folder for the user's printer options";
        return false;
    }
    const std::filesystem::path path(strPath);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // The error code is tested, not the return value, which is also false when the folder already
    // exists.
    if (ec)
    {
        strError = "cannot make " + path.parent_path().string() + ": " + ec.message();
        return false;
    }
    ::chmod(path.parent_path().c_str(), 0700);
    std::string strText;
    // No file yet is no error: the text starts empty and gains its first "Dest" line.
    if (std::filesystem::exists(path, ec))
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
        {
            strError = "cannot read " + strPath;
            return false;
        }
        std::ostringstream buffer;
        buffer << in.rdbuf();
        strText = buffer.str();
    }
    const std::string strNew = QvSetLpoption(strText, strQueue, strName, strValue);

    // Beside the target, because rename replaces a file in one step only within one file system.
    // mkstemp fills in the X's in place, so strTemp then names the real file.
    std::string strTemp = strPath + ".XXXXXX";
    const int fd = ::mkstemp(strTemp.data());
    if (fd < 0)
    {
        strError = "cannot write beside " + strPath + ": " + std::strerror(errno);
        return false;
    }
    ::fchmod(fd, 0644);
    size_t nDone = 0;
    while (nDone < strNew.size())
    {
        // write may take only part of the data, so the loop goes on from nDone.
        const ssize_t n = ::write(fd, strNew.data() + nDone, strNew.size() - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        nDone += static_cast<size_t>(n);
    }
    // Synced before the rename, so that a crash cannot leave the new name on data that never
    // reached the disk.
    const bool bWritten = nDone == strNew.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!bWritten || ::rename(strTemp.c_str(), strPath.c_str()) != 0)
    {
        // The message is built before unlink, which may change errno.
        strError = "cannot write " + strPath + ": " + std::strerror(errno);
        ::unlink(strTemp.c_str());
        return false;
    }
    return true;
}
