/*
 * Holds the folders and package list of a downloaded update and starts the first package as a
 * detached process. RunUpdate picks the route by the package's suffix, and both routes end in
 * StartProgram, which checks the program with IsInsideUpdateDir before starting it. A ZIP package
 * is checked as well, before its unpacker is started.
 */
#include "qgkdatatoupdate.h"

#include "gkupdatelogging.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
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
    // Nothing is ever removed from the list here, so calling RunUpdate again starts the same
    // package again.
    const QString package = m_packages.first();
    if (package.endsWith(QLatin1String(GK_UPDATE_SUFFIX_EXE), Qt::CaseInsensitive)) {
        StartProgram(package, QStringList());
    } else if (package.endsWith(QLatin1String(GK_UPDATE_SUFFIX_ZIP), Qt::CaseInsensitive)) {
        // Plain concatenation: with an update folder of "C:/upd/" this gives
        // "C:/upd/zlibtool.exe", and StartProgram checks the result.
        const QString unpacker = m_strUpdateDir + QLatin1String(GK_UPDATE_UNPACKER);
        QString reason;
        // StartProgram only checks the unpacker, so the archive it will read is checked here.
        if (!IsInsideUpdateDir(package, &reason)) {
            qCWarning(lcUpdate, "Cannot unpack update package %s: %s", qUtf8Printable(package), qUtf8Printable(reason));
            return;
        }
        const QStringList arguments = {
            QStringLiteral("-out"), m_strAppDir,
            QStringLiteral("-zip"), package,
            QStringLiteral("-run"), m_strProgramPath,
        };
        StartProgram(unpacker, arguments);
    }
}

bool QGkDataToUpdate::IsInsideUpdateDir(const QString& path, QString* reason) const
{
    // Relative names would be looked up in PATH or the current folder, and
    // links could lead anywhere: only a file whose real path lies in the
    // real update folder counts.
    if (!QDir::isAbsolutePath(path) || !QDir::isAbsolutePath(m_strUpdateDir)) {
        *reason = m_strUpdateDir.isEmpty() ? QStringLiteral("no update folder is set")
                                           : QStringLiteral("not an absolute path");
        return false;
    }
    // canonicalFilePath resolves links and gives an empty text for a path that does not exist,
    // which the checks below turn into a refusal.
    const QString folder = QFileInfo(m_strUpdateDir).canonicalFilePath();
    const QString file = QFileInfo(path).canonicalFilePath();
    if (file.isEmpty()) {
        *reason = QStringLiteral("no such file");
        return false;
    }
    // The slash stops a sibling such as "/upd2/x" from passing as inside "/upd", and the folder
    // itself never counts as a file inside it.
    if (folder.isEmpty() || !file.startsWith(folder + QLatin1Char('/'))) {
        *reason = QStringLiteral("outside the update folder %1").arg(m_strUpdateDir);
        return false;
    }
    return true;
}

bool QGkDataToUpdate::StartProgram(const QString& program, const QStringList& arguments) const
{
    QString reason;
    if (IsInsideUpdateDir(program, &reason)) {
        const QFileInfo info(program);
        // A folder or a file without execute permission is refused here, before any process is
        // made.
        if (!info.isFile() || !info.isExecutable()) {
            reason = QStringLiteral("not an executable file");
        } else {
            QProcess process;
            process.setProgram(program);
            process.setArguments(arguments);
            // Detached, the program outlives this QProcess, which is destroyed on return.
            if (process.startDetached())
                return true;
            reason = process.errorString();
        }
    }
    // Every refusal and every failed start ends here, with the reason set by whichever check
    // failed.
    qCWarning(lcUpdate, "Cannot start update program %s: %s", qUtf8Printable(program), qUtf8Printable(reason));
    return false;
}
