/*
 * Makes key pairs and signs messages with libcrypto, and hashes files with Qt. generate() stores a
 * pair as DER bytes, so a SigningKey copies like a plain value and owns no libcrypto object;
 * sign() parses the private half again at each call. Failures come back as empty byte arrays.
 */
#include "signingkey.h"

#include <QCryptographicHash>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace testkit {

namespace {

struct PkeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree
{
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct MdCtxFree
{
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Given a pointer to null, the i2d functions allocate the buffer themselves, and it must go back
// through OPENSSL_free once copied.
QByteArray toDer(EVP_PKEY* key, bool bPrivate)
{
    unsigned char* pData = nullptr;
    const int nSize = bPrivate ? i2d_PrivateKey(key, &pData) : i2d_PUBKEY(key, &pData);
    if (nSize <= 0)
        return QByteArray();
    QByteArray der(reinterpret_cast<const char*>(pData), nSize);
    OPENSSL_free(pData);
    return der;
}

} // namespace

SigningKey SigningKey::generate(Type type)
{
    const int nId = type == Ed448    ? EVP_PKEY_ED448
                    : type == X25519 ? EVP_PKEY_X25519
                                     : EVP_PKEY_ED25519;
    SigningKey result;
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_id(nId, nullptr));
    EVP_PKEY* pKey = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &pKey) != 1)
        return result;
    PkeyPtr key(pKey);
    result.baPrivateDer = toDer(key.get(), true);
    result.baPublicDer = toDer(key.get(), false);
    return result;
}

QByteArray SigningKey::sign(const QByteArray& message) const
{
    // d2i_AutoPrivateKey moves the pointer it is given, hence a variable of its own.
    auto* pData = reinterpret_cast<const unsigned char*>(baPrivateDer.constData());
    PkeyPtr key(d2i_AutoPrivateKey(nullptr, &pData, baPrivateDer.size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // No digest is named, as Ed25519 and Ed448 do their own hashing. An X25519 key cannot sign and
    // ends here, as does an empty one.
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return QByteArray();
    size_t nSize = 0;
    const auto* pMessage = reinterpret_cast<const unsigned char*>(message.constData());
    // The first call, without a buffer, only tells the size, 64 bytes for Ed25519 and 114 for
    // Ed448; the second one signs.
    if (EVP_DigestSign(ctx.get(), nullptr, &nSize, pMessage, message.size()) != 1)
        return QByteArray();
    QByteArray signature(static_cast<int>(nSize), Qt::Uninitialized);
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &nSize,
                       pMessage, message.size())
        != 1)
        return QByteArray();
    signature.resize(static_cast<int>(nSize));
    return signature;
}

QByteArray sha256Hex(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // False unless the file was read to its end, so no hash of half a file is returned.
    if (!hash.addData(&file))
        return QByteArray();
    return hash.result().toHex();
}

} // namespace testkit
