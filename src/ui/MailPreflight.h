#pragma once

#include "delivery/PreflightCheck.h"
#include "ui/Dlg_PreflightReport.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace qvl {

class Dlg_FileProgress;
class Dlg_Mail;

// The check of every recipient's message before a send, as a mailing window
// runs it: from the Message menu (a report, or word that nothing was found)
// and in front of every send started from the window's controls (nothing
// found: the run starts as before; something found: the report asks whether
// to send anyway). The check runs in slices on the event loop behind a
// progress window that the cancel keys close.
//
// Runs driven by a script never wait for it and never show the report: the
// run starts as before, and the check made beside it writes what it finds
// into the connection log.
class MailPreflight : public QObject
{
    Q_OBJECT

public:
    explicit MailPreflight(Dlg_Mail *window);
    ~MailPreflight() override;

    // The menu command.
    void MailMenuPreflight();
    // The window's send controls: `send` starts the run, now or once the
    // user chose to send anyway; never when the check was cancelled or the
    // user went back.
    void checkBeforeSend(std::function<void()> send);

    [[nodiscard]] bool isChecking() const { return m_check && !m_check->isFinished(); }
    [[nodiscard]] PreflightCheck *currentCheck() const { return m_check; }
    [[nodiscard]] Dlg_FileProgress *progressWindow() const { return m_progress; }
    [[nodiscard]] Dlg_PreflightReport *reportWindow() const { return m_report; }

    // What the checks are given: the size limit of the preferences and the
    // user's home. Tests put in their own.
    std::function<PreflightOptions()> optionsSource;

    // The longest the log of a script-driven run is given, line by line.
    static constexpr int kLoggedProblems = 100;

private:
    enum class Purpose { Menu, BeforeSend, ScriptLog };
    // A new check with the document as it stands; false when none can start.
    bool begin(Purpose purpose, std::function<void()> send = {});
    void finished(Purpose purpose, const std::function<void()> &send);
    void showReport(Purpose purpose, const std::function<void()> &send);
    void logFindings();
    void showRow(RecipientId id);
    void showField(const QString &field);
    void uncheck(const QList<RecipientId> &ids);
    [[nodiscard]] PreflightOptions options() const;

    Dlg_Mail *m_window;
    QPointer<PreflightCheck> m_check;
    Dlg_FileProgress *m_progress = nullptr;
    QObject *m_cancelKeys = nullptr;
    QPointer<Dlg_PreflightReport> m_report;
    // The check is running inside the command that began it.
    bool m_inline = false;
    static constexpr int kInlineMs = 40;
};

} // namespace qvl
