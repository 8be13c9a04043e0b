/*
 * Opens the image-file dialog on behalf of a plug-in object and hands it the chosen paths through
 * a property on that object.
 */
#include "gkimagefiles.h"

#include "gkproperties.h"
#include "qgkapplication.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QPointer>
#include <QStringList>

void OpenImageFiles(QObject* sender, const QString& defaultFolder)
{
    QString folder = GetStringProperty(GK_PROP_STRING_DIR_PATH, sender);
    if (folder.isEmpty())
        folder = defaultFolder;
    // The dialog runs its own event loop, during which the sender may be deleted; the guard
    // becomes null when that happens.
    const QPointer<QObject> guard(sender);
    const QStringList files = QFileDialog::getOpenFileNames(
        getTopLevelWidget(sender), QCoreApplication::translate("QGkExeFilter", GK_EXE_IMAGES_CAPTION),
        folder, QCoreApplication::translate("QGkExeFilter", GK_EXE_IMAGES_FILTER));
    if (guard)
        sender->setProperty(GK_PROP_STRINGLIST_SLECTED_FILES, files);
}
