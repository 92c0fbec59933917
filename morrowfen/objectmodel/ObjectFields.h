#pragma once

#include "morrowfen/objectmodel/DwRect.h"
#include "morrowfen/objectmodel/InforObject.h"
#include "morrowfen/objectmodel/QvNumber.h"
#include "morrowfen/objectmodel/QvXml.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <span>
#include <type_traits>

class CKestrinContex;

// The fields of a persistent class described once, in file order, so that writing, reading, copying,
// comparing and looking up by name follow one table. Each field's name is its XML element and its look-up
// key. A field of the odd kind (two members in one element, a nested element, a list) brings its own
// three steps; a field that is copied but never written is marked NotStored. Plain classes that are no
// persistent object (a part written inside another's element) use the table too, without a Base field.
template <class T> struct ObjectField
{
    enum Kind
    {
        eString,
        eInt,
        eFlag, // an int used as a yes/no value: looked up as a boolean
        eUInt16,
        eDouble,
        ePoint,    // "x,y", six decimals each
        eObjectId, // the handle text of the object named
        eBase,     // the "CInforObject" element: the object-model part, never copied
        eCustom,
    };

    using SaveFn = bool (*)(const T& object, pugi::xml_node element, const char* lpszName, int nLevel,
                            CKestrinContex* pContext);
    using LoadFn = void (*)(T& object, pugi::xml_node node, CKestrinContex* pContext);
    using CopyFn = void (*)(T& target, const T& source);

    const char* m_lpszName = nullptr;
    Kind m_eKind = eString;
    QString T::*m_pString = nullptr;
    int32_t T::*m_pInt = nullptr;
    uint16_t T::*m_pUInt16 = nullptr;
    double T::*m_pDouble = nullptr;
    DwPoint T::*m_pPoint = nullptr;
    CInforDbObjectID T::*m_pId = nullptr;
    SaveFn m_pfnSave = nullptr;
    LoadFn m_pfnLoad = nullptr;
    CopyFn m_pfnCopy = nullptr; // null: a custom field that a copy leaves alone
    bool m_bStored = true;
    bool m_bOmitDefault = false;
    int32_t m_nDefault = 0;

    static constexpr ObjectField Text(const char* lpszName, QString T::*p)
    {
        ObjectField f{lpszName, eString};
        f.m_pString = p;
        return f;
    }
    static constexpr ObjectField Int(const char* lpszName, int32_t T::*p)
    {
        ObjectField f{lpszName, eInt};
        f.m_pInt = p;
        return f;
    }
    static constexpr ObjectField Flag(const char* lpszName, int32_t T::*p)
    {
        ObjectField f{lpszName, eFlag};
        f.m_pInt = p;
        return f;
    }
    static constexpr ObjectField UInt16(const char* lpszName, uint16_t T::*p)
    {
        ObjectField f{lpszName, eUInt16};
        f.m_pUInt16 = p;
        return f;
    }
    static constexpr ObjectField Double(const char* lpszName, double T::*p)
    {
        ObjectField f{lpszName, eDouble};
        f.m_pDouble = p;
        return f;
    }
    static constexpr ObjectField Point(const char* lpszName, DwPoint T::*p)
    {
        ObjectField f{lpszName, ePoint};
        f.m_pPoint = p;
        return f;
    }
    static constexpr ObjectField Id(const char* lpszName, CInforDbObjectID T::*p)
    {
        ObjectField f{lpszName, eObjectId};
        f.m_pId = p;
        return f;
    }
    static constexpr ObjectField Base() { return ObjectField{"CInforObject", eBase}; }
    static constexpr ObjectField Custom(const char* lpszName, SaveFn pfnSave, LoadFn pfnLoad,
                                        CopyFn pfnCopy = nullptr)
    {
        ObjectField f{lpszName, eCustom};
        f.m_pfnSave = pfnSave;
        f.m_pfnLoad = pfnLoad;
        f.m_pfnCopy = pfnCopy;
        return f;
    }
    // The same field kept in memory only: copied and compared, never written or read.
    constexpr ObjectField NotStored() const
    {
        ObjectField f = *this;
        f.m_bStored = false;
        return f;
    }
    // A number added to a class after its files were out: written only when it is not nDefault, so that
    // the files of those who keep the default keep their bytes; a file without it reads as the default
    // the object was made with.
    constexpr ObjectField WrittenUnless(int32_t nDefault) const
    {
        ObjectField f = *this;
        f.m_bOmitDefault = true;
        f.m_nDefault = nDefault;
        return f;
    }
};

