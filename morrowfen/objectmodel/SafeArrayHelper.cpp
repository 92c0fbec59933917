/*
 * Manages the single array a helper owns, from creation or attachment to destruction or hand-over.
 * The element type decides which of three vectors holds the elements: variants, strings or raw
 * bytes. Create, AccessData, PutElement and GetElement must therefore branch on it in the same
 * way. Element access goes through Offset, which also covers the case of no array. Every
 * successful AccessData or Lock has to be paired with an UnaccessData or Unlock, since Destroy
 * refuses a locked array.
 */
#include "morrowfen/objectmodel/SafeArrayHelper.h"

#include <cstring>
#include <new>

// Variants and strings also give 0 here, because they are not kept as raw bytes; Create accepts
// them separately.
uint32_t QvSafeArray::ElementSize(uint16_t nType)
{
    switch (nType)
    {
    case eVtI1:
    case eVtUi1:
        return 1;
    case eVtI2:
    case eVtUi2:
    case eVtBool:
        return 2;
    case eVtI4:
    case eVtUi4:
    case eVtR4:
    case eVtInt:
    case eVtUint:
    case eVtError:
        return 4;
    case eVtR8:
    case eVtCy:
    case eVtDate:
    case eVtI8:
    case eVtUi8:
        return 8;
    default:
        return 0;
    }
}

CSafeArrayHelper::~CSafeArrayHelper()
{
    delete m_pArray;
}

bool CSafeArrayHelper::Create(uint16_t nType, unsigned nDimensions, unsigned nLowerBound, unsigned nCount)
{
    // The old array goes before the arguments are checked, so a refused or failed call leaves the
    // helper empty.
    delete m_pArray;
    m_pArray = nullptr;
    const bool bValues = nType == eVtVariant || nType == eVtBstr;
    const uint32_t nSize = QvSafeArray::ElementSize(nType);
    // The lower bound is stored signed, so it must fit an int32_t. A count of 0 is accepted and
    // gives an array without elements.
    if (nDimensions != 1 || (!bValues && nSize == 0) || nCount > kMaxCount || nLowerBound > INT32_MAX)
        return false;
    auto* pArray = new (std::nothrow) QvSafeArray;
    if (!pArray)
        return false;
    pArray->m_nElementType = nType;
    pArray->m_nLowerBound = static_cast<int32_t>(nLowerBound);
    pArray->m_nCount = nCount;
    try
    {
        if (nType == eVtVariant)
        {
            pArray->m_nElementSize = sizeof(QvVariant);
            pArray->m_variants.resize(nCount);
        }
        else if (nType == eVtBstr)
        {
            pArray->m_nElementSize = sizeof(QString);
            pArray->m_strings.resize(nCount);
        }
        else
        {
            pArray->m_nElementSize = nSize;
            // Ten eVtR8 elements take 80 bytes, all zero at first.
            pArray->m_bytes.resize(static_cast<size_t>(nCount) * nSize);
        }
    }
    catch (const std::bad_alloc&)
    {
        // The member is set only after the storage exists, so a failed allocation leaves no
        // half-built array behind.
        delete pArray;
        return false;
    }
    m_pArray = pArray;
    return true;
}

bool CSafeArrayHelper::Destroy()
{
    // A locked array stays, as its data may still be in use.
    if (m_pArray && m_pArray->m_nLocks > 0)
        return false;
    delete m_pArray;
    m_pArray = nullptr;
    return true;
}

unsigned CSafeArrayHelper::GetDimension() const
{
    return m_pArray ? m_pArray->m_nDims : 0;
}

bool CSafeArrayHelper::Attach(QvSafeArray* pArray)
{
    if (!pArray)
        return false;
    // Attaching the array already held must not delete it, or the helper would keep a dangling
    // pointer.
    if (pArray != m_pArray)
        delete m_pArray;
    m_pArray = pArray;
    return true;
}

QvSafeArray* CSafeArrayHelper::Detach()
{
    // The caller becomes the owner and has to delete the array or attach it elsewhere.
    QvSafeArray* pArray = m_pArray;
    m_pArray = nullptr;
    return pArray;
}

