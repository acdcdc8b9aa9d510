/*
 * Keeps an append-only text journal per document of delivery marks, and replays it into a
 * RecipientTable. append() gathers records in m_pending, each batch opened by an "@" line with the
 * time. The single-shot timer or an explicit flush() writes the batch through a descriptor that
 * open() creates on first use. The file begins with a header line naming the absolute document
 * path. restore() keeps only records from batches newer than the file's modification time, folds
 * repeats into the last mark of each row, and matches them to rows by position and address.
 */
#include "document/StatusJournal.h"

#include "app/ErrorLog.h"
#include "document/RecipientTable.h"
#include "document/RecipientTypes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qvl {

namespace {

// The first line's prefix; restore() skips it by its length without the terminating NUL, sizeof
// minus one, six bytes.
constexpr char kHeader[] = "QVLJ1\t";

// Percent escapes for the four bytes that would end a field or a line; every other byte is written
// as it is (nullptr).
const char *escapeOf(char c)
{
    switch (c) {
    case '%': return "%25";
    case '\t': return "%09";
    case '\n': return "%0A";
    case '\r': return "%0D";
    default: return nullptr;
    }
}

// Only what would break a line or a field is escaped.
void appendEscaped(QByteArray &out, QStringView text)
{
    // Addresses are nearly always ASCII: written straight into the batch,
    // two records per message, without a UTF-8 copy of each.
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        const qsizetype at = out.size();
        // Room for the worst case, every unit escaped to three bytes: 20 units reserve 60 bytes,
        // and the truncate below drops what went unused.
        out.resize(at + 3 * text.size());
        char *o = out.data() + at;
        for (QChar c : text) {
            const char b = char(c.unicode());
            if (const char *escape = escapeOf(b)) {
                std::memcpy(o, escape, 3);
                o += 3;
            } else {
                *o++ = b;
            }
        }
        out.truncate(o - out.constData());
        return;
    }
    // Copied in runs between the few characters that are escaped.
    const QByteArray utf8 = text.toUtf8();
    const char *const d = utf8.constData();
    qsizetype from = 0;
    // Every byte of a multi-byte UTF-8 sequence is 0x80 or above, so only the four ASCII bytes can
    // match escapeOf here.
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char *escape = escapeOf(d[i]);
        if (!escape)
            continue;
        out.append(d + from, i - from);
        out.append(escape, 3);
        from = i + 1;
    }
    out.append(d + from, utf8.size() - from);
}

QString unescaped(const QByteArray &field)
{
    // Without a '%' nothing was escaped and decoding is skipped; fromPercentEncoding turns each
    // %XX back, which covers the four escapes.
    if (!field.contains('%'))
        return QString::fromUtf8(field);
    return QString::fromUtf8(QByteArray::fromPercentEncoding(field));
}

bool makeOwnerOnlyFolder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    // The folder is made owner-only (read, write, search) even when mkpath found it already there;
    // if either step fails, open() fails.
    return QFile::setPermissions(folder,
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString absoluteDocument(const QString &documentPath)
{
    return QFileInfo(documentPath).absoluteFilePath();
}

} // namespace

QString StatusJournal::pathFor(const QString &folder, const QString &documentPath)
{
    if (folder.isEmpty() || documentPath.isEmpty())
        return {};
    // The first 32 hex digits of the SHA-256 of the absolute path, so the same document reached by
    // a relative path gets the same file name.
    const QByteArray key =
        QCryptographicHash::hash(absoluteDocument(documentPath).toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(32);
    return QDir(folder).filePath(QString::fromLatin1(key) + QStringLiteral(".journal"));
}

StatusJournal::StatusJournal(const QString &folder, const QString &documentPath)
    : m_folder(folder)
    , m_documentPath(absoluteDocument(documentPath))
    , m_path(pathFor(folder, documentPath))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kFlushMs);
    // append() starts the timer only when it is not running, so a record waits at most kFlushMs
    // before it is flushed.
    QObject::connect(&m_timer, &QTimer::timeout, [this] { flush(); });
}