// Copies made through the table carry the fields only: the object-model part (handle, project, entry) is
// never among them, so a copy-constructed object is a new, unbound one and an assignment keeps the
// target's identity.
template <class T> class ObjectFields
{
public:
    using Field = ObjectField<T>;

    // Writes every stored field into element, one level below nLevel's indentation; false when the
    // document refused a node.
    static bool Save(T& object, std::span<const Field> fields, pugi::xml_node element, int nLevel,
                     CKestrinContex* pContext = nullptr)
    {
        for (const Field& field : fields)
        {
            if (field.m_bStored && !SaveField(object, field, element, nLevel, pContext))
                return false;
        }
        return true;
    }

    // The stored fields and the closing indentation: what SaveToXML answers (1, or 0 when a node was
    // refused).
    static int SaveElement(T& object, std::span<const Field> fields, pugi::xml_node element, int nLevel,
                           CKestrinContex* pContext = nullptr)
    {
        if (!Save(object, fields, element, nLevel, pContext))
            return 0;
        return QvXml::CloseElement(element, nLevel) ? 1 : 0;
    }

    // Reads node into the first stored field of its name (letter case counts); false when no field has
    // that name.
    static bool Load(T& object, std::span<const Field> fields, pugi::xml_node node,
                     CKestrinContex* pContext = nullptr, void* pData = nullptr)
    {
        if (node.type() != pugi::node_element)
            return false;
        for (const Field& field : fields)
        {
            if (!field.m_bStored || !QvXml::NameIs(node, field.m_lpszName))
                continue;
            LoadField(object, field, node, pContext, pData);
            return true;
        }
        return false;
    }

    // Reads every child element of element; elements of no field's name are skipped.
    static void LoadElement(T& object, std::span<const Field> fields, pugi::xml_node element,
                            CKestrinContex* pContext = nullptr, void* pData = nullptr)
    {
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
            Load(object, fields, child, pContext, pData);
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
            case Field::eDouble:
                target.*field.m_pDouble = source.*field.m_pDouble;
                break;
            case Field::ePoint:
                target.*field.m_pPoint = source.*field.m_pPoint;
                break;
            case Field::eObjectId:
                target.*field.m_pId = source.*field.m_pId;
                break;
            case Field::eBase:
                break;
            case Field::eCustom:
                if (field.m_pfnCopy)
                    field.m_pfnCopy(target, source);
                break;
            }
        }
    }

    // Equal in every field of a plain kind; the object-model part and custom fields are not compared.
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
            case Field::eDouble:
                if (a.*field.m_pDouble != b.*field.m_pDouble)
                    return false;
                break;
            case Field::ePoint:
                if (a.*field.m_pPoint != b.*field.m_pPoint)
                    return false;
                break;
            case Field::eObjectId:
                if (a.*field.m_pId != b.*field.m_pId)
                    return false;
                break;
            case Field::eBase:
            case Field::eCustom:
                break;
            }
        }
        return true;
    }

    // The value of the first field whose name equals strKey, letter case ignored; false, with value
    // untouched, when none. Only fields with a plain value (texts and numbers) are looked up.
    //
    // What a class answers for an unknown key follows its base: the settings objects override the
    // settings base's look-up, which answers 0 whatever the key, and answer 0 too; the watermark, stamp
    // and QR-code items have no such base and answer -1.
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
                return true;
            case Field::eInt:
                value = QVariant(static_cast<int>(object.*field.m_pInt));
                return true;
            case Field::eFlag:
                value = QVariant(object.*field.m_pInt != 0);
                return true;
            case Field::eUInt16:
                value = QVariant(static_cast<int>(object.*field.m_pUInt16));
                return true;
            case Field::eDouble:
                value = QVariant(object.*field.m_pDouble);
                return true;
            case Field::ePoint:
            case Field::eObjectId:
            case Field::eBase:
            case Field::eCustom:
                break;
            }
        }
        return false;
    }

    // "x,y" with six decimals, as the task files have always held points.
    static QString FormatPoint(const DwPoint& pt) { return QString::asprintf("%f,%f", pt.x, pt.y); }
    // Two numbers on either side of the first comma; false for a text without one.
    static bool ParsePoint(const QString& strText, double& x, double& y)
    {
        const qsizetype nComma = strText.indexOf(u',');
        if (nComma < 0)
            return false;
        x = QvNumber::LeadingDouble(strText.left(nComma));
        y = QvNumber::LeadingDouble(strText.mid(nComma + 1));
        return true;
    }

