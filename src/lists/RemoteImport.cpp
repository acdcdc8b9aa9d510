#include "lists/RemoteImport.h"

#include "app/ErrorLog.h"
#include "document/MailParsing.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "lists/DelimitedText.h"

#include <QElapsedTimer>
#include <QEventLoop>

namespace qvl {

namespace C = RecipientColumn;

namespace {

constexpr HandlerPlace kPlace = methodAt("Dlg_Import_Remote", "Remote_Import");

// A value that is an address and nothing else: one "@", and only letters,
// digits and ". _ + -". ExtractMailFromText gives such a value back as it
// is (none of the texts it blanks out can occur in it), so it is taken
// without the search, which costs many times the rest of the row.
bool isBareAddress(QStringView value)
{
    int ats = 0;
    for (const QChar ch : value) {
        const char16_t c = ch.unicode();
        if (c == u'@')
            ++ats;
        else if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                   c == u'.' || c == u'_' || c == u'+' || c == u'-'))
            return false;
    }
    return ats == 1;
}

// The address of a row, found on the query's thread, which has time to
// spare while the window's thread adds rows to the table: the value of the
// last result column mapped to the address (field 4) becomes the address
// found in it, and a row without a valid one is left out.
std::function<bool(QList<QString> &)> addressFilter(const QList<int> &order)
{
    const qsizetype at = order.lastIndexOf(4);
    return [at](QList<QString> &row) {
        if (at < 0 || at >= row.size())
            return false;
        QString &value = row[at];
        if (!isBareAddress(value))
            value = ExtractMailFromText(value);
        return RecipientTable::Recipient_isValid(value);
    };
}

} // namespace

RemoteImport::RemoteImport(MailingDocument &document, ListActivity *activity, QObject *parent)
    : QObject(parent)
    , m_doc(document)
    , m_activity(activity ? activity : &m_silent)
{
    connect(&m_query, &RemoteQuery::rowsArrived, this,
            guardedSlot(kPlace, [this](const RemoteRows &rows) { queueRows(rows); }));
    // Room for a result of known size up front: growing the table (and
    // its address index) past 100,000 rows would otherwise hold a turn of
    // the window up while every row so far is moved.
    connect(&m_query, &RemoteQuery::resultSize, this, [this](int rows) {
        RecipientTable &table = m_doc.LB_AddrList();
        if (m_running && rows > 0)
            table.reserveRows(table.rowCount() + rows);
    });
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
    m_running = true;
    m_cancelled = false;
    m_connected = false;
    m_refused = false;
    m_finished = false;
    m_received = 0;
    m_accepted = 0;
    m_longestBatch = 0;
    const int rowsBefore = table.rowCount();

    QEventLoop loop;
    m_loop = &loop;
    RemoteQuery::Outcome outcome = RemoteQuery::Outcome::Done;
    QString message;
    // The query's end comes after its last rows; rows still waiting for
    // their turn are added before the run ends.
    const QMetaObject::Connection done =
        connect(&m_query, &RemoteQuery::finished, &loop, [&](RemoteQuery::Outcome o, const QString &m) {
            outcome = o;
            message = m;
            m_finished = true;
            if (m_queue.isEmpty())
                loop.quit();
        });
    RemoteQuery::Request shaped = request;
    shaped.rowFilter = addressFilter(m_order);
    m_query.start(shaped);
    loop.exec();
    disconnect(done);
    m_loop = nullptr;

    result.outcome =
        m_cancelled && outcome == RemoteQuery::Outcome::Done ? RemoteQuery::Outcome::Cancelled : outcome;
    result.message = message;
    result.received = m_received;
    result.accepted = m_accepted;
    result.held = m_refused;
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

void RemoteImport::queueRows(const RemoteRows &rows)
{
    if (!m_running) {
        m_query.batchHandled();
        return;
    }
    m_queue.append(rows);
    postDrain();
}

void RemoteImport::postDrain()
{
    if (m_drainPosted)
        return;
    m_drainPosted = true;
    // Queued behind what the loop already has, the timers and the window's
    // paint events among it: each turn adds one slice of rows.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_drainPosted = false;
            // A fault in a batch drops that batch; the rows before it stay.
            if (!guarded(kPlace,
                         [this] {
                             drain();
                             return true;
                         }) &&
                !m_queue.isEmpty())
                dropFirstBatch();
            if (!m_queue.isEmpty())
                postDrain();
            else if (m_finished && m_loop)
                m_loop->quit();
        },
        Qt::QueuedConnection);
}

void RemoteImport::dropFirstBatch()
{
    m_queue.removeFirst();
    m_nextRow = 0;
    m_query.batchHandled();
}

void RemoteImport::drain()
{
    QElapsedTimer slice;
    slice.start();
    while (!m_queue.isEmpty()) {
        // Rows that come after a cancel, or after the table was taken by a
        // run, are not added.
        if (m_cancelled || m_refused) {
            dropFirstBatch();
            continue;
        }
        const RemoteRows &rows = m_queue.first();
        const qsizetype end = std::min(rows.rowCount(), m_nextRow + m_chunkRows);
        QElapsedTimer chunk;
        chunk.start();
        takeRows(rows, m_nextRow, end);
        const qint64 ns = chunk.nsecsElapsed();
        if (ns < 1000000 && m_chunkRows < 8192)
            m_chunkRows *= 2;
        else if (ns > 4000000 && m_chunkRows > 16)
            m_chunkRows /= 2;
        m_nextRow = end;
        if (m_nextRow >= rows.rowCount())
            dropFirstBatch();
        if (slice.elapsed() >= kSliceMs)
            break;
    }
    m_longestBatch = std::max(m_longestBatch, slice.elapsed());
}

void RemoteImport::takeRows(const RemoteRows &rows, qsizetype first, qsizetype end)
{
    if (first == 0)
        m_received += rows.leftOut();
    m_received += int(end - first);
    m_views.resize(std::size_t(end - first));
    const int columns = int(std::min<qsizetype>(rows.columns(), m_order.size()));
    for (qsizetype r = first; r < end; ++r) {
        RecipientRecordView &rec = m_views[std::size_t(r - first)];
        rec = RecipientRecordView();
        for (int i = 0; i < columns; ++i) {
            const int d = m_order.at(i);
            if (d < 1 || d > 24)
                continue;
            const QStringView value = rows.value(r, i);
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
                rec.cells[C::Address] = value;
                break;
            default:
                rec.cells[std::size_t(C::forTag(d - 4))] = value;
                break;
            }
        }
    }
    if (m_views.empty())
        return;
    RecipientTable &table = m_doc.LB_AddrList();
    // A run that took the table during a turn of the window refuses the
    // rows: they are not counted, and the import stops.
    if (table.isHeldByRun()) {
        m_refused = true;
        m_cancelled = true;
        m_query.cancel();
        return;
    }
    const int before = m_accepted;
    const QStringList skipped = table.appendRecipientViews(m_views, m_duplicateCheck);
    m_accepted += int(m_views.size()) - int(skipped.size());
    if (progress)
        for (int n = (before / 25 + 1) * 25; n <= m_accepted; n += 25)
            progress(n);
}

} // namespace qvl
