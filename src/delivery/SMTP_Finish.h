#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace qvl {

class DeliveryRun;

// The finishing timer of a run: fires once, the send wait after every
// connection is done (at the next turn of the event loop with 0), and ends
// the run.
class SMTP_Finish : public QObject
{
public:
    SMTP_Finish(DeliveryRun *parent, int sendWaitMs);

    const QString crlf = QStringLiteral("\r\n");

private:
    void Action();

    QPointer<DeliveryRun> Parent;
    QTimer m_timer;
};

} // namespace qvl
