#include "lists/RemoteImport.h"

#include "app/ErrorLog.h"
#include "document/MailParsing.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "lists/DelimitedText.h"
#include "lists/PendingRows.h"

#include <QElapsedTimer>
#include <QEventLoop>

namespace qvl {

namespace C = RecipientColumn;

RemoteImport::RemoteImport(MailingDocument &document, ListActivity *activity, QObject *parent)
    : QObject(parent)
    , m_doc(document)
    , m_activity(activity ? activity : &m_silent)
{
    connect(
        &m_query, &RemoteQuery::rowsArrived, this,
        guardedSlot(methodAt("Dlg_Import_Remote", "Remote_Import"), [this](const QList<QStringList> &rows) {
            QElapsedTimer t;
            t.start();
            takeRows(rows);
            m_longestBatch = std::max(m_longestBatch, t.elapsed());
            m_query.batchHandled();
        }));
    connect(&m_query, &RemoteQuery::connected, this, [this] {
        m_connected = true;
        m_activity->cutTitleAt(QStringLiteral(" ["));
        m_activity->showStatus(importingText(), 0);
    });
}

RemoteImport::~RemoteImport() = default;

QString RemoteImport::queryErrorText(const QString &serverMessage)
{
    const QString base = QStringLiteral("SQL Query error.");
    return serverMessage.trimmed().isEmpty() ? base : base + u'\n' + serverMessage.trimmed();
}

void RemoteImport::cancel()
{
    if (!m_running || m_cancelled)
        return;
    m_cancelled = true;
    m_query.cancel();
    m_activity->showStatus(ListTexts::cancelled(), 2);
}

RemoteImport::Result RemoteImport::run(const RemoteQuery::Request &request, const QString &order,
                                       bool duplicateCheck)
{
    Result result;
    if (m_running)
        return result;
    RecipientTable &table = m_doc.LB_AddrList();
    if (table.isHeldByRun()) {
        result.held = true;
        result.outcome = RemoteQuery::Outcome::Cancelled;
        m_activity->showStatus(RecipientTable::heldByRunText(), -1);
        return result;
    }
    m_order = DelimitedText::parseFieldOrder(order);
    m_duplicateCheck = duplicateCheck;
    m_pending = std::make_unique<PendingRows>(table, RemoteQuery::kBatchRows);
    m_running = true;
    m_cancelled = false;
    m_connected = false;
    m_received = 0;
    m_longestBatch = 0;
    const int rowsBefore = table.rowCount();

    QEventLoop loop;
    RemoteQuery::Outcome outcome = RemoteQuery::Outcome::Done;
    QString message;
    const QMetaObject::Connection done =
        connect(&m_query, &RemoteQuery::finished, &loop, [&](RemoteQuery::Outcome o, const QString &m) {
            outcome = o;
            message = m;
            loop.quit();
        });
    m_query.start(request);
    loop.exec();
    disconnect(done);

    m_pending->flush();
    result.outcome =
        m_cancelled && outcome == RemoteQuery::Outcome::Done ? RemoteQuery::Outcome::Cancelled : outcome;
    result.message = message;
    result.received = m_received;
    result.accepted = m_pending->added();
    result.held = m_pending->refused();
    m_pending.reset();
    m_running = false;

    if (result.ran()) {
        if (table.rowCount() != rowsBefore)
            m_doc.setDocHasChanged(true);
        if (m_doc.DocHasChanged())
            table.setPush_UpdateAddrList(!table.CurrentAddressList.isEmpty());
        else
            table.setPush_UpdateAddrList(false);
        if (result.held)
            m_activity->showStatus(RecipientTable::heldByRunText(), -1);
        else
            m_activity->showStatus(ListTexts::idle(), 0);
    }
    return result;
}

void RemoteImport::takeRows(const QList<QStringList> &rows)
{
    if (!m_pending || m_cancelled || m_pending->refused())
        return;
    const qsizetype mapped = m_order.size();
    for (const QStringList &row : rows) {
        ++m_received;
        RecipientRecord rec;
        const qsizetype columns = std::min(row.size(), mapped);
        for (qsizetype i = 0; i < columns; ++i) {
            const int d = m_order.at(i);
            if (d < 1 || d > 24)
                continue;
            const QString &value = row.at(i);
            switch (d) {
            case 1:
                rec.cells[C::Surname] = value;
                break;
            case 2:
                rec.cells[C::GivenName] = value;
                break;
            case 3:
                rec.cells[C::Company] = value;
                break;
            case 4:
                rec.cells[C::Address] = ExtractMailFromText(value);
                break;
            default:
                rec.cells[std::size_t(C::forTag(d - 4))] = value;
                break;
            }
        }
        const QString &address = rec.cells[C::Address];
        if (!RecipientTable::Recipient_isValid(address))
            continue;
        if (m_duplicateCheck && m_pending->isDuplicate(address))
            continue;
        m_pending->add(std::move(rec));
        if (m_pending->added() % 25 == 0 && progress)
            progress(m_pending->added());
    }
    // Every batch reaches the table as it comes: one insertion per batch.
    m_pending->flush();
    if (m_pending->refused()) {
        m_query.cancel();
        m_cancelled = true;
    }
}

} // namespace qvl
