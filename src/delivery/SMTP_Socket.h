#pragma once

#include "delivery/ByteStream.h"
#include "delivery/DotStuffer.h"
#include "delivery/SMTP_TimeOut.h"
#include "delivery/cBulkSettings.h"
#include "delivery/cInterfaceHandler.h"
#include "delivery/cMessage.h"
#include "mime/MessageProducer.h"

#include <QByteArray>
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
// reports every recipient's outcome through its interface handler.
//
// It speaks to a ByteStream, so tests can drive it with a scripted peer.
// Its callbacks run inside its own event handlers: an owner that wants to
// free it from one of them (Send_Finish, say) uses deleteLater().
class SMTP_Socket : public QObject
{
    Q_OBJECT

public:
    // Builds the producer of one message for the entry it is addressed to.
    using ProducerFactory =
        std::function<std::unique_ptr<MessageProducer>(SMTP_Socket &socket, const QString &entry)>;

    // `window` is the mailing window, kept for the message producers; the
    // connection itself talks to it only through `handler`.
    SMTP_Socket(cInterfaceHandler *handler, const cBulkSettings &settings, const cMessage &message,
                QObject *window, int number, int firstPointer, const QStringList &entries,
                int securityIndex, ByteStreamFactory streamFactory = {}, QObject *parent = nullptr);
    ~SMTP_Socket() override;

    // The time-out every receipt sets the application back to (the
    // attachment writer raises it while it streams); tests shorten it.
    static inline int timeOutAfterReceipt = 120000;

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
    QByteArray SMTP_ReadBuffer;
    int SMTP_RcptPointer = 1;
    QStringList SMTP_Rcpt;
    int SMTP_stage = -666;
    QByteArray crlf;
    int Num = 0;
    bool Connected = false;
    bool DataSent = false;
    QPointer<QObject> TargetDlg;
    SMTP_TimeOut *TimeOut = nullptr;
    QTimer *SendTimer = nullptr;
    bool hasTimedOut = false;
    bool UpdateTitle = true;
    int SMTP_LastPointer = 1;
    bool hasDropped = false;
    QByteArray mTempBuffer;
    SMTP_Interval *IntervalTimer = nullptr;
    cInterfaceHandler *InterfaceHandler = nullptr;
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
    void SMTP_SendMessage();
    void SMTP_SendReport();
    void SMTP_Finish();
    void POP_Connect();
    [[nodiscard]] QString SMTP_NewMessageID();
    void Log_Connection(const QString &text, int connection);

    // The entry the current message is addressed to (for the producers).
    [[nodiscard]] QString currentEntry() const;

private:
    void SMTP_SendCommand_HELO();
    void SMTP_Stage1_Dispatch();
    void SMTP_Stage3_Dispatch();
    void SMTP_Stage4_Dispatch();
    void SMTP_Err_Dispatcher();
    void SMTP_Err_Authentication();
    void SMTP_FatalError();
    [[nodiscard]] QByteArray SMTP_CRAMMD5Auth(const QString &user, const QString &password,
                                              const QByteArray &challenge) const;

    void actOnReply(int code, const QByteArray &line, const QStringList &ehlo);
    void on250(const QStringList &ehlo);
    void on334(const QByteArray &line);
    void on354();
    void sendAuth(const QStringList &ehlo);
    void sendMailFrom();
    void sendQuit();
    void sendStartTls();
    void sendLine(const QString &command);
    // Writes a command or the last piece of a message.
    void writeOut(const QByteArray &data);
    void sentAtOnce();
    void logLine(const QString &text);
    void status(const QString &text, int kind);
    [[nodiscard]] QString entryAt(int position) const;
    [[nodiscard]] int rowAt(int position) const;
    [[nodiscard]] bool closesEnvelope(int p) const;
    [[nodiscard]] bool sessionEndsAt(int p) const;
    [[nodiscard]] bool isFree(int position);
    void failEntry(int position);
    void closeEnvelopeAfterFailure();
    void abandonOpenMessage();
    void beginSession();
    void resetTransport();
    void startProducer(std::unique_ptr<MessageProducer> producer);
    void pumpData();
    void dropStream();
    void onTlsRefused(const QStringList &reasons);
    void onEncrypted();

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

    std::unique_ptr<MessageProducer> m_producer;
    DotStuffer m_stuffer;
    bool m_dotWritten = false;
    QByteArray m_chunk;
};

} // namespace qvl
