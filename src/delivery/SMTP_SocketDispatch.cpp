// The dialogue steps of SMTP_Socket: greeting, authentication, the envelope
// and the steps after a message, after QUIT and after a refusal.
#include "delivery/SMTP_Socket.h"

#include "app/ErrorLog.h"
#include "delivery/SmtpProtocol.h"

#include <QElapsedTimer>

#include <limits>

namespace qvl {

namespace {
const char *const kCls = "SMTP_Socket";
}

void SMTP_Socket::SMTP_SendCommand_HELO()
{
    if (SMTP_stage != Stage::Idle)
        return;
    const QString host = smtp::heloHost(runSettings().hostName, BulkSettings.Sender_Email);
    if (!smtp::isSafeCommandText(host)) {
        logLine(QStringLiteral("*** The host name holds a line break; it is not sent"));
        SMTP_FatalError();
        return;
    }
    // Only EHLO tells whether the server offers STARTTLS, or PIPELINING.
    m_pipelining = false;
    m_ehloToLearn = false;
    const bool needed = BulkSettings.Account_Authentication == 2 || mustUpgradeFirst();
    if (needed || runSettings().pipelining) {
        m_ehloToLearn = !needed;
        SMTP_stage = Stage::Ehlo;
        logLine(QStringLiteral("> EHLO ") + host);
        sendLine(QStringLiteral("EHLO ") + host);
    } else {
        SMTP_stage = Stage::Helo;
        logLine(QStringLiteral("> HELO ") + host);
        sendLine(QStringLiteral("HELO ") + host);
    }
}

void SMTP_Socket::on250(const QStringList &ehlo)
{
    switch (SMTP_stage) {
    case Stage::Ehlo:
        m_pipelining = ehlo.contains(QLatin1String("PIPELINING"));
        if (m_ehloToLearn) {
            // Said in place of HELO: go on as after HELO.
            m_ehloToLearn = false;
            status(QStringLiteral("...から送信中"), 0);
            SMTP_stage = Stage::Envelope;
            reportProgress(0, 100);
            sendMailFrom();
            break;
        }
        status(QStringLiteral("ユーザー認証を送信中..."), 0);
        afterEhlo(ehlo);
        break;
    case Stage::Helo:
        status(QStringLiteral("...から送信中"), 0);
        SMTP_stage = Stage::Envelope;
        reportProgress(0, 100);
        sendMailFrom();
        break;
    case Stage::Envelope:
        if (m_rsetPending) {
            m_rsetPending = false;
            m_transactionOpen = false;
            sendMailFrom();
            break;
        }
        if (m_mailFromPending) {
            m_mailFromPending = false;
            m_transactionOpen = true;
        }
        if (m_pendingRcpt > 0) {
            m_envelope.append(m_pendingRcpt);
            m_pendingRcpt = 0;
        }
        SMTP_Stage1_Dispatch();
        break;
    case Stage::LastRecipient:
        if (m_pendingRcpt > 0) {
            m_envelope.append(m_pendingRcpt);
            m_pendingRcpt = 0;
        }
        sendData();
        break;
    case Stage::Message: {
        // Only the reply to the final dot means the message was taken.
        if (!m_dotWritten)
            break;
        status(QStringLiteral("メールの送信が成功しました！"), 0);
        const QList<int> accepted = m_envelope;
        m_dotWritten = false;
        m_messageOpen = false;
        m_transactionOpen = false;
        m_envelope.clear();
        m_storageRefusals = 0;
        m_serviceRefusals = 0;
        if (BulkSettings.Delivery_Singly) {
            for (int pos : accepted) {
                m_held.remove(pos);
                m_settled.insert(pos);
                report(ConnectionEvent::Kind::Accepted, idAt(pos));
            }
        } else if (BulkSettings.Delivery_TestMode) {
            for (int pos : accepted) {
                m_held.remove(pos);
                m_settled.insert(pos);
            }
            report(ConnectionEvent::Kind::Accepted, kNoRecipient);
        } else {
            // Every recipient the server accepted for this message, and no
            // other: a refused one keeps its "Failed".
            for (int pos : accepted) {
                m_held.remove(pos);
                m_settled.insert(pos);
                report(ConnectionEvent::Kind::Accepted, idAt(pos));
            }
            SMTP_LastPointer = SMTP_RcptPointer - 1;
        }
        SMTP_Stage3_Dispatch();
        break;
    }
    default:
        break;
    }
}

void SMTP_Socket::afterEhlo(const QStringList &keywords)
{
    if (!isEncrypted()) {
        const bool offered = keywords.contains(QLatin1String("STARTTLS"));
        if (offered) {
            m_shared->tls.rememberStartTls(Address, Port);
            // Credentials never cross the network in the clear when the
            // server offers to secure the connection first.
            if (!m_startTlsTried) {
                sendStartTls();
                return;
            }
        }
        if (m_secureMode == SecureMode::StartTls) {
            tlsUnavailable(QStringLiteral(" ~ Status: The server does not offer STARTTLS"),
                           QStringLiteral("エラー - サーバーはSTARTTLSに対応していません"));
            return;
        }
        // Someone between us and a server that offered STARTTLS before has
        // taken the offer out.
        if (!offered && m_shared->tls.offeredStartTls(Address, Port)) {
            tlsUnavailable(QStringLiteral(" ~ Status: The server no longer offers STARTTLS; it did before"),
                           QStringLiteral("エラー - サーバーはSTARTTLSに対応していません"));
            return;
        }
    }
    if (BulkSettings.Account_Authentication != 2) {
        // EHLO was only said to upgrade the connection.
        SMTP_stage = Stage::Envelope;
        reportProgress(0, 100);
        sendMailFrom();
        return;
    }
    if (!isEncrypted() && !m_shared->clearAuthenticationLogged) {
        m_shared->clearAuthenticationLogged = true;
        logLine(QStringLiteral(" ~ Status: The server offers no STARTTLS: the credentials are sent without encryption"));
    }
    sendAuth();
}

void SMTP_Socket::sendStartTls()
{
    Status_StartTLS_Sent = true;
    m_startTlsTried = true;
    logLine(QStringLiteral("> STARTTLS"));
    sendLine(QStringLiteral("STARTTLS"));
}

void SMTP_Socket::sendAuth()
{
    switch (BulkSettings.Account_SMTPAuthType) {
    case 0:
        logLine(QStringLiteral("> AUTH LOGIN"));
        sendLine(QStringLiteral("AUTH LOGIN"));
        break;
    case 1:
        logLine(QStringLiteral("> AUTH PLAIN ") + BulkSettings.Account_UserID + QLatin1Char(' ')
                + smtp::maskedSecret());
        sendLine(QStringLiteral("AUTH PLAIN ")
                 + QString::fromLatin1(smtp::authPlainArgument(BulkSettings.Account_UserID,
                                                               BulkSettings.Account_Password)));
        break;
    case 2:
        logLine(QStringLiteral("> AUTH CRAM-MD5"));
        sendLine(QStringLiteral("AUTH CRAM-MD5"));
        break;
    default:
        break;
    }
}

void SMTP_Socket::on334(const QByteArray &line)
{
    if (SMTP_stage != Stage::Ehlo)
        return;
    status(QStringLiteral("ユーザー認証を送信中..."), 0);
    const QList<QByteArray> words = line.split(' ');
    const QByteArray challenge = words.value(1);
    switch (BulkSettings.Account_SMTPAuthType) {
    case 0:
        switch (smtp::loginPrompt(challenge)) {
        case smtp::LoginPrompt::Username:
            logLine(QStringLiteral("> ") + BulkSettings.Account_UserID);
            sendLine(QString::fromLatin1(BulkSettings.Account_UserID.toUtf8().toBase64()));
            break;
        case smtp::LoginPrompt::Password:
            logLine(QStringLiteral("> ") + smtp::maskedSecret());
            sendLine(QString::fromLatin1(BulkSettings.Account_Password.toUtf8().toBase64()));
            break;
        case smtp::LoginPrompt::Other:
            break;
        }
        break;
    case 2: {
        const QString response = QString::fromLatin1(SMTP_CRAMMD5Auth(
            BulkSettings.Account_UserID, BulkSettings.Account_Password, challenge.trimmed()));
        // The challenge is in the log as received: with the digest beside it
        // a dictionary finds the password.
        logLine(QStringLiteral("> ") + BulkSettings.Account_UserID + QLatin1Char(' ') + smtp::maskedSecret());
        sendLine(response);
        break;
    }
    default:
        break;
    }
}

QByteArray SMTP_Socket::SMTP_CRAMMD5Auth(const QString &user, const QString &password,
                                         const QByteArray &challenge) const
{
    return smtp::cramMd5Response(user, password, challenge);
}

QString SMTP_Socket::senderRefusal() const
{
    if (!smtp::isSafeCommandText(BulkSettings.Sender_Email))
        return QStringLiteral("*** The sender address holds a line break; it is not sent");
    if (!smtp::isEnvelopeAddress(BulkSettings.Sender_Email))
        return QStringLiteral("*** The sender address is not a valid address; it is not sent");
    return {};
}

QString SMTP_Socket::addressRefusal(const QString &address)
{
    if (!smtp::isSafeCommandText(address))
        return QStringLiteral("*** Address refused, it holds a line break");
    if (!smtp::isEnvelopeAddress(address))
        return QStringLiteral("*** Address refused, it is not a valid address");
    return {};
}

bool SMTP_Socket::waitsAt(int position)
{
    return position <= SMTP_Rcpt.size() && waitBeforeDispatch(position) > 0;
}

void SMTP_Socket::sendMailFrom()
{
    if (const QString refusal = senderRefusal(); !refusal.isEmpty()) {
        logLine(refusal);
        SMTP_FatalError();
        return;
    }
    if (m_transactionOpen) {
        // The server still holds the envelope of a message that was not
        // sent; a second MAIL FROM inside it would be refused.
        m_rsetPending = true;
        logLine(QStringLiteral("> RSET"));
        sendLine(QStringLiteral("RSET"));
        return;
    }
    m_messageOpen = true;
    m_messageStart = SMTP_RcptPointer;
    m_envelope.clear();
    m_pendingRcpt = 0;
    m_mailFromPending = true;
    const QString cmd = QStringLiteral("MAIL FROM:<") + BulkSettings.Sender_Email + QLatin1Char('>');
    logLine(QStringLiteral("> ") + cmd);
    if (m_ahead.isEmpty() && pipeliningNow()) {
        QByteArray out = cmd.toUtf8() + "\r\n";
        writeAheadEnvelope(out, plannedRecipients());
        writeOut(out);
        return;
    }
    sendLine(cmd);
}

bool SMTP_Socket::pipeliningNow() const
{
    // The report and a test send are single messages: nothing to gain.
    return m_pipelining && runSettings().pipelining && m_stream && m_shared->reportStage != 1
           && !BulkSettings.Delivery_TestMode;
}

QList<int> SMTP_Socket::plannedRecipients()
{
    // The choices of SMTP_Stage1_Dispatch, when every RCPT is taken.
    QList<int> out;
    int p = SMTP_RcptPointer;
    for (;;) {
        p = nextFree(p);
        if (p > SMTP_Rcpt.size() || waitsAt(p))
            break;
        // Refused here, without a word to the server.
        if (addressRefusal(entryAt(p).address().toString()).isEmpty())
            out.append(p);
        ++p;
        if (closesEnvelope(p))
            break;
    }
    return out;
}

void SMTP_Socket::writeAheadEnvelope(QByteArray &out, const QList<int> &positions)
{
    if (positions.isEmpty())
        return;
    const int count = SMTP_Rcpt.size();
    for (int p : positions) {
        // Ours from now: no other connection takes it meanwhile.
        if (!m_held.contains(p)) {
            report(ConnectionEvent::Kind::Taken, idAt(p));
            m_held.insert(p);
            m_takenAhead.insert(p);
        }
        const QString e = entryAt(p).address().toString();
        AheadCommand c;
        c.line = QByteArray("RCPT TO:<") + e.toUtf8() + QByteArray(">\r\n");
        c.log = QLatin1String("> RCPT TO:<") + e + QLatin1String("> [") + QString::number(p) + QLatin1Char('/')
                + QString::number(count) + QLatin1Char(']');
        logLine(c.log);
        out += c.line;
        m_ahead.append(std::move(c));
    }
    AheadCommand data;
    data.line = QByteArrayLiteral("DATA\r\n");
    data.data = true;
    out += data.line;
    m_ahead.append(std::move(data));
}

void SMTP_Socket::writeAheadNextMessage(QByteArray &out)
{
    // What SMTP_Stage3_Dispatch and sendMailFrom will say once the reply to
    // this message is in, when nothing ends the session before.
    if (!m_ahead.isEmpty() || m_cancelled || !pipeliningNow() || sessionEndsAt(SMTP_RcptPointer))
        return;
    if (!senderRefusal().isEmpty())
        return;
    const QList<int> positions = plannedRecipients();
    if (positions.isEmpty())
        return;
    AheadCommand mail;
    mail.line = QByteArray("MAIL FROM:<") + BulkSettings.Sender_Email.toUtf8() + QByteArray(">\r\n");
    mail.log = QStringLiteral("> MAIL FROM:<") + BulkSettings.Sender_Email + QLatin1Char('>');
    logLine(mail.log);
    out += mail.line;
    m_ahead.append(std::move(mail));
    writeAheadEnvelope(out, positions);
}

void SMTP_Socket::sendQuit()
{
    SMTP_stage = Stage::Quit;
    logLine(QStringLiteral("> QUIT "));
    sendLine(QStringLiteral("QUIT"));
}

bool SMTP_Socket::closesEnvelope(int p) const
{
    const int count = SMTP_Rcpt.size();
    const int n = BulkSettings.Delivery_Group;
    if (!BulkSettings.Delivery_Singly && n >= 1)
        return p % (n + 1) == 0 || count < p;
    return BulkSettings.Delivery_Singly || count < p;
}

bool SMTP_Socket::sessionEndsAt(int p) const
{
    const int n = BulkSettings.Delivery_Group;
    return SMTP_Rcpt.size() < p || (n >= 1 && p % (n + 1) == 0);
}

bool SMTP_Socket::isFree(int position)
{
    if (position < 1 || position > SMTP_Rcpt.size() || m_settled.contains(position))
        return false;
    // An entry this connection locked itself (and has to send again after a
    // reconnection) is still its own.
    return m_held.contains(position) || !m_shared->taken.contains(idAt(position));
}

void SMTP_Socket::SMTP_Stage1_Dispatch()
{
    guarded(methodAt(kCls, "SMTP_Stage1_Dispatch"), [&] {
        const int count = SMTP_Rcpt.size();
        for (;;) {
            int p = SMTP_RcptPointer;
            const char *tag = "A";
            if (p <= count) {
                // The lock test applies to every entry, the last one too, so
                // no entry another connection took is ever sent twice.
                p = nextFree(p);
                SMTP_RcptPointer = p;
                tag = "B";
                // What is left waits for its retry: the session ends here,
                // the next one starts when the first is due.
                if (waitsAt(p))
                    tag = "W";
            }
            if (count < p || *tag == 'W') {
                if (!m_envelope.isEmpty()) {
                    // Recipients already accepted get their message.
                    sendData();
                    return;
                }
                m_messageOpen = false;
                logLine(QStringLiteral(" ~ Status: Stage 1 dispatch done [%1:%2/%3]")
                            .arg(QLatin1String(tag))
                            .arg(p)
                            .arg(count));
                sendQuit();
                return;
            }
            if (!m_held.contains(p)) {
                report(ConnectionEvent::Kind::Taken, idAt(p));
                m_held.insert(p);
            }
            const QString e = entryAt(p).address().toString();
            if (const QString refusal = addressRefusal(e); !refusal.isEmpty()) {
                logLine(refusal + QStringLiteral(" [%1/%2]").arg(p).arg(count));
                failEntry(p);
                SMTP_RcptPointer = p + 1;
                if (closesEnvelope(SMTP_RcptPointer)) {
                    closeEnvelopeAfterFailure();
                    return;
                }
                continue;
            }
            m_takenAhead.remove(p);
            status(QStringLiteral("RCPTを送信中 ") + e, 0);
            logLine(QLatin1String("> RCPT TO:<") + e + QLatin1String("> [") + QString::number(p)
                    + QLatin1Char('/') + QString::number(count) + QLatin1Char(']'));
            sendLine(QStringLiteral("RCPT TO:<") + e + QLatin1Char('>'));
            m_pendingRcpt = p;
            SMTP_RcptPointer = p + 1;
            if (closesEnvelope(SMTP_RcptPointer))
                SMTP_stage = Stage::LastRecipient;
            return;
        }
    });
}

void SMTP_Socket::closeEnvelopeAfterFailure()
{
    if (!m_envelope.isEmpty()) {
        sendData();
        return;
    }
    m_messageOpen = false;
    SMTP_Stage3_Dispatch();
}

void SMTP_Socket::sendData()
{
    SMTP_stage = Stage::Message;
    status(QStringLiteral("メールを送信中"), 0);
    sendLine(QStringLiteral("DATA"));
    prepareMessage();
}

void SMTP_Socket::failEntry(int position)
{
    m_held.remove(position);
    m_settled.insert(position);
    m_envelope.removeAll(position);
    reportRefused(idAt(position));
}

void SMTP_Socket::SMTP_Stage3_Dispatch()
{
    guarded(methodAt(kCls, "SMTP_Stage3_Dispatch"), [&] {
        const int count = SMTP_Rcpt.size();
        const int p = SMTP_RcptPointer;
        // After a cancel no message starts: the session ends.
        if (sessionEndsAt(p) || m_cancelled) {
            logLine(QStringLiteral(" ~ Status: Stage 3 dispatch done [%1/%2]").arg(p).arg(count));
            sendQuit();
            return;
        }
        status(QStringLiteral("...から送信中"), 0);
        SMTP_stage = Stage::Envelope;
        sendMailFrom();
    });
}

void SMTP_Socket::abandonOpenMessage()
{
    m_producer.reset();
    m_prepared.reset();
    m_pendingRcpt = 0;
    m_mailFromPending = false;
    if (!m_messageOpen)
        return;
    m_messageOpen = false;
    const QList<int> lost = m_envelope;
    m_envelope.clear();
    if (m_dotWritten) {
        logLine(QStringLiteral(" ~ Status: The reply to the last message was lost; it goes out again [%1/%2]")
                    .arg(m_messageStart)
                    .arg(SMTP_Rcpt.size()));
        for (int pos : lost)
            report(ConnectionEvent::Kind::Lost, idAt(pos));
    }
    m_dotWritten = false;
    // Its recipients are still held by this connection and are dispatched
    // again by the next session.
    int first = SMTP_RcptPointer;
    for (int pos : std::as_const(m_held))
        first = qMin(first, pos);
    SMTP_RcptPointer = first;
}

void SMTP_Socket::SMTP_Stage4_Dispatch()
{
    guarded(methodAt(kCls, "SMTP_Stage4_Dispatch"), [&] {
        SMTP_stage = Stage::Idle;
        dropStream();
        abandonOpenMessage();
        const int count = SMTP_Rcpt.size();
        const int p = SMTP_RcptPointer;
        logLine(QStringLiteral(" ~ Status: Stage 4 dispatch done [%1/%2]").arg(p).arg(count));
        if (count < p || m_cancelled) {
            SMTP_Finish();
            return;
        }
        const int next = nextFree(p);
        const qint64 wait = qMax(next <= count ? waitBeforeDispatch(next) : 0, m_sessionDueAt - nowMs());
        if (wait > 0) {
            logLine(QStringLiteral(" ~ Status: Next session in %1 s for deferred recipients [%2/%3]")
                        .arg((wait + 999) / 1000)
                        .arg(p)
                        .arg(count));
            // Nobody is silent while we wait.
            if (TimeOut)
                TimeOut->Stop();
            // One more millisecond: the clocks round differently.
            m_retryTimer->start(int(qMin<qint64>(wait + 1, std::numeric_limits<int>::max())));
            return;
        }
        if (BulkSettings.Delivery_Group >= 1 && BulkSettings.Delivery_Interval >= 1) {
            IntervalTimer->start(BulkSettings.Delivery_Interval);
            if (m_intervalStatusStart)
                m_intervalStatusStart(*this);
            return;
        }
        const int auth = BulkSettings.Account_Authentication;
        if (auth == 1 || (auth == 3 && !m_shared->popConnected)) {
            POP_Connect();
            return;
        }
        // Not from inside the event of the stream that just ended.
        QTimer::singleShot(0, this, [this] { guarded(eventAt(kCls, "Reconnect"), [&] { Connect(); }); });
    });
}

void SMTP_Socket::resumeSession()
{
    if (m_cancelled || isDeliveryDone())
        return;
    if (TimeOut)
        TimeOut->Reset();
    const int auth = BulkSettings.Account_Authentication;
    if (auth == 1 || (auth == 3 && !m_shared->popConnected))
        POP_Connect();
    else
        Connect();
}

qint64 SMTP_Socket::nowMs()
{
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

qint64 SMTP_Socket::backoffMs(int tries) const
{
    // 30 s, 60 s, 120 s, ... with the defaults.
    const qint64 base = qMax(0, runSettings().deferDelayMs);
    return base << qBound(0, tries - 1, 20);
}

qint64 SMTP_Socket::waitBeforeDispatch(int position) const
{
    const auto it = m_dueAt.constFind(position);
    return it == m_dueAt.cend() ? 0 : qMax<qint64>(0, *it - nowMs());
}

int SMTP_Socket::nextFree(int from)
{
    int p = from;
    while (p <= SMTP_Rcpt.size() && !isFree(p))
        ++p;
    return p;
}

void SMTP_Socket::deferEntry(int position)
{
    const RecipientEntry entry = entryAt(position);
    const RecipientId id = entry.id();
    m_held.remove(position);
    m_settled.insert(position);
    m_envelope.removeAll(position);
    m_dueAt.remove(position);
    const int tries = ++m_tries[id];
    const int allowed = qMax(1, runSettings().deferTries);
    if (tries >= allowed) {
        logLine(QStringLiteral(" ~ Status: Temporary refusal %1 of %2, giving up [%3/%4]")
                    .arg(tries)
                    .arg(allowed)
                    .arg(position)
                    .arg(SMTP_Rcpt.size()));
        reportRefused(id);
        return;
    }
    const qint64 wait = backoffMs(tries);
    SMTP_Rcpt.append(entry);
    const int queued = int(SMTP_Rcpt.size());
    m_held.insert(queued);
    m_dueAt.insert(queued, nowMs() + wait);
    logLine(QStringLiteral(" ~ Status: Temporary refusal %1 of %2, tried again in %3 s [%4/%5]")
                .arg(tries)
                .arg(allowed)
                .arg(wait / 1000.0)
                .arg(position)
                .arg(queued - 1));
    report(ConnectionEvent::Kind::Deferred, id, QString::fromUtf8(m_lastReply).trimmed());
}

void SMTP_Socket::deferSession(bool serverCloses)
{
    const int allowed = qMax(1, runSettings().deferTries);
    if (++m_serviceRefusals >= allowed) {
        SMTP_FatalError();
        return;
    }
    const qint64 wait = backoffMs(m_serviceRefusals);
    m_sessionDueAt = nowMs() + wait;
    logLine(QStringLiteral(" ~ Status: Service refused for now %1 of %2, trying again in %3 s")
                .arg(m_serviceRefusals)
                .arg(allowed)
                .arg(wait / 1000.0));
    if (serverCloses) {
        SMTP_stage = Stage::Quit;
        SMTP_Stage4_Dispatch();
    } else {
        sendQuit();
    }
}

void SMTP_Socket::serviceUnavailable()
{
    guarded(methodAt(kCls, "serviceUnavailable"), [&] {
        // The report and a test send have a single message: no queue to
        // come back to.
        if (m_shared->reportStage == 1 || BulkSettings.Delivery_TestMode) {
            SMTP_FatalError();
            return;
        }
        if (m_pendingRcpt > 0) {
            const int pos = m_pendingRcpt;
            m_pendingRcpt = 0;
            deferEntry(pos);
        }
        if (SMTP_stage == Stage::Message) {
            const QList<int> refused = m_envelope;
            m_envelope.clear();
            m_dotWritten = false;
            m_messageOpen = false;
            m_producer.reset();
            for (int pos : refused)
                deferEntry(pos);
        }
        // Recipients the envelope had accepted are dispatched again by the
        // next session.
        deferSession(true);
    });
}

void SMTP_Socket::SMTP_Defer_Dispatcher()
{
    guarded(methodAt(kCls, "SMTP_Defer_Dispatcher"), [&] {
        // The report and a test send have no queue to come back to.
        if ((runSettings().prefs.Prefs_DeliveryReport == 1 && m_shared->reportStage == 1)
            || BulkSettings.Delivery_TestMode) {
            SMTP_Err_Dispatcher();
            return;
        }
        settleRefusal(Refusal::Temporary);
    });
}

void SMTP_Socket::SMTP_Err_Dispatcher()
{
    guarded(methodAt(kCls, "SMTP_Err_Dispatcher"), [&] {
        if (runSettings().prefs.Prefs_DeliveryReport == 1 && m_shared->reportStage == 1) {
            m_shared->reportStage = 2;
            SMTP_Finish();
            return;
        }
        settleRefusal(Refusal::Permanent);
    });
}

void SMTP_Socket::settleRefusal(Refusal kind)
{
    // A temporary refusal queues the recipients concerned again, a permanent
    // one fails them; which recipients they are depends on the stage alone.
    const bool temporary = kind == Refusal::Temporary;
    const auto settle = [&](int pos) {
        if (temporary)
            deferEntry(pos);
        else
            failEntry(pos);
    };
    switch (SMTP_stage) {
    case Stage::Helo:
    case Stage::Ehlo:
        // Refused before any envelope: the session as a whole.
        if (temporary)
            deferSession(false);
        else if (SMTP_stage == Stage::Helo && SMTP_RcptPointer <= SMTP_Rcpt.size())
            reportRefused(idAt(SMTP_RcptPointer));
        break;
    case Stage::Envelope:
        if (m_pendingRcpt > 0) {
            // The refused recipient is the one whose RCPT is pending.
            const int pos = m_pendingRcpt;
            m_pendingRcpt = 0;
            settle(pos);
            SMTP_Stage1_Dispatch();
        } else if (m_mailFromPending) {
            // The sender was refused: the message cannot go out now. Its
            // first recipient is charged with it, so a server that keeps
            // refusing still lets the batch come to an end.
            m_mailFromPending = false;
            m_messageOpen = false;
            int p = nextFree(SMTP_RcptPointer);
            if (temporary && (p > SMTP_Rcpt.size() || waitsAt(p))) {
                deferSession(false);
                return;
            }
            if (p <= SMTP_Rcpt.size()) {
                if (!m_held.contains(p))
                    report(ConnectionEvent::Kind::Taken, idAt(p));
                settle(p);
                ++p;
            }
            SMTP_RcptPointer = p;
            SMTP_Stage3_Dispatch();
        } else {
            SMTP_Stage3_Dispatch();
        }
        break;
    case Stage::LastRecipient:
        if (m_pendingRcpt > 0) {
            const int pos = m_pendingRcpt;
            m_pendingRcpt = 0;
            settle(pos);
        }
        closeEnvelopeAfterFailure();
        break;
    case Stage::Message: {
        // The message itself was refused: all its recipients.
        const bool midData = m_producer != nullptr;
        const QList<int> refused = m_envelope;
        // The reply to the end of a message ends its transaction; the next
        // message starts without RSET (a permanent refusal keeps the RSET
        // of the dialogue without pipelining).
        if (temporary)
            m_transactionOpen = midData && m_transactionOpen;
        else if (m_dotWritten && !midData && m_pipelining)
            m_transactionOpen = false;
        m_dotWritten = false;
        m_messageOpen = false;
        m_envelope.clear();
        if (!temporary && BulkSettings.Delivery_TestMode && !BulkSettings.Delivery_Singly) {
            for (int pos : refused) {
                m_held.remove(pos);
                m_settled.insert(pos);
            }
            reportRefused(kNoRecipient);
        } else {
            for (int pos : refused)
                settle(pos);
        }
        if (midData) {
            // The server is still reading message text: nothing more can be
            // said on this connection. Start a new session.
            m_producer.reset();
            SMTP_stage = Stage::Quit;
            SMTP_Stage4_Dispatch();
            return;
        }
        SMTP_Stage3_Dispatch();
        break;
    }
    default:
        break;
    }
}

void SMTP_Socket::SMTP_Err_Authentication()
{
    guarded(methodAt(kCls, "SMTP_Err_Authentication"), [&] {
        const bool credentials = !BulkSettings.Account_UserID.trimmed().isEmpty()
                                 && !BulkSettings.Account_Password.trimmed().isEmpty();
        if (credentials && BulkSettings.Account_Authentication != 2) {
            // EHLO resets the server's envelope: the whole message is
            // dispatched again after authentication.
            abandonOpenMessage();
            logLine(QStringLiteral(" ~ Status: Relaying denied error, let's try ESMTP authentication scheme [%1/%2]")
                        .arg(SMTP_RcptPointer)
                        .arg(SMTP_Rcpt.size()));
            SMTP_stage = Stage::Idle;
            m_transactionOpen = false;
            BulkSettings.Account_Authentication = 2;
            SMTP_SendCommand_HELO();
            return;
        }
        logLine(QStringLiteral(" ~ Status: Relaying denied error, giving up!"));
        status(QStringLiteral("Error - Mailbox unavailable."), -1);
        SMTP_Err_Dispatcher();
    });
}

void SMTP_Socket::SMTP_FatalError()
{
    guarded(methodAt(kCls, "SMTP_FatalError"), [&] {
        logLine(QStringLiteral(" ~ Status: Fatal error, giving up!"));
        if (m_shared->reportStage == 1)
            m_shared->reportStage = 2;
        report(ConnectionEvent::Kind::GaveUp);
        SMTP_Finish();
    });
}

void SMTP_Socket::SMTP_Finish()
{
    guarded(methodAt(kCls, "SMTP_Finish"), [&] {
        Connected = false;
        hasTimedOut = false;
        hasDropped = false;
        m_finished = true;
        m_draining = false;
        m_producer.reset();
        m_prepared.reset();
        releaseTakenAhead();
        if (m_retryTimer)
            m_retryTimer->stop();
        if (TimeOut)
            TimeOut->Stop();
        if (IntervalTimer)
            IntervalTimer->Stop();
        SMTP_stage = Stage::Idle;
        report(ConnectionEvent::Kind::Finished);
    });
}

void SMTP_Socket::POP_Connect()
{
    // The run logs in over POP and connects this socket when the server has
    // let it in; without a run to do it the session goes straight ahead.
    guarded(methodAt(kCls, "POP_Connect"), [&] {
        if (m_popConnector)
            m_popConnector(*this);
        else
            Connect();
    });
}

} // namespace qvl
