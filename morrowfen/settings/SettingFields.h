#pragma once

#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/SettingsText.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <list>
#include <new>
#include <span>

// The plain fields of a settings class described once, in file order, so that writing, reading, comparing
// and looking up by name follow one table. Each field's name is its XML element and its look-up key.
template <class T> struct SettingField
{
    enum Kind
    {
        eString,
        eInt,
        eFlag, // an int used as a yes/no value: looked up as a boolean
        eUInt16,
    };

    const char* m_lpszName;
    Kind m_eKind;
    QString T::*m_pString = nullptr;
    int32_t T::*m_pInt = nullptr;
    uint16_t T::*m_pUInt16 = nullptr;

    static constexpr SettingField Text(const char* lpszName, QString T::*p) { return {lpszName, eString, p}; }
    static constexpr SettingField Int(const char* lpszName, int32_t T::*p)
    {
        return {lpszName, eInt, nullptr, p};
    }
    static constexpr SettingField Flag(const char* lpszName, int32_t T::*p)
    {
        return {lpszName, eFlag, nullptr, p};
    }
    static constexpr SettingField UInt16(const char* lpszName, uint16_t T::*p)
    {
        return {lpszName, eUInt16, nullptr, nullptr, p};
    }
};

template <class T> class SettingFields
{
public:
    using Field = SettingField<T>;

    static bool Save(const T& object, std::span<const Field> fields, pugi::xml_node element, int nLevel)
    {
        for (const Field& field : fields)
        {
            if (!QvXml::AppendTextField(element, field.m_lpszName, TextOf(object, field), nLevel))
                return false;
        }
        return true;
    }

    // Reads node into the field of its name (letter case counts); false when no field has that name.
    static bool Load(T& object, std::span<const Field> fields, pugi::xml_node node)
    {
        if (node.type() != pugi::node_element)
            return false;
        for (const Field& field : fields)
        {
            if (!QvXml::NameIs(node, field.m_lpszName))
                continue;
            const QString strText = QvXml::Text(node);
            switch (field.m_eKind)
            {
            case Field::eString:
                object.*field.m_pString = strText;
                break;
            case Field::eInt:
            case Field::eFlag:
                object.*field.m_pInt = SettingsText::ToInt(strText);
                break;
            case Field::eUInt16:
                object.*field.m_pUInt16 = static_cast<uint16_t>(SettingsText::ToInt(strText));
                break;
            }
            return true;
        }
        return false;
    }

    static void Copy(T& target, const T& source, std::span<const Field> fields)
    {
        for (const Field& field : fields)
        {
            switch (field.m_eKind)
            {
            case Field::eString:
                target.*field.m_pString = source.*field.m_pString;
                break;
            case Field::eInt:
            case Field::eFlag:
                target.*field.m_pInt = source.*field.m_pInt;
                break;
            case Field::eUInt16:
                target.*field.m_pUInt16 = source.*field.m_pUInt16;
                break;
            }
        }
    }

    static bool Equal(const T& a, const T& b, std::span<const Field> fields)
    {
        for (const Field& field : fields)
        {
            switch (field.m_eKind)
            {
            case Field::eString:
                if (a.*field.m_pString != b.*field.m_pString)
                    return false;
                break;
            case Field::eInt:
            case Field::eFlag:
                if (a.*field.m_pInt != b.*field.m_pInt)
                    return false;
                break;
            case Field::eUInt16:
                if (a.*field.m_pUInt16 != b.*field.m_pUInt16)
                    return false;
                break;
            }
        }
        return true;
    }

    // The value of the first field whose name equals strKey, letter case ignored; false when none.
    static bool Value(const T& object, std::span<const Field> fields, const QString& strKey, QVariant& value)
    {
        for (const Field& field : fields)
        {
            if (strKey.compare(QLatin1String(field.m_lpszName), Qt::CaseInsensitive) != 0)
                continue;
            switch (field.m_eKind)
            {
            case Field::eString:
                value = QVariant(object.*field.m_pString);
                break;
            case Field::eInt:
                value = QVariant(static_cast<int>(object.*field.m_pInt));
                break;
            case Field::eFlag:
                value = QVariant(object.*field.m_pInt != 0);
                break;
            case Field::eUInt16:
                value = QVariant(static_cast<int>(object.*field.m_pUInt16));
                break;
            }
            return true;
        }
        return false;
    }

private:
    static QString TextOf(const T& object, const Field& field)
    {
        switch (field.m_eKind)
        {
        case Field::eString:
            return object.*field.m_pString;
        case Field::eInt:
        case Field::eFlag:
            return QvXml::FormatInt(object.*field.m_pInt);
        case Field::eUInt16:
            return QvXml::FormatInt(object.*field.m_pUInt16);
        }
        return QString();
    }
};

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
