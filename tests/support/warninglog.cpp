/*
 * Records each Qt warning in a file-level list while a WarningLog lives, through a handler that
 * passes every message on to the handler it replaced.
 */
#include "warninglog.h"

namespace {

QStringList g_lines;
QtMessageHandler g_previous = nullptr;

void Collect(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg)
        g_lines << message;
    if (g_previous)
        g_previous(type, context, message);
}

} // namespace

WarningLog::WarningLog()
{
    // The list is shared, so each new log starts empty and lines() only holds warnings since the
    // latest construction.
    g_lines.clear();
    m_previous = qInstallMessageHandler(Collect);
    g_previous = m_previous;
}

WarningLog::~WarningLog()
{
    qInstallMessageHandler(m_previous);
    g_previous = nullptr;
}

QStringList WarningLog::lines() const
{
    return g_lines;
}

int WarningLog::count(const QRegularExpression& expression) const
{
    int matches = 0;
    for (const QString& line : qAsConst(g_lines)) {
        if (expression.match(line).hasMatch())
            ++matches;
    }
    return matches;
}
