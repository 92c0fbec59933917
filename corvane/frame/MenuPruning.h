#pragma once

#include <QSet>

class QMenu;

// Takes out of a menu, recursively, the items of features the program does not offer: a menu holding
// 33085, 32966 or 32862 goes whole (answer -1); 32891, 33143, 32875 and 33093 go; 32873 goes with the item
// before it; 32869, 32871 and 32889 go with the separator before them. Items 33081 and 57607 lose the part
// of their text from "/" up to "(". Answers 0 otherwise. Ids in kept are features the program does offer:
// they stay, and a menu holding them is not taken whole for them.
int PruneMenu(QMenu* pMenu, const QSet<int>& kept = {});
