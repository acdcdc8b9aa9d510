#pragma once

#include "delivery/ByteStream.h"
#include "delivery/ConnectionEvent.h"
#include "delivery/DotStuffer.h"
#include "delivery/SMTP_TimeOut.h"
#include "delivery/SmtpProtocol.h"
#include "delivery/cBulkSettings.h"
#include "delivery/cMessage.h"
#include "merge/RecipientEntry.h"
#include "mime/MessageProducer.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

namespace qvl {

// One SMTP connection of a delivery run. It runs the dialogue as a state
// machine driven by the server's replies (greeting, HELO/EHLO, AUTH, MAIL,
// RCPT, DATA, QUIT), pulls each message from a producer during DATA, and
// reports every recipient's outcome and its own state to its run as
// ConnectionEvents, through one sink.
//
// It speaks to a ByteStream, so tests can drive it with a scripted peer.
// Its events are reported from inside its own event handlers: an owner that
// wants to free it on one of them (Finished, say) uses deleteLater().
class SMTP_Socket : public QObject
{
    Q_OBJECT

public:
    // Builds the producer of one message for the entry it is addressed to.
    using ProducerFactory =
        std::function<std::unique_ptr<MessageProducer>(SMTP_Socket &socket, const RecipientEntry &entry)>;

    // The stages of the dialogue, by the command whose reply is awaited.
    enum class Stage {
        Idle = -666,      // no session: before the greeting, after QUIT
        Ehlo = -1,        // EHLO sent, then authentication
        Helo = 0,         // HELO sent
        Envelope = 1,     // MAIL FROM and RCPT TO of a message
        LastRecipient = 2, // the RCPT that closes the envelope
        Message = 3,      // DATA and the message text
        Quit = 4,         // QUIT sent
    };

    // `shared` is the run's state (settings, time-out, report stage); the
    // connection reports to `sink`, as connection `number`.
    SMTP_Socket(std::shared_ptr<RunShared> shared, ConnectionEventSink sink, const cBulkSettings &settings,
                const cMessage &message, int number, RecipientEntries entries, int securityIndex,
                ByteStreamFactory streamFactory = {}, QObject *parent = nullptr);
    ~SMTP_Socket() override;

    // Remote end; Connect() (re)connects with the current security.
    QString Address;
    quint16 Port = 25;
    void Connect();
    // Drops the connection and starts the dialogue again on a new one (the
    // time-out's reconnection).
    void Reconnect();
    void Close();
    [[nodiscard]] bool isSecure() const { return m_secureMode != SecureMode::Plain; }
    [[nodiscard]] bool isEncrypted() const;

    void setMessageFactory(ProducerFactory f) { m_messageFactory = std::move(f); }
    void setReportFactory(ProducerFactory f) { m_reportFactory = std::move(f); }
    // POP-before-SMTP; the POP connection calls Connect() on success. Until
    // one is set the connection goes straight to the SMTP server.
    void setPopConnector(std::function<void(SMTP_Socket &)> f) { m_popConnector = std::move(f); }
    // The count-down shown during a pause between groups.
    void setIntervalStatusHooks(std::function<void(SMTP_Socket &)> start,
                                std::function<void(SMTP_Socket &)> stop);
    void intervalStatusStop();

    // Fields shared with the producers and timers.
    smtp::ReplyReader SMTP_ReadBuffer;
    int SMTP_RcptPointer = 1;
    RecipientEntries SMTP_Rcpt;
    Stage SMTP_stage = Stage::Idle;
    QByteArray crlf;
    int Num = 0;
    bool Connected = false;
    bool DataSent = false;
    SMTP_TimeOut *TimeOut = nullptr;
    QTimer *SendTimer = nullptr;
    bool hasTimedOut = false;
    bool UpdateTitle = true;
    int SMTP_LastPointer = 1;
    bool hasDropped = false;
    QByteArray mTempBuffer;
    SMTP_Interval *IntervalTimer = nullptr;
    cBulkSettings BulkSettings;
    cMessage Message;
    bool Status_StartTLS_Sent = false;

    // Events of the stream.
    void onConnected();
    void onDataAvailable();
    void onError(int code, const QString &text);
    bool onSendProgress(qint64 bytesSent, qint64 bytesLeft);
    void onSendComplete();

    void SMTP_ReadParse();
    // Starts the message for the current envelope: `prepared` when it was
    // composed ahead for the same recipient, a new one otherwise.
    void SMTP_SendMessage(std::unique_ptr<MessageProducer> prepared = nullptr);
    void SMTP_SendReport();
    void SMTP_Finish();
    void POP_Connect();
    [[nodiscard]] QString SMTP_NewMessageID();
    void Log_Connection(const QString &text);

    // The entry the current message is addressed to (for the producers).
    [[nodiscard]] RecipientEntry currentEntry() const;

