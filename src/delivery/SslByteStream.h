#pragma once

#include "delivery/ByteStream.h"

#include <QAbstractSocket>
#include <QObject>
#include <QPointer>
#include <QSslError>

class QSslSocket;

namespace qvl {

// The production stream: a QSslSocket. Certificates are verified against the
// system store (plus any CA the account adds); the only exception is the one
// certificate whose fingerprint the user accepted for the account.
class SslByteStream final : public QObject, public ByteStream
{
    Q_OBJECT

public:
    SslByteStream();
    ~SslByteStream() override;

    void connectToHost(const QString &host, quint16 port, SecureMode mode,
                       const TlsTrust &trust) override;
    void startClientEncryption() override;
    void write(const QByteArray &data) override;
    bool writeNow(const QByteArray &data) override;
    [[nodiscard]] QByteArray readAll() override;
    [[nodiscard]] qint64 bytesToWrite() const override;
    [[nodiscard]] bool isEncrypted() const override;
    [[nodiscard]] bool isOpen() const override;
    void close() override;

    // The connection-log error number for a socket error (102 for a
    // connection the peer closed), chosen by meaning.
    [[nodiscard]] static int errorCode(QAbstractSocket::SocketError error);
    // SHA-256 of a certificate's DER form as lower-case hex.
    [[nodiscard]] static QString fingerprint(const QByteArray &der);
    // Normalises a user-entered fingerprint: lower case, no ":" or blanks.
    [[nodiscard]] static QString normaliseFingerprint(const QString &text);
    // Upper-case pairs joined by ":", as certificate viewers show it.
    [[nodiscard]] static QString displayFingerprint(const QString &hex);

    [[nodiscard]] static ByteStreamFactory factory();

private:
    void configure(SecureMode mode, const TlsTrust &trust);
    void onSslErrors(const QList<QSslError> &errors);

    QPointer<QSslSocket> m_socket;
    TlsTrust m_trust;
    bool m_implicitTls = false;
    bool m_connectedReported = false;
};

} // namespace qvl
