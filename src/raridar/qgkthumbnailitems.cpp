/*
 * Keeps each appended thumbnail item with its list under the name it came with, and deletes the
 * items again by that name. Watch connects once per list, so rows leaving the model, a model reset
 * or the list's destruction prune the matching entries, and a name whose entries run out leaves
 * the hash.
 */
#include "qgkthumbnailitems.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <QListWidget>
#include <QListWidgetItem>

#include <algorithm>
#include <iterator>

QGkThumbnailItems::QGkThumbnailItems(QObject* parent)
    : QObject(parent)
{
}

QGkThumbnailItems::~QGkThumbnailItems() = default;

void QGkThumbnailItems::Append(const QByteArray& name, QListWidget* list, const QIcon& icon,
                               const QString& text)
{
    if (!list)
        return;
    Watch(list);
    auto* item = new QListWidgetItem(icon, text);
    list->addItem(item);
    m_items[name].append({list, item});
}

int QGkThumbnailItems::Remove(const QByteArray& name)
{
    // Taken out first: each removal below reports itself through Forget.
    const QList<Entry> entries = m_items.take(name);
    for (const Entry& entry : entries) {
        if (!entry.list)
            continue;
        // A row below zero means the item is not in that list; nothing is deleted then.
        const int row = entry.list->row(entry.item);
        if (row >= 0)
            delete entry.list->takeItem(row);
    }
    // Counts every entry taken, also those skipped above.
    return entries.size();
}

void QGkThumbnailItems::Watch(QListWidget* list)
{
    if (m_watched.contains(list))
        return;
    m_watched.insert(list);
    QAbstractItemModel* model = list->model();
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this, list](const QModelIndex&, int first, int last) {
                // Collects the items of the doomed rows while they are still in the list, since
                // the signal comes before they go.
                QSet<QListWidgetItem*> items;
                for (int row = first; row <= last; ++row)
                    items.insert(list->item(row));
                Forget(list, items);
            });
    // A reset, as QListWidget::clear makes, reports no rows, so every entry of the list is
    // dropped.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this, list] { ForgetList(list); });
    connect(list, &QObject::destroyed, this, [this, list] {
        ForgetList(list);
        m_watched.remove(list);
    });
}

void QGkThumbnailItems::Forget(QListWidget* list, const QSet<QListWidgetItem*>& items)
{
    // Example: rows 2 to 3 of list L go, holding items a and c; the entries (L,a), (M,b), (L,c)
    // under a name shrink to (M,b).
    for (auto it = m_items.begin(); it != m_items.end();) {
        QList<Entry>& entries = it.value();
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const Entry& entry) {
                                         return entry.list == list && items.contains(entry.item);
                                     }),
                      entries.end());
        it = entries.isEmpty() ? m_items.erase(it) : std::next(it);
    }
}

void QGkThumbnailItems::ForgetList(QListWidget* list)
{
    for (auto it = m_items.begin(); it != m_items.end();) {
        QList<Entry>& entries = it.value();
        // By address: while the list is being destroyed its guard is null.
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [list](const Entry& entry) {
                                         return entry.list.isNull() || entry.list == list;
                                     }),
                      entries.end());
        it = entries.isEmpty() ? m_items.erase(it) : std::next(it);
    }
}
