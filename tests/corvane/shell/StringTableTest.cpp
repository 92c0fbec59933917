/*
 * Checks that looking up a text by its id gives the expected wording, whichever source serves it.
 * Two tests use the list typed in here: one loads the language library from disk, the other points
 * the shared resource module at the built-in table and goes through the lookup calls. A third
 * takes the ids and written texts the program itself declares and holds library, built-in table
 * and lookup against them. The last reads the table's source rows directly, because a repeated id
 * no longer shows once a lookup returns a single text.
 */
#include "corvane/shell/LanguageResources.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/SharedGlobals.h"

#include <QHash>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace
{
// One expected lookup result. The text points at a string literal, which lives as long as the
// program, so a row owns nothing and needs no cleanup. Texts may repeat under different ids: 258
// and 267 both read 左上, and 163 and 250 both read 任务被取消, so a text does not identify its id.
struct Cited
{
    // Rows stand in ascending order of id, with gaps. A number in a gap, such as 124, is simply
    // not checked by this list.
    int nId;
    // Read up to its terminating zero, since fromUtf16 is called without a length. Placeholders
    // and control characters belong to the text: row 40031 expects 配置%d with the %d still in
    // place, and row 1321 holds two halves with a line break between them.
    const char16_t* lpszText;
};

// Every text the program, its library and its dialogs look up by id, as the user is to read it. Where a
// text written beside the lookup in the code differs, this one is the one shown.
const Cited kTexts[] = {
    {123, u"信息浏览"},
    {125, u"开始重建产品结构树..."},
    {126, u"构建产品结构树"},
    {127, u"信息提取配置被更新"},
    {131, u"OLE 初始化失败。请确保 OLE 库是正确的版本。"},
    {134, u"文件%s已经存在,忽略"},
    {135, u"任务信息输出"},
    {136, u"正在处理文件%s... 加载成功！"},
    {137, u"文件名:%s"},
    {138, u"原始大小:%s; 比例：%s"},
    {139, u"输出大小:%s; 比例：%s"},
    {142, u"自定义大小"},
    {144, u"幅面"},
    {145, u"比例"},
    {146, u"文件全名"},
    {147, u"图纸文件的全路径名"},
    {148, u"原始幅面"},
    {149, u"图纸的原始图幅大小"},
    {150, u"图纸信息提取成功"},
    {151, u"图框宽度"},
    {153, u"图框的宽度"},
    {155, u"图框高度"},
    {157, u"图纸清单"},
    {158, u"标准"},
    {160, u"判别表达式脚本错误，可能是由于判别表达式书写格式不正确"},
    {161, u"条件"},
    {162, u"更新日期"},
    {163, u"任务被取消"},
    {165, u"文件名"},
    {167, u"文件路径"},
    {168, u"就绪"},
    {169, u"汇总配置被更新"},
    {171, u"打印设置被更新"},
    {172, u"PDF转换配置被更新"},
    {173, u"预定义图纸幅面被更改"},
    {174, u"一次选择的文件过多，请重新选择"},
    {175, u"材料清单"},
    {177, u"折算幅面"},
    {178, u"节点属性"},
    {180, u"基本属性"},
    {181, u"标题属性"},
    {182, u"图框的高度"},
    {183, u"绘图比例"},
    {184, u"图纸的原始绘图比例"},
    {186, u"小计凭据清单"},
    {187, u"预定义比例列表被更新"},
    {188, u"候选纸张列表被更新"},
    {194, u"替代字体没找到"},
    {200, u"信息提取警告-没有正确提取图纸信息，可能是由于信息提取配置不正确"},
    {203, u"图纸的关键词信息为空"},
    {204, u"重复添加的档案文件被忽略"},
    {205, u"签字"},
    {206, u"是"},
    {207, u"否"},
    {208, u"图纸重复签字被忽略"},
    {209, u"等待..."},
    {210, u"%s文件未找到"},
    {212, u"过滤判定表达式脚本错误，可能是由于过滤判定表达式书写格式不正确"},
    {213, u"自定义分类判定表达式脚本错误，可能是由于分类判定表达式书写格式不正确"},
    {214, u"汇总表达式脚本错误，可能是由于汇总表达式书写格式不正确，或输入参数不正确"},
    {216, u"引用路径"},
    {219, u"正打印"},
    {220, u"待打印"},
    {221, u"已打印"},
    {227, u"读入文件时，发生错误"},
    {228, u"后台线程忙，不能切换视图"},
    {229, u"不能执行命令，因后台线程正忙"},
    {230, u"对象类型错误"},
    {231, u"打开对象错误"},
    {232, u"不能识别的文件版本标记"},
    {233, u"无法从文件中读取"},
    {234, u"在文件中，找不到交叉引用表开始"},
    {235, u"在文件中，找不到交叉引用标记"},
    {236, u"交叉引用表不完整"},
    {237, u"向项目中添加对象失败"},
    {238, u"读取对象失败"},
    {239, u"不能创建XML文件对象"},
    {240, u"读XML文件错误"},
    {241, u"输出DWG文件的过程中，发现错误"},
    {242, u"未安装指定的打印机"},
    {243, u"PDFCreator初始化失败"},
    {244, u"正在输出%s"},
    {245, u"共 %d 页"},
    {246, u"第 %d 页"},
    {247, u"PDFCreator纸张设置错误"},
    {248, u"DWG输出路径指定错误"},
    {249, u"输出文件超时"},
    {250, u"任务被取消"},
    {251, u"输出文件失败"},
    {252, u"文件%s输出成功."},
    {253, u"数据非法"},
    {254, u"填入纸张的宽度太大，打印机无法支持，请重新输入宽度！"},
    {255, u"填入纸张的长度太大，打印机无法支持，请重新输入长度！"},
    {256, u"发票浏览"},
    {257, u"发票文件(*.pdf)|*.pdf|所有文件 (*.*)|*.*||"},
    {258, u"左上"},
    {259, u"中上"},
    {260, u"右上"},
    {261, u"左中"},
    {262, u"正中"},
    {263, u"右中"},
    {264, u"左下"},
    {265, u"中下"},
    {266, u"右下"},
    {267, u"左上"},
    {268, u"中上"},
    {269, u"右上"},
    {270, u"左中"},
    {271, u"正中"},
    {272, u"右中"},
    {273, u"左下"},
    {274, u"中下"},
    {275, u"右下"},
    {276, u"新配置"},
    {277, u"名称重复"},
    {278, u"Brelmont Corvane"},
    {279, u"发票已经打印过"},
    {282, u"打印时间"},
    {283, u"日志数量"},
    {284, u"发票被打印过，忽略"},
    {285, u"纸张的长度不能为零，请重新输入！"},
    {286, u"纸张的宽度不能为零，请重新输入！"},
    {288, u"不允许选择比A4大的纸张，请重新输入！"},
    {293, u"PDFCreator没有被正确的安装，要求安装PDFCreator 1.6 或 版本号大于等于3.5 的版本"},
    {294, u"文件输出目录错误"},
    {295, u"创建数据库错误"},
    {296, u"打开数据库失败"},
    {297, u"关闭数据库失败"},
    {298, u"添加日志记录到数据库失败"},
    {299, u"写XML文件失败"},
    {300, u"查询日志记录错误"},
    {350, u"对齐"},
    {1321, u"按幅面分类的发票清单\n按幅面分类的发票清单"},
    {1323, u"按页面分类的发票清单\n按页面分类的发票清单"},
    {1324, u"图纸文件清单\n图纸文件清单"},
    {32051, u"幅面清单"},
    {32052, u"文件清单"},
    {32053, u"自定义"},
    {32054, u"第%d页"},
    {32055, u"图纸清单"},
    {32056, u"发票清单"},
    {33066, u"排序"},
    {33079, u"重排(&O)"},
    {33093, u"图纸清单\n图纸清单"},
    {33154, u"裁剪方式"},
    {40000, u"多种:已选择多个比例!"},
    {40001, u"%s图纸单位=%s图形单位."},
    {40002, u"此操作将恢复为默认的比例,自定义的比例将被移除.恢复默认比例吗?"},
    {40003, u"添加比例"},
    {40004, u"编辑比例"},
    {40005, u"请输入此比例的名称!"},
    {40006, u"非法的比例值!"},
    {40007, u"%s为已存在且被引用的比例.请重新输入不同的名称."},
    {40008, u"英寸"},
    {40009, u"毫米"},
    {40010, u"名称"},
    {40011, u"单位"},
    {40012, u"长度"},
    {40013, u"宽度"},
    {40014, u"%s为已存在的幅面.请重新输入不同的名称."},
    {40015, u"未知"},
    {40016, u"此操作将恢复为默认的幅面,自定义的幅面将被移除.恢复默认幅面吗?"},
    {40017, u"自动"},
    {40018, u"所有图片(*.emf;*.wmf;*.jpg;*.jpeg;*.jfif;*.jpe;*.png;*.bmp;*.dib;*.tif;*.tiff)|*.emf;*.wmf;*."
            u"jpg;*.jpeg;*.jfif;*.jpe;*.png;*.bmp;*.dib;*.tif;*.tiff|JPEG "
            u"(*.jpg;*.jpeg;*.jfif;*.jpe)|*.jpg;*.jpeg;*.jfif;*.jpe|PNG (*.png)|*.png|BMP "
            u"(*.bmp;*.dib)|*.bmp;*.dib|TIFF (*.tif;*.tiff)|*.tif;*.tiff|所有文件 (*.*)|*.*||"},
    {40019, u"公司绝密"},
    {40020, u"审阅样本"},
    {40021, u"禁止带出"},
    {40022, u"单倍行距"},
    {40023, u"1.5倍行距"},
    {40024, u"2倍行距"},
    {40025, u"固定值"},
    {40026, u"多倍行距"},
    {40027, u"当前配置：\t"},
    {40028, u"确定要删除 “%s” 配置吗？注：此选项不可恢复！"},
    {40029, u"输入新的配置名"},
    {40030, u"%s  已经存在"},
    {40031, u"配置%d"},
    {40032, u"新建配置"},
    {40034, u"名称不能为空"},
    {40035, u"过滤条件"},
    {40036, u"过滤器名称"},
    {40037, u"过滤判定表达式"},
    {40040, u"原图纸文件位置保存"},
    {40041, u"原图纸文件位置子目录保存"},
    {40042, u"指定保存位置"},
    {40043, u"状态"},
    {40044, u"打印机"},
    {40045, u"名称"},
    {40046, u"宽(mm)"},
    {40047, u"长(mm)"},
    {40048, u"宽(inch)"},
    {40049, u"长(inch)"},
    {40050, u"介质类型"},
    {40051, u"卷筒纸"},
    {40052, u"单页纸"},
    {40053, u"与项目名相同"},
    {40054, u"附加页边距"},
    {40055, u"竖放时页边距\t\t上:%0.2f mm\t\t下:%0.2f mm\n\t\t\t左:%0.2f mm\t\t右:%0.2f "
            u"mm\n\n横放时页边距\t\t上:%0.2f mm\t\t下:%0.2f mm\n\t\t\t左:%0.2f mm\t\t右:%0.2f mm"},
    {40056, u"没有选择打印机，确定要关闭设置窗口吗？"},
    {40057, u"此操作将恢复默认打印机设置,自定义的设置将被移除.确认恢复吗?"},
    {40058, u"最大自定义纸张"},
    {40062, u"输出PDF失败！"},
    {40071, u"发票列表"},
    {40546, u"幅面"},
    {40548, u"加长"},
    {40631, u"未知错误"},
    {40632, u"文件打开错误"},
    {40633, u"文件保存错误"},
    {40634, u"内存分配错误"},
    {40635, u"图纸中不包含任何图框，或者图框不封闭"},
    {40636, u"比例识别不正确，可能是因为装订边宽度不正确"},
    {40637, u"字体文件没有找到"},
    {40638, u"图纸排版警告-图纸幅面超出了纸张大小"},
    {40639, u"图纸排版警告-图纸没有被排版，可能是由于找不到合适的纸张排版该图纸"},
    {40640, u"图纸的外部引用文件没有找到，需要将外部引用文件复制到支持文件目录下"},
    {40641, u"打印样式文件没有找到，需要将打印样式文件复制到支持文件目录下"},
    {40642, u"图纸排版警告-没有任何备选纸张设置"},
    {40652, u"输出"},
    {40686, u"PDF文件输出设置"},
    {40687, u"为每张图纸单独输出PDF文件"},
    {40688, u"整个打印任务输出为PDF"},
    {40693, u"选择配置文件的导出路径"},
    {40694, u"成功导入配置文件：“%s”到Brelmont配置目录"},
    {40695, u"成功导出配置文件：“%s”到路径“%s”下"},
    {40698, u"%s包含错误或不存在,点击确定保存"},
    {40705, u"选择EXCEL的导出路径"},
    {40706, u"没有被选中的表项"},
    {40707, u"路径无效，请重新填写"},
    {40711, u"成功导出全部配置文件到路径“%s”下"},
    {40712, u"汇总表显示字段中%s没有匹配的汇总表达式，是否需要系统自动匹配？"},
    {40713, u"正在输出报表..."},
    {40714, u"输出报表完成"},
    {40715, u"输出遇到错误！"},
    {40717, u"是否将此配置应用于当前项目"},
    {40719, u"输出幅面"},
    {40720, u"图纸的打印输出幅面"},
    {40721, u"输出比例"},
    {40722, u"图纸缩放打印比例"},
    {40723, u"比例格式输入错误"},
    {40724, u"*多种*"},
    {40726, u"配置名称"},
    {40728, u"图信息提取"},
    {40729, u"汇总表"},
    {40730, u"图纸打印/PLT"},
    {40731, u"PDF转换"},
    {40732, u"图纸幅面"},
    {40733, u"图纸比例"},
    {40734, u"属性名"},
    {40735, u"显示名"},
    {40736, u"左下角位置"},
    {40737, u"宽  ,  高 "},
    {40738, u"主键"},
    {40739, u"索引"},
    {40740, u"隐藏"},
    {40741, u"签字"},
    {40742, u"字段名"},
    {40743, u"左边界位置"},
    {40744, u"右边界位置"},
    {40747, u"请输入合理的长度值！"},
    {40748, u"请输入合理的宽度值！"},
    {40749, u"填入纸张的宽度太大，打印机无法支持，请重新输入宽度"},
    {40750, u"填入纸张的长度太大，打印机无法支持，请重新输入长度"},
    {40751, u"纸张的宽度不能为零，请重新输入！"},
    {40752, u"纸张的长度不能为零，请重新输入"},
    {40753, u"纸张的宽度大于长度，请重新输入！"},
    {40758, u"确定要删除所有选中项？"},
    {40759, u"确定要删除当前项？"},
    {40760, u"开始项目打包..."},
    {40761, u"结束项目打包"},
    {40764, u"发票打印"},
    {40765, u"发票属性"},
    {40842, u"==========本次： 加载成功 文件 %d\n 个，图纸 %d\n 个，失败文件 %d\n 个=========="},
    {40843, u"==========累计： 文件 %d\n 个，图纸 %d\n 个=========="},
    {40854, u"是否添加子文件夹下的文件"},
    {40856, u"所有文件(*.*)"},
    {40857, u"名称"},
    {40858, u"路径"},
    {40873, u"日志文件(*.log)|*.log||"},
    {40875, u"是否删除全部历史记录？"},
    {40876, u"是否删除当前记录？"},
    {40877, u"文件名"},
    {40878, u"文件路径"},
    {40879, u"图纸数量"},
    {40881, u"数量"},
    {40882, u"共计%d个文件 其中:"},
    {40883, u"文件数量"},
    {40902, u"浏览"},
    {40912, u"指定保存位置子目录保存"},
};
} // namespace

