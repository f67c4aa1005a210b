#ifndef SIGNINGKEY_H
#define SIGNINGKEY_H

// Keys and signatures made in the test with libcrypto.

#include <QByteArray>
#include <QString>

namespace testkit {

class SigningKey
{
public:
    enum Type { Ed25519, Ed448, X25519 };

    // A fresh key pair of the given type; isValid() is false when libcrypto failed.
    static SigningKey generate(Type type = Ed25519);

    bool isValid() const { return !baPrivateDer.isEmpty(); }
    // The public key as DER SubjectPublicKeyInfo, raw and in base64.
    QByteArray publicKeyDer() const { return baPublicDer; }
    QString publicKeyBase64() const { return QString::fromLatin1(baPublicDer.toBase64()); }
    // The raw signature of the message (Ed25519 and Ed448 only); empty on failure.
    QByteArray sign(const QByteArray& message) const;
    QString signBase64(const QByteArray& message) const
    {
        return QString::fromLatin1(sign(message).toBase64());
    }

private:
    QByteArray baPrivateDer;
    QByteArray baPublicDer;
};

// The lowercase hex SHA-256 of a file's bytes; empty when it cannot be read.
QByteArray sha256Hex(const QString& path);

} // namespace testkit

#endif // SIGNINGKEY_H
