#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>

class QIcon;
class QListWidget;
class QString;

// The thumbnail items the plug-in appended, by the name it appended them
// under, so that a later removal by that name takes out exactly those items.
// The items show nothing but their icon and text: no item data, no name.
//
// An item that is deleted by other means (its list cleared or deleted, the
// plug-in deleting it) drops out of the bookkeeping as it goes, and one that
// is taken out of its list (QListWidget::takeItem) when its list reports it:
// a removal never touches an item that is gone or no longer the shell's.
//
// Costs: appending an item and forgetting one take constant time, so that a
// list emptied row by row stays about as fast as a plain one; a removal by
// name walks each list that holds items of the name once, and empties a
// list that holds nothing else as QListWidget::clear does.
class QGkThumbnailItems : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkThumbnailItems)

public:
    explicit QGkThumbnailItems(QObject* parent = nullptr);
    ~QGkThumbnailItems() override;

    // Appends a new item with the icon and the text to the list and
    // remembers it under the name.
    void Append(const QByteArray& name, QListWidget* list, const QIcon& icon, const QString& text);
    // Removes and deletes every remembered item of that name; returns how
    // many there were.
    int Remove(const QByteArray& name);

private:
    class Item;
    struct Group;

    void Watch(QListWidget* list);
    void ForgetRows(QListWidget* list, int first, int last);
    void Forget(Item* item);

    QHash<QByteArray, Group*> m_groups;
    QSet<QListWidget*> m_watched;
    // Set while Remove takes rows out itself: they are forgotten already.
    bool m_bRemoving = false;
};
