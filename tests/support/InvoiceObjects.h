#pragma once

#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/MainUserPreference.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

// What reading invoices into a project needs, tied together: a project, its report, a context pointing
// at both, and the string table the captions are made from installed as the resources. The PDF settings
// are saved when made and put back, with the resources cleared, when it ends.
struct InvoiceObjects
{
    InvoiceObjects()
    {
        CSharedGlobals::SetResourceInstance(&m_strings);
        m_context.m_pProject = &m_project;
        m_context.m_pReport = &m_report;
    }
    ~InvoiceObjects()
    {
        MainUserPreference::m_cPdfConvertConfig = m_saved;
        CSharedGlobals::SetResourceInstance(nullptr);
    }
    InvoiceObjects(const InvoiceObjects&) = delete;
    InvoiceObjects& operator=(const InvoiceObjects&) = delete;

    CPdfConvertConfig m_saved = MainUserPreference::m_cPdfConvertConfig;
    QvHashStringTable m_strings{{{137, QStringLiteral("文件名:%s")},
                                 {138, QStringLiteral("原始大小:%s; 比例：%s")},
                                 {139, QStringLiteral("输出大小:%s; 比例：%s")}}};
    CInforProject m_project;
    CReport m_report;
    CKestrinContex m_context;
};

// Writes a red round seal picture to strSealPath and gives the PDF settings their sample decorations: a
// grey "样本 SAMPLE" watermark, tiled and turned, and the seal stamped inside the lower right corner.
inline bool SetSampleDecorations(const QString& strSealPath)
{
    QImage seal(60, 60, QImage::Format_ARGB32);
    seal.fill(Qt::transparent);
    QPainter painter(&seal);
    painter.setBrush(QColor(220, 0, 0));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRect(0, 0, 60, 60));
    painter.end();
    if (!seal.save(strSealPath, "PNG"))
        return false;
    CWaterMarkConfig watermark;
    watermark.m_nWaterMarkType = 2;
    watermark.m_strWaterMarkText = QStringLiteral("样本 SAMPLE");
    watermark.m_strWaterMarkTextFont = QStringLiteral("Noto Sans CJK SC");
    watermark.m_nWaterMarkTextSize = 80;
    watermark.m_nWaterMarkTextColor = 0xC0C0C0;
    watermark.m_nWaterMarkTextRotation = 300;
    watermark.m_bWaterMarkTextTile = 1;
    watermark.m_nWaterMarkTextVGapType = 3;
    watermark.m_strWaterMarkTextVGapValue = QStringLiteral("60");
    watermark.m_nWaterMarkTextHGapType = 3;
    watermark.m_strWaterMarkTextHGapValue = QStringLiteral("80");
    CStampConfig stamp;
    stamp.m_strStampPictureName = strSealPath;
    stamp.m_nStampScale = 100;
    stamp.m_nReferencePoint = 9;
    stamp.m_nAttachmentPoint = 9;
    stamp.m_nOffsetX = -10;
    stamp.m_nOffsetY = -10;
    MainUserPreference::m_cPdfConvertConfig.SetWaterMarkConfigs({watermark});
    MainUserPreference::m_cPdfConvertConfig.SetStampConfigs({stamp});
    return true;
}
