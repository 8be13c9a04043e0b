/*
 * Makes a "ui" subfolder in its own temporary directory and fills it by copying fixtures or
 * writing files, each destination being a relative name appended to path().
 */
#include "uifolder.h"

#include "gktestfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStringList>

UiFolder::UiFolder()
{
    if (m_dir.isValid())
        QDir(m_dir.path()).mkdir(QStringLiteral("ui"));
}

bool UiFolder::isValid() const
{
    // False if the temporary directory failed or the "ui" subfolder could not be made.
    return m_dir.isValid() && QFileInfo(path()).isDir();
}

bool UiFolder::copyFixture(const QString& name, const QString& target) const
{
    return copyFile(QStringLiteral(GK_FORM_FIXTURES_DIR "/") + name, target.isEmpty() ? name : target);
}

bool UiFolder::copyAllFixtures() const
{
    const QDir fixtures(QStringLiteral(GK_FORM_FIXTURES_DIR));
    const QStringList names = fixtures.entryList(QDir::Files);
    for (const QString& name : names) {
        if (!copyFixture(name))
            return false;
    }
    // An empty fixture folder counts as failure, so no test goes on with nothing copied.
    return !names.isEmpty();
}

bool UiFolder::copyFile(const QString& source, const QString& target) const
{
    const QString destination = path() + target;
    QDir().mkpath(QFileInfo(destination).absolutePath());
    // QFile::copy will not overwrite, so an earlier file of that name is removed first.
    QFile::remove(destination);
    return QFile::copy(source, destination);
}

bool UiFolder::writeFile(const QString& name, const QByteArray& content) const
{
    return GkWriteFile(path() + name, content);
}

bool UiFolder::writeJson(const QString& name, const QJsonObject& object) const
{
    return writeFile(name, QJsonDocument(object).toJson());
}
