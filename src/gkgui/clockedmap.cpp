/*
 * Wraps a QMap from key to window so that each call runs under one recursive mutex, making single
 * lookups and edits from different threads exclusive of each other.
 */
#include "clockedmap.h"

#include <QMutexLocker>
#include <QWidget>

CLockedMap::CLockedMap() = default;

CLockedMap::~CLockedMap() = default;

void CLockedMap::insert(const QString& key, QWidget* widget)
{
    QMutexLocker locker(&m_mutex);
    m_map.insert(key, widget);
}

int CLockedMap::remove(const QString& key)
{
    QMutexLocker locker(&m_mutex);
    return m_map.remove(key);
}

int CLockedMap::remove(const QString& key, const QObject* widget)
{
    QMutexLocker locker(&m_mutex);
    const auto it = m_map.find(key);
    // An entry that holds another window is left alone; only the pointers are compared, and
    // neither is dereferenced.
    if (it == m_map.end() || it.value() != widget)
        return 0;
    m_map.erase(it);
    return 1;
}

QWidget* CLockedMap::take(const QString& key)
{
    QMutexLocker locker(&m_mutex);
    return m_map.take(key);
}

QWidget* CLockedMap::value(const QString& key, QWidget* defaultValue) const
{
    QMutexLocker locker(&m_mutex);
    return m_map.value(key, defaultValue);
}

int CLockedMap::removeValue(const QWidget* widget)
{
    QMutexLocker locker(&m_mutex);
    int removed = 0;
    for (auto it = m_map.begin(); it != m_map.end();) {
        if (it.value() == widget) {
            // erase returns the next position, so the loop moves on without using the removed
            // iterator.
            it = m_map.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    return removed;
}
