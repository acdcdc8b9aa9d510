/*
 * Wraps a QSslSocket as a ByteStream whose events go out through the m_events callbacks, so the
 * SMTP code gets one connected event whether the link is plain, upgraded by STARTTLS, or TLS from
 * the start. connectToHost picks an encrypted or a plain connect and sets up TLS for either case;
 * startClientEncryption begins a later upgrade, and onSslErrors either lets an accepted
 * certificate through or reports it to the caller. writeNow bypasses the socket's buffer on plain
 * connections with nothing queued, and the static helpers map socket errors to numeric codes and
 * format SHA-256 certificate fingerprints.
 */
#include "delivery/SslByteStream.h"

#include <QCryptographicHash>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>

#include <cerrno>
#include <sys/socket.h>

namespace qvl {

SecureMode secureModeFromIndex(int index)
{
    switch (index) {
    case 0:
        return SecureMode::Plain;
    case 1:
        return SecureMode::LibraryDefault;
    case kStartTlsRequiredIndex:
        return SecureMode::StartTls;
    default:
        return SecureMode::Tls12OrLater;
    }
}

SslByteStream::SslByteStream()
    : m_socket(new QSslSocket)
{
    QSslSocket *s = m_socket;
    connect(s, &QSslSocket::connected, this, [this] {
        // Low delay is set as soon as TCP is up, so short commands are not held back to be
        // coalesced with later ones.
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // With implicit TLS the connected event waits for the handshake, so the caller hears of
        // the connection only once it is encrypted.
        if (!m_implicitTls && m_events.connected) {
            m_connectedReported = true;
            m_events.connected();
        }
    });
    connect(s, &QSslSocket::encrypted, this, [this] {
        // For implicit TLS the first encrypted signal stands for connected; encrypted after a
        // STARTTLS upgrade goes to the encrypted callback instead.
        if (m_implicitTls && !m_connectedReported) {
            m_connectedReported = true;
            if (m_events.connected)
                m_events.connected();
        } else if (m_events.encrypted) {
            m_events.encrypted();
        }
    });
    connect(s, &QSslSocket::readyRead, this, [this] {
        if (m_events.readyRead)
            m_events.readyRead();
    });
    connect(s, &QSslSocket::bytesWritten, this, [this](qint64 n) {
        if (m_events.bytesWritten)
            m_events.bytesWritten(n);
    });
    connect(s, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (m_events.error)
            m_events.error(errorCode(e), m_socket ? m_socket->errorString() : QString());
    });
    connect(s, &QSslSocket::sslErrors, this, &SslByteStream::onSslErrors);
}

SslByteStream::~SslByteStream()
{
    if (m_socket) {
        // Disconnecting first keeps the abort below from emitting signals into the callbacks of an
        // object being destroyed.
        m_socket->disconnect(this);
        m_socket->abort();
        // The socket may be in the middle of emitting the signal that led to
        // our destruction.
        m_socket->deleteLater();
    }
}

void SslByteStream::configure(SecureMode mode, const TlsTrust &trust)
{
    m_trust = trust;
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    // Only LibraryDefault keeps the library's protocol choice; every other mode asks for TLS 1.2
    // or later, including a connection that is plain until STARTTLS.
    conf.setProtocol(mode == SecureMode::LibraryDefault ? QSsl::SecureProtocols
                                                        : QSsl::TlsV1_2OrLater);
    // With peer verification on, certificate faults arrive in onSslErrors, where an accepted
    // fingerprint can let them pass.
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!trust.extraCaPem.isEmpty())
        conf.addCaCertificates(QSslCertificate::fromData(trust.extraCaPem, QSsl::Pem));
    m_socket->setSslConfiguration(conf);
}

void SslByteStream::connectToHost(const QString &host, quint16 port, SecureMode mode,
                                  const TlsTrust &trust)
{
    if (!m_socket)
        return;
    // Any earlier connection is dropped and m_connectedReported is reset, so the same stream can
    // connect again and report that connection's connected event.
    m_socket->abort();
    m_connectedReported = false;
    m_implicitTls = mode == SecureMode::LibraryDefault || mode == SecureMode::Tls12OrLater;
    configure(m_implicitTls ? mode : SecureMode::Tls12OrLater, trust);
    if (m_implicitTls)
        m_socket->connectToHostEncrypted(host, port);
    else
        m_socket->connectToHost(host, port);
}

void SslByteStream::startClientEncryption()
{
    if (m_socket)
        m_socket->startClientEncryption();
}

void SslByteStream::onSslErrors(const QList<QSslError> &errors)
{
    // Both sides are reduced to lower-case letters and digits, so a fingerprint entered as
    // "AB:CD:..." still matches the hex that fingerprint() returns.
    const QString wanted = normaliseFingerprint(m_trust.acceptedFingerprint);
    const QSslCertificate peer = m_socket->peerCertificate();
    if (!wanted.isEmpty() && !peer.isNull() && fingerprint(peer.toDer()) == wanted) {
        // The user accepted exactly this certificate; its other faults
        // (self-signed, name) were what they accepted.
        m_socket->ignoreSslErrors(errors);
        return;
    }
    ServerCertificate c;
    for (const QSslError &e : errors)
        c.reasons << e.errorString();
    if (!peer.isNull()) {
        c.subject = peer.subjectDisplayName();
        c.issuer = peer.issuerDisplayName();
        c.effective = peer.effectiveDate();
        c.expiry = peer.expiryDate();
        c.fingerprint = fingerprint(peer.toDer());
    }
    // Here the errors are not ignored; the caller receives the error texts, the certificate's
    // names, dates and fingerprint, or only the texts when there is no peer certificate.
    if (m_events.tlsRefused)
        m_events.tlsRefused(c);
}

