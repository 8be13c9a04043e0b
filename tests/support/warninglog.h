#pragma once

#include <QRegularExpression>
#include <QStringList>
#include <QtGlobal>

// The warnings logged while it lives, in order. They still reach the
// handler that was installed before it, so QtTest sees and prints them as
// usual. One at a time.
class WarningLog
{
public:
    WarningLog();
    ~WarningLog();

    QStringList lines() const;
    // How many of the warnings the expression matches.
    int count(const QRegularExpression& expression) const;

private:
    Q_DISABLE_COPY(WarningLog)
    QtMessageHandler m_previous = nullptr;
};
