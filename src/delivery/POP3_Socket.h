#pragma once

#include "delivery/ByteStream.h"
#include "delivery/ConnectionEvent.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace qvl {

// What a POP-before-SMTP login tells whoever started it.
struct Pop3Event
{
    enum class Kind {
        Status,   // `text`, `statusKind`
        Log,      // `text`, a connection log line with its line end
        LoggedIn, // the server took the credentials: the SMTP side may start
        Refused,  // "-ERR" (or nothing safe could be sent): no SMTP from this login
        Failed,   // the connection broke or its TLS failed
        Closed,   // QUIT was answered
    };
    Kind kind = Kind::Log;
    QString text;
    int statusKind = 0;
};

using Pop3EventSink = std::function<void(const Pop3Event &)>;

// One POP-before-SMTP login: greeting, USER and PASS or APOP, QUIT. It talks
// to the same byte stream as the SMTP connections and keeps the run's
// POP_Connected (RunShared::popConnected) while it is open.
//
// Credentials never go out before the connection is secure when it can be:
// a secure choice connects with TLS, and on a plain connection a server that
// lists STLS in its CAPA answer is asked to upgrade first. A server that
// offered STLS to us before and no longer does is not given the password.
class POP3_Socket : public QObject
{
    Q_OBJECT

public:
    enum class Stage {
        Greeting = 0,
        User = 1,      // USER sent
        Pass = 2,      // PASS or APOP sent
        Quit = 10,     // QUIT sent
        Capabilities,  // CAPA sent, to learn whether STLS is offered
        StartTls,      // STLS sent
        Upgrading,     // the TLS handshake of STLS
    };
    // PopAuth: 1 USER and PASS, 3 APOP.
    enum Method { MethodUser = 1, MethodApop = 3 };

    struct Login
    {
        QString user;
        QString password;
        int method = MethodUser;
    };

    POP3_Socket(std::shared_ptr<RunShared> shared, Pop3EventSink sink, int securityIndex, Login login,
                ByteStreamFactory streamFactory = {}, QObject *parent = nullptr);
    ~POP3_Socket() override;

    QString Address;
    quint16 Port = 110;
    // Certificates trusted beyond the system's (tests, a company CA).
    TlsTrust trust;

    // Where the next Connect() goes (tests drive the login with a scripted peer).
    void setStreamFactory(ByteStreamFactory f) { m_streamFactory = std::move(f); }

    void Connect();
    // Closes quietly: nothing more is reported.
    void Close();

    [[nodiscard]] Stage POP_Stage() const { return m_stage; }
    [[nodiscard]] bool isSecure() const { return m_secureMode != SecureMode::Plain; }
    [[nodiscard]] bool isEncrypted() const { return m_stream && m_stream->isEncrypted(); }

private:
    void onConnected();
    void onEncrypted();
    void onDataAvailable();
    void onError(int code, const QString &text);
    void onTlsRefused(const ServerCertificate &certificate);
    friend struct StreamWiring;
    void POP_ReadParse();
    void onOk(const QByteArray &line);
    void onErr(const QByteArray &line);
    void afterCapabilities(bool stlsOffered);
    void sendCredentials();
    // Nothing is said that the login cannot say safely: QUIT instead.
    void refuse(const QString &logText, const QString &statusText);
    void sendQuit();
    void write(const QByteArray &line);
    void log(const QString &text);
    void status(const QString &text, int kind);
    void report(Pop3Event::Kind kind);
    void closeStream();
    void lost();

    std::shared_ptr<RunShared> m_shared;
    Pop3EventSink m_sink;
    Login m_login;
    SecureMode m_secureMode = SecureMode::Plain;
    ByteStreamFactory m_streamFactory;
    std::unique_ptr<ByteStream> m_stream;
    Stage m_stage = Stage::Greeting;
    QByteArray POP_ReadBuffer;
    QByteArray m_greeting;
    bool m_closed = false;
    // The login was refused (or refused to go on): QUIT ends it quietly.
    bool m_refused = false;
};

} // namespace qvl