StatusJournal::~StatusJournal()
{
    flush();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool StatusJournal::open()
{
    if (m_fd >= 0)
        return true;
    // m_failed makes a failed open final: later flushes return false at once and drop their
    // records instead of trying the folder or file again.
    if (m_failed || m_path.isEmpty())
        return false;
    if (!makeOwnerOnlyFolder(m_folder)) {
        m_failed = true;
        Log_Exception(methodPlace("StatusJournal", "Open"),
                      QStringLiteral("Cannot create folder ") + m_folder);
        return false;
    }
    const QByteArray name = QFile::encodeName(m_path);
    // O_APPEND puts every write at the current end of the file; 0600 applies only when the file is
    // created.
    m_fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        m_failed = true;
        Log_Exception(
            methodPlace("StatusJournal", "Open"),
            QStringLiteral("Cannot open %1: %2").arg(m_path, QString::fromLocal8Bit(strerror(errno))));
        return false;
    }
    // A journal left by an older umask or copied in keeps nobody else reading.
    ::fchmod(m_fd, 0600);
    struct stat st
    {
    };
    // An empty file, new or left empty, gets the header before the pending batch; it is prepended
    // so that the same write carries both.
    if (::fstat(m_fd, &st) == 0 && st.st_size == 0) {
        QByteArray header(kHeader);
        appendEscaped(header, m_documentPath);
        header += '\n';
        m_pending.prepend(header);
    }
    return true;
}

void StatusJournal::append(Mark mark, int position, QStringView address)
{
    if (m_pending.isEmpty()) {
        // The time a batch begins: a record is "newer than the file" only
        // when it was made after the file was saved.
        m_pending += '@';
        m_pending += QByteArray::number(QDateTime::currentMSecsSinceEpoch());
        m_pending += '\n';
    }
    // A record is one line made of the mark's character, the position and the escaped address,
    // separated by tabs, e.g. "S", tab, "3", tab, then the address.
    m_pending += char(mark);
    m_pending += '\t';
    m_pending += QByteArray::number(position);
    m_pending += '\t';
    appendEscaped(m_pending, address);
    m_pending += '\n';
    // The timer is started only when it is idle, so a steady stream of records does not keep
    // pushing the flush back.
    if (!m_timer.isActive())
        m_timer.start();
}

bool StatusJournal::flush()
{
    // The timer is left running: a run flushes before every message's end,
    // and stopping it here only to start it again with the next record
    // would re-register it with the event loop twice per message. Firing
    // with nothing pending costs nothing.
    if (m_pending.isEmpty())
        return true;
    // When the journal cannot be opened, the batch is dropped rather than kept, so m_pending does
    // not grow for the rest of the run.
    if (!open()) {
        m_pending.clear();
        return false;
    }
    const char *p = m_pending.constData();
    qsizetype left = m_pending.size();
    // write() may take only part of the buffer; the loop advances by what it took, and retries a
    // call cut short by a signal (EINTR).
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Log_Exception(
                methodPlace("StatusJournal", "Flush"),
                QStringLiteral("Cannot write %1: %2").arg(m_path, QString::fromLocal8Bit(strerror(errno))));
            // Any other error drops the batch; m_failed stays unset, so the next flush tries to
            // write again.
            m_pending.clear();
            return false;
        }
        p += n;
        left -= n;
    }
    // Emptied, not freed: the next message's records go in the same buffer.
    m_pending.truncate(0);
    return true;
}

void StatusJournal::discard(const QString &folder, const QString &documentPath)
{
    const QString path = pathFor(folder, documentPath);
    if (!path.isEmpty())
        QFile::remove(path);
}

