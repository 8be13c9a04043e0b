/*
 * Builds a connector of the kind the settings name: an HTTP client, only while a Qt application
 * object exists, or whatever VelkorRedisClient::Connect returns; null settings or any other kind
 * give null. Lib_Velkor_Free deletes what Lib_Velkor_New returned.
 */
#include "ivelkorconnect.h"
#include "velkorhttpclient.h"
#include "velkorredisclient.h"

#include <QCoreApplication>

extern "C" Q_DECL_EXPORT IVelkorConnect* Lib_Velkor_New(tagVELKOR_INI_SETTING* settings)
{
    if (!settings)
        return nullptr;
    switch (settings->connectType) {
    case VELKOR_KIND_HTTP:
        // Requests are carried by the caller's event loop.
        if (!QCoreApplication::instance())
            return nullptr;
        return new VelkorHttpClient;
    case VELKOR_KIND_REDIS:
        // A null settingsText is handed over as an empty array.
        return VelkorRedisClient::Connect(settings->settingsText
                                              ? QByteArray(settings->settingsText)
                                              : QByteArray());
    default:
        return nullptr;
    }
}

extern "C" Q_DECL_EXPORT void Lib_Velkor_Free(IVelkorConnect* connector)
{
    delete connector;
}