bool CSafeArrayHelper::AttachFromVariant(CVbsValue* pVariant)
{
    if (!pVariant || !pVariant->IsArray())
        return false;
    // The pointer is taken before the variant is cleared. If the holder referred to is this
    // helper's own member, it is set to null first, so Attach deletes nothing and takes the same
    // array back.
    QvSafeArray* pArray = pVariant->ArrayValue();
    if (!pArray)
        return false;
    // The array changes owner: the variant, and a holder it referred to, let go of it.
    if (pVariant->VarType() & eVtByRef)
        *pVariant->ArrayRefValue() = nullptr;
    *pVariant = CVbsValue();
    return Attach(pArray);
}

CVbsValue CSafeArrayHelper::GetAsVariant()
{
    if (!m_pArray)
        return CVbsValue();
    // The value receives the address of the member, so the helper must outlive any use of that
    // reference.
    return CVbsValue::ArrayRef(&m_pArray, m_pArray->m_nElementType);
}

bool CSafeArrayHelper::AccessData(void** ppData)
{
    if (!m_pArray || !ppData)
        return false;
    // Counts as a lock. The pointer handed out is to QvVariant, QString or raw bytes, depending on
    // the element type.
    ++m_pArray->m_nLocks;
    if (m_pArray->m_nElementType == eVtVariant)
        *ppData = m_pArray->m_variants.data();
    else if (m_pArray->m_nElementType == eVtBstr)
        *ppData = m_pArray->m_strings.data();
    else
        *ppData = m_pArray->m_bytes.data();
    return true;
}

bool CSafeArrayHelper::UnaccessData()
{
    return Unlock();
}

bool CSafeArrayHelper::Lock()
{
    if (!m_pArray)
        return false;
    ++m_pArray->m_nLocks;
    return true;
}

bool CSafeArrayHelper::Unlock()
{
    // An unmatched call is refused, so the count does not drop below zero.
    if (!m_pArray || m_pArray->m_nLocks == 0)
        return false;
    --m_pArray->m_nLocks;
    return true;
}

int64_t CSafeArrayHelper::Offset(long nIndex) const
{
    if (!m_pArray)
        return -1;
    // The subtraction is done in 64 bits so that extreme indexes cannot overflow. With lower bound
    // 1 and count 3, index 1 gives 0, index 3 gives 2, and indexes 0 and 4 give -1.
    const int64_t n = static_cast<int64_t>(nIndex) - m_pArray->m_nLowerBound;
    return n >= 0 && n < m_pArray->m_nCount ? n : -1;
}

bool CSafeArrayHelper::PutElement(long nIndex, const void* pValue)
{
    const int64_t n = Offset(nIndex);
    if (n < 0 || !pValue)
        return false;
    // The type behind pValue cannot be checked: it must match the element type, and for raw
    // elements m_nElementSize bytes are read from it.
    if (m_pArray->m_nElementType == eVtVariant)
        m_pArray->m_variants[n] = *static_cast<const QvVariant*>(pValue);
    else if (m_pArray->m_nElementType == eVtBstr)
        m_pArray->m_strings[n] = *static_cast<const QString*>(pValue);
    else
        std::memcpy(m_pArray->m_bytes.data() + n * m_pArray->m_nElementSize, pValue,
                    m_pArray->m_nElementSize);
    return true;
}

bool CSafeArrayHelper::GetElement(long nIndex, void* pValue) const
{
    const int64_t n = Offset(nIndex);
    if (n < 0 || !pValue)
        return false;
    // The target of a variant or string is assigned to, so it must already be a constructed
    // object, not bare memory.
    if (m_pArray->m_nElementType == eVtVariant)
        *static_cast<QvVariant*>(pValue) = m_pArray->m_variants[n];
    else if (m_pArray->m_nElementType == eVtBstr)
        *static_cast<QString*>(pValue) = m_pArray->m_strings[n];
    else
        std::memcpy(pValue, m_pArray->m_bytes.data() + n * m_pArray->m_nElementSize,
                    m_pArray->m_nElementSize);
    return true;
}
