#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

// The "ui" folder beside the running test executable, which is where the
// application object looks for its forms. A test that builds the
// application object in its own process runs from an output folder of its
// own (see tests/gkgui/CMakeLists.txt), so no two tests share this folder.
// It is made afresh on construction and removed on destruction.
class AppUiFolder
{
public:
    AppUiFolder()
        : m_path(QCoreApplication::applicationDirPath() + QStringLiteral("/ui/"))
    {
        QDir(m_path).removeRecursively();
        QDir().mkpath(m_path);
    }

    ~AppUiFolder() { QDir(m_path).removeRecursively(); }

    QString path() const { return m_path; }

    bool copyFixtures(const QStringList& names) const
    {
        for (const QString& name : names) {
            if (!QFile::copy(QStringLiteral(GK_FORM_FIXTURES_DIR "/") + name, m_path + name))
                return false;
        }
        return true;
    }

private:
    Q_DISABLE_COPY(AppUiFolder)
    QString m_path;
};
