#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QtGlobal>

// A log line that a plug-in can set off at any rate (a callback refused on
// every frame of a camera thread, a hook that throws at every paint), kept
// from filling the log and rotating the start-up lines out of it: per name,
// the first FullLines times are logged in full by the caller, the rest are
// counted and the count is logged, with the count format, at most once every
// CountIntervalMs and by Flush. Any thread may note a line.
class GkRepeatedLog
{
    Q_DISABLE_COPY(GkRepeatedLog)

public:
    static constexpr int FullLines = 5;
    static constexpr int CountIntervalMs = 1000;

    // The count format takes the name (%s), then the count (%lld); the
    // counts are logged as warnings or, with critical set, as critical
    // messages of the host's category.
    GkRepeatedLog(const char* countFormat, bool critical);

    // Whether the caller logs this line of the name in full; otherwise it is
    // counted.
    bool Note(const char* name);
    // Logs the counts not logged yet.
    void Flush();

private:
    struct Repeats
    {
        int logged = 0;
        qint64 unlogged = 0;
        QElapsedTimer sinceLogged;
    };

    void LogCount(const QByteArray& name, Repeats& repeats);

    const char* m_countFormat;
    bool m_bCritical;
    QMutex m_lock;
    QHash<QByteArray, Repeats> m_repeats;
};
