/*
 * Maps numeric result codes to display text in two steps. A code is first looked up in a constant
 * row table that gives a string id and a built-in English text; the id is then looked up in a hash
 * of Chinese texts, with the built-in text as the fallback. The two lookups are separate
 * functions, so a caller with a code chains them, while a caller that already has a string id uses
 * the second alone.
 */
#include "skiffgate/config/ResultCodes.h"

#include <QHash>

namespace
{
// The id has to be stored, not computed from the code: code 21 has id 162 but code 22 has 165,
// because 163 and 164 are texts that belong to no code. Codes 23 and 24 have no row. Every id
// listed here is also in StringTable, so the English text shows only if an entry is removed there.
const UpdResultRow kRows[] = {
    {0, 141, u"No error"},
    {1, 142, u"Unknown error"},
    {2, 143, u"Canceled"},
    {3, 144, u"Memory error"},
    {4, 145, u"The update service does not answer"},
    {5, 146, u"Error open file"},
    {6, 147, u"Error write file"},
    {7, 148, u"Error read file"},
    {8, 149, u"Read xml error"},
    {9, 150, u"Not enough right"},
    {10, 151, u"do not find any version"},
    {11, 152, u"The version can not update"},
    {12, 153, u"The version is New"},
    {13, 154, u"downloading"},
    {14, 155, u"Update faile"},
    {15, 156, u"roll back faile"},
    {16, 157, u"the path is null"},
    {17, 158, u"delete error!"},
    {18, 159, u"Error load UpdateStrategy.xml"},
    {19, 160, u"Error save UpdateStrategy.xml"},
    {20, 161, u"Error get files from server"},
    {21, 162, u"Error put files to server"},
    {22, 165, u"cannot connect internet"},
    {25, 170, u"cmd not support"},
    {26, 171, u"The update description has no valid signature"},
    {27, 172, u"Unsafe path refused"},
    {28, 173, u"The server's answer is too large"},
    {29, 174, u"The server did not answer in time"},
    {30, 175, u"The update description does not match its folder or product"},
    {31, 176, u"An update to an older version refused"},
};

// Built on the first call and kept until the program ends. Texts with "%s" or "%d" are patterns
// whose arguments are filled by position, so a changed text must keep the number and order of its
// placeholders.
const QHash<int, QString>& StringTable()
{
    static const QHash<int, QString> table = {
        {104, QStringLiteral("正常加载 LauncherCfg.xml")},
        {114, QStringLiteral("检查到有更新 版本为: %s 是否更新?")},
        {121, QStringLiteral("抱歉 回滚失败 请重新安装程序!")},
        {122, QStringLiteral("当前版本不支持更新!")},
        {124, QStringLiteral("当前版本已经是最新!")},
        {126, QStringLiteral("上次更新中断 确认则继续更新,取消则回滚!")},
        {127, QStringLiteral("就绪")},
        {128, QStringLiteral("正在更新...")},
        {129, QStringLiteral("正在回滚...")},
        {130, QStringLiteral("查询不到文件列表...")},
        {131, QStringLiteral("网络不可达服务器...")},
        {132, QStringLiteral("LauncherCfg.xml 加载不成功,请手动打开exe程序.或联系管理员修复!")},
        {133, QStringLiteral("复制 %s -> %s 结果: %s")},
        {134, QStringLiteral("备份 %s -> %s 结果: %s")},
        {135, QStringLiteral("删除 %s 结果: %s")},
        {136, QStringLiteral("成功")},
        {137, QStringLiteral("失败")},
        {138, QStringLiteral("提示")},
        {139, QStringLiteral("准备任务( %d / %d )")},
        {140, QStringLiteral("下载通过的配置文件路径 %s")},
        {141, QStringLiteral("成功")},
        {142, QStringLiteral("未知错误")},
        {143, QStringLiteral("取消")},
        {144, QStringLiteral("内存错误")},
        {145, QStringLiteral("更新服务没有应答")},
        {146, QStringLiteral("打开文件错误")},
        {147, QStringLiteral("写入文件错误")},
        {148, QStringLiteral("读取文件错误")},
        {149, QStringLiteral("读取XML文件错误")},
        {150, QStringLiteral("权限不足")},
        {151, QStringLiteral("未查到任何版本")},
        {152, QStringLiteral("版本不支持更新")},
        {153, QStringLiteral("版本已经是最新的")},
        {154, QStringLiteral("正在下载")},
        {155, QStringLiteral("更新失败")},
        {156, QStringLiteral("回滚失败")},
        {157, QStringLiteral("路径为空")},
        {158, QStringLiteral("删除错误")},
        {159, QStringLiteral("加载updateStage.xml失败")},
        {160, QStringLiteral("保存updateStage.xml失败")},
        {161, QStringLiteral("从服务器获取文件失败")},
        {162, QStringLiteral("上传文件到服务器失败")},
        {163, QStringLiteral("上次更新失败,是否需要恢复到以前的版本?")},
        {164, QStringLiteral("%s 正在运行 请关闭程序后重试?")},
        {165, QStringLiteral("无法连接到互联网")},
        {166, QStringLiteral(
                  "当前版本 : %s #最新版本 : %s #点击 : 更新 下载补丁,并解压缩!\n安装 : 参见 安装说明")},
        {167, QStringLiteral("检查到有新的定制补丁 版本为: %s 是否更新?")},
        {170, QStringLiteral("不支持命令")},
        {171, QStringLiteral("更新说明的签名无效")},
        {172, QStringLiteral("拒绝不安全的路径")},
        {173, QStringLiteral("服务器应答过大")},
        {174, QStringLiteral("服务器应答超时")},
        {175, QStringLiteral("更新说明与更新文件夹或产品不符")},
        {176, QStringLiteral("拒绝更新到旧版本")},
    };
    return table;
}
} // namespace

// A linear scan that returns the first match, so codes must stay unique. The row is in static
// storage: the pointer stays valid and is not to be freed.
const UpdResultRow* FindResultCode(int32_t nCode)
{
    for (const UpdResultRow& row : kRows)
        if (row.m_nCode == nCode)
            return &row;
    return nullptr;
}

// Both calls to StringTable return the same object, which is what makes comparing its iterators
// valid.
QString LoadResString(int nId, const QString& strFallback)
{
    const auto it = StringTable().constFind(nId);
    return it == StringTable().constEnd() ? strFallback : it.value();
}
