#pragma once

#include <QtGlobal>

#include <sys/resource.h>

// Caps the size of any file the process writes while it lives, so that a
// write past the cap fails as on a full disk, even for root, whom
// permissions do not stop. The signal such a write raises (SIGXFSZ) is
// ignored meanwhile; both are put back at the end.
class GkFileSizeCap
{
public:
    explicit GkFileSizeCap(rlim_t bytes);
    ~GkFileSizeCap();

    bool isActive() const { return m_active; }

private:
    Q_DISABLE_COPY(GkFileSizeCap)

    rlimit m_saved{};
    void (*m_savedHandler)(int) = nullptr;
    bool m_active = false;
};
