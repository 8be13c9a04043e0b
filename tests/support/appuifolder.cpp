/*
 * Makes an empty "ui" folder beside the test executable, copies form fixtures into it, and removes
 * the folder when the object ends.
 */
#include "appuifolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

AppUiFolder::AppUiFolder()
    : m_path(QCoreApplication::applicationDirPath() + QStringLiteral("/ui/"))
{
    // Removing first drops any forms left by an earlier run that ended before its destructor ran.
    QDir(m_path).removeRecursively();
    QDir().mkpath(m_path);
}

AppUiFolder::~AppUiFolder()
{
    QDir(m_path).removeRecursively();
}

bool AppUiFolder::copyFixtures(const QStringList& names) const
{
    for (const QString& name : names) {
        // QFile::copy does not overwrite, so a name already present fails the whole call, and the
        // first failure stops the loop.
        if (!QFile::copy(QStringLiteral(GK_FORM_FIXTURES_DIR "/") + name, m_path + name))
            return false;
    }
    return true;
}
