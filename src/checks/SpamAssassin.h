#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QProcess;
class QTemporaryDir;

namespace qvl {

// A second opinion on a composed message from Debian's SpamAssassin, run
// locally: no network tests, no Bayes, no learning, in a home folder of its
// own so that nothing of the user's is read or written.
class SpamAssassin : public QObject
{
    Q_OBJECT

public:
    struct Rule
    {
        double score = 0;
        QString name;
        QString description;
    };
    struct Result
    {
        bool ok = false;
        double score = 0;
        double required = 0;
        QList<Rule> rules; // in the order the report lists them
        QString error;     // when not ok
    };

    explicit SpamAssassin(QObject *parent = nullptr);
    ~SpamAssassin() override;

    // The program, or empty when it is not installed.
    [[nodiscard]] static QString executable();
    // Reads the analysis table of the report `spamassassin -t` appends.
    [[nodiscard]] static Result parseReport(const QByteArray &output);

    // Starts the check of one message (CR LF line ends as on the wire); the
    // answer comes with finished(). A check still going is stopped first.
    void check(const QByteArray &message);
    [[nodiscard]] bool isRunning() const;

Q_SIGNALS:
    void finished(const qvl::SpamAssassin::Result &result);

private:
    void done();

    QPointer<QProcess> m_process;
    std::unique_ptr<QTemporaryDir> m_home;
};

} // namespace qvl