private:
    static bool SaveField(T& object, const Field& field, pugi::xml_node element, int nLevel,
                          CKestrinContex* pContext)
    {
        const char* lpszName = field.m_lpszName;
        // Numbers are written from a buffer on the stack: a save writes hundreds of thousands.
        char buffer[QvNumber::kFormatBuffer];
        switch (field.m_eKind)
        {
        case Field::eString:
            return QvXml::AppendTextField(element, lpszName, object.*field.m_pString, nLevel);
        case Field::eInt:
        case Field::eFlag:
            if (field.m_bOmitDefault && object.*field.m_pInt == field.m_nDefault)
                return true;
            return QvXml::AppendTextField(element, lpszName,
                                          QvNumber::FormatInt(object.*field.m_pInt, buffer), nLevel);
        case Field::eUInt16:
            return QvXml::AppendTextField(element, lpszName,
                                          QvNumber::FormatInt(object.*field.m_pUInt16, buffer), nLevel);
        case Field::eDouble:
            return QvXml::AppendTextField(
                element, lpszName, QvNumber::FormatGeneral(object.*field.m_pDouble, 15, buffer), nLevel);
        case Field::ePoint:
        {
            const DwPoint& pt = object.*field.m_pPoint;
            char text[2 * 320];
            if (QvNumber::FormatFixedPair(pt.x, pt.y, text, sizeof(text)))
                return QvXml::AppendTextField(element, lpszName, text, nLevel);
            return QvXml::AppendTextField(element, lpszName, FormatPoint(pt), nLevel);
        }
        case Field::eObjectId:
            return CInforObject::AppendIdField(element, lpszName, object.*field.m_pId, nLevel);
        case Field::eBase:
            if constexpr (std::is_base_of_v<CInforObject, T>)
                return object.SaveInforObjectField(element, nLevel, pContext);
            return false;
        case Field::eCustom:
            return field.m_pfnSave(object, element, lpszName, nLevel, pContext);
        }
        return false;
    }

    static void LoadField(T& object, const Field& field, pugi::xml_node node, CKestrinContex* pContext,
                          void* pData)
    {
        switch (field.m_eKind)
        {
        case Field::eString:
            object.*field.m_pString = QvXml::Text(node);
            break;
        case Field::eInt:
        case Field::eFlag:
            object.*field.m_pInt = QvNumber::LeadingInt(QvXml::Text(node));
            break;
        case Field::eUInt16:
            object.*field.m_pUInt16 = static_cast<uint16_t>(QvNumber::LeadingInt(QvXml::Text(node)));
            break;
        case Field::eDouble:
            object.*field.m_pDouble = QvNumber::LeadingDouble(QvXml::Text(node));
            break;
        case Field::ePoint:
        {
            DwPoint& pt = object.*field.m_pPoint;
            if (!ParsePoint(QvXml::Text(node), pt.x, pt.y))
                pt = DwPoint(0.0, 0.0);
            break;
        }
        case Field::eObjectId:
            object.*field.m_pId = CInforObject::IdFromXML(node, pContext);
            break;
        case Field::eBase:
            if constexpr (std::is_base_of_v<CInforObject, T>)
                object.CInforObject::LoadFromXML(node, pContext, pData);
            break;
        case Field::eCustom:
            field.m_pfnLoad(object, node, pContext);
            break;
        }
    }
};
