/*
 * Start-up helpers that need no window: they publish the version and folder in the settings store,
 * add the plug-ins folder to Qt's library paths and shrink the global thread pool.
 */
#include "gkstartup.h"

#include "qgkapplication.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSettings>
#include <QThreadPool>

void initAppInsideSettings()
{
    qDebug() << QString::fromUtf8(GK_STARTUP_SETTINGS_LOG);
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromLatin1(GK_SETTINGS_ORGANIZATION),
                       QString::fromLatin1(GK_SETTINGS_APPLICATION));
    settings.setValue(QLatin1String(GK_SETTINGS_KEY_VERSION), QString::fromLatin1(GK_SETTINGS_VERSION));
    settings.setValue(QLatin1String(GK_SETTINGS_KEY_APP_DIR), QCoreApplication::applicationDirPath());
    settings.sync();
}

void addPluginsPath(const char* argv0)
{
    QCoreApplication::addLibraryPath(getAppDirPath(QString::fromLocal8Bit(argv0))
                                     + QLatin1String(GK_PLUGINS_FOLDER));
}

int threadPoolSizeFor(int maxThreadCount)
{
    // Examples: 8 gives 4, 3 gives 1, and 2 or fewer gives 1, so the pool never drops to 0.
    return maxThreadCount <= 2 ? 1 : maxThreadCount / 2;
}

void sizeGlobalThreadPool()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(threadPoolSizeFor(pool->maxThreadCount()));
}
