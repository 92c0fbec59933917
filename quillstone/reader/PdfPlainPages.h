#pragma once

#include "quillstone/reader/PdfPageGeometry.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

// Lists the pages of a PDF file held whole in memory and reads their geometry straight from its bytes, for
// plain files only: classic cross-reference tables (updates chained by /Prev included), every object it needs
// stored uncompressed at the offset its table gives, a page tree of indirect nodes and pages whose types,
// parents and counts agree, and boxes, rotation and unit written as direct values. Anything else (encryption,
// cross-reference or object streams, damage a full reader would repair or work around, a value of another
// form) gives false and no pages, and the full reader decides. Where it gives pages, they are those the full
// reader lists, with the geometry ReadPageGeometry reads on them.
bool ReadPlainPages(const char* data, std::size_t nSize, std::vector<PdfPageGeometry>& pages);

// A picture (image XObject) of a plain file, its bytes as stored in the file.
struct PdfPlainPicture
{
    enum class EColour
    {
        Grey,
        Rgb,
        Mask, // one bit, 0 paints
    };
    enum class EFilter
    {
        None,
        Flate,
        Dct,
    };
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nBits = 8;
    EColour m_eColour = EColour::Grey;
    EFilter m_eFilter = EFilter::None;
    std::string_view m_data;
};

// The pictures the resources of page nPage of a plain file (one ReadPlainPages accepts) name directly, in
// grey or RGB or as masks, stored as they are or Flate- or DCT-compressed; false for a file that is not plain.
// Pictures of other forms, in forms or in inherited resources are left out: the page is drawn for them.
bool ReadPlainPagePictures(const char* data, std::size_t nSize, int nPage, std::vector<PdfPlainPicture>& pictures);

// Where the objects of a plain PDF file held whole in memory are stored, read from its classic
// cross-reference tables (updates chained by /Prev included) as a full reader reads them; false for any other
// file (a header not at its start, encryption, cross-reference streams, tables written in odd forms, anything
// a full reader would repair). Whatever it gives, a full reader gives alike; what it leaves out (objects past
// the trailer's /Size, entries pointing outside the file) is for the caller to leave to that reader. The data
// must outlive it.
class CPdfPlainXref
{
public:
    bool Read(const char* data, std::size_t nSize);

    // Where the object's "n g obj" is to be found by the tables, or -1.
    long long OffsetOf(long long nObject, long long nGeneration) const
    {
        if (nObject <= 0 || nObject >= m_nTrailerSize || static_cast<std::size_t>(nObject) >= m_slots.size())
            return -1;
        const Slot& slot = m_slots[static_cast<std::size_t>(nObject)];
        if (!slot.m_bPresent || slot.m_nGeneration != nGeneration || slot.m_nOffset <= 0 ||
            slot.m_nOffset >= static_cast<long long>(m_nSize))
            return -1;
        return slot.m_nOffset;
    }
    // Object numbers below this may have an offset.
    long long GetObjectLimit() const
    {
        return std::min(m_nTrailerSize, static_cast<long long>(m_slots.size()));
    }
    // Whether every object the tables list as used is found at its offset as "n g obj": a full reader that
    // meets one that is not rebuilds its tables from the whole file, and may then see other objects.
    bool EveryEntryFound() const;
    int GetRootObject() const { return m_nRoot; }
    int GetRootGeneration() const { return m_nRootGeneration; }
    // The version its header gives, as written ("1.7").
    std::string_view GetVersion() const { return m_version; }

private:
    struct Slot
    {
        long long m_nOffset = 0;
        int m_nGeneration = 0;
        int m_nSection = -1; // the last section that listed the object
        bool m_bPresent = false;
        bool m_bDeleted = false; // a newer section freed it: older entries no longer count
    };

    bool ReadHeader();
    bool ReadCrossReference();
    // The table and trailer at nOffset; nOffset becomes the previous section's, or 0.
    bool ReadSection(int nSection, long long& nOffset);

    const char* m_pData = nullptr;
    const char* m_pEnd = nullptr;
    std::size_t m_nSize = 0;
    std::vector<Slot> m_slots;
    long long m_nTrailerSize = 0;
    int m_nRoot = 0;
    int m_nRootGeneration = 0;
    std::string_view m_version;
};
