/*
 * A one-shot timer ends a run: after the send wait (negative values count as zero) it calls
 * finishAction on its DeliveryRun, unless that run is already destroyed.
 */
#include "delivery/SMTP_Finish.h"

#include "app/ErrorLog.h"
#include "delivery/DeliveryRun.h"

namespace qvl {

SMTP_Finish::SMTP_Finish(DeliveryRun *parent, int sendWaitMs)
    : QObject(parent)
    , Parent(parent)
{
    guarded(methodAt("SMTP_Finish", "Init"), [&] {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &SMTP_Finish::Action);
        m_timer.start(qMax(0, sendWaitMs));
    });
}

void SMTP_Finish::Action()
{
    guarded(eventAt("SMTP_Finish", "Action"), [&] {
        if (Parent)
            Parent->finishAction();
    });
}

} // namespace qvl
