#pragma once

#include <QMap>
#include <QMutex>
#include <QString>

class QObject;
class QWidget;

// The window container's cache: window key to top-level window. Each
// single operation holds a recursive lock; iteration through Map() takes
// none and belongs in the thread that changes the map. The map does not own
// the windows.
class CLockedMap
{
    Q_DISABLE_COPY(CLockedMap)

public:
    CLockedMap();
    ~CLockedMap();

    void insert(const QString& key, QWidget* widget);
    int remove(const QString& key);
    // Removes the key's entry only while it holds widget; returns how many
    // entries were removed (0 or 1).
    int remove(const QString& key, const QObject* widget);
    QWidget* take(const QString& key);
    QWidget* value(const QString& key, QWidget* defaultValue = nullptr) const;
    // Removes every entry that holds widget; returns how many were removed.
    int removeValue(const QWidget* widget);

    const QMap<QString, QWidget*>& Map() const { return m_map; }

private:
    QMap<QString, QWidget*> m_map;
    mutable QRecursiveMutex m_mutex;
};
