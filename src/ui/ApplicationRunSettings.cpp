/*
 * Builds a delivery run's settings from the application's values and ties a run to the
 * application. The run's settingsSource rebuilds the settings each time it is called, with the
 * window's hook applied last so its values win. Two run signals write the delivery number and the
 * reconnect choices back into the preferences and save them at once.
 */
#include "ui/ApplicationRunSettings.h"

#include "app/ErrorLog.h"
#include "app/Main.h"
#include "delivery/DeliveryRun.h"

namespace qvl {

RunSettings applicationRunSettings(const Main &m)
{
    RunSettings s;
    s.retries = m.Prefs_SMTPRetries;
    s.timeOutMs = m.Prefs_SMTPTimeOut;
    s.chunkSize = m.Prefs_SMTPChunkSize;
    s.sendWaitMs = m.Prefs_SMTPSendWait;
    s.maxConnections = m.MaxConnections;
    s.useNewStyledTextToHTML = m.Prefs_UseNewStyledTextToHTML;
    s.hostName = m.Prefs_HostName;
    s.appVersion = m.Prefs_AppVersion;
    s.mailerVersion = m.Prefs_MailerVersion;
    s.connectionLogFolder = m.Folder_ConnectionLogs;
    s.preferencesFolder = m.Folder_Prefs;
    s.scriptDriven = m.isAEVDriven;
    s.journalFolder = m.Folder_Journals;
    // The preference is in seconds and negatives count as zero: 30 gives 30000 ms, -5 gives 0.
    s.deferDelayMs = qMax(0, m.prefs.Prefs_DeferRetryDelay) * 1000;
    // At least one try: a stored 0 or a negative value gives 1.
    s.deferTries = qMax(1, m.prefs.Prefs_DeferRetryTries);
    s.pipelining = m.prefs.Prefs_SmtpPipelining != 0;
    // The whole preference set travels too, for values not copied into fields above.
    s.prefs = m.prefs;
    return s;
}

void bindRunToApplication(DeliveryRun &run, Main &main, std::function<void(RunSettings &)> fromWindow)
{
    // Captures main by reference, so main must outlive the run; fromWindow is moved in and runs
    // after the application's values are filled.
    run.settingsSource = [&main, fromWindow = std::move(fromWindow)] {
        RunSettings s = applicationRunSettings(main);
        if (fromWindow)
            fromWindow(s);
        return s;
    };
    // The run itself is the context object, so both connections end when the run is destroyed.
    QObject::connect(&run, &DeliveryRun::deliveryNumberAdvanced, &run, [&main](qint64 number) {
        guarded(eventAt("Dlg_Mail", "DeliveryNumberAdvanced"), [&] {
            main.prefs.Prefs_DeliveryNumber = number;
            main.Prefs_Save();
        });
    });
    QObject::connect(&run, &DeliveryRun::reconnectSettingsChosen, &run,
                     [&main](int reconnect, const QString &delay) {
                         guarded(eventAt("Dlg_AlertUnsentMessages", "SaveSettings"), [&] {
                             main.prefs.Prefs_ReconnectOnConnectionDrop = reconnect;
                             main.prefs.Prefs_ReconnectOnConnectionDropDelay = delay;
                             main.Prefs_Save();
                         });
                     });
}

} // namespace qvl
