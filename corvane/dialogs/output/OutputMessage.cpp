#include "corvane/dialogs/output/OutputMessage.h"

#include "morrowfen/objectmodel/ResourceString.h"

#include <QMessageBox>

namespace
{
COutputMessage::Handler& CurrentHandler()
{
    static COutputMessage::Handler handler;
    return handler;
}

struct StringEntry
{
    int nId;
    const char* pszText;
};

const StringEntry g_strings[] = {
    {253, "数据非法"},
    {254, "填入纸张的宽度太大，打印机无法支持，请重新输入宽度！"},
    {255, "填入纸张的长度太大，打印机无法支持，请重新输入长度！"},
    {258, "左上"},
    {259, "中上"},
    {260, "右上"},
    {261, "左中"},
    {262, "正中"},
    {263, "右中"},
    {264, "左下"},
    {265, "中下"},
    {266, "右下"},
    {267, "左上"},
    {268, "中上"},
    {269, "右上"},
    {270, "左中"},
    {271, "正中"},
    {272, "右中"},
    {273, "左下"},
    {274, "中下"},
    {275, "右下"},
    {276, "新配置"},
    {277, "名称重复"},
    {285, "纸张的长度不能为零，请重新输入！"},
    {286, "纸张的宽度不能为零，请重新输入！"},
    {288, "不允许选择比A4大的纸张，请重新输入！"},
    {40000, "多种:已选择多个比例!"},
    {40001, "%s图纸单位=%s图形单位."},
    {40002, "此操作将恢复为默认的比例,自定义的比例将被移除.恢复默认比例吗?"},
    {40003, "添加比例"},
    {40004, "编辑比例"},
    {40005, "请输入此比例的名称!"},
    {40006, "非法的比例值!"},
    {40007, "%s为已存在且被引用的比例.请重新输入不同的名称."},
    {40008, "英寸"},
    {40009, "毫米"},
    {40010, "名称"},
    {40011, "单位"},
    {40012, "长度"},
    {40013, "宽度"},
    {40014, "%s为已存在的幅面.请重新输入不同的名称."},
    {40015, "未知"},
    {40016, "此操作将恢复为默认的幅面,自定义的幅面将被移除.恢复默认幅面吗?"},
    {40017, "自动"},
    {40018,
     "所有图片(*.emf;*.wmf;*.jpg;*.jpeg;*.jfif;*.jpe;*.png;*.bmp;*.dib;*.tif;*.tiff)|*.emf;*.wmf;*.jpg;"
     "*.jpeg;*.jfif;*.jpe;*.png;*.bmp;*.dib;*.tif;*.tiff|JPEG (*.jpg;*.jpeg;*.jfif;*.jpe)|*.jpg;*.jpeg;"
     "*.jfif;*.jpe|PNG (*.png)|*.png|BMP (*.bmp;*.dib)|*.bmp;*.dib|TIFF (*.tif;*.tiff)|*.tif;*.tiff|"
     "所有文件 (*.*)|*.*||"},
    {40019, "公司绝密"},
    {40020, "审阅样本"},
    {40021, "禁止带出"},
    {40022, "单倍行距"},
    {40023, "1.5倍行距"},
    {40024, "2倍行距"},
    {40025, "固定值"},
    {40026, "多倍行距"},
    {40043, "状态"},
    {40044, "打印机"},
    {40045, "名称"},
    {40046, "宽(mm)"},
    {40047, "长(mm)"},
    {40048, "宽(inch)"},
    {40049, "长(inch)"},
    {40050, "介质类型"},
    {40051, "卷筒纸"},
    {40052, "单页纸"},
    {40054, "附加页边距"},
    {40055, "竖放时页边距\t\t上:%0.2f mm\t\t下:%0.2f mm\n\t\t\t左:%0.2f mm\t\t右:%0.2f "
            "mm\n\n横放时页边距\t\t上:%0.2f "
            "mm\t\t下:%0.2f mm\n\t\t\t左:%0.2f mm\t\t右:%0.2f mm"},
    {40056, "没有选择打印机，确定要关闭设置窗口吗？"},
    {40057, "此操作将恢复默认打印机设置,自定义的设置将被移除.确认恢复吗?"},
    {40058, "最大自定义纸张"},
    {40730, "图纸打印/PLT"},
    {40747, "请输入合理的长度值！"},
    {40748, "请输入合理的宽度值！"},
    {40749, "填入纸张的宽度太大，打印机无法支持，请重新输入宽度"},
    {40750, "填入纸张的长度太大，打印机无法支持，请重新输入长度"},
    {40751, "纸张的宽度不能为零，请重新输入！"},
    {40752, "纸张的长度不能为零，请重新输入"},
    {40753, "纸张的宽度大于长度，请重新输入！"},
    {OutputStrings::kPrinterGone, "打印机“%s”已不存在，请重新选择打印机！"},
    {OutputStrings::kMarginsTooLarge, "页边距超出了纸张的大小，请重新输入页边距！"},
    {OutputStrings::kNotANumber, "请输入一个数字！"},
};
} // namespace

int COutputMessage::Show(QWidget* pParent, const QString& strText, EButtons eButtons)
{
    if (CurrentHandler())
        return CurrentHandler()(pParent, strText, eButtons);
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if (eButtons == eOkCancel)
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
    else if (eButtons == eYesNo)
        buttons = QMessageBox::Yes | QMessageBox::No;
    const QMessageBox::StandardButton answer =
        eButtons == eYesNo ? QMessageBox::question(pParent, QString(), strText, buttons)
                           : QMessageBox::warning(pParent, QString(), strText, buttons);
    switch (answer)
    {
    case QMessageBox::Cancel:
        return eAnswerCancel;
    case QMessageBox::Yes:
        return eAnswerYes;
    case QMessageBox::No:
        return eAnswerNo;
    default:
        return eAnswerOk;
    }
}

void COutputMessage::SetHandler(Handler handler)
{
    CurrentHandler() = std::move(handler);
}

namespace OutputStrings
{
QString Text(int nId)
{
    return CResourceString(nId, QString()).Text();
}

void InsertInto(QvHashStringTable& table)
{
    for (const StringEntry& entry : g_strings)
        table.Insert(entry.nId, QString::fromUtf8(entry.pszText));
}
} // namespace OutputStrings
