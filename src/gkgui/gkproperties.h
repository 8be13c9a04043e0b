#pragma once

#include "gkformvocabulary.h"

#include <QString>
#include <QStringList>

class QObject;
class QVariant;

// The form vocabulary's names are in gkformvocabulary.h, public to plug-in
// authors. A property counts as absent when it is not set; the readers below
// give the type's empty value then.

// Readers of dynamic properties, for the vocabulary's names and any other.
bool GetBoolProperty(const char* name, QObject* obj);
QString GetStringProperty(const char* name, QObject* obj);
int GetIntProperty(const char* name, QObject* obj);
QStringList GetStringListProperty(const char* name, QObject* obj);

// A value read as a whole number, stricter than QVariant::toInt: an integer
// type, a floating-point number without a fraction, or text of ASCII digits
// with an optional sign and blanks around. False, leaving number alone, for
// anything else: a word, a bool, full-width digits, a fraction, a number
// beyond int.
bool ToWholeNumber(const QVariant& value, int* number);