void SslByteStream::write(const QByteArray &data)
{
    if (m_socket)
        m_socket->write(data);
}

QByteArray SslByteStream::readAll()
{
    return m_socket ? m_socket->readAll() : QByteArray();
}

bool SslByteStream::writeNow(const QByteArray &data)
{
    if (!m_socket)
        return false;
    // A plain connection with nothing queued sends straight to the kernel.
    // Through the socket's own buffer every command would switch the write
    // notifier on and off again, each switch waking the event loop: that
    // cost more than the rest of the SMTP dialogue. Anything that cannot go
    // at once (a full send buffer, an error, TLS) takes the ordinary way,
    // behind which nothing can overtake it.
    if (m_socket->mode() == QSslSocket::UnencryptedMode && m_socket->bytesToWrite() == 0
        && m_socket->state() == QAbstractSocket::ConnectedState && !data.isEmpty()) {
        const qintptr fd = m_socket->socketDescriptor();
        if (fd >= 0) {
            ssize_t sent;
            do {
                // MSG_DONTWAIT keeps the call from blocking, and MSG_NOSIGNAL turns a closed peer
                // into an error return instead of SIGPIPE; a call interrupted by a signal is
                // retried.
                sent = ::send(int(fd), data.constData(), size_t(data.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            } while (sent < 0 && errno == EINTR);
            // Returns true only when every byte reached the kernel here; false means some or all
            // of the data now waits in the socket's own queue.
            if (sent == data.size())
                return true;
            // After a partial send only the unsent tail is queued: with 100 bytes and 60 sent, the
            // last 40 go through write.
            if (sent > 0) {
                m_socket->write(data.constData() + sent, data.size() - sent);
                return false;
            }
        }
    }
    // Reached when the fast path did not apply or send moved nothing, for example a full send
    // buffer or an error: the whole data is queued.
    m_socket->write(data);
    return false;
}

qint64 SslByteStream::bytesToWrite() const
{
    return m_socket ? m_socket->bytesToWrite() : 0;
}

bool SslByteStream::isEncrypted() const
{
    return m_socket && m_socket->isEncrypted();
}

bool SslByteStream::isOpen() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void SslByteStream::close()
{
    if (m_socket)
        m_socket->abort();
}

int SslByteStream::errorCode(QAbstractSocket::SocketError error)
{
    // Each socket error maps to one code, with its meaning beside it; all the proxy errors share
    // one code, and the three TLS errors share another.
    switch (error) {
    case QAbstractSocket::RemoteHostClosedError:
        return 102; // Connection dropped (closed by the peer)
    case QAbstractSocket::ConnectionRefusedError:
        return -3260; // Connection refused
    case QAbstractSocket::HostNotFoundError:
        return 103; // Address invalid
    case QAbstractSocket::SocketAccessError:
        return -3200; // Permission denied
    case QAbstractSocket::SocketResourceError:
        return -3254; // No buffer space available
    case QAbstractSocket::SocketTimeoutError:
        return -3259; // Connection timed out
    case QAbstractSocket::DatagramTooLargeError:
        return -3239; // Message too long
    case QAbstractSocket::NetworkError:
        return -3249; // Network is down
    case QAbstractSocket::AddressInUseError:
        return -3247; // Address already in use
    case QAbstractSocket::SocketAddressNotAvailableError:
        return -3248; // Can't assign requested address
    case QAbstractSocket::UnsupportedSocketOperationError:
        return -3244; // Operation not supported on socket
    case QAbstractSocket::ProxyAuthenticationRequiredError:
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyProtocolError:
        return -3151; // Incorrect setup
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return -3269; // protocol error
    case QAbstractSocket::OperationError:
    case QAbstractSocket::UnfinishedSocketOperationError:
        return -3155; // Call issued in wrong state
    case QAbstractSocket::TemporaryError:
        return -3210; // General error - try again
    case QAbstractSocket::UnknownSocketError:
        break;
    }
    return -3157; // A system error occured
}

QString SslByteStream::fingerprint(const QByteArray &der)
{
    // SHA-256 of the DER form gives 32 bytes, written as 64 lower-case hex digits.
    return QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex());
}

QString SslByteStream::normaliseFingerprint(const QString &text)
{
    QString out;
    for (QChar c : text) {
        // Separators and blanks are dropped, so "AB:cd 12" becomes "abcd12".
        if (c.isLetterOrNumber())
            out += c.toLower();
    }
    return out;
}

QString SslByteStream::displayFingerprint(const QString &hex)
{
    const QString h = normaliseFingerprint(hex).toUpper();
    QString out;
    // Pairs are joined by colons, so "abcd12" becomes "AB:CD:12"; an odd length leaves one digit
    // at the end.
    for (qsizetype i = 0; i < h.size(); i += 2) {
        if (i > 0)
            out += QLatin1Char(':');
        out += h.mid(i, 2);
    }
    return out;
}

ByteStreamFactory SslByteStream::factory()
{
    // Each call of the returned function makes a new stream, owned by the unique_ptr it returns.
    return [] { return std::unique_ptr<ByteStream>(new SslByteStream); };
}

} // namespace qvl
