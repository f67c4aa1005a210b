/*
 * Checks an Ed25519 signature over a version string and the SHA-256 of an open file, using
 * OpenSSL. verifyFd drives the rest: it tests the key, hashes the file through its descriptor,
 * joins version and hash into one text and hands that to verify. A failure on the way comes back
 * as a null key or an empty array and ends as false, so the caller cannot tell a cancelled read
 * from a wrong signature. Nothing is kept between calls, but hashing moves the descriptor's file
 * offset.
 */
#include "releasesignature.h"


#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace releasesignature {

namespace {

struct PkeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree
{
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

constexpr int nEd25519SignatureSize = 64;

// Strict base64: any character outside the alphabet makes the text unreadable.
QByteArray decodeBase64(const QString& strText)
{
    // Surrounding white space, such as a trailing newline, is trimmed first, because the aborting
    // mode would reject it.
    const auto result = QByteArray::fromBase64Encoding(strText.trimmed().toLatin1(),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    // Failure and empty input look the same here; readPublicKey refuses an empty result, and
    // verify refuses one by its length.
    return result ? *result : QByteArray();
}

PkeyPtr readPublicKey(const QString& strPublicKey)
{
    const QByteArray baDer = decodeBase64(strPublicKey);
    if (baDer.isEmpty())
        return nullptr;
    auto* pData = reinterpret_cast<const unsigned char*>(baDer.constData());
    // The end is taken before parsing, since d2i_PUBKEY moves pData past what it has read.
    const unsigned char* pEnd = pData + baDer.size();
    PkeyPtr key(d2i_PUBKEY(nullptr, &pData, static_cast<long>(baDer.size())));
    // d2i_PUBKEY stops after the first structure: trailing bytes make the key malformed.
    if (!key || pData != pEnd || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        return nullptr;
    return key;
}

} // namespace

QByteArray fdSha256Hex(int nFd, const std::atomic_bool* pbCancel)
{
    // Rewinding makes the hash cover the whole file wherever earlier reads left the offset; a
    // descriptor that cannot seek, such as a pipe, fails here.
    if (::lseek(nFd, 0, SEEK_SET) != 0)
        return QByteArray();
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return QByteArray();
    QByteArray baChunk(1 << 16, Qt::Uninitialized);
    for (;;) {
        // Tested before each read, so a cancel waits for at most one chunk of 65536 bytes.
        if (pbCancel && pbCancel->load())
            return QByteArray();
        const ssize_t nRead = ::read(nFd, baChunk.data(), size_t(baChunk.size()));
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead < 0)
            return QByteArray();
        if (nRead == 0)
            break;
        if (EVP_DigestUpdate(ctx.get(), baChunk.constData(), static_cast<size_t>(nRead)) != 1)
            return QByteArray();
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int nDigest = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &nDigest) != 1)
        return QByteArray();
    // An empty file still gives 64 hex characters (32 digest bytes), so an empty result means
    // failure or cancellation only.
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(nDigest)).toHex();
}

QByteArray signedText(const QString& strVersion, const QByteArray& baSha256Hex)
{
    return strVersion.toUtf8() + '\n' + baSha256Hex;
}

bool verify(const QString& strPublicKey, const QString& strSignature, const QByteArray& baText)
{
    PkeyPtr key = readPublicKey(strPublicKey);
    if (!key)
        return false;
    const QByteArray baSignature = decodeBase64(strSignature);
    if (baSignature.size() != nEd25519SignatureSize)
        return false;
    MdCtxPtr ctx(EVP_MD_CTX_new());
    // Ed25519 signs the message itself: no digest, one call over the whole text.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only 1 means a valid signature; an error can be negative, which would turn into true without
    // the comparison.
    return EVP_DigestVerify(ctx.get(),
                            reinterpret_cast<const unsigned char*>(baSignature.constData()),
                            static_cast<size_t>(baSignature.size()),
                            reinterpret_cast<const unsigned char*>(baText.constData()),
                            static_cast<size_t>(baText.size()))
           == 1;
}

bool verifyFd(const QString& strPublicKey, const QString& strSignature, const QString& strVersion,
              int nFd, const std::atomic_bool* pbCancel)
{
    // Without a usable key there is nothing to check against: spare reading the image.
    if (!readPublicKey(strPublicKey))
        return false;
    const QByteArray baHash = fdSha256Hex(nFd, pbCancel);
    // Stops a failed or cancelled read from going on to verify with a text that holds no hash.
    if (baHash.isEmpty())
        return false;
    return verify(strPublicKey, strSignature, signedText(strVersion, baHash));
}

} // namespace releasesignature
