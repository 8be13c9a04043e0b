#pragma once

#include <QByteArray>
#include <QtGlobal>

struct evp_md_ctx_st;

// SHA-256 through OpenSSL's libcrypto, which uses the processor's SHA
// instructions where it has them: about ten times the speed of
// QCryptographicHash, which matters where a whole download is hashed as it
// arrives.
class GkSha256
{
    Q_DISABLE_COPY(GkSha256)

public:
    GkSha256();
    ~GkSha256();

    // Starts a new digest.
    void Reset();
    void AddData(const QByteArray& bytes);
    // The 32-byte digest of everything added since the last Reset; empty
    // when the library failed, which matches no expected digest.
    QByteArray Result();

private:
    evp_md_ctx_st* m_pContext = nullptr;
    bool m_bOk = false;
};
