#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

// Values kept by key across threads within a bound of bytes, all dropped at once when the next would pass
// it: pictures turned grey once and taken again where another file holds the same bytes. A value over a
// sixteenth of the bound is not kept, so that one large picture cannot crowd out the small ones.
template <typename Value>
class CBoundedCache
{
public:
    explicit CBoundedCache(std::size_t nMaxBytes) : m_nMaxBytes(nMaxBytes) {}

    bool Find(const std::string& key, Value& value)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.find(key);
        if (it == m_entries.end())
            return false;
        value = it->second;
        return true;
    }

    // nValueBytes: what the value holds, counted with its key against the bound.
    void Add(const std::string& key, const Value& value, std::size_t nValueBytes)
    {
        const std::size_t nBytes = key.size() + nValueBytes;
        if (nBytes > m_nMaxBytes / 16)
            return;
        std::lock_guard lock(m_mutex);
        if (m_nBytes + nBytes > m_nMaxBytes)
        {
            m_entries.clear();
            m_nBytes = 0;
        }
        if (m_entries.emplace(key, value).second)
            m_nBytes += nBytes;
    }

private:
    const std::size_t m_nMaxBytes;
    std::mutex m_mutex;
    std::unordered_map<std::string, Value> m_entries;
    std::size_t m_nBytes = 0;
};
