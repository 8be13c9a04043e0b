#include "gkproperties.h"

#include <QObject>
#include <QVariant>

bool GetBoolProperty(const char* name, QObject* obj)
{
    const QVariant value = obj->property(name);
    return value.isValid() && value.toBool();
}

QString GetStringProperty(const char* name, QObject* obj)
{
    const QVariant value = obj->property(name);
    return value.isValid() ? value.toString() : QString();
}

int GetIntProperty(const char* name, QObject* obj)
{
    const QVariant value = obj->property(name);
    return value.isValid() ? value.toInt() : 0;
}

QStringList GetStringListProperty(const char* name, QObject* obj)
{
    const QVariant value = obj->property(name);
    return value.isValid() ? value.toStringList() : QStringList();
}
