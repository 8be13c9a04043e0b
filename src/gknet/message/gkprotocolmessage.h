#pragma once

#include <QJsonObject>
#include <QtGlobal>

// One message of the controller link. The field order and widths are part of
// the plug-in interface: the plug-in module is built on its own and hands the
// shell messages by address, so keep them as they are. This header stands
// alone in its folder so that the plug-in interface can offer the record
// without the codec.
//
// A message that is to be sent needs only its body; the encoder writes the
// header constants itself and sets length.
struct GK_PROTOCOL_MESSAGE
{
    quint8 magic1 = 0;
    quint8 magic2 = 0;
    quint16 tag = 0;
    quint32 length = 0;
    QJsonObject body;
};
