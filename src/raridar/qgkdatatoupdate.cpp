/*
 * Holds the update and application folders, the program path and the downloaded packages, and
 * starts the first package as a detached process. RunUpdate reads what the setters stored and
 * leaves the list unchanged, so calling it again starts the same package.
 */
#include "qgkdatatoupdate.h"

#include <QProcess>

QGkDataToUpdate::QGkDataToUpdate(const QString& programPath, QObject* parent)
    : QObject(parent)
    , m_strProgramPath(programPath)
{
}

QGkDataToUpdate::~QGkDataToUpdate() = default;

void QGkDataToUpdate::SetUpdateDir(const QString& dir)
{
    m_strUpdateDir = dir;
}

void QGkDataToUpdate::SetAppDir(const QString& dir)
{
    m_strAppDir = dir;
}

void QGkDataToUpdate::AddPackage(const QString& path)
{
    m_packages.append(path);
}

void QGkDataToUpdate::RunUpdate()
{
    if (m_packages.isEmpty())
        return;
    const QString package = m_packages.first();
    // The suffix test ignores case: "SETUP.EXE" runs as an installer.
    if (package.endsWith(QLatin1String(GK_UPDATE_SUFFIX_EXE), Qt::CaseInsensitive)) {
        QProcess::startDetached(package, QStringList());
    } else if (package.endsWith(QLatin1String(GK_UPDATE_SUFFIX_ZIP), Qt::CaseInsensitive)) {
        const QStringList arguments = {
            QStringLiteral("-out"), m_strAppDir,
            QStringLiteral("-zip"), package,
            QStringLiteral("-run"), m_strProgramPath,
        };
        QProcess::startDetached(m_strUpdateDir + QLatin1String(GK_UPDATE_UNPACKER), arguments);
    }
}
