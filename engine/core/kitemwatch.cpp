#include "kitemwatch.h"

#include <mutex>

#include "kitem.h"

namespace {

// A plain linked list with a constant-initialised head, so it stays usable
// while static objects are destroyed at exit. Items may die on any thread
// (the engine pool runs physics), so the list has a lock; it is recursive
// because a watcher's own destructor may run while an item dies.
struct watchentry {
    kitemwatcher* watcher;
    watchentry* next;
};
watchentry* watchers = nullptr;
kitemdestroyedhook previoushook = nullptr;
bool hookinstalled = false;

std::recursive_mutex& WatchLock() {
    static std::recursive_mutex* lock = new std::recursive_mutex;  // never destroyed
    return *lock;
}

void TellWatchers(kitem* item) {
    {
        std::lock_guard<std::recursive_mutex> guard(WatchLock());
        for (watchentry* e = watchers; e != nullptr; e = e->next) e->watcher->ForgetItem(item);
    }
    if (previoushook) previoushook(item);
}

}  // namespace

kitemwatcher::kitemwatcher() {
    std::lock_guard<std::recursive_mutex> guard(WatchLock());
    if (!hookinstalled) {
        previoushook = SetItemDestroyedHook(TellWatchers);
        hookinstalled = true;
    }
    watchers = new watchentry{this, watchers};
}

kitemwatcher::~kitemwatcher() {
    std::lock_guard<std::recursive_mutex> guard(WatchLock());
    for (watchentry** link = &watchers; *link != nullptr; link = &(*link)->next) {
        if ((*link)->watcher == this) {
            watchentry* dead = *link;
            *link = dead->next;
            delete dead;
            return;
        }
    }
}
