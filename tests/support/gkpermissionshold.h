#pragma once

#include <QtGlobal>

// While it lives, file permissions bind the calling thread as they bind any
// user, also when it runs as root, which otherwise writes into read-only
// folders and files: the thread's effective capabilities lose the right to
// pass over them (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) and get it back at
// the end. For any other user it changes nothing.
class GkPermissionsHold
{
public:
    GkPermissionsHold();
    ~GkPermissionsHold();

    // False when root's override could not be dropped.
    bool isActive() const { return m_active; }

private:
    Q_DISABLE_COPY(GkPermissionsHold)

    quint32 m_savedEffective[2] = {0, 0};
    bool m_dropped = false;
    bool m_active = false;
};
