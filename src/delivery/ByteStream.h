#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace qvl {

// How a connection secures itself. The old protocol choices of the account
// pop-up all mean "TLS 1.2 or later" today: SSL v2/v3 and TLS 1.0 are broken
// and no current library offers them.
enum class SecureMode {
    Plain,          // no TLS (STARTTLS upgrades it in place when offered)
    LibraryDefault, // implicit TLS, the TLS library's own protocol choice
    Tls12OrLater,   // implicit TLS, at least TLS 1.2
    StartTls,       // plain at first, and upgraded with STARTTLS before
                    // anything else is said, or not used at all
};

// The pop-up entry that asks for STARTTLS and nothing less.
inline constexpr int kStartTlsRequiredIndex = 6;

// SMTP security pop-up index -> mode. 0 off, 1 the separator (library
// default), 2..5 the legacy protocol names, 6 STARTTLS required.
[[nodiscard]] SecureMode secureModeFromIndex(int index);

// What the stream trusts beyond the system's certificate store.
struct TlsTrust
{
    // SHA-256 of the DER form of the one server certificate the user
    // accepted, as hexadecimal digits (any case, ":" separators allowed).
    QString acceptedFingerprint;
    // Extra CA certificates in PEM, e.g. a company's own CA.
    QByteArray extraCaPem;
};

// A server certificate that failed verification, as the user is shown it
// before deciding whether to trust it for its host.
struct ServerCertificate
{
    QString host;
    quint16 port = 0;
    QString subject;
    QString issuer;
    QDateTime effective;
    QDateTime expiry;
    QString fingerprint; // SHA-256 of the DER form, lower-case hex
    QStringList reasons; // why verification failed
};

// The byte stream the SMTP state machine talks to. Production uses a TLS
// capable TCP socket; tests drive the same state machine with a scripted
// peer. Events are delivered on the event loop, never from inside a call the
// owner makes, so handlers need not be re-entrant.
class ByteStream
{
public:
    struct Events
    {
        std::function<void()> connected;       // plain: TCP up; secure: handshake done
        std::function<void()> encrypted;       // an in-place upgrade finished
        std::function<void()> readyRead;
        std::function<void(qint64 written)> bytesWritten;
        // `code` uses the connection-log error numbers (102: closed by the peer).
        std::function<void(int code, const QString &text)> error;
        // The server certificate failed verification (host and port are
        // left to the owner, who knows what it connected to).
        std::function<void(const ServerCertificate &certificate)> tlsRefused;
    };

    virtual ~ByteStream() = default;

    void setEvents(Events events) { m_events = std::move(events); }

    virtual void connectToHost(const QString &host, quint16 port, SecureMode mode,
                               const TlsTrust &trust) = 0;
    // Upgrades the open plain connection (STARTTLS).
    virtual void startClientEncryption() = 0;
    virtual void write(const QByteArray &data) = 0;
    // Like write(), for a writer that does not need to hear when the data
    // has gone: answers true when it went to the network at once, and then
    // no bytesWritten event follows for it. Otherwise (false) it was queued
    // as by write(), with the usual events.
    virtual bool writeNow(const QByteArray &data)
    {
        write(data);
        return false;
    }
    [[nodiscard]] virtual QByteArray readAll() = 0;
    [[nodiscard]] virtual qint64 bytesToWrite() const = 0;
    [[nodiscard]] virtual bool isEncrypted() const = 0;
    [[nodiscard]] virtual bool isOpen() const = 0;
    virtual void close() = 0;

protected:
    Events m_events;
};

using ByteStreamFactory = std::function<std::unique_ptr<ByteStream>()>;

// Gives the stream `current` holds now the owner's `handlers`, each passed on
// only while `current` still holds that stream. An owner that replaces its
// stream frees the old one on a later turn of the loop, and what the old one
// still reports until then belongs to no session. Empty handlers stay empty.
void setEventsWhileCurrent(const std::unique_ptr<ByteStream> &current, ByteStream::Events handlers);

// Wires the stream an owner holds now to the owner's handlers, which every
// owner names alike: onConnected, onEncrypted, onDataAvailable, onError,
// onTlsRefused, and onBytesWritten where it has one (an owner that waits for
// the answer to each line has none). Owners keep their handlers private and
// befriend this.
struct StreamWiring
{
    template<typename Owner>
    static void connect(Owner &owner, const std::unique_ptr<ByteStream> &current)
    {
        ByteStream::Events handlers{
            .connected = [&owner] { owner.onConnected(); },
            .encrypted = [&owner] { owner.onEncrypted(); },
            .readyRead = [&owner] { owner.onDataAvailable(); },
            .bytesWritten = nullptr,
            .error = [&owner](int code, const QString &text) { owner.onError(code, text); },
            .tlsRefused = [&owner](const ServerCertificate &certificate) { owner.onTlsRefused(certificate); },
        };
        if constexpr (requires(qint64 written) { owner.onBytesWritten(written); })
            handlers.bytesWritten = [&owner](qint64 written) { owner.onBytesWritten(written); };
        setEventsWhileCurrent(current, std::move(handlers));
    }
};

} // namespace qvl