// The language library delivered beside the program holds each text under its id.
TEST(StringTableTest, TheLanguageLibraryHoldsEveryTextUnderItsId)
{
    // A separate object, asked directly. The shared resource module plays no part here, so a
    // failure points at the library and not at the lookup path.
    CLanguageResources library;
    // The macro has to expand to a string literal, because QStringLiteral builds its data at
    // compile time. The load is asserted, as otherwise a missing library would be reported again
    // for every row.
    ASSERT_TRUE(library.Load(QStringLiteral(QV_LANGUAGE_LIBRARY)));
    // The checks in the loop are EXPECT, so one run lists all the differing ids instead of
    // stopping at the first.
    for (const Cited& cited : kTexts)
    {
        // Fresh for each row: a text left over from the row before could otherwise hide a lookup
        // that wrote nothing.
        QString strText;
        // Success and wording are checked apart, which tells an id that is absent from one whose
        // text differs.
        EXPECT_TRUE(library.LoadString(cited.nId, strText)) << cited.nId;
        // The whole text is compared, tabs, line breaks and unfilled %s included. A translator's
        // change in punctuation alone, such as ！ to !, fails here.
        EXPECT_EQ(strText, QString::fromUtf16(cited.lpszText)) << cited.nId;
    }
}

// Without the library the program's own table gives the same texts, and so does every lookup through the
// shared resource module, which gives nothing for an id it lacks.
TEST(StringTableTest, TheBuiltInTableAndTheResourceLookupsGiveTheSameTexts)
{
    // The resource instance is static, shared by all the code in the process, so the pointer is
    // kept for restoring at the end.
    const QvStringTable* pSaved = CSharedGlobals::GetResourceInstance();
    // Selects the built-in table by address. Both lookups below take an id and no table, so this
    // setting is what decides where they read.
    CSharedGlobals::SetResourceInstance(&BuiltInStringTable());
    for (const Cited& cited : kTexts)
    {
        // Two entry points are held to the same text, the CResourceString object and the free
        // function LoadResString, so that neither can drift from the other.
        EXPECT_EQ(CResourceString(cited.nId, QString()).Text(), QString::fromUtf16(cited.lpszText))
            << cited.nId;
        EXPECT_EQ(LoadResString(cited.nId), QString::fromUtf16(cited.lpszText)) << cited.nId;
    }
    // Reached even after mismatches, because the loop uses EXPECT and not ASSERT, which would
    // return early. Without this line, tests run later in the same process would go on reading the
    // built-in table.
    CSharedGlobals::SetResourceInstance(pSaved);
}

