/*
 * Runs one POP-before-SMTP login over a ByteStream as a stage machine: Connect opens the stream,
 * POP_ReadParse takes lines from the read buffer, and onOk or onErr sends the next command and
 * moves m_stage on. A plain connection may go through CAPA, STLS and the TLS upgrade before the
 * credentials, USER then PASS or a single APOP, and every ending goes through QUIT. The owner
 * learns everything only through the sink as Pop3Event values. m_closed silences all further
 * handling after Close, an error or the end, and lost() clears the shared popConnected flag that
 * onConnected sets.
 */
#include "delivery/POP3_Socket.h"

#include "app/ErrorLog.h"
#include "delivery/Pop3Protocol.h"
#include "delivery/SmtpProtocol.h"
#include "delivery/SslByteStream.h"

#include <QTimer>

namespace qvl {

namespace {
const char *const kCls = "POP3_Socket";
}

POP3_Socket::POP3_Socket(std::shared_ptr<RunShared> shared, Pop3EventSink sink, int securityIndex, Login login,
                         ByteStreamFactory streamFactory, QObject *parent)
    : QObject(parent)
    , m_shared(std::move(shared))
    , m_sink(std::move(sink))
    , m_login(std::move(login))
    , m_streamFactory(streamFactory ? std::move(streamFactory) : SslByteStream::factory())
{
    // Later code uses m_shared without checking it, which this check allows.
    if (!m_shared)
        throwFault(FaultKind::NilObject, QStringLiteral("run state"));
    // The POP choice has no STARTTLS-only entry: any secure choice is TLS
    // from the first byte.
    m_secureMode = securityIndex > 0 ? secureModeFromIndex(securityIndex) : SecureMode::Plain;
    if (m_secureMode == SecureMode::StartTls)
        m_secureMode = SecureMode::Tls12OrLater;
}

POP3_Socket::~POP3_Socket()
{
    m_closed = true;
    closeStream();
}

void POP3_Socket::Connect()
{
    guarded(methodAt(kCls, "Connect"), [&] {
        // Every per-login field is reset, so the same socket can be connected again after an
        // earlier login.
        closeStream();
        m_closed = false;
        m_stage = Stage::Greeting;
        POP_ReadBuffer.clear();
        m_greeting.clear();
        m_refused = false;
        m_stream = m_streamFactory();
        StreamWiring::connect(*this, m_stream);
        m_stream->connectToHost(Address, Port, m_secureMode, trust);
    });
}

void POP3_Socket::Close()
{
    m_closed = true;
    closeStream();
}

void POP3_Socket::closeStream()
{
    if (!m_stream)
        return;
    m_stream->close();
    // The stream may be the one whose event brought us here.
    std::shared_ptr<ByteStream> old(m_stream.release());
    QTimer::singleShot(0, [old] {});
}

// A login that is over no longer holds the run's POP connection open.
void POP3_Socket::lost()
{
    m_shared->popConnected = false;
    closeStream();
}

void POP3_Socket::onConnected()
{
    guarded(eventAt(kCls, "Connected"), [&] { m_shared->popConnected = true; });
}

void POP3_Socket::onEncrypted()
{
    guarded(eventAt(kCls, "Connected"), [&] {
        // With TLS from the first byte the greeting drives the login; only the upgrade after STLS
        // continues from here.
        if (m_stage != Stage::Upgrading)
            return;
        log(QStringLiteral(" ~ Status: Secure connection established"));
        sendCredentials();
    });
}

void POP3_Socket::onDataAvailable()
{
    guarded(eventAt(kCls, "DataAvailable"), [&] {
        // The stream is read even when closed so its data is drained, then dropped.
        const QByteArray chunk = m_stream ? m_stream->readAll() : QByteArray();
        if (m_closed || chunk.isEmpty())
            return;
        POP_ReadBuffer += chunk;
        QString text = QString::fromUtf8(chunk);
        // The log copy uses LF line ends and always ends in one, so each chunk logs as whole
        // lines.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (!text.endsWith(QLatin1Char('\n')))
            text += QLatin1Char('\n');
        if (m_sink)
            m_sink({.kind = Pop3Event::Kind::Log, .text = text});
        POP_ReadParse();
    });
}

void POP3_Socket::POP_ReadParse()
{
    guarded(methodAt(kCls, "POP_ReadParse"), [&] {
        // Nothing is parsed until at least one whole line has arrived.
        if (m_closed || !POP_ReadBuffer.contains("\r\n"))
            return;
        if (m_stage == Stage::Capabilities) {
            // The whole list is read at once; an old server refuses CAPA.
            const qsizetype eol = POP_ReadBuffer.indexOf("\r\n");
            // An OK first line means a multi-line list; until takeMultiLine returns it, this
            // receipt does nothing and the next one tries again. Any other first line is dropped
            // and the login goes on as if STLS were not offered.
            if (pop3::replyKind(POP_ReadBuffer.left(eol)) == pop3::ReplyKind::Ok) {
                const std::optional<QByteArrayList> caps = pop3::takeMultiLine(POP_ReadBuffer);
                if (caps)
                    afterCapabilities(pop3::offersStls(*caps));
                return;
            }
            (void)pop3::takeLine(POP_ReadBuffer);
            afterCapabilities(false);
            return;
        }
        // One reply per receipt: what follows it waits for the next one.
        const std::optional<QByteArray> line = pop3::takeLine(POP_ReadBuffer);
        switch (pop3::replyKind(*line)) {
        case pop3::ReplyKind::Ok:
            onOk(*line);
            break;
        case pop3::ReplyKind::Err:
            onErr(*line);
            break;
        case pop3::ReplyKind::Other:
            // Not an answer; dropped so that it cannot hold up the next.
            break;
        }
    });
}

void POP3_Socket::onOk(const QByteArray &line)
{
    switch (m_stage) {
    case Stage::Greeting:
        m_greeting = line;
        status(QStringLiteral("POP3サーバーに接続中..."), 0);
        // CAPA is asked only on an unencrypted connection with USER or APOP; on TLS, or with
        // another method, sendCredentials runs at once.
        if (!isEncrypted() && (m_login.method == MethodUser || m_login.method == MethodApop)) {
            m_stage = Stage::Capabilities;
            log(QStringLiteral("> CAPA"));
            write(pop3::command("CAPA"));
            return;
        }
        sendCredentials();
        break;
    case Stage::StartTls:
        m_stage = Stage::Upgrading;
        if (m_stream)
            m_stream->startClientEncryption();
        break;
    case Stage::User: {
        status(QStringLiteral("ユーザー認証を送信中..."), 0);
        // passCommand gives nothing for a password holding a line break; then QUIT goes out
        // instead of the password.
        const std::optional<QByteArray> pass = pop3::passCommand(m_login.password);
        if (!pass) {
            refuse(QStringLiteral("*** POP3 ERROR - The password holds a line break; it is not sent"),
                   QStringLiteral("Error - The password holds a line break."));
            return;
        }
        m_stage = Stage::Pass;
        log(QStringLiteral("> PASS ") + smtp::maskedSecret());
        write(*pass);
        break;
    }
    case Stage::Pass:
        // The SMTP side starts before QUIT is answered.
        sendQuit();
        report(Pop3Event::Kind::LoggedIn);
        break;
    case Stage::Quit:
        // After a refusal the status line keeps saying why.
        if (!m_refused)
            status(QStringLiteral("POP3サーバーに接続していない"), 0);
        m_closed = true;
        lost();
        report(Pop3Event::Kind::Closed);
        break;
    case Stage::Capabilities:
    case Stage::Upgrading:
        break;
    }
}

void POP3_Socket::onErr(const QByteArray &line)
{
    // An -ERR to QUIT still ends the login as Closed, not as a refusal.
    if (m_stage == Stage::Quit) {
        m_closed = true;
        lost();
        report(Pop3Event::Kind::Closed);
        return;
    }
    // Status kind -1 is used for every error this socket shows.
    status(QStringLiteral("Error - ") + QString::fromUtf8(line), -1);
    m_refused = true;
    sendQuit();
    report(Pop3Event::Kind::Refused);
}

void POP3_Socket::afterCapabilities(bool stlsOffered)
{
    if (stlsOffered) {
        // The offer is remembered per address and port: if host:110 lists STLS once and a later
        // CAPA from it does not, that later login is refused before USER is sent.
        m_shared->tls.rememberStartTls(Address, Port);
        m_stage = Stage::StartTls;
        log(QStringLiteral("> STLS"));
        write(pop3::command("STLS"));
        return;
    }
    // Someone between us and a server that offered STLS before has taken
    // the offer out.
    if (m_shared->tls.offeredStartTls(Address, Port)) {
        refuse(QStringLiteral(" ~ Status: The server no longer offers STLS; it did before"),
               QStringLiteral("エラー - サーバーはSTLSに対応していません"));
        return;
    }
    log(QStringLiteral(" ~ Status: The server offers no STLS: the credentials are sent without encryption"));
    sendCredentials();
}

void POP3_Socket::sendCredentials()
{
    if (m_login.method == MethodUser) {
        const std::optional<QByteArray> user = pop3::userCommand(m_login.user);
        if (!user) {
            refuse(QStringLiteral("*** POP3 ERROR - The user name holds a line break; it is not sent"),
                   QStringLiteral("Error - The user name holds a line break."));
            return;
        }
        m_stage = Stage::User;
        log(QStringLiteral("> USER ") + m_login.user);
        write(*user);
        return;
    }
    // Any method other than USER or APOP sends nothing and leaves the stage at Greeting.
    if (m_login.method != MethodApop) {
        m_stage = Stage::Greeting;
        return;
    }
    // APOP needs the timestamp from the greeting line kept by onOk; without one the login is
    // refused.
    const std::optional<QByteArray> timestamp = pop3::greetingTimestamp(m_greeting);
    if (!timestamp) {
        refuse(QStringLiteral("*** POP3 ERROR - The greeting carries no APOP timestamp: the server does not offer APOP"),
               QStringLiteral("Error - The POP3 server does not offer APOP."));
        return;
    }
    const std::optional<QByteArray> apop =
        pop3::apopCommand(m_login.user, pop3::apopDigest(*timestamp, m_login.password));
    if (!apop) {
        refuse(QStringLiteral("*** POP3 ERROR - The user name cannot be sent with APOP"),
               QStringLiteral("Error - The user name cannot be sent with APOP."));
        return;
    }
    m_stage = Stage::Pass;
    // The digest stays out of the log: beside the timestamp a dictionary
    // finds the password.
    log(QStringLiteral("> APOP ") + m_login.user + QLatin1Char(' ') + smtp::maskedSecret());
    write(*apop);
}

void POP3_Socket::refuse(const QString &logText, const QString &statusText)
{
    log(logText);
    status(statusText, -1);
    // m_refused keeps the answer to QUIT from overwriting this status with the not-connected
    // message.
    m_refused = true;
    sendQuit();
    report(Pop3Event::Kind::Refused);
}

void POP3_Socket::sendQuit()
{
    m_stage = Stage::Quit;
    log(QStringLiteral("> QUIT "));
    write(pop3::command("QUIT"));
}

void POP3_Socket::onError(int code, const QString &text)
{
    guarded(eventAt(kCls, "Error"), [&] {
        if (m_closed)
            return;
        m_closed = true;
        // A server that closes instead of answering QUIT has still let us in.
        if (code == 102 && m_stage == Stage::Quit) {
            if (!m_refused)
                status(QStringLiteral("POP3サーバーに接続していない"), 0);
            lost();
            report(Pop3Event::Kind::Closed);
            return;
        }
        status(QStringLiteral("エラー - %1").arg(code), -1);
        // OTError's description of the code is preferred; the stream's own text is used when it
        // has none.
        QString what = OTError(code);
        if (what.isEmpty())
            what = text;
        log(QStringLiteral("[POP3 ERROR] %1 - %2").arg(code).arg(what));
        lost();
        report(Pop3Event::Kind::Failed);
    });
}

void POP3_Socket::onTlsRefused(const ServerCertificate &certificate)
{
    guarded(eventAt(kCls, "Error"), [&] {
        if (m_closed)
            return;
        m_closed = true;
        log(QStringLiteral("*** POP3 TLS ERROR - the server certificate of %1:%2 is not trusted: %3")
                .arg(Address)
                .arg(Port)
                .arg(certificate.reasons.join(QStringLiteral("; "))));
        // The log gets every reason, the status line only the first, empty when there is none.
        status(QStringLiteral("エラー - ") + certificate.reasons.value(0), -1);
        lost();
        report(Pop3Event::Kind::Failed);
    });
}

void POP3_Socket::write(const QByteArray &line)
{
    // Without a stream the line is dropped silently.
    if (m_stream)
        m_stream->write(line);
}

void POP3_Socket::log(const QString &text)
{
    if (m_sink)
        m_sink({.kind = Pop3Event::Kind::Log, .text = text + QLatin1Char('\n')});
}

void POP3_Socket::status(const QString &text, int kind)
{
    if (m_sink)
        m_sink({.kind = Pop3Event::Kind::Status, .text = text, .statusKind = kind});
}

void POP3_Socket::report(Pop3Event::Kind kind)
{
    if (m_sink)
        m_sink({.kind = kind, .text = {}});
}

} // namespace qvl
