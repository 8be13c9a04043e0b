#pragma once

#include "wflogging.h"

#include <QDebug>
#include <QLibrary>
#include <QString>
#include <QStringList>

// The file suffix of a loadable module on the platform the shell runs on.
#if defined(Q_OS_WIN)
constexpr char WF_MODULE_SUFFIX[] = ".dll";
#elif defined(Q_OS_DARWIN)
constexpr char WF_MODULE_SUFFIX[] = ".dylib";
#else
constexpr char WF_MODULE_SUFFIX[] = ".so";
#endif

// Whether the module file <folder><name> exists as a readable regular file;
// the module suffix is appended unless the name already ends with it (in any
// letter case). A directory or an unreadable file of that name does not
// count, so that it cannot hide the module in a later folder. The folder is
// expected to end with a path separator.
bool ModuleFileExists(const QString& folder, const QString& name);

// The path of the module file <folder><name>: the module suffix is appended
// unless the name already ends with it (in any letter case).
QString ModuleFilePath(const QString& folder, const QString& name);

// The first of folders that holds the module file <folder><name>
// (ModuleFileExists), else an empty string.
QString ModuleFolder(const QStringList& folders, const QString& name);

// Loads one module and resolves its two entry points by name: an init export
// that makes an object (InitRet from InitArg) and a release export that
// frees it again (ReleaseRet from ReleaseArg).
//
// The folder-list constructor looks for "<module>d" in each folder in turn
// and takes the first one that holds it, else the last one listed; each
// folder ends with a separator, since the name is appended directly. The
// one-folder constructor takes the module name unchanged. Neither reports a
// failure: a module that is missing or lacks an export leaves its entry
// point null, and ModuleInit then answers null. A module that cannot be
// loaded is reported with the library's own reason.
//
// Release what ModuleInit made with ModuleRelease before deleting the
// loader: the destructor unloads the module, and with it the code that
// would free the object. An owner that cannot tell when the last of the
// module's code has run (objects or queued calls of the module that outlive
// the release) calls KeepLoaded: the module then stays mapped until the
// process ends.
template<typename InitArg, typename InitRet, typename ReleaseArg, typename ReleaseRet>
class CDllLoader
{
    Q_DISABLE_COPY(CDllLoader)

public:
    using InitFunction = InitRet (*)(InitArg);
    using ReleaseFunction = ReleaseRet (*)(ReleaseArg);

    CDllLoader(const char* module, const char* initName, const char* releaseName,
               const QStringList& folders)
    {
        const QString fileName = QString::fromUtf8(module) + QLatin1Char('d');
        QString folder = ModuleFolder(folders, fileName);
        if (folder.isEmpty() && !folders.isEmpty())
            folder = folders.last();
        // No suffix: QLibrary adds the platform's own when it loads.
        m_library.setFileName(folder + fileName);
        if (!m_library.load())
            WarnNotLoaded();
        Resolve(initName, releaseName);
    }

    CDllLoader(const char* module, const char* initName, const char* releaseName,
               const char* folder)
        : m_library(QString::fromUtf8(module))
    {
        if (folder)
            m_library.setFileName(QString::fromUtf8(folder) + QString::fromUtf8(module));
        // The first resolve loads the module.
        Resolve(initName, releaseName);
        if (!m_library.isLoaded())
            WarnNotLoaded();
    }

    ~CDllLoader()
    {
        if (m_bUnload)
            m_library.unload();
    }

    // Leaves the module mapped when the loader is deleted.
    void KeepLoaded() { m_bUnload = false; }

    InitRet ModuleInit(InitArg arg)
    {
        if (!m_pInit) {
            qCDebug(lcWf, "Failed to get the export init function in module init");
            return InitRet();
        }
        return m_pInit(arg);
    }

    void ModuleRelease(ReleaseArg arg)
    {
        if (m_pRelease)
            m_pRelease(arg);
    }

    QString FileName() const { return m_library.fileName(); }
    // Whether the module has the init export.
    bool HasInit() const { return m_pInit != nullptr; }

private:
    void WarnNotLoaded() const
    {
        qCWarning(lcWf, "CDllLoader: cannot load %s: %s", qUtf8Printable(m_library.fileName()),
                  qUtf8Printable(m_library.errorString()));
    }

    void Resolve(const char* initName, const char* releaseName)
    {
        m_pInit = reinterpret_cast<InitFunction>(m_library.resolve(initName));
        m_pRelease = reinterpret_cast<ReleaseFunction>(m_library.resolve(releaseName));
    }

    QLibrary m_library;
    InitFunction m_pInit = nullptr;
    ReleaseFunction m_pRelease = nullptr;
    bool m_bUnload = true;
};
