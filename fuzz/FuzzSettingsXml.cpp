// Every settings class reads the same document: settings files come from users and imported packages.
#include "morrowfen/drawing/CandidatePaperList.h"
#include "morrowfen/extraction/BomConfig.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/settings/PdfConvertConfig.h"
#include "morrowfen/settings/PredefineDrawingFormList.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "morrowfen/settings/ProportionList.h"

#include <QByteArray>

template <class T> void ReadAs(pugi::xml_node root)
{
    T config;
    config.LoadFromXML(root, nullptr, nullptr);
    pugi::xml_document out;
    config.SaveToXML(out.append_child("Out"), 0, nullptr);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    pugi::xml_document doc;
    const QByteArray text(reinterpret_cast<const char*>(pData), static_cast<qsizetype>(nSize));
    if (!QvXml::LoadStringKeepingBlanks(doc, text))
        return 0;
    const pugi::xml_node root = doc.document_element();
    ReadAs<CPrintSettingConfig>(root);
    ReadAs<CPdfConvertConfig>(root);
    ReadAs<CInforKestrinConfig>(root);
    ReadAs<CProportionList>(root);
    ReadAs<CPredefineDrawingFormList>(root);
    ReadAs<CCandidatePaperList>(root);
    ReadAs<CBOMConfig>(root);
    return 0;
}
