/*
 * Counts repeated log lines per name behind one mutex, so that Note, Flush and the count line they
 * share never overlap between threads.
 */
#include "gkrepeatedlog.h"

#include "gkhostlogging.h"

#include <QMutexLocker>

GkRepeatedLog::GkRepeatedLog(const char* countFormat, bool critical)
    : m_countFormat(countFormat)
    , m_bCritical(critical)
{
}

bool GkRepeatedLog::Note(const char* name)
{
    QMutexLocker locker(&m_lock);
    const QByteArray key(name);
    Repeats& repeats = m_repeats[key];
    if (repeats.logged < FullLines) {
        ++repeats.logged;
        // The timer restarts at every full line, so the first count line appears only once a
        // second has passed since the last full line of that name.
        repeats.sinceLogged.start();
        return true;
    }
    ++repeats.unlogged;
    if (repeats.sinceLogged.hasExpired(CountIntervalMs))
        LogCount(key, repeats);
    return false;
}

void GkRepeatedLog::Flush()
{
    QMutexLocker locker(&m_lock);
    for (auto it = m_repeats.begin(); it != m_repeats.end(); ++it) {
        if (it->unlogged > 0)
            LogCount(it.key(), *it);
    }
}

void GkRepeatedLog::LogCount(const QByteArray& name, Repeats& repeats)
{
    if (m_bCritical)
        qCCritical(lcHost, m_countFormat, name.constData(), repeats.unlogged);
    else
        qCWarning(lcHost, m_countFormat, name.constData(), repeats.unlogged);
    // Zeroing the count and restarting the timer begins the next interval afresh, whether the
    // count was logged by Note or by Flush.
    repeats.unlogged = 0;
    repeats.sinceLogged.start();
}
