#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

// A "ui" folder of the shell inside a fresh temporary directory, filled from
// the form fixtures (tests/fixtures/forms) on request. Every test builds its
// own, so parallel tests never share a file and nothing lands in the build
// or source tree.
class UiFolder
{
public:
    UiFolder();

    bool isValid() const;

    // The folder, with a final slash.
    QString path() const { return m_dir.path() + QStringLiteral("/ui/"); }

    // Copies a fixture file, under its own name or as target (a path relative
    // to the folder whose subfolders are created as needed).
    bool copyFixture(const QString& name, const QString& target = QString()) const;
    bool copyAllFixtures() const;
    bool copyFile(const QString& source, const QString& target) const;

    bool writeFile(const QString& name, const QByteArray& content) const;
    bool writeJson(const QString& name, const QJsonObject& object) const;

private:
    QTemporaryDir m_dir;
};
