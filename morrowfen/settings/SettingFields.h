#pragma once

#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/ObjectFields.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/objectmodel/SharedGlobals.h"

#include <QString>

#include <cstdint>
#include <list>
#include <new>
#include <span>

// The owned item lists of the print and PDF settings (watermarks, stamps, QR codes): items are deleted
// with the list, copies make new items.
class SettingItemLists
{
public:
    template <class Item> static void Clear(std::list<Item*>& items)
    {
        for (Item* pItem : items)
            delete pItem;
        items.clear();
    }

    template <class Item> static void CopyFrom(std::list<Item*>& items, const std::list<Item*>& source)
    {
        Clear(items);
        for (const Item* pItem : source)
        {
            if (pItem)
                items.push_back(new Item(*pItem));
        }
    }

    template <class Item> static void SetFrom(std::list<Item*>& items, const std::list<Item>& source)
    {
        Clear(items);
        for (const Item& item : source)
            items.push_back(new Item(item));
    }

    template <class Item> static bool Equal(const std::list<Item*>& a, const std::list<Item*>& b)
    {
        if (a.size() != b.size())
            return false;
        for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
        {
            if (*ia == nullptr || *ib == nullptr ? *ia != *ib : (*ia)->Compare(**ib) != 0)
                return false;
        }
        return true;
    }

    template <class Item> static Item* At(const std::list<Item*>& items, int nIndex)
    {
        if (nIndex < 0 || nIndex >= static_cast<int>(items.size()))
            return nullptr;
        auto it = items.begin();
        std::advance(it, nIndex);
        return *it;
    }

    // The list element and one item element per item, each filled by the item at nLevel + 2.
    template <class Item>
    static bool Save(const std::list<Item*>& items, pugi::xml_node element, const char* lpszListName,
                     const char* lpszItemName, int nLevel, CKestrinContex* pContext)
    {
        pugi::xml_node list = QvXml::AppendField(element, lpszListName, nLevel);
        if (!list)
            return false;
        for (Item* pItem : items)
        {
            if (!pItem)
                continue;
            pugi::xml_node item = QvXml::AppendField(list, lpszItemName, nLevel + 1);
            if (!item || !pItem->SaveToXML(item, nLevel + 2, pContext))
                return false;
        }
        return QvXml::CloseElement(list, nLevel + 1);
    }

    // Appends one item per child element, whatever its name; items whose reader fails are dropped. False
    // when an item cannot be created (last error code 4; the rest of the list is skipped).
    template <class Item>
    static bool Load(std::list<Item*>& items, pugi::xml_node list, CKestrinContex* pContext)
    {
        for (pugi::xml_node child = list.first_child(); child; child = child.next_sibling())
        {
            if (child.type() != pugi::node_element)
                continue;
            Item* pItem = new (std::nothrow) Item;
            if (!pItem)
            {
                CSharedGlobals::SetLastErrorCode(QvCode::MemoryAllocError);
                return false;
            }
            if (pItem->LoadFromXML(child, pContext, nullptr))
                items.push_back(pItem);
            else
                delete pItem;
        }
        return true;
    }
};