    // The run's shared state and settings.
    [[nodiscard]] RunShared &shared() const { return *m_shared; }
    [[nodiscard]] const RunSettings &runSettings() const { return m_shared->settings; }
    // Whether anything that still arrives is to be ignored: the run is over,
    // this connection finished, or its run let it go.
    [[nodiscard]] bool isDeliveryDone() const { return m_detached || m_reportedFinish || m_shared->deliveryDone; }
    // The run no longer listens (a new set of connections replaced this one).
    void detach();
    // The answer to a CertificateRefused event: connect again trusting the
    // certificate with `fingerprint`, or give up.
    void answerCertificate(bool trusted, const QString &fingerprint);

    // The user cancelled the run: no message starts any more. True when the
    // connection first waits for the answer to a message whose end it has
    // written (bounded by its time-out), so that the answer is recorded; it
    // then quits and finishes. False: nothing is in flight, the caller
    // closes it.
    bool cancelRun();
    [[nodiscard]] bool isDraining() const { return m_draining; }
    // The answer awaited after a cancel will not come (time-out, the
    // connection broke): its recipients are unconfirmed, the connection ends.
    void giveUpUnanswered();

private:
    void SMTP_SendCommand_HELO();
    void SMTP_Stage1_Dispatch();
    void SMTP_Stage3_Dispatch();
    void SMTP_Stage4_Dispatch();
    void SMTP_Err_Dispatcher();
    // Temporary refusals (450, 451, 454): the recipients concerned are
    // queued again instead of failing.
    void SMTP_Defer_Dispatcher();
    enum class Refusal { Temporary, Permanent };
    // What a refusal means for the recipients at the current stage.
    void settleRefusal(Refusal kind);
    // 421: the server closes; what was in flight is queued again and the
    // connection comes back after a pause.
    void serviceUnavailable();
    void SMTP_Err_Authentication();
    void SMTP_FatalError();
    [[nodiscard]] QByteArray SMTP_CRAMMD5Auth(const QString &user, const QString &password,
                                              const QByteArray &challenge) const;

    void actOnReply(int code, const QByteArray &line, const QByteArrayList &lines);
    void afterEhlo(const QStringList &keywords);
    void onStartTlsReply(int code);
    // Ends a connection that would otherwise go on without the TLS it needs.
    void tlsUnavailable(const QString &logText, const QString &statusText);
    // Ends the connection with a server whose replies cannot be read.
    void protocolError(const QString &what, const QByteArray &sample);
    [[nodiscard]] bool mustUpgradeFirst() const;
    void on250(const QStringList &ehlo);
    void on334(const QByteArray &line);
    void on354(std::unique_ptr<MessageProducer> prepared);
    // DATA for the accepted envelope, and its message composed meanwhile.
    void sendData();
    void prepareMessage();
    // The message now due is the delivery report.
    [[nodiscard]] bool sendsReportNow() const;
    void sendAuth();
    void sendMailFrom();
    void sendQuit();
    void sendStartTls();
    void sendLine(const QString &command);
    // Pipelining (RFC 2920). The commands the dialogue will say next if the
    // server takes each one are written at once: with MAIL FROM, the RCPTs
    // and DATA of its message; with the end of a message, the next message's
    // MAIL FROM, RCPTs and DATA. Replies are still handled one by one by the
    // same steps as without pipelining; when a step says a command already
    // written it is not written again, and when it says anything else the
    // dialogue has left what was written ahead: the replies to those
    // commands are read and set aside, and what the step said goes out after
    // them.
    [[nodiscard]] bool pipeliningNow() const;
    // The positions the message starting at SMTP_RcptPointer would get RCPTs
    // for, in order, as the envelope steps would choose them.
    [[nodiscard]] QList<int> plannedRecipients();
    // Appends to `out` (and logs, and holds) the RCPTs of `positions` and DATA.
    void writeAheadEnvelope(QByteArray &out, const QList<int> &positions);
    // With the end of a message: the next message's commands.
    void writeAheadNextMessage(QByteArray &out);
    // A reply to a command written ahead that the dialogue no longer follows.
    void setAsideAheadReply(int code, const QByteArray &line, const QByteArrayList &lines);
    void clearAhead();
    // Gives back the recipients taken for commands written ahead that the
    // dialogue never got to.
    void releaseTakenAhead();
    // Writes a command or the last piece of a message.
    void writeOut(const QByteArray &data);
    void sentAtOnce();
    void logLine(const QString &text);
    void status(const QString &text, int kind);
    void report(ConnectionEvent::Kind kind, RecipientId recipient = kNoRecipient, const QString &text = {});
    void reportProgress(int value, int maximum);
    // A refusal of `recipient` with the reply that refused it.
    void reportRefused(RecipientId recipient);
    void send(ConnectionEvent event);
    [[nodiscard]] const RecipientEntry &entryAt(int position) const;
    [[nodiscard]] RecipientId idAt(int position) const;
    [[nodiscard]] bool closesEnvelope(int p) const;
    [[nodiscard]] bool sessionEndsAt(int p) const;
    [[nodiscard]] bool isFree(int position);
    void failEntry(int position);
    // Queues the entry again at the end of the batch, due after its back-off;
    // "Failed" instead once it has had all its tries.
    void deferEntry(int position);
    // The session is refused for now: quit (or, when the server closes by
    // itself, just end it) and start the next one after a pause; give up
    // after as many tries as a recipient gets.
    void deferSession(bool serverCloses);
    [[nodiscard]] qint64 backoffMs(int tries) const;
    // How long the entry at `position` must still wait; 0 when it may go.
    [[nodiscard]] qint64 waitBeforeDispatch(int position) const;
    [[nodiscard]] int nextFree(int from);
    // The entry at `position` waits for its retry.
    [[nodiscard]] bool waitsAt(int position);
    // Why MAIL FROM or RCPT TO cannot name the address (a log line), or
    // nothing when it can.
    [[nodiscard]] QString senderRefusal() const;
    [[nodiscard]] static QString addressRefusal(const QString &address);
    // The next session, after a pause: through POP first when the account
    // asks for it.
    void resumeSession();
    [[nodiscard]] static qint64 nowMs();
    void closeEnvelopeAfterFailure();
    void abandonOpenMessage();
    void beginSession();
    void resetTransport();
    void startProducer(std::unique_ptr<MessageProducer> producer);
    void pumpData();
    void dropStream();
    void onTlsRefused(const ServerCertificate &certificate);
    void onEncrypted();
    // How far the stream got with what was written: the next chunk, or the
    // message is out.
    void onBytesWritten(qint64 written);
    friend struct StreamWiring;

