/*
 * Lowers the process's file-size limit and ignores SIGXFSZ for the object's lifetime, then
 * restores both.
 */
#include "gkfilesizecap.h"

#include <csignal>

GkFileSizeCap::GkFileSizeCap(rlim_t bytes)
{
    getrlimit(RLIMIT_FSIZE, &m_saved);
    m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit capped = m_saved;
    // Only the soft limit changes and the hard limit stays as saved, so a cap above the hard limit
    // fails and isActive is false.
    capped.rlim_cur = bytes;
    m_active = setrlimit(RLIMIT_FSIZE, &capped) == 0;
}

GkFileSizeCap::~GkFileSizeCap()
{
    setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_savedHandler);
}
