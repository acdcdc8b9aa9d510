#pragma once

#include "app/Preferences.h"
#include "mime/StyledText.h"

#include <QString>

#include <optional>

namespace qvl {

// Everything a delivery run reads besides its document, fixed when the run
// starts: the window side fills it from the application's values, tests
// fill it directly. Nothing in a run looks anywhere else for a setting.
struct RunSettings
{
    int retries = 5;                // Prefs_SMTPRetries: reconnections per connection
    int timeOutMs = 120000;         // Prefs_SMTPTimeOut: the silence allowed until the first reply
    int timeOutAfterReplyMs = 120000; // what every server reply sets the time-out back to
    int chunkSize = 65536;          // Prefs_SMTPChunkSize: most bytes written at once
    int sendWaitMs = 0;             // Prefs_SMTPSendWait: pause after each write
    int maxConnections = 50;        // MaxConnections
    int useNewStyledTextToHTML = 0; // Prefs_UseNewStyledTextToHTML
    QString hostName;               // Prefs_HostName, for EHLO/HELO
    QString appVersion;             // Prefs_AppVersion, in the report
    QString mailerVersion;          // Prefs_MailerVersion, in the report's X-Mailer
    QString connectionLogFolder;    // Folder_ConnectionLogs
    QString preferencesFolder;      // Folder_Prefs: what is remembered of servers' TLS
    bool scriptDriven = false;      // isAEVDriven: no question is asked
    QString journalFolder;          // Folder_Journals: status journals; none kept when empty
    int deferDelayMs = 30000;       // Prefs_DeferRetryDelay: first wait after a temporary refusal
    int deferTries = 5;             // Prefs_DeferRetryTries: tries before "Failed"
    bool pipelining = true;         // Prefs_SmtpPipelining: EHLO, and the commands of a message in one write
    Preferences prefs;              // the user's preferences as the run starts
    // The styled body (format 4) as its editor holds it when the run starts,
    // saved or not: text, runs, alignments, background. Unset (no editor, a
    // run without a window): the styles the document keeps.
    std::optional<StyledText> styledBody;
};

} // namespace qvl
