/*
 * Lets the user pick a delivery date and time from day, month, hour and quarter-hour menus and a
 * typed year. Open presets them to the next quarter hour after the clock's current time. OK hands
 * the chosen moment to DeliveryRun::Mail_Schedule and closes only when it is scheduled. Otherwise
 * an alert for a past or invalid moment goes to the Prompter, if there is one, and the dialog
 * stays open. Cancel writes a fixed date into the document's ScheduleDate before rejecting.
 */
#include "ui/Dlg_Schedule.h"

#include "app/ErrorLog.h"
#include "app/Prompter.h"
#include "delivery/DeliveryRun.h"
#include "document/MailingDocument.h"
#include "platform/Clock.h"
#include "ui/DialogButtons.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

namespace qvl {

namespace {
const char *const kCls = "Dlg_Schedule";
}

Dlg_Schedule::Dlg_Schedule(DeliveryRun &run, MailingDocument &doc, Prompter *prompter, QWidget *parent)
    : QDialog(parent)
    , m_run(run)
    , m_doc(doc)
    , m_prompter(prompter)
    , m_day(new QComboBox(this))
    , m_month(new QComboBox(this))
    , m_year(new QLineEdit(this))
    , m_hour(new QComboBox(this))
    , m_minutes(new QComboBox(this))
{
    setObjectName(QStringLiteral("Dlg_Schedule"));
    setWindowTitle(QStringLiteral("スケジュール"));
    m_day->setObjectName(QStringLiteral("PopupDay"));
    m_month->setObjectName(QStringLiteral("PopupMonth"));
    m_year->setObjectName(QStringLiteral("ED_Year"));
    m_hour->setObjectName(QStringLiteral("PopupHour"));
    m_minutes->setObjectName(QStringLiteral("PopupMinutes"));
    for (int d = 1; d <= 31; ++d)
        m_day->addItem(QString::number(d));
    for (int m = 1; m <= 12; ++m)
        m_month->addItem(QString::number(m) + QStringLiteral("月"));
    // Accepts years 1 to 9999, at most four digits.
    m_year->setValidator(new QIntValidator(1, 9999, m_year));
    m_year->setMaxLength(4);
    for (int h = 0; h < 24; ++h)
        m_hour->addItem(QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0')));
    m_minutes->addItems({QStringLiteral("00"), QStringLiteral("15"), QStringLiteral("30"), QStringLiteral("45")});

    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Canvas2"));
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    auto *fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("日付："), this), 0, 0);
    auto *date = new QHBoxLayout;
    date->addWidget(m_year);
    date->addWidget(new QLabel(QStringLiteral("年"), this));
    date->addWidget(m_month);
    date->addWidget(m_day);
    date->addWidget(new QLabel(QStringLiteral("日"), this));
    fields->addLayout(date, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("時刻："), this), 1, 0);
    auto *time = new QHBoxLayout;
    time->addWidget(m_hour);
    time->addWidget(new QLabel(QStringLiteral(":"), this));
    time->addWidget(m_minutes);
    time->addStretch();
    fields->addLayout(time, 1, 1);
    auto *top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addLayout(fields, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    const CancelOkButtons buttons = addCancelOkRow(this, layout);
    connect(buttons.ok, &QPushButton::clicked, this,
            guardedSlot(eventAt(kCls, "PB_Ok_Action"), [this] { PB_Ok_Action(); }));
    connect(buttons.cancel, &QPushButton::clicked, this,
            guardedSlot(eventAt(kCls, "PB_Cancel_Action"), [this] { PB_Cancel_Action(); }));
    Open();
}

QDateTime Dlg_Schedule::proposal(const QDateTime &now)
{
    const QDateTime local = now.toLocalTime();
    const QTime t = local.time();
    const int minute = t.minute();
    // Rounds up to a quarter: minute 0 gives 15, minute 7 gives (7 + 14) / 15 * 15 = 15, minute 47
    // gives 60.
    const int quarter = minute == 0 ? 15 : ((minute + 14) / 15) * 15;
    const QDateTime hour(local.date(), QTime(t.hour(), 0));
    // Adding seconds to the whole hour carries over, so 23:47 gives quarter 60 and thus 00:00 of
    // the next day.
    return hour.addSecs(qint64(quarter) * 60);
}

void Dlg_Schedule::Open()
{
    const QDateTime p = proposal(Clock::now());
    // Menu indexes are zero-based, so day 1 is index 0. The proposal's minute is always 0, 15, 30
    // or 45, so minute / 15 picks an item from 00 to 45.
    m_day->setCurrentIndex(p.date().day() - 1);
    m_month->setCurrentIndex(p.date().month() - 1);
    m_year->setText(QString::number(p.date().year()));
    m_hour->setCurrentIndex(p.time().hour());
    m_minutes->setCurrentIndex(p.time().minute() / 15);
}

QDateTime Dlg_Schedule::chosen() const
{
    // A day the month lacks, such as 31 in month 2, makes the date invalid and the result a null
    // QDateTime. So does an empty year, read as 0.
    const QDate date(m_year->text().toInt(), m_month->currentIndex() + 1, m_day->currentIndex() + 1);
    if (!date.isValid())
        return {};
    // The hour menu's index equals the hour; the minute is read from the item text, so "45" gives
    // 45.
    return QDateTime(date, QTime(m_hour->currentIndex(), m_minutes->currentText().toInt()));
}

QString Dlg_Schedule::pastText()
{
    return QStringLiteral("指定した日時はすでに過ぎています。これから先の日時を選んでください。");
}

QString Dlg_Schedule::invalidText()
{
    return QStringLiteral("指定した日付はありません。日付を確かめてください。");
}

void Dlg_Schedule::PB_Ok_Action()
{
    // Any result other than Scheduled leaves the dialog open; Past picks the past alert, every
    // other result the invalid-date one.
    const DeliveryRun::ScheduleResult result = m_run.Mail_Schedule(chosen());
    if (result == DeliveryRun::ScheduleResult::Scheduled) {
        accept();
        return;
    }
    // The dialog stays, so that the moment can be mended.
    Prompt p;
    p.id = result == DeliveryRun::ScheduleResult::Past ? QStringLiteral("Dlg_AlertSchedulePast")
                                                      : QStringLiteral("Dlg_AlertScheduleInvalid");
    p.message = result == DeliveryRun::ScheduleResult::Past ? pastText() : invalidText();
    p.buttons = {QStringLiteral("OK")};
    p.type = 2;
    // Without a prompter the refusal is silent, and the dialog still stays open.
    if (m_prompter)
        (void)m_prompter->ask(p);
}

void Dlg_Schedule::PB_Cancel_Action()
{
    // Cancel overwrites the document's scheduled date with this fixed moment before closing.
    m_doc.ScheduleDate = QDateTime(QDate(2000, 1, 1), QTime(1, 1));
    reject();
}

} // namespace qvl
