/*
 * Routes skin and setting access through a replaceable set of functions, with an in-memory set as
 * the fallback. Each public read or write takes a copy of the set from current and calls it after
 * the lock is released. A call already under way can therefore still use the old set while install
 * replaces it.
 */
#include "style_settings.h"

#include <QHash>

#include <mutex>

namespace {

struct Store
{
    // Guards all the members below.
    std::mutex mutex;
    StyleSettings::Access access;
    int memorySkin = 0;
    QHash<QString, QString> memoryValues;
};

Store& store()
{
    // Built on first use, which is thread-safe and independent of the initialisation order of
    // other statics.
    static Store instance;
    return instance;
}

StyleSettings::Access memoryAccess()
{
    StyleSettings::Access access;
    access.getSkin = [] {
        // The mutex is not recursive, so these functions may be created under the lock but must be
        // called without it.
        std::lock_guard<std::mutex> lock(store().mutex);
        return store().memorySkin;
    };
    access.setSkin = [](int skin) {
        std::lock_guard<std::mutex> lock(store().mutex);
        store().memorySkin = skin;
    };
    access.get = [](const QString& key) {
        std::lock_guard<std::mutex> lock(store().mutex);
        return store().memoryValues.value(key);
    };
    access.set = [](const QString& key, const QString& value) {
        std::lock_guard<std::mutex> lock(store().mutex);
        store().memoryValues.insert(key, value);
    };
    return access;
}

// The functions are copied out under the lock and called without it: the
// settings store serialises its own access, and the memory functions lock.
StyleSettings::Access current()
{
    std::lock_guard<std::mutex> lock(store().mutex);
    // An empty getSkin counts as nothing installed, and the whole set is then replaced, even if
    // other functions were given.
    if (!store().access.getSkin)
        store().access = memoryAccess();
    return store().access;
}

} // namespace

void StyleSettings::install(const Access& access)
{
    std::lock_guard<std::mutex> lock(store().mutex);
    store().access = access;
}

void StyleSettings::useMemory()
{
    std::lock_guard<std::mutex> lock(store().mutex);
    // Functions and values are reset under one lock, so no other thread sees the memory set with
    // old values.
    store().access = memoryAccess();
    store().memorySkin = 0;
    store().memoryValues.clear();
}

int StyleSettings::skin()
{
    return current().getSkin();
}

void StyleSettings::storeSkin(int skin)
{
    current().setSkin(skin);
}

QString StyleSettings::value(const QString& key)
{
    return current().get(key);
}

void StyleSettings::setValue(const QString& key, const QString& value)
{
    current().set(key, value);
}
