#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// The unpacker of ZIP packages, looked for in the update folder. It takes the
// archive after "-zip", the folder to unpack into after "-out" and the
// program to start afterwards after "-run".
constexpr char GK_UPDATE_UNPACKER[] = "zlibtool.exe";
constexpr char GK_UPDATE_SUFFIX_EXE[] = ".exe";
constexpr char GK_UPDATE_SUFFIX_ZIP[] = ".zip";

// Where a downloaded package waits to be installed. The update poller sets
// the update and application folders and adds each package it has
// downloaded; RunUpdate starts the first one: an installer program directly,
// a ZIP archive through the unpacker of the update folder.
//
// Packages are started as a program with an argument list, never through a
// command line that a shell would split, so no path can smuggle in a command.
class QGkDataToUpdate : public QObject
{
    Q_DISABLE_COPY(QGkDataToUpdate)

public:
    QGkDataToUpdate(const QString& programPath, QObject* parent);
    ~QGkDataToUpdate() override;

    // The update folder ends with a separator: the unpacker's name is
    // appended to it as it stands.
    void SetUpdateDir(const QString& dir);
    void SetAppDir(const QString& dir);
    void AddPackage(const QString& path);

    // Starts the first listed package, which stays listed: a package ending
    // in ".exe" is run itself, one ending in ".zip" is handed to the
    // unpacker; any other starts nothing.
    void RunUpdate();

    QString UpdateDir() const { return m_strUpdateDir; }
    QString AppDir() const { return m_strAppDir; }
    QString ProgramPath() const { return m_strProgramPath; }
    QStringList Packages() const { return m_packages; }

private:
    QString m_strUpdateDir;
    QString m_strAppDir;
    QString m_strProgramPath;
    QStringList m_packages;
};
