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
// Only programs inside the update folder are started, named by an absolute
// path (never looked up in PATH or the current folder); a start that is
// refused or fails is logged with the program and the reason.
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
    // in ".exe" is run itself, one ending in ".zip" (itself inside the update
    // folder) is handed to the unpacker; any other starts nothing.
    void RunUpdate();

    QString UpdateDir() const { return m_strUpdateDir; }
    QString AppDir() const { return m_strAppDir; }
    QString ProgramPath() const { return m_strProgramPath; }
    QStringList Packages() const { return m_packages; }

private:
    bool IsInsideUpdateDir(const QString& path, QString* reason) const;
    bool StartProgram(const QString& program, const QStringList& arguments) const;

    QString m_strUpdateDir;
    QString m_strAppDir;
    QString m_strProgramPath;
    QStringList m_packages;
};
