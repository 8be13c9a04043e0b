#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

// A "ui" folder of the shell inside a fresh temporary directory, filled from
// the form fixtures (GK_FORM_FIXTURES_DIR) on request. Every test builds its
// own, so parallel tests never share a file and nothing lands in the build
// or source tree.
class UiFolder
{
public:
    UiFolder()
    {
        if (m_dir.isValid())
            QDir(m_dir.path()).mkdir(QStringLiteral("ui"));
    }

    bool isValid() const { return m_dir.isValid() && QFileInfo(path()).isDir(); }

    // The folder, with a final slash.
    QString path() const { return m_dir.path() + QStringLiteral("/ui/"); }

    // Copies a fixture file, under its own name or as target (a path relative
    // to the folder whose subfolders are created as needed).
    bool copyFixture(const QString& name, const QString& target = QString()) const
    {
        return copyFile(QStringLiteral(GK_FORM_FIXTURES_DIR "/") + name,
                        target.isEmpty() ? name : target);
    }

    bool copyAllFixtures() const
    {
        const QDir fixtures(QStringLiteral(GK_FORM_FIXTURES_DIR));
        const QStringList names = fixtures.entryList(QDir::Files);
        for (const QString& name : names) {
            if (!copyFixture(name))
                return false;
        }
        return !names.isEmpty();
    }

    bool copyFile(const QString& source, const QString& target) const
    {
        const QString destination = path() + target;
        QDir().mkpath(QFileInfo(destination).absolutePath());
        QFile::remove(destination);
        return QFile::copy(source, destination);
    }

    bool writeFile(const QString& name, const QByteArray& content) const
    {
        QFile file(path() + name);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

    bool writeJson(const QString& name, const QJsonObject& object) const
    {
        return writeFile(name, QJsonDocument(object).toJson());
    }

private:
    QTemporaryDir m_dir;
};
