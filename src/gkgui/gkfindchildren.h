#pragma once

#include <QList>
#include <QObject>
#include <QRegExp>
#include <QString>

// The one rule by which the window container and the application object
// find objects in a tree by object name.

// Where the root of a search goes among what is found when it matches too.
enum class GkRootPlace { First, Last };

// The root's descendants of type T with exactly this object name, in Qt's
// depth-first order, and the root itself, first or last, when it is a T of
// that name. An empty name matches none: findChildren would take it for any
// name.
template <typename T>
QList<T*> FindChildrenByName(QObject* root, const QString& name, GkRootPlace rootPlace)
{
    QList<T*> found;
    if (!root || name.isEmpty())
        return found;
    T* self = qobject_cast<T*>(root);
    const bool selfMatches = self && root->objectName() == name;
    if (selfMatches && rootPlace == GkRootPlace::First)
        found.append(self);
    found.append(root->findChildren<T*>(name));
    if (selfMatches && rootPlace == GkRootPlace::Last)
        found.append(self);
    return found;
}

// As above, with the object names in which the expression is found; an
// empty expression is found in every name.
template <typename T>
QList<T*> FindChildrenByName(QObject* root, const QRegExp& expression, GkRootPlace rootPlace)
{
    QList<T*> found;
    if (!root)
        return found;
    T* self = qobject_cast<T*>(root);
    const bool selfMatches = self && root->objectName().contains(expression);
    if (selfMatches && rootPlace == GkRootPlace::First)
        found.append(self);
    // Filtering the full list keeps findChildren's depth-first order.
    const QList<T*> children = root->findChildren<T*>();
    for (T* child : children) {
        if (child->objectName().contains(expression))
            found.append(child);
    }
    if (selfMatches && rootPlace == GkRootPlace::Last)
        found.append(self);
    return found;
}