StatusJournal::Restored StatusJournal::restore(RecipientTable &table, const QString &folder,
                                               const QString &documentPath, const QDateTime &fileModified)
{
    Restored out;
    const QString path = pathFor(folder, documentPath);
    if (path.isEmpty())
        return out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // The whole file is read at once; the last element is empty when the file ends with a newline,
    // and empty lines are skipped below.
    const QList<QByteArray> lines = f.readAll().split('\n');
    // A journal without the header, or whose header names another absolute path, is ignored
    // entirely.
    if (lines.isEmpty() || !lines.first().startsWith(kHeader) ||
        unescaped(lines.first().mid(int(sizeof(kHeader)) - 1)) != absoluteDocument(documentPath))
        return out;

    // The last word on each row, in the order rows were first named.
    struct Key
    {
        int position;
        QString address;
    };
    QList<QPair<Key, char>> marks;
    QHash<QString, qsizetype> markAt; // "position\taddress" -> index in marks
    // Without a valid modification time every batch counts as newer, since any positive timestamp
    // exceeds zero.
    const qint64 since = fileModified.isValid() ? fileModified.toMSecsSinceEpoch() : 0;
    bool newer = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &l = lines.at(i);
        if (l.isEmpty())
            continue;
        if (l.startsWith('@')) {
            // Each "@" line decides for every record up to the next one; records before the first
            // "@" line are skipped, because newer starts false.
            newer = l.mid(1).toLongLong() > since;
            continue;
        }
        if (!newer)
            continue;
        const QList<QByteArray> fields = l.split('\t');
        // Skipped: lines that are not exactly a one-character mark, a position and an address, and
        // lines whose position is not a non-negative number.
        if (fields.size() != 3 || fields.at(0).size() != 1)
            continue;
        bool ok = false;
        const int position = fields.at(1).toInt(&ok);
        if (!ok || position < 0)
            continue;
        const QString address = unescaped(fields.at(2)).toLower();
        // The same position and lowercased address name the same entry: "W" then "S" for position
        // 3 and one address leave one entry marked 'S', kept where the first appeared.
        const QString id = QString::number(position) + QLatin1Char('\t') + address;
        const auto it = markAt.constFind(id);
        if (it == markAt.cend()) {
            markAt.insert(id, marks.size());
            marks.append({Key{position, address}, fields.at(0).at(0)});
        } else {
            marks[*it].second = fields.at(0).at(0);
        }
    }
    if (marks.isEmpty())
        return out;

    // Row of each recipient position, and the row of each address that only
    // one row holds.
    std::vector<int> rowAt;
    QHash<QString, int> rowOfAddress;
    // rowAt maps a position to its table row by counting only non-detail rows; rowOfAddress holds
    // an address only when gAddressBase counts it once.
    for (int r = 0; r < table.rowCount(); ++r) {
        if (table.isDetailRow(r))
            continue;
        rowAt.push_back(r);
        const QString a = table.cell(r, RecipientColumn::Address).toLower();
        if (table.gAddressBase().count(a) == 1)
            rowOfAddress.insert(a, r);
    }
    for (const auto &[key, mark] : std::as_const(marks)) {
        int row = -1;
        // The row at the record's position is used when it still holds the address, compared
        // lowercased; otherwise the address's only row is used, or none.
        if (key.position < int(rowAt.size()) &&
            table.cell(rowAt[size_t(key.position)], RecipientColumn::Address).toLower() == key.address)
            row = rowAt[size_t(key.position)];
        else
            row = rowOfAddress.value(key.address, -1);
        if (row < 0) {
            ++out.unmatched;
            continue;
        }
        QString status;
        // Written and Unconfirmed both restore as Unconfirmed, and Unsent sets an empty status; a
        // character outside the enum is skipped without counting as unmatched.
        switch (Mark(mark)) {
        case Mark::Written:
        case Mark::Unconfirmed:
            status = QLatin1String(RecipientStatus::Unconfirmed);
            break;
        case Mark::Sent:
            status = QLatin1String(RecipientStatus::Sent);
            break;
        case Mark::Failed:
            status = QLatin1String(RecipientStatus::Failed);
            break;
        case Mark::Unsent:
            break;
        default:
            continue;
        }
        // Rows already at that status are not counted, so restoredText() reports only real
        // changes.
        if (table.status(row) == status)
            continue;
        table.setStatus(row, status);
        ++out.rows;
        if (status == QLatin1String(RecipientStatus::Unconfirmed))
            ++out.unconfirmed;
    }
    return out;
}

QString StatusJournal::restoredText(const Restored &r)
{
    // With rows 5 and unconfirmed 2, the text gives the restored count 5 and then the unconfirmed
    // 2 in parentheses; with no unconfirmed rows there is no parenthesis.
    if (r.rows == 0)
        return {};
    QString text = QStringLiteral("前回の送信記録から %1 件の配信状況を復元しました")
                       .arg(RecipientTable::formatCount(r.rows));
    if (r.unconfirmed > 0)
        text += QStringLiteral("（うち未確認 %1 件）").arg(RecipientTable::formatCount(r.unconfirmed));
    return text;
}

} // namespace qvl
