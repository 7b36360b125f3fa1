// The score list in its first form: choosing the first category and listing it.

#include "app/mw.h"
#include "files/scorelist.h"

void MW::LB0_Open(Listbox *c)
{
    if (c)
        c->AcceptFileDrop(QStringLiteral("text/plain"));
    selectDB = QStringLiteral("Score00");
}

void MW::LBList()
{
    Listbox *list = LB0();
    if (!list)
        return;
    list->DeleteAllRows();
    const QString folder = scorelist::categoryFolder(platform_.appFolder, selectDB);
    for (const QStringList &row : scorelist::rows(scorelist::folderItems(folder)))
        list->AddRow(row);
    list->setListIndex(list->ListCount() > 0 ? 0 : -1);
}
