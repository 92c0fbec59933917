#include "corvane/frame/MenuPruning.h"

#include <QAction>
#include <QMenu>

int PruneMenu(QMenu* pMenu, const QSet<int>& kept)
{
    QList<QAction*> actions = pMenu->actions();
    for (qsizetype i = actions.size() - 1; i >= 0; --i)
    {
        QAction* pAction = actions.at(i);
        if (QMenu* pSub = pAction->menu())
        {
            if (PruneMenu(pSub, kept) < 0)
                pMenu->removeAction(pAction);
            continue;
        }
        const int nId = pAction->data().toInt();
        if (kept.contains(nId) && nId != 33081 && nId != 57607)
            continue;
        auto removeWithPrevious = [&](bool bOnlySeparator)
        {
            pMenu->removeAction(pAction);
            if (i > 0 && (!bOnlySeparator || actions.at(i - 1)->isSeparator()))
            {
                pMenu->removeAction(actions.at(i - 1));
                --i;
            }
        };
        switch (nId)
        {
        case 33085:
        case 32966:
        case 32862:
            return -1;
        case 32891:
        case 33143:
        case 32875:
        case 33093:
            pMenu->removeAction(pAction);
            break;
        case 32873:
            removeWithPrevious(false);
            break;
        case 32869:
        case 32871:
        case 32889:
            removeWithPrevious(true);
            break;
        case 33081:
        case 57607:
        {
            const QString strText = pAction->text();
            const qsizetype nSlash = strText.indexOf(u'/');
            if (nSlash >= 0)
            {
                const qsizetype nParen = strText.indexOf(u'(', nSlash);
                pAction->setText(strText.left(nSlash) + (nParen >= 0 ? strText.mid(nParen) : QString()));
            }
            break;
        }
        default:
            break;
        }
    }
    return 0;
}
