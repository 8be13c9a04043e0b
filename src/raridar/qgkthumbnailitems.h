#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

class QIcon;
class QListWidget;
class QListWidgetItem;
class QString;

// The thumbnail items the plug-in appended, by the name it appended them
// under, so that a later removal by that name takes out exactly those items.
// The items themselves carry nothing but their icon and text.
//
// A list that is deleted, cleared or loses rows by other means drops its
// remembered items with them (the list's model reports it), so a removal
// never touches an item that is gone, nor one that merely took over the
// address of an item that is gone.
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
    struct Entry
    {
        QPointer<QListWidget> list;
        QListWidgetItem* item;
    };

    void Watch(QListWidget* list);
    void Forget(QListWidget* list, const QSet<QListWidgetItem*>& items);
    void ForgetList(QListWidget* list);

    QHash<QByteArray, QList<Entry>> m_items;
    QSet<QListWidget*> m_watched;
};
