#pragma once

#include "morrowfen/objectmodel/Variant.h"
#include "morrowfen/script/VbsValue.h"

#include <QString>

#include <cstdint>
#include <vector>

// A one-dimensional array of automation values: its element type (a variant type number), lower bound
// and elements. Variants and texts are held as values, other element types as raw bytes of their size.
struct QvSafeArray
{
    uint16_t m_nDims = 1;
    uint16_t m_nElementType = eVtEmpty;
    uint32_t m_nElementSize = 0;
    int32_t m_nLowerBound = 0;
    uint32_t m_nCount = 0;
    int m_nLocks = 0;
    std::vector<uint8_t> m_bytes;
    std::vector<QString> m_strings;
    std::vector<QvVariant> m_variants;

    // Size of one element of a type held as raw bytes, 0 for a type that arrays do not hold.
    static uint32_t ElementSize(uint16_t nType);
};

// Owns one array and hands it over as a variant. The array operations answer false when no array is held.
// Elements are passed by address: a QvVariant for variant arrays, a QString for text arrays, the raw
// element for the others. QvVariant has no array form, so the array travels as a script value (CVbsValue),
// which can refer to an array.
class CSafeArrayHelper
{
public:
    CSafeArrayHelper() = default;
    ~CSafeArrayHelper();
    CSafeArrayHelper(const CSafeArrayHelper&) = delete;
    CSafeArrayHelper& operator=(const CSafeArrayHelper&) = delete;

    bool Create(uint16_t nType, unsigned nDimensions, unsigned nLowerBound, unsigned nCount);
    bool Destroy();
    unsigned GetDimension() const;
    bool Attach(QvSafeArray* pArray);
    QvSafeArray* Detach();
    bool AttachFromVariant(CVbsValue* pVariant);
    CVbsValue GetAsVariant();
    QvSafeArray* GetArray() const { return m_pArray; }

    bool AccessData(void** ppData);
    bool UnaccessData();
    bool Lock();
    bool Unlock();

    bool PutElement(long nIndex, const void* pValue);
    bool GetElement(long nIndex, void* pValue) const;

    // Largest element count that Create accepts.
    static constexpr unsigned kMaxCount = 1u << 24;

private:
    // Position of an index in the element storage, or -1 when outside the bounds.
    int64_t Offset(long nIndex) const;

    QvSafeArray* m_pArray = nullptr;
};
