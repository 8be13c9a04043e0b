#pragma once

#include "dllloader.h"
#include "ivelkorconnect.h"

#include <QStringList>

// The loader of the connector library. Both of its constructors give a
// module file named "velkord": the one-folder form takes that name as it
// stands, the folder-list form appends "d" to "velkor".
using VelkorLoader = CDllLoader<tagVELKOR_INI_SETTING*, IVelkorConnect*, IVelkorConnect*, void>;

// A loader holder is a VelkorLoader* variable owned by the host of the update
// service: empty (null) while no connector library is loaded. The update
// poller and the Redis action keep the holder's address, not the loader, and
// look at its content at each use.
//
// Both CreateVelkorLoader forms expect an empty holder and overwrite it; they
// return the holder's address. The first takes the folder as a prefix that
// ends with a slash, or the system's library search when it is null; the
// second takes the first folder that holds the module, else the last one.
VelkorLoader** CreateVelkorLoader(VelkorLoader** holder, const char* folder);
VelkorLoader** CreateVelkorLoader(VelkorLoader** holder, const QStringList& folders);

// Deletes the loader, which unloads the module, and empties the holder. Free
// every connector first: one still alive afterwards can no longer be freed.
void ReleaseVelkorLoader(VelkorLoader** holder);

// A connector from the module's init export; null when the holder is empty
// or the module could not make one.
IVelkorConnect* NewVelkorConnect(VelkorLoader** holder, tagVELKOR_INI_SETTING* settings);

// Hands the connector to the module's release export. False, with the
// connector left alone, when the holder is empty.
bool FreeVelkorConnect(VelkorLoader** holder, IVelkorConnect* connector);

// A settings record filled with zero bytes, then with the kind and the text.
tagVELKOR_INI_SETTING MakeVelkorSetting(qint32 connectType, const char* settingsText);
