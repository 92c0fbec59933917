/*
 * Forwards copying, comparing, saving, loading and clearing of three pointer lists to the shared
 * SettingItemLists helpers, one call per list. A settings class inherits it and calls the
 * protected ItemsEqual, SaveItems and LoadItemsFrom from its own compare, save and load code. The
 * list element names in SaveItems and LoadItemsFrom must stay the same, or saved lists are not
 * recognised on loading.
 */
#include "morrowfen/settings/OverlayItemLists.h"

#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/settings/SettingFields.h"

// Starts from three empty lists and lets the assignment fill them; a memberwise copy would leave
// two objects deleting the same items.
COverlayItemLists::COverlayItemLists(const COverlayItemLists& other)
{
    *this = other;
}

COverlayItemLists& COverlayItemLists::operator=(const COverlayItemLists& other)
{
    if (this == &other)
        return *this;
    SettingItemLists::CopyFrom(m_lstWaterMarks, other.m_lstWaterMarks);
    SettingItemLists::CopyFrom(m_lstStamps, other.m_lstStamps);
    SettingItemLists::CopyFrom(m_lstQRCodes, other.m_lstQRCodes);
    return *this;
}

COverlayItemLists::~COverlayItemLists()
{
    // A std::list of raw pointers frees just its nodes, so the items have to be deleted here.
    Clear();
}

bool COverlayItemLists::ItemsEqual(const COverlayItemLists& other) const
{
    return SettingItemLists::Equal(m_lstWaterMarks, other.m_lstWaterMarks) &&
           SettingItemLists::Equal(m_lstStamps, other.m_lstStamps) &&
           SettingItemLists::Equal(m_lstQRCodes, other.m_lstQRCodes);
}

bool COverlayItemLists::SaveItems(pugi::xml_node element, int nLevel, CKestrinContex* pContext) const
{
    // The first list that fails ends the save, with the lists before it already added to element.
    return SettingItemLists::Save(m_lstWaterMarks, element, "WaterMarkConfigs", "WaterMarkConfig", nLevel,
                                  pContext) &&
           SettingItemLists::Save(m_lstStamps, element, "StampConfigs", "StampConfig", nLevel, pContext) &&
           SettingItemLists::Save(m_lstQRCodes, element, "QRCodeConfigs", "QRCodeConfig", nLevel, pContext);
}

bool COverlayItemLists::LoadItemsFrom(pugi::xml_node child, CKestrinContex* pContext, int& nResult)
{
    bool bLoaded = true;
    if (QvXml::NameIs(child, "WaterMarkConfigs"))
        bLoaded = SettingItemLists::Load(m_lstWaterMarks, child, pContext);
    else if (QvXml::NameIs(child, "StampConfigs"))
        bLoaded = SettingItemLists::Load(m_lstStamps, child, pContext);
    else if (QvXml::NameIs(child, "QRCodeConfigs"))
        bLoaded = SettingItemLists::Load(m_lstQRCodes, child, pContext);
    else
        return false;
    // A list that failed still returns true, so the caller does not try the element as one of its
    // own fields. nResult is never set to 1 here: the caller must do that first, and a later good
    // list does not hide an earlier failure.
    if (!bLoaded)
        nResult = 0;
    return true;
}

// The item stays owned by the list, so the pointer must not be deleted by the caller or kept after
// the list is cleared.
CWaterMarkConfig* COverlayItemLists::GetWaterMarkAt(int nIndex) const
{
    return SettingItemLists::At(m_lstWaterMarks, nIndex);
}

void COverlayItemLists::SetWaterMarkConfigs(const std::list<CWaterMarkConfig>& items)
{
    SettingItemLists::SetFrom(m_lstWaterMarks, items);
}

void COverlayItemLists::ClearWaterMarkConfigs()
{
    SettingItemLists::Clear(m_lstWaterMarks);
}

CStampConfig* COverlayItemLists::GetStampAt(int nIndex) const
{
    return SettingItemLists::At(m_lstStamps, nIndex);
}

void COverlayItemLists::SetStampConfigs(const std::list<CStampConfig>& items)
{
    SettingItemLists::SetFrom(m_lstStamps, items);
}

void COverlayItemLists::ClearStampConfigs()
{
    SettingItemLists::Clear(m_lstStamps);
}

CQRCodeConfig* COverlayItemLists::GetQRCodeAt(int nIndex) const
{
    return SettingItemLists::At(m_lstQRCodes, nIndex);
}

void COverlayItemLists::SetQRCodeConfigs(const std::list<CQRCodeConfig>& items)
{
    SettingItemLists::SetFrom(m_lstQRCodes, items);
}

void COverlayItemLists::ClearQRCodeConfigs()
{
    SettingItemLists::Clear(m_lstQRCodes);
}

void COverlayItemLists::Clear()
{
    ClearWaterMarkConfigs();
    ClearStampConfigs();
    ClearQRCodeConfigs();
}
