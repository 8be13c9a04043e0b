#include "qgkthumbnailitems.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <QListWidget>
#include <QListWidgetItem>
#include <QVector>

// A thumbnail item that knows its place in the bookkeeping, so that it can
// leave it in constant time, also when it is deleted behind the shell's back.
// To Qt it is a plain item of the default type.
class QGkThumbnailItems::Item : public QListWidgetItem
{
public:
    Item(const QIcon& icon, const QString& text, QGkThumbnailItems* owner, Group* group, int slot)
        : QListWidgetItem(icon, text)
        , m_owner(owner)
        , m_group(group)
        , m_slot(slot)
    {
    }

    ~Item() override
    {
        if (m_group)
            m_owner->Forget(this);
    }

    QGkThumbnailItems* m_owner;
    // Null once forgotten.
    Group* m_group;
    // Where it is in its group's items.
    int m_slot;
};

struct QGkThumbnailItems::Group
{
    QByteArray name;
    QVector<Item*> items;
};

QGkThumbnailItems::QGkThumbnailItems(QObject* parent)
    : QObject(parent)
{
}

QGkThumbnailItems::~QGkThumbnailItems()
{
    // The items stay with their lists, which may outlive this object.
    for (Group* group : qAsConst(m_groups)) {
        for (Item* item : qAsConst(group->items))
            item->m_group = nullptr;
        delete group;
    }
}

void QGkThumbnailItems::Append(const QByteArray& name, QListWidget* list, const QIcon& icon,
                               const QString& text)
{
    if (!list)
        return;
    Watch(list);
    Group*& group = m_groups[name];
    if (!group)
        group = new Group{name, {}};
    auto* item = new Item(icon, text, this, group, group->items.size());
    group->items.append(item);
    list->addItem(item);
}

int QGkThumbnailItems::Remove(const QByteArray& name)
{
    Group* group = m_groups.take(name);
    if (!group)
        return 0;
    QHash<QListWidget*, QSet<QListWidgetItem*>> byList;
    QListWidget* only = nullptr;
    bool oneList = true;
    for (Item* item : qAsConst(group->items)) {
        // Forgotten first: the removals below must not report them again.
        item->m_group = nullptr;
        QListWidget* list = item->listWidget();
        if (!only)
            only = list;
        oneList = oneList && list == only;
    }
    m_bRemoving = true;
    if (oneList && only && only->count() == group->items.size()) {
        // Every item of the list is one of these.
        only->clear();
    } else {
        for (Item* item : qAsConst(group->items))
            byList[item->listWidget()].insert(item);
        for (auto it = byList.cbegin(); it != byList.cend(); ++it) {
            QListWidget* list = it.key();
            if (!list)
                continue;
            const QSet<QListWidgetItem*>& doomed = it.value();
            // One walk finds the rows; asking the list for each item's row
            // would search it again for every item whose row moved.
            QVector<int> rows;
            rows.reserve(doomed.size());
            for (int row = 0, count = list->count(); row < count; ++row) {
                if (doomed.contains(list->item(row)))
                    rows.append(row);
            }
            // Runs of neighbouring rows go in one step each, the last run
            // first so that the rows before it keep their numbers.
            QAbstractItemModel* model = list->model();
            int end = rows.size();
            while (end > 0) {
                int begin = end - 1;
                while (begin > 0 && rows.at(begin - 1) == rows.at(begin) - 1)
                    --begin;
                model->removeRows(rows.at(begin), end - begin);
                end = begin;
            }
        }
    }
    m_bRemoving = false;
    const int removed = group->items.size();
    delete group;
    return removed;
}

void QGkThumbnailItems::Watch(QListWidget* list)
{
    if (m_watched.contains(list))
        return;
    m_watched.insert(list);
    // A row taken out without being deleted leaves the shell's hands. Rows
    // that are deleted report themselves through their destructor.
    connect(list->model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this, list](const QModelIndex&, int first, int last) { ForgetRows(list, first, last); });
    connect(list, &QObject::destroyed, this, [this, list] { m_watched.remove(list); });
}

void QGkThumbnailItems::ForgetRows(QListWidget* list, int first, int last)
{
    if (m_bRemoving || m_groups.isEmpty())
        return;
    for (int row = first; row <= last; ++row) {
        // An item being deleted is no Item any more by now; it has left.
        if (auto* item = dynamic_cast<Item*>(list->item(row))) {
            if (item->m_group)
                Forget(item);
        }
    }
}

void QGkThumbnailItems::Forget(Item* item)
{
    Group* group = item->m_group;
    item->m_group = nullptr;
    // The last item takes the place of the one that leaves.
    Item* last = group->items.takeLast();
    if (last != item) {
        group->items[item->m_slot] = last;
        last->m_slot = item->m_slot;
    }
    if (group->items.isEmpty()) {
        m_groups.remove(group->name);
        delete group;
    }
}