// The program's own messages, titles and menu items: each id the code loads them by gives, from the library
// and from the built-in table alike, the Chinese text written beside its name.
TEST(StringTableTest, EveryTextTheProgramLoadsByNameIsInBothTablesInChinese)
{
    CLanguageResources library;
    // Stops here on failure, as the comparisons below need both sources.
    ASSERT_TRUE(library.Load(QStringLiteral(QV_LANGUAGE_LIBRARY)));
    // Matches one character from U+4E00 to U+9FFF, the main block of Chinese characters.
    // Full-width punctuation such as ， (U+FF0C) lies outside it and does not count. Being static,
    // the pattern is built once.
    static const QRegularExpression chinese(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
    // The ids come from the program's own list, so an id added there is checked without a change
    // here.
    for (int nId : kProgramTextIds)
    {
        // Adds the id to each failure message of this pass, which is why the lookups below do not
        // print it themselves.
        SCOPED_TRACE(nId);
        // The reference for the rest of the pass: library, built-in table and lookup are each
        // compared with this text, not with one another.
        const QString strWritten = QString::fromUtf16(ProgramTextBuiltIn(nId));
        // One Chinese character is enough, so mixed texts like PDF转换 pass, while a text left
        // wholly in Latin letters fails.
        EXPECT_TRUE(strWritten.contains(chinese)) << strWritten.toStdString();
        QString strLibrary, strBuiltIn;
        EXPECT_TRUE(library.LoadString(nId, strLibrary));
        EXPECT_TRUE(BuiltInStringTable().LoadString(nId, strBuiltIn));
        EXPECT_EQ(strLibrary, strWritten);
        EXPECT_EQ(strBuiltIn, strWritten);
        // Goes through the shared resource instance, which this test leaves as it finds it.
        EXPECT_EQ(LoadResString(nId), strWritten);
    }
}

// An id given twice would let one text silently replace another in both tables.
TEST(StringTableTest, EveryIdOfTheTableIsGivenOnce)
{
    // Collects all texts given for an id instead of keeping one, so that a second row for the same
    // id stays visible.
    QHash<int, QStringList> texts;
// Turns each row of the included table into a statement that appends its text to the list of its
// id. The first row for an id creates the list; a second makes its size 2. The definition must
// stand before the include and is removed after it, so that the name is free again.
#define QV_STRING(id, text) texts[id] << QString::fromUtf16(text);
#include "resources/StringTable.inc"
#undef QV_STRING
    // An id is in the hash only if some row appended to it, so a size other than 1 means a repeat.
    // The message joins the competing texts with a bar, showing which rows to look for.
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        EXPECT_EQ(it.value().size(), 1) << it.key() << ": " << it.value().join(u" | ").toStdString();
}
