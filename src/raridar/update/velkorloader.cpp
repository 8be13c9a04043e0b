/*
 * Free functions around a loader kept in the caller's pointer variable. The create forms put a new
 * loader there, the connector calls use whatever loader it holds at call time, and release deletes
 * it and nulls it. With a null holder or content, nothing is made, and the result is null or
 * false.
 */
#include "velkorloader.h"

#include <cstring>

VelkorLoader** CreateVelkorLoader(VelkorLoader** holder, const char* folder)
{
    if (holder)
        *holder = new VelkorLoader(VELKOR_MODULE_FILE, VELKOR_EXPORT_NEW, VELKOR_EXPORT_FREE, folder);
    return holder;
}

VelkorLoader** CreateVelkorLoader(VelkorLoader** holder, const QStringList& folders)
{
    if (holder)
        *holder = new VelkorLoader(VELKOR_MODULE_NAME, VELKOR_EXPORT_NEW, VELKOR_EXPORT_FREE, folders);
    return holder;
}

void ReleaseVelkorLoader(VelkorLoader** holder)
{
    if (!holder || !*holder)
        return;
    delete *holder;
    *holder = nullptr;
}

IVelkorConnect* NewVelkorConnect(VelkorLoader** holder, tagVELKOR_INI_SETTING* settings)
{
    if (!holder || !*holder)
        return nullptr;
    return (*holder)->ModuleInit(settings);
}

bool FreeVelkorConnect(VelkorLoader** holder, IVelkorConnect* connector)
{
    if (!holder || !*holder)
        return false;
    (*holder)->ModuleRelease(connector);
    return true;
}

tagVELKOR_INI_SETTING MakeVelkorSetting(qint32 connectType, const char* settingsText)
{
    tagVELKOR_INI_SETTING setting;
    // Zero bytes throughout, the alignment gap included: the record crosses
    // the module boundary as it stands.
    std::memset(&setting, 0, sizeof setting);
    setting.connectType = connectType;
    setting.settingsText = settingsText;
    return setting;
}
