/*
 * Runs the spamassassin program on one message in a throwaway home folder and turns its text
 * report into a Result. check() replaces any process still going, creates a fresh temporary home
 * holding a preferences file, starts the program with that file, and feeds the message on standard
 * input before closing it. done() then parses standard output, falls back to the first line of
 * standard error, frees the process and the home, and emits finished(). m_process and m_home
 * belong to one check at a time.
 */
#include "checks/SpamAssassin.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace qvl {

namespace {

// No Bayes database to read or train, and the report beside the message
// rather than wrapping it.
const char kUserPrefs[] = "use_bayes 0\n"
                          "bayes_auto_learn 0\n"
                          "report_safe 0\n";

} // namespace

SpamAssassin::SpamAssassin(QObject *parent)
    : QObject(parent)
{
}

SpamAssassin::~SpamAssassin()
{
    // Disconnecting first keeps the killed process's finished signal from reaching done() while
    // this object is being destroyed; the wait is capped at 2000 ms.
    if (m_process) {
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(2000);
    }
}

QString SpamAssassin::executable()
{
    return QStandardPaths::findExecutable(QStringLiteral("spamassassin"));
}

bool SpamAssassin::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

// A header "Content analysis details: (5.1 points, 5.0 required)" gives score 5.1 and required
// 5.0. After the next line starting "----", a row " 1.2 MISSING_DATE Missing Date: header" becomes
// a Rule with 1.2, "MISSING_DATE" and "Missing Date: header".
SpamAssassin::Result SpamAssassin::parseReport(const QByteArray &output)
{
    Result r;
    const QString text = QString::fromUtf8(output);
    // The report comes after the message: its last table is the one.
    static const QRegularExpression head(
        QStringLiteral(R"(Content analysis details:\s*\(\s*(-?[0-9.]+) points?,\s*(-?[0-9.]+) required\))"));
    QRegularExpressionMatch m;
    qsizetype from = -1;
    for (auto it = head.globalMatch(text); it.hasNext();) {
        m = it.next();
        // Only the end of the last match is kept, and m is left holding that last match for the
        // captures read below.
        from = m.capturedEnd();
    }
    if (from < 0) {
        r.error = QStringLiteral("no analysis in the output");
        return r;
    }
    r.score = m.captured(1).toDouble();
    r.required = m.captured(2).toDouble();
    static const QRegularExpression row(QStringLiteral(R"(^\s*(-?[0-9]+(?:\.[0-9]+)?)\s+([A-Z0-9_]+)\s+(.*)$)"));
    static const QRegularExpression more(QStringLiteral(R"(^\s{8,}(\S.*)$)"));
    bool inTable = false;
    for (const QString &line : text.mid(from).split(u'\n')) {
        const QString l = QString(line).remove(u'\r');
        if (!inTable) {
            // Lines between the header and the dashed rule, such as the column titles, are
            // skipped.
            inTable = l.startsWith(QLatin1String("----"));
            continue;
        }
        // A blank line, or a line that is neither a row nor a continuation, ends the table; the
        // result is still ok with whatever rows were read.
        if (l.trimmed().isEmpty())
            break;
        if (const QRegularExpressionMatch rm = row.match(l); rm.hasMatch()) {
            r.rules.append(Rule{rm.captured(1).toDouble(), rm.captured(2), rm.captured(3).trimmed()});
        } else if (const QRegularExpressionMatch mm = more.match(l); mm.hasMatch() && !r.rules.isEmpty()) {
            // Lines indented by eight or more blanks continue the previous rule's description,
            // joined with one blank; such a line before any row ends the table.
            r.rules.last().description += u' ' + mm.captured(1).trimmed();
        } else {
            break;
        }
    }
    r.ok = true;
    return r;
}

void SpamAssassin::check(const QByteArray &message)
{
    // The old process is disconnected before it is killed, so its finished signal cannot run
    // done() for the new check.
    if (m_process) {
        m_process->disconnect(this);
        m_process->kill();
        m_process->deleteLater();
    }
    // A fresh home each time, for the owner alone (QTemporaryDir's mode).
    m_home = std::make_unique<QTemporaryDir>();
    const QString program = executable();
    // Either failure is reported at once through finished() with ok false, and no process is
    // created.
    if (program.isEmpty() || !m_home->isValid()) {
        Result r;
        r.error = program.isEmpty() ? QStringLiteral("spamassassin is not installed")
                                    : QStringLiteral("no temporary folder");
        Q_EMIT finished(r);
        return;
    }
    QDir home(m_home->path());
    home.mkdir(QStringLiteral(".spamassassin"));
    QFile prefs(home.filePath(QStringLiteral(".spamassassin/user_prefs")));
    if (prefs.open(QIODevice::WriteOnly))
        prefs.write(kUserPrefs);
    prefs.close();

    m_process = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_home->path());
    m_process->setProcessEnvironment(env);
    m_process->setWorkingDirectory(m_home->path());
    // Of the errors, only FailedToStart also ends the check here. done() clears m_process first,
    // so reaching it a second time does nothing.
    connect(m_process, &QProcess::finished, this, [this] { done(); });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            done();
    });
    // -L: local tests only, nothing leaves the machine; -t: the report
    // with every rule that fired; the user preferences of the home above.
    m_process->start(program, {QStringLiteral("-L"), QStringLiteral("-t"), QStringLiteral("-p"),
                               home.filePath(QStringLiteral(".spamassassin/user_prefs"))});
    // The message is buffered by QProcess, and closing the write channel lets the program see end
    // of input after it.
    m_process->write(message);
    m_process->closeWriteChannel();
}

void SpamAssassin::done()
{
    QProcess *p = m_process;
    if (!p)
        return;
    // m_process is cleared before the signal, so a slot connected to finished() may call check()
    // again at once.
    m_process = nullptr;
    p->disconnect(this);
    Result r = parseReport(p->readAllStandardOutput());
    // When no report could be parsed, the first line of standard error, if any, replaces the
    // generic error text.
    if (!r.ok) {
        const QString err = QString::fromUtf8(p->readAllStandardError()).trimmed();
        if (!err.isEmpty())
            r.error = err.section(u'\n', 0, 0);
    }
    p->deleteLater();
    m_home.reset();
    Q_EMIT finished(r);
}

} // namespace qvl
