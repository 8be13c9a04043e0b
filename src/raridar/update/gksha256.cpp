/*
 * Wraps one OpenSSL digest context for SHA-256: the constructor allocates it, Reset initialises
 * it, AddData feeds it and Result finalises it, while m_bOk records whether every step so far
 * succeeded.
 */
#include "gksha256.h"

#include <openssl/evp.h>

GkSha256::GkSha256()
    : m_pContext(EVP_MD_CTX_new())
{
    Reset();
}

GkSha256::~GkSha256()
{
    EVP_MD_CTX_free(m_pContext);
}

void GkSha256::Reset()
{
    // A failed allocation leaves m_pContext null, so m_bOk stays false and every later call does
    // nothing until Result returns empty.
    m_bOk = m_pContext && EVP_DigestInit_ex(m_pContext, EVP_sha256(), nullptr) == 1;
}

void GkSha256::AddData(const QByteArray& bytes)
{
    if (m_bOk && !bytes.isEmpty())
        m_bOk = EVP_DigestUpdate(m_pContext, bytes.constData(), size_t(bytes.size())) == 1;
}

QByteArray GkSha256::Result()
{
    QByteArray digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int length = 0;
    if (!m_bOk
        || EVP_DigestFinal_ex(m_pContext, reinterpret_cast<unsigned char*>(digest.data()), &length)
            != 1) {
        m_bOk = false;
        return QByteArray();
    }
    // The context is spent until the next Reset.
    m_bOk = false;
    // The buffer starts at EVP_MAX_MD_SIZE and is cut to the length written, 32 bytes for SHA-256.
    digest.resize(int(length));
    return digest;
}
