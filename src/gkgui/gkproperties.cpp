/*
 * Reads dynamic properties, giving an empty value when a name is unset, and converts a QVariant to
 * an int only when nothing would be lost.
 */
#include "gkproperties.h"

#include <QObject>
#include <QVariant>

#include <cmath>
#include <limits>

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

bool ToWholeNumber(const QVariant& value, int* number)
{
    constexpr int lowest = std::numeric_limits<int>::min();
    constexpr int highest = std::numeric_limits<int>::max();
    bool ok = false;
    int result = 0;
    // The case follows the stored type, not what the value could convert to, so a bool or any
    // other type falls to default with ok false.
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong: {
        // Through the widest type, so that a number beyond int is refused
        // rather than cut.
        const qlonglong wide = value.toLongLong();
        ok = wide >= lowest && wide <= highest;
        result = int(wide);
        break;
    }
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong wide = value.toULongLong();
        // The check happens before the cast: 3000000000 is above 2147483647 and is refused rather
        // than wrapped.
        ok = wide <= qulonglong(highest);
        result = int(wide);
        break;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double real = value.toDouble();
        // For example, 4.0 gives 4, while 4.5 fails the floor test; infinity fails isfinite, NaN
        // fails both, and 3e9 is above highest.
        ok = std::isfinite(real) && std::floor(real) == real && real >= lowest && real <= highest;
        // The cast happens only after the range check, since converting an out-of-range double to
        // int is undefined.
        result = ok ? int(real) : 0;
        break;
    }
    case QMetaType::QString:
    case QMetaType::QByteArray:
        // ASCII digits alone, whatever the locale.
        result = value.toString().toInt(&ok, 10);
        break;
    default:
        break;
    }
    // number is written only on success, so a caller can preload it with a default.
    if (ok)
        *number = result;
    return ok;
}