    std::shared_ptr<RunShared> m_shared;
    ConnectionEventSink m_sink;
    bool m_detached = false;
    bool m_reportedFinish = false;
    // STARTTLS was sent on this connection (it is tried once).
    bool m_startTlsTried = false;
    // The run is asking the user about the server's certificate.
    bool m_awaitingCertificate = false;
    // Lines of replies nothing acted on since the last one that was.
    int m_ignoredLines = 0;
    // Counts connections and ends of a stream: replies read in one go stop
    // being handled when the session they belong to is over.
    quint64 m_session = 0;
    // The last reply line, for what a refusal reports.
    QByteArray m_lastReply;
    ByteStreamFactory m_streamFactory;
    std::unique_ptr<ByteStream> m_stream;
    SecureMode m_secureMode = SecureMode::Plain;
    ProducerFactory m_messageFactory;
    ProducerFactory m_reportFactory;
    std::function<void(SMTP_Socket &)> m_popConnector;
    std::function<void(SMTP_Socket &)> m_intervalStatusStart;
    std::function<void(SMTP_Socket &)> m_intervalStatusStop;

    // The message being sent: where its envelope started, the RCPT awaiting
    // its reply, and the positions the server accepted.
    bool m_messageOpen = false;
    bool m_transactionOpen = false; // MAIL FROM accepted, no message since
    bool m_rsetPending = false;
    int m_messageStart = 1;
    int m_pendingRcpt = 0;
    bool m_mailFromPending = false;
    QList<int> m_envelope;
    // Positions this connection locked and has not yet reported.
    QSet<int> m_held;
    // Positions this connection reported sent or failed.
    QSet<int> m_settled;
    int m_storageRefusals = 0;
    bool m_finished = false;

    // Temporary refusals: tries so far per recipient, the time each queued
    // position may go out, and the pause the server asked for as a whole.
    QHash<RecipientId, int> m_tries;
    QHash<int, qint64> m_dueAt;
    qint64 m_sessionDueAt = 0;
    int m_serviceRefusals = 0;
    QTimer *m_retryTimer = nullptr;
    // The run was cancelled; an answer is still awaited.
    bool m_cancelled = false;
    bool m_draining = false;

    std::unique_ptr<MessageProducer> m_producer;
    // Composed while the answer to DATA is awaited, for m_preparedFor.
    std::unique_ptr<MessageProducer> m_prepared;
    RecipientId m_preparedFor = kNoRecipient;
    DotStuffer m_stuffer;
    bool m_dotWritten = false;
    QByteArray m_chunk;

    // The server offered PIPELINING in its last EHLO reply.
    bool m_pipelining = false;
    // EHLO was said only to learn what the server offers: any refusal of it
    // gets HELO, and nothing else changes.
    bool m_ehloToLearn = false;
    struct AheadCommand
    {
        QByteArray line; // as written, with its CRLF
        QString log;     // its connection log line, written with it
        bool data = false;
    };
    // Written, and the steps have not said them yet.
    QList<AheadCommand> m_ahead;
    // The steps went another way: the replies to m_ahead are set aside,
    // then m_afterAhead is written.
    bool m_aheadLeft = false;
    QByteArray m_afterAhead;
    // Positions taken for RCPTs written ahead that the steps have not said yet.
    QSet<int> m_takenAhead;
};

} // namespace qvl
