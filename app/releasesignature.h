#ifndef RELEASESIGNATURE_H
#define RELEASESIGNATURE_H

#include <QByteArray>
#include <QString>

#include <atomic>

// The authenticity of a downloaded release. The maker signs, with an Ed25519 key, the
// UTF-8 text "<version>\n<lowercase hex SHA-256 of the image>": the version offered and
// the image together, so that an older signed image cannot be offered as a newer one.
namespace releasesignature {

// The lowercase hex SHA-256 of the open file nFd, read in chunks from its start; empty when
// it cannot be read, or when a set *pbCancel ends the reading between two chunks.
QByteArray fdSha256Hex(int nFd, const std::atomic_bool* pbCancel = nullptr);

// The text a release signature covers.
QByteArray signedText(const QString& strVersion, const QByteArray& baSha256Hex);

// True only when strSignature (base64, 64 bytes) is a valid Ed25519 signature of baText
// by strPublicKey (base64 DER SubjectPublicKeyInfo). An empty or malformed key or
// signature gives false.
bool verify(const QString& strPublicKey, const QString& strSignature, const QByteArray& baText);

// verify() over the signed text of strVersion and the open file nFd, read from its start.
bool verifyFd(const QString& strPublicKey, const QString& strSignature, const QString& strVersion,
              int nFd, const std::atomic_bool* pbCancel = nullptr);

} // namespace releasesignature

#endif // RELEASESIGNATURE_H
