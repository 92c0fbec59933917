// What the launcher reads from the update server: the version query's page and its title, a folder
// listing with the choice of update it leads to, and an update description with its folder check.
#include "skiffgate/config/XmlRecords.h"
#include "skiffgate/engine/FileTransport.h"
#include "skiffgate/engine/UpdEngine.h"
#include "skiffgate/launcher/OnlineQuery.h"

#include <QByteArray>
#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static CUpdEngine engine{CUpdEngineConfig()};
    const QByteArray bytes(reinterpret_cast<const char*>(pData), static_cast<qsizetype>(nSize));
    const QString strHost = QStringLiteral("update.brelmont.example");

    ParseQueryAnswer(ExtractPageTitle(bytes), strHost);
    ParseQueryAnswer(bytes, strHost);

    QStringList names;
    for (const UpdFindData& entry : ParseRemoteListing(bytes, QStringLiteral("AutoUpdate\\Win\\Corvane")))
    {
        const QString strName = entry.m_strFileName.section(u'\\', -1);
        if (entry.m_bDirectory && CUpdEngine::IsUpdateFolderName(strName))
            names.append(strName);
    }
    CUpdEngine::FilterByMinimumOs(names, QStringLiteral("6.1"));
    QStringList chain;
    QString strReached;
    engine.SelectUpdateFolders(CUpdEngine::PrepareCandidates(names, 1), QStringLiteral("1.0"), 1, chain,
                               strReached);
    CUpdEngine::SelectUserUpdate(CUpdEngine::PrepareCandidates(names, 2), QStringLiteral("0.0.0.0"), chain,
                                 strReached);

    UpdateStrategy strategy;
    if (XmlReader::LoadBuffer(bytes, strategy) == 0)
        engine.CheckStrategyFolder(strategy, names.value(0, QStringLiteral("1-6.1-1.0-1.1-N")));
    return 0;
}
