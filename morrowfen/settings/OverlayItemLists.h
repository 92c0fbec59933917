#pragma once

#include "morrowfen/settings/QRCodeConfig.h"
#include "morrowfen/settings/StampConfig.h"
#include "morrowfen/settings/WaterMarkConfig.h"

#include <pugixml.hpp>

#include <list>

class CKestrinContex;

// The watermarks, stamps and QR codes that the print and the PDF settings put on every invoice. The items
// are owned: deleted with the lists, and copies make new items.
class COverlayItemLists
{
public:
    COverlayItemLists() = default;
    COverlayItemLists(const COverlayItemLists& other);
    COverlayItemLists& operator=(const COverlayItemLists& other);
    ~COverlayItemLists();

    std::list<CWaterMarkConfig*>* GetWaterMarkList() { return &m_lstWaterMarks; }
    const std::list<CWaterMarkConfig*>* GetWaterMarkList() const { return &m_lstWaterMarks; }
    int GetWaterMarkListSize() const { return static_cast<int>(m_lstWaterMarks.size()); }
    // Null outside 0..size-1.
    CWaterMarkConfig* GetWaterMarkAt(int nIndex) const;
    void SetWaterMarkConfigs(const std::list<CWaterMarkConfig>& items);
    void ClearWaterMarkConfigs();

    std::list<CStampConfig*>* GetStampList() { return &m_lstStamps; }
    const std::list<CStampConfig*>* GetStampList() const { return &m_lstStamps; }
    int GetStampListSize() const { return static_cast<int>(m_lstStamps.size()); }
    CStampConfig* GetStampAt(int nIndex) const;
    void SetStampConfigs(const std::list<CStampConfig>& items);
    void ClearStampConfigs();

    std::list<CQRCodeConfig*>* GetQRCodeList() { return &m_lstQRCodes; }
    const std::list<CQRCodeConfig*>* GetQRCodeList() const { return &m_lstQRCodes; }
    int GetQRCodeListSize() const { return static_cast<int>(m_lstQRCodes.size()); }
    CQRCodeConfig* GetQRCodeAt(int nIndex) const;
    void SetQRCodeConfigs(const std::list<CQRCodeConfig>& items);
    void ClearQRCodeConfigs();

    // Clears the watermark, stamp and QR-code lists in this order.
    void Clear();

protected:
    bool ItemsEqual(const COverlayItemLists& other) const;
    // The three list elements, after the owner's own fields.
    bool SaveItems(pugi::xml_node element, int nLevel, CKestrinContex* pContext) const;
    // True when child is one of the three lists; its items are appended. nResult becomes 0 when an item
    // cannot be created.
    bool LoadItemsFrom(pugi::xml_node child, CKestrinContex* pContext, int& nResult);

private:
    std::list<CWaterMarkConfig*> m_lstWaterMarks;
    std::list<CStampConfig*> m_lstStamps;
    std::list<CQRCodeConfig*> m_lstQRCodes;
};
