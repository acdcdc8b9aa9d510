#include "delivery/SMTP_Socket.h"

#include "app/ErrorLog.h"
#include "delivery/SslByteStream.h"

#include <utility>

namespace qvl {

namespace {
const char *const kCls = "SMTP_Socket";

bool isKnownCode(int code)
{
    switch (code) {
    case 220: case 221: case 235: case 250: case 251: case 334: case 354:
    case 421: case 450: case 451: case 452: case 454:
    case 500: case 501: case 502: case 503: case 504: case 521: case 530: case 535:
    case 550: case 551: case 552: case 553: case 554: case 555: case 556: case 571:
        return true;
    default:
        return false;
    }
}
} // namespace

SMTP_Socket::SMTP_Socket(std::shared_ptr<RunShared> shared, ConnectionEventSink sink,
                         const cBulkSettings &settings, const cMessage &message, int number,
                         RecipientEntries entries, int securityIndex, ByteStreamFactory streamFactory,
                         QObject *parent)
    : QObject(parent)
    , m_shared(std::move(shared))
    , m_sink(std::move(sink))
{
    if (!m_shared)
        throwFault(FaultKind::NilObject, QStringLiteral("run state"));
    guarded(methodAt(kCls, "Constructor"), [&] {
        BulkSettings = settings;
        Message = message;
        Num = number;
        SMTP_Rcpt = std::move(entries);
        SMTP_stage = Stage::Idle;
        m_secureMode = secureModeFromIndex(securityIndex);
        m_streamFactory = streamFactory ? std::move(streamFactory) : SslByteStream::factory();
        IntervalTimer = new SMTP_Interval(this);
        TimeOut = new SMTP_TimeOut(this);
        m_retryTimer = new QTimer(this);
        m_retryTimer->setSingleShot(true);
        // A coarse timer may fire a little early, and the queued recipient
        // would still be waiting when the session starts.
        m_retryTimer->setTimerType(Qt::PreciseTimer);
        connect(m_retryTimer, &QTimer::timeout, this,
                [this] { guarded(eventAt(kCls, "Retry"), [&] { resumeSession(); }); });
        if (runSettings().sendWaitMs != 0) {
            SendTimer = new QTimer(this);
            SendTimer->setSingleShot(true);
            connect(SendTimer, &QTimer::timeout, this, [this] {
                guarded(eventAt("Send_Timer", "Action"), [&] {
                    DataSent = true;
                    if (TimeOut)
                        TimeOut->Reset();
                    pumpData();
                });
            });
        }
    });
}

SMTP_Socket::~SMTP_Socket()
{
    Connected = false;
    hasTimedOut = false;
    hasDropped = false;
    m_producer.reset();
    m_stream.reset();
}

void SMTP_Socket::setIntervalStatusHooks(std::function<void(SMTP_Socket &)> start,
                                         std::function<void(SMTP_Socket &)> stop)
{
    m_intervalStatusStart = std::move(start);
    m_intervalStatusStop = std::move(stop);
}

void SMTP_Socket::intervalStatusStop()
{
    if (m_intervalStatusStop)
        m_intervalStatusStop(*this);
}

bool SMTP_Socket::isEncrypted() const
{
    return m_stream && m_stream->isEncrypted();
}

// ---------------------------------------------------------------- transport

void SMTP_Socket::dropStream()
{
    if (!m_stream)
        return;
    m_stream->close();
    ++m_session;
    clearAhead();
    SMTP_ReadBuffer = smtp::ReplyReader();
    // The stream may be the one whose event brought us here: free it on the
    // next turn of the loop, and ignore anything it still reports.
    std::shared_ptr<ByteStream> old(m_stream.release());
    QTimer::singleShot(0, this, [old] {});
}

void SMTP_Socket::resetTransport()
{
    dropStream();
    m_stream = m_streamFactory();
    StreamWiring::connect(*this, m_stream);
}

void SMTP_Socket::onBytesWritten(qint64 written)
{
    const qint64 left = m_stream->bytesToWrite();
    if (left > 0)
        onSendProgress(written, left);
    else
        onSendComplete();
}

void SMTP_Socket::Connect()
{
    guarded(methodAt(kCls, "Connect"), [&] {
        beginSession();
        resetTransport();
        m_stream->connectToHost(Address, Port, m_secureMode, BulkSettings.Account_TlsTrust);
    });
}

void SMTP_Socket::Reconnect()
{
    Connect();
}

void SMTP_Socket::detach()
{
    m_detached = true;
    if (TimeOut)
        TimeOut->Stop();
    if (IntervalTimer)
        IntervalTimer->Stop();
    if (m_retryTimer)
        m_retryTimer->stop();
}

void SMTP_Socket::Close()
{
    if (m_retryTimer)
        m_retryTimer->stop();
    dropStream();
    Connected = false;
    releaseTakenAhead();
}

void SMTP_Socket::releaseTakenAhead()
{
    for (int pos : std::as_const(m_takenAhead)) {
        if (m_settled.contains(pos) || !m_held.remove(pos))
            continue;
        report(ConnectionEvent::Kind::Released, idAt(pos));
    }
    m_takenAhead.clear();
}

bool SMTP_Socket::cancelRun()
{
    m_cancelled = true;
    if (m_retryTimer)
        m_retryTimer->stop();
    if (IntervalTimer)
        IntervalTimer->Stop();
    // Closing now would leave the server's answer unread: the recipients of
    // that message would be neither sent nor unsent.
    if (!m_finished && !isDeliveryDone() && Connected && m_dotWritten && SMTP_stage == Stage::Message) {
        m_draining = true;
        return true;
    }
    return false;
}

void SMTP_Socket::giveUpUnanswered()
{
    guarded(methodAt(kCls, "giveUpUnanswered"), [&] {
        logLine(QStringLiteral(" ~ Status: The reply to the last message was lost; it is unconfirmed [%1/%2]")
                    .arg(m_messageStart)
                    .arg(SMTP_Rcpt.size()));
        const QList<int> lost = m_envelope;
        m_envelope.clear();
        m_dotWritten = false;
        m_messageOpen = false;
        for (int pos : lost) {
            m_held.remove(pos);
            m_settled.insert(pos);
            report(ConnectionEvent::Kind::Unconfirmed, idAt(pos));
        }
        dropStream();
        SMTP_Finish();
    });
}

void SMTP_Socket::beginSession()
{
    abandonOpenMessage();
    m_finished = false;
    Connected = false;
    Status_StartTLS_Sent = false;
    m_startTlsTried = false;
    m_awaitingCertificate = false;
    m_ignoredLines = 0;
    SMTP_stage = Stage::Idle;
    SMTP_ReadBuffer = smtp::ReplyReader();
    m_transactionOpen = false;
    m_rsetPending = false;
    m_pipelining = false;
    m_ehloToLearn = false;
    clearAhead();
    m_stuffer.reset();
}

// ------------------------------------------------------------------- events

void SMTP_Socket::onConnected()
{
    guarded(eventAt(kCls, "Connected"), [&] {
        crlf = QByteArrayLiteral("\r\n");
        Connected = true;
        hasDropped = false;
        if (TimeOut)
            TimeOut->Reset();
        logLine(QStringLiteral(" ~ Status: Connected"));
        report(ConnectionEvent::Kind::Connected);
        // HELO/EHLO waits for the greeting, secure or not: a client that
        // talks first is refused by servers that test for it.
    });
}

void SMTP_Socket::onEncrypted()
{
    guarded(eventAt(kCls, "Connected"), [&] {
        logLine(QStringLiteral(" ~ Status: Secure connection established"));
        // STARTTLS resets the server's session: start over with a new
        // EHLO/HELO on the now secure connection.
        abandonOpenMessage();
        m_transactionOpen = false;
        SMTP_stage = Stage::Idle;
        SMTP_SendCommand_HELO();
    });
}

void SMTP_Socket::onTlsRefused(const ServerCertificate &certificate)
{
    guarded(eventAt(kCls, "Error"), [&] {
        auto c = std::make_shared<ServerCertificate>(certificate);
        c->host = Address;
        c->port = Port;
        logLine(QStringLiteral("*** SMTP TLS ERROR - the server certificate is not trusted: ")
                + c->reasons.join(QStringLiteral("; ")));
        logLine(QStringLiteral(" ~ Status: Server certificate of %1:%2: %3, issued by %4, valid from %5 to %6, SHA-256 %7")
                    .arg(c->host)
                    .arg(c->port)
                    .arg(c->subject, c->issuer, c->effective.toString(Qt::ISODate),
                         c->expiry.toString(Qt::ISODate), SslByteStream::displayFingerprint(c->fingerprint)));
        status(QStringLiteral("エラー - ") + c->reasons.value(0), -1);
        if (!m_shared->asksAboutCertificates || c->fingerprint.isEmpty()) {
            SMTP_FatalError();
            return;
        }
        // The run asks the user; meanwhile the connection neither counts
        // silence nor hears the end of the handshake it refused.
        m_awaitingCertificate = true;
        Connected = false;
        if (TimeOut)
            TimeOut->Stop();
        QTimer::singleShot(0, this, [this, c] {
            guarded(eventAt(kCls, "Error"), [&] {
                if (!m_awaitingCertificate)
                    return;
                dropStream();
                ConnectionEvent e;
                e.kind = ConnectionEvent::Kind::CertificateRefused;
                e.certificate = c;
                send(std::move(e));
            });
        });
    });
}

void SMTP_Socket::answerCertificate(bool trusted, const QString &fingerprint)
{
    guarded(methodAt(kCls, "answerCertificate"), [&] {
        if (!m_awaitingCertificate || isDeliveryDone())
            return;
        m_awaitingCertificate = false;
        if (!trusted) {
            SMTP_FatalError();
            return;
        }
        BulkSettings.Account_TlsTrust.acceptedFingerprint = fingerprint;
        if (TimeOut)
            TimeOut->Reset();
        Connect();
    });
}

void SMTP_Socket::onDataAvailable()
{
    guarded(eventAt(kCls, "DataAvailable"), [&] {
        mTempBuffer = m_stream ? m_stream->readAll() : QByteArray();
        if (isDeliveryDone()) {
            mTempBuffer.clear();
            SMTP_ReadBuffer.clear();
        } else {
            // Logged and timed reply by reply: a piece of a line is no sign
            // of life, or a server that never ends its line would never
            // time out.
            SMTP_ReadBuffer.append(mTempBuffer);
            SMTP_ReadParse();
        }
        hasDropped = false;
    });
}

void SMTP_Socket::onError(int code, const QString &text)
{
    guarded(eventAt(kCls, "Error"), [&] {
        if (code == 102) {
            logLine(QStringLiteral(" ~ Status: Remote server has closed the connection (#102)."));
            if (m_draining)
                giveUpUnanswered();
            else if (SMTP_stage == Stage::Quit)
                SMTP_Stage4_Dispatch();
            return;
        }
        if (code == 0 || isDeliveryDone() || m_awaitingCertificate)
            return;
        status(QStringLiteral("エラー - %1").arg(code), -1);
        QString what = OTError(code);
        if (what.isEmpty())
            what = text;
        logLine(QStringLiteral("*** SMTP ERROR %1 - %2").arg(code).arg(what));
        // Refused, no such host, a failed handshake: said at once, and the
        // time-out reconnects as it always has.
        if (!Connected)
            return;
        if (m_shared->reportStage == 1) {
            m_shared->reportStage = 2;
            SMTP_Finish();
            return;
        }
        if (m_draining) {
            giveUpUnanswered();
            return;
        }
        hasDropped = true;
        report(ConnectionEvent::Kind::Dropped);
        if (!TimeOut)
            TimeOut = new SMTP_TimeOut(this);
        TimeOut->Reset();
    });
}

bool SMTP_Socket::onSendProgress(qint64, qint64)
{
    if (TimeOut)
        TimeOut->Reset();
    return false;
}

void SMTP_Socket::onSendComplete()
{
    guarded(eventAt(kCls, "SendComplete"), [&] {
        if (!isDeliveryDone() && Connected) {
            if (TimeOut)
                TimeOut->Reset();
            const int wait = runSettings().sendWaitMs;
            if (wait < 1 || !SendTimer) {
                DataSent = true;
                pumpData();
            } else {
                SendTimer->start(wait);
            }
        } else if (TimeOut) {
            TimeOut->Stop();
        }
    });
}

// ------------------------------------------------------------- reply parser

void SMTP_Socket::SMTP_ReadParse()
{
    guarded(methodAt(kCls, "SMTP_ReadParse"), [&] {
        if (m_finished) {
            SMTP_ReadBuffer.clear();
            return;
        }
        const quint64 session = m_session;
        smtp::Reply r;
        while (SMTP_ReadBuffer.next(r)) {
            Log_Connection(smtp::logText(r.lines));
            if (m_aheadLeft && !m_ahead.isEmpty()) {
                m_shared->timeOut.replyReceived();
                if (TimeOut && Connected)
                    TimeOut->Reset();
                setAsideAheadReply(r.code, r.line, r.lines);
                if (m_finished || session != m_session || isDeliveryDone())
                    return;
                continue;
            }
            // With commands written ahead, every reply moves the dialogue one
            // command on; a step that says nothing to a reply waits for
            // another answer, and the ones to come belong to those commands.
            const qsizetype ahead = m_aheadLeft ? 0 : m_ahead.size();
            if (!isKnownCode(r.code) && !Status_StartTLS_Sent) {
                if (ahead > 0)
                    m_aheadLeft = true;
                // Never acted on; a server that sends nothing else does not
                // keep the connection for ever.
                m_ignoredLines += int(r.lines.size());
                if (m_ignoredLines > smtp::ReplyReader::kMaxLines) {
                    protocolError(QStringLiteral("more than %1 lines without a reply")
                                      .arg(smtp::ReplyReader::kMaxLines),
                                  r.line);
                    return;
                }
                continue;
            }
            m_ignoredLines = 0;
            m_shared->timeOut.replyReceived();
            if (TimeOut && Connected)
                TimeOut->Reset();
            m_lastReply = r.line;
            actOnReply(r.code, r.line, r.lines);
            // What else came in the same read belonged to a session that is
            // over now.
            if (m_finished || session != m_session || isDeliveryDone())
                return;
            if (ahead > 0 && !m_aheadLeft && m_ahead.size() == ahead)
                m_aheadLeft = true;
        }
        switch (SMTP_ReadBuffer.fault()) {
        case smtp::ReplyReader::Fault::None:
            break;
        case smtp::ReplyReader::Fault::LineTooLong:
            protocolError(QStringLiteral("a reply line longer than %1 bytes").arg(smtp::ReplyReader::kMaxLine),
                          SMTP_ReadBuffer.faultSample());
            break;
        case smtp::ReplyReader::Fault::TooManyLines:
            protocolError(QStringLiteral("a reply of more than %1 lines").arg(smtp::ReplyReader::kMaxLines),
                          SMTP_ReadBuffer.faultSample());
            break;
        }
    });
}

void SMTP_Socket::protocolError(const QString &what, const QByteArray &sample)
{
    QString shown = QString::fromUtf8(sample.left(200));
    for (QChar &c : shown) {
        if (c.unicode() < 32)
            c = QLatin1Char('?');
    }
    logLine(QStringLiteral("*** SMTP PROTOCOL ERROR - ") + what + QStringLiteral(": ") + shown);
    status(QStringLiteral("エラー - サーバーの応答が不正です"), -1);
    // Nothing more is read from a server that floods.
    dropStream();
    Connected = false;
    SMTP_FatalError();
}

bool SMTP_Socket::mustUpgradeFirst() const
{
    return m_secureMode == SecureMode::StartTls && !isEncrypted();
}

void SMTP_Socket::tlsUnavailable(const QString &logText, const QString &statusText)
{
    logLine(logText);
    status(statusText, -1);
    // Not a word more on this connection: no credentials, no envelope.
    dropStream();
    Connected = false;
    SMTP_FatalError();
}

void SMTP_Socket::onStartTlsReply(int code)
{
    Status_StartTLS_Sent = false;
    if (code == 220) {
        status(QStringLiteral("SMTPサーバーに接続中"), 0);
        // Whatever came after this reply was sent in the clear before the
        // handshake: it is nobody's word.
        SMTP_ReadBuffer.clear();
        // Upgrade the open connection in place; the dialogue goes on with
        // a new EHLO/HELO once the handshake is done.
        if (m_stream)
            m_stream->startClientEncryption();
        return;
    }
    tlsUnavailable(QStringLiteral(" ~ Status: STARTTLS refused by the server"),
                   QStringLiteral("エラー - サーバーがSTARTTLSを拒否しました"));
}

void SMTP_Socket::actOnReply(int code, const QByteArray &line, const QByteArrayList &lines)
{
    // A message composed ahead serves the answer to its DATA and nothing
    // later: whatever this reply is, it is that answer.
    std::unique_ptr<MessageProducer> prepared = std::move(m_prepared);
    if (Status_StartTLS_Sent) {
        onStartTlsReply(code);
        return;
    }
    // Before the upgrade the server may only greet, answer EHLO or go away.
    if (mustUpgradeFirst() && SMTP_stage != Stage::Idle && code != 250 && code != 421 && code != 221) {
        tlsUnavailable(QStringLiteral(" ~ Status: The server does not offer STARTTLS"),
                       QStringLiteral("エラー - サーバーはSTARTTLSに対応していません"));
        return;
    }
    // A server that does not know EHLO gets HELO (RFC 5321, 3.2).
    if (m_ehloToLearn && SMTP_stage == Stage::Ehlo && code >= 500 && code <= 599) {
        m_ehloToLearn = false;
        const QString host = smtp::heloHost(runSettings().hostName, BulkSettings.Sender_Email);
        SMTP_stage = Stage::Helo;
        logLine(QStringLiteral("> HELO ") + host);
        sendLine(QStringLiteral("HELO ") + host);
        return;
    }
    switch (code) {
    case 220:
        status(QStringLiteral("SMTPサーバーに接続中"), 0);
        SMTP_SendCommand_HELO();
        break;
    case 221:
        SMTP_Stage4_Dispatch();
        break;
    case 235:
        status(QStringLiteral("...から送信中"), 0);
        if (SMTP_stage == Stage::Ehlo) {
            SMTP_stage = Stage::Envelope;
            reportProgress(0, 100);
            sendMailFrom();
        }
        break;
    case 250:
        on250(SMTP_stage == Stage::Ehlo ? smtp::ehloKeywords(lines) : QStringList());
        break;
    case 251:
        status(QStringLiteral("User not local; will forward to <forward-path>."), -1);
        // The recipient counts as accepted, exactly like a 250: a closing
        // RCPT answered with 251 still gets its DATA.
        if (SMTP_stage == Stage::Envelope || SMTP_stage == Stage::LastRecipient)
            on250({});
        break;
    case 334:
        on334(line);
        break;
    case 354:
        on354(std::move(prepared));
        break;
    case 421:
        status(QStringLiteral("Error - Service not available."), -1);
        serviceUnavailable();
        break;
    case 450:
        status(QStringLiteral("Error - Mailbox unavailable."), -1);
        SMTP_Defer_Dispatcher();
        break;
    case 451:
        status(QStringLiteral("Error - Error in processing."), -1);
        SMTP_Defer_Dispatcher();
        break;
    case 452:
        status(QStringLiteral("Error - Insufficient system storage."), -1);
        if (++m_storageRefusals > runSettings().retries) {
            logLine(QStringLiteral(" ~ Status: Insufficient system storage, giving up!"));
            abandonOpenMessage();
            SMTP_Finish();
            break;
        }
        sendQuit();
        break;
    case 454:
        // As the answer to STARTTLS it is dealt with above; otherwise a
        // temporary refusal of a recipient or a message.
        if (SMTP_stage == Stage::Envelope || SMTP_stage == Stage::LastRecipient || SMTP_stage == Stage::Message)
            SMTP_Defer_Dispatcher();
        break;
    case 500:
        status(QStringLiteral("Error - Syntax error - Command unrecognized."), -1);
        if (SMTP_stage == Stage::Ehlo && BulkSettings.Account_Authentication == 2) {
            const QString host = smtp::heloHost(runSettings().hostName, BulkSettings.Sender_Email);
            SMTP_stage = Stage::Helo;
            logLine(QStringLiteral("> HELO ") + host);
            sendLine(QStringLiteral("HELO ") + host);
        } else {
            SMTP_Err_Dispatcher();
        }
        break;
    case 501:
        status(QStringLiteral("Error - Mail not sent. Bad Sender or delivery address."), -1);
        if (SMTP_stage == Stage::Ehlo)
            SMTP_FatalError();
        else
            SMTP_Err_Dispatcher();
        break;
    case 502:
        status(QStringLiteral("Error - Command not implemented."), -1);
        SMTP_FatalError();
        break;
    case 503:
        status(QStringLiteral("Error - Bad sequence of commands."), -1);
        if (SMTP_stage == Stage::Ehlo)
            SMTP_Stage3_Dispatch();
        else if (SMTP_stage == Stage::Envelope)
            SMTP_Stage1_Dispatch();
        else
            SMTP_Err_Dispatcher();
        break;
    case 504:
        status(QStringLiteral("Error - Command parameter not implemented."), -1);
        SMTP_FatalError();
        break;
    case 521:
        status(QStringLiteral("Error - ") + QString::fromUtf8(line), -1);
        SMTP_FatalError();
        break;
    case 530:
        status(QStringLiteral("Error - Delivery not allowed to non-local recipient."), -1);
        // Once per connection: a server that asks for STARTTLS again after
        // it was tried is not to be obeyed in a loop.
        if (QString::fromUtf8(line).contains(QLatin1String("STARTTLS"), Qt::CaseInsensitive)
            && !isEncrypted() && !m_startTlsTried)
            sendStartTls();
        else
            SMTP_FatalError();
        break;
    case 535:
        status(QStringLiteral("Error - ESMTP authentication failed."), 1);
        SMTP_FatalError();
        break;
    case 550:
        SMTP_Err_Authentication();
        break;
    case 551:
        status(QStringLiteral("Error - User not local; please try <forward-path>."), -1);
        SMTP_Err_Dispatcher();
        break;
    case 552:
        status(QStringLiteral("Error - Exceeded storage allocation."), -1);
        SMTP_Err_Dispatcher();
        break;
    case 553:
        status(QStringLiteral("Error - Domain name required."), -1);
        SMTP_Err_Authentication();
        break;
    case 554:
    case 555:
    case 556:
        status(QStringLiteral("Error - Transaction failed."), -1);
        SMTP_Err_Dispatcher();
        break;
    case 571:
        status(QStringLiteral("Error - Relaying denied."), -1);
        SMTP_Err_Dispatcher();
        break;
    default:
        break;
    }
}

// ------------------------------------------------------------------ helpers

void SMTP_Socket::sendLine(const QString &command)
{
    if (!m_stream)
        return;
    QByteArray line = command.toUtf8();
    line += "\r\n";
    if (!m_ahead.isEmpty()) {
        if (!m_aheadLeft && m_ahead.first().line == line) {
            // Already on its way.
            m_ahead.removeFirst();
            return;
        }
        m_aheadLeft = true;
        m_afterAhead += line;
        return;
    }
    writeOut(line);
}

void SMTP_Socket::setAsideAheadReply(int code, const QByteArray &line, const QByteArrayList &lines)
{
    const AheadCommand c = m_ahead.takeFirst();
    if (code == 421) {
        // The server closes: what the steps said after leaving the commands
        // written ahead gets this answer too.
        clearAhead();
        actOnReply(code, line, lines);
        return;
    }
    if (c.data && code == 354) {
        // The server waits for a message nobody is to get: only closing the
        // connection takes the DATA back. Its recipients go out again.
        logLine(QStringLiteral(" ~ Status: DATA written ahead was accepted after the dialogue went another way; "
                               "the connection is closed without a message"));
        clearAhead();
        dropStream();
        Connected = false;
        SMTP_stage = Stage::Quit;
        SMTP_Stage4_Dispatch();
        return;
    }
    if (m_ahead.isEmpty()) {
        m_aheadLeft = false;
        const QByteArray out = std::exchange(m_afterAhead, QByteArray());
        if (!out.isEmpty() && m_stream)
            writeOut(out);
    }
}

void SMTP_Socket::clearAhead()
{
    m_ahead.clear();
    m_aheadLeft = false;
    m_afterAhead.clear();
}

void SMTP_Socket::writeOut(const QByteArray &data)
{
    // With a send wait every write is acknowledged through the timer; without
    // one a write that went out at once is complete here and now.
    if (runSettings().sendWaitMs != 0) {
        m_stream->write(data);
        return;
    }
    if (m_stream->writeNow(data))
        sentAtOnce();
}

void SMTP_Socket::sentAtOnce()
{
    // What the send-complete event does for such a write.
    if (!isDeliveryDone() && Connected) {
        if (TimeOut)
            TimeOut->Reset();
        DataSent = true;
    } else if (TimeOut) {
        TimeOut->Stop();
    }
}

void SMTP_Socket::logLine(const QString &text)
{
    // A command written ahead was logged when it went out.
    if (!m_ahead.isEmpty() && !m_aheadLeft && m_ahead.first().log == text)
        return;
    Log_Connection(text + QLatin1Char('\n'));
}

void SMTP_Socket::status(const QString &text, int kind)
{
    // After a cancel the status line keeps saying so; answers still coming
    // in for messages already written do not overwrite it.
    if (m_cancelled)
        return;
    send({.kind = ConnectionEvent::Kind::Status, .text = text, .statusKind = kind});
}

void SMTP_Socket::Log_Connection(const QString &text)
{
    send({.kind = ConnectionEvent::Kind::Log, .text = text});
}

void SMTP_Socket::report(ConnectionEvent::Kind kind, RecipientId recipient, const QString &text)
{
    if (kind == ConnectionEvent::Kind::Finished) {
        // One end per connection and run, however it came about.
        if (m_reportedFinish || m_detached)
            return;
        m_reportedFinish = true;
    }
    send({.kind = kind, .recipient = recipient, .text = text, .updateTitle = UpdateTitle});
}

void SMTP_Socket::reportRefused(RecipientId recipient)
{
    // Made into text only here: most replies are no refusal.
    report(ConnectionEvent::Kind::Refused, recipient, QString::fromUtf8(m_lastReply).trimmed());
}

void SMTP_Socket::reportProgress(int value, int maximum)
{
    ConnectionEvent e;
    e.kind = ConnectionEvent::Kind::Progress;
    e.value = value;
    e.maximum = maximum;
    send(std::move(e));
}

void SMTP_Socket::send(ConnectionEvent event)
{
    if (!m_sink)
        return;
    event.connection = Num;
    m_sink(event);
}

const RecipientEntry &SMTP_Socket::entryAt(int position) const
{
    return checkedAt(SMTP_Rcpt, position - 1);
}

RecipientId SMTP_Socket::idAt(int position) const
{
    return entryAt(position).id();
}

} // namespace qvl
