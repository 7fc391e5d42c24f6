/*
 * Helpers for widget records and teardown: lookups post a find-by-id query up the asker's tree and
 * read its answer, and a scroll bar leaves its slot before it is detached and released, so the
 * slot never holds a released bar.
 */
#include "widgetrecord.h"

#include "kalphabet.h"
#include "kcursor.h"
#include "valueio.h"

int32_t RecordLeft(int32_t available, int32_t used)
{
    return available == valueio::kUnbounded ? available : available - used;
}

kitem* FindItemById(kitem& asker, uint32_t id)
{
    if (id == 0)
        return nullptr;
    kfindquery query;
    query.id = id;
    asker.Post(MsgFindById, &asker, &query);
    return query.result;
}

kalphabet* FindFontById(kitem& asker, uint32_t id)
{
    return dynamic_cast<kalphabet*>(FindItemById(asker, id));
}

void DropBar(kitem& owner, kcursor*& slot)
{
    kcursor* bar = slot;
    slot = nullptr;
    if (!bar)
        return;
    if (bar->parent == &owner) {
        bar->Notify(MsgDetached, &owner, nullptr);
        bar->parent = nullptr;
    }
    bar->Release();
}
