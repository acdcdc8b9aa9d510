#pragma once

#include "delivery/ByteStream.h"
#include "delivery/RunSettings.h"
#include "delivery/TlsMemory.h"
#include "document/RecipientTypes.h"
#include "mime/SharedTimeOut.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>

namespace qvl {

// What one connection of a run tells its run: what happened to a recipient
// and what happened to the connection itself. The run alone turns these into
// statuses, log lines and what the window shows.
struct ConnectionEvent
{
    enum class Kind {
        // A recipient: `recipient` names it (kNoRecipient: the single entry
        // of a test send or a report).
        Taken,    // the connection starts on it ("*")
        Accepted, // the server took the message for it; `updateTitle`
        Refused,  // refused, or its message was; `text` the server's reply
        Lost,     // its message was written but the reply never came; it goes out again
        Written,  // the end of its message is about to be written
        Deferred, // refused for now (`text` the reply); queued again for later
        Unconfirmed, // its message was written, the run was cancelled and the reply never came
        Released, // taken for commands written ahead, and the connection ended before it got to it
        // The connection.
        Connected,
        Status,   // `text`, `statusKind` (-1 error, 0 normal, 1 notice)
        Log,      // `text`, a connection log line with its line end
        Progress, // `value` of `maximum`
        Dropped,  // the connection broke; it reconnects
        GaveUp,   // a fatal error: no automatic resume of the run
        Finished, // the connection is done for this run
        // The server's `certificate` failed verification; the connection
        // waits for SMTP_Socket::answerCertificate.
        CertificateRefused,
    };

    Kind kind = Kind::Log;
    int connection = 0;
    RecipientId recipient = kNoRecipient;
    QString text;
    int statusKind = 0;
    int value = 0;
    int maximum = 0;
    bool updateTitle = true;
    std::shared_ptr<const ServerCertificate> certificate = nullptr;
};

using ConnectionEventSink = std::function<void(const ConnectionEvent &)>;

// What a run and its connections share while it goes on. The run owns it;
// each connection keeps it alive for as long as the connection lives.
struct RunShared
{
    explicit RunShared(RunSettings s)
        : settings(std::move(s))
        , timeOut(settings.timeOutMs, settings.timeOutAfterReplyMs)
        , tls(settings.preferencesFolder)
    {
    }

    RunSettings settings;
    // Raised by the producers while attachments stream, set back by every
    // reply, read by each connection's time-out.
    SharedTimeOut timeOut;
    // Report_Stage: 0 report not yet sent, 1 being sent, 2 done or abandoned.
    int reportStage = 0;
    // The run is over: connections ignore what still arrives.
    bool deliveryDone = false;
    // POP-before-SMTP has logged in for this run.
    bool popConnected = false;
    // Recipients a connection has started on, so none is sent twice.
    QSet<RecipientId> taken;
    // Accepted certificates and the hosts known to offer STARTTLS.
    TlsMemory tls;
    // Someone answers CertificateRefused; otherwise such a certificate ends
    // its connection at once.
    bool asksAboutCertificates = false;
    // Credentials went out without TLS once in this run (said once).
    bool clearAuthenticationLogged = false;
};

} // namespace qvl
