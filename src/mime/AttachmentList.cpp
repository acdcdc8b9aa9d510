/*
 * A table model of the attachments of a message. Each row holds a display name, size and size
 * text, source path, transmit path and content ID, and the list keeps the total size of all rows.
 * Files come in one by one, from whole folder trees, or from stored rows, and every path goes
 * through appendRow, which refuses a source path already listed. Attachment_Encode later writes an
 * encoded copy of each file into a work folder and points that row's transmit path at it. Views
 * read the rows through data().
 */
#include "mime/AttachmentList.h"

#include "app/ErrorLog.h"
#include "mime/Encoders.h"
#include "platform/AppleSingle.h"
#include "platform/BinHex.h"
#include "platform/FileAttributes.h"
#include "platform/MacBinary.h"
#include "platform/UUEncode.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace qvl {

namespace {

// Started when the library is loaded, which is start-up for the program.
const QElapsedTimer &programClock()
{
    static const QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}
// Calling programClock in this constant's initializer starts the timer during static
// initialization, not at the first ticks() call.
[[maybe_unused]] const bool kTimerStarted = (programClock(), true);

// "###,###" and "###,###.0": groups of three digits separated by ",".
QString grouped(double value, int decimals)
{
    QLocale c = QLocale::c();
    // QLocale::c() leaves out group separators by default; resetting the options brings back ","
    // every three digits, so 1234567 with 0 decimals gives "1,234,567".
    c.setNumberOptions(QLocale::DefaultNumberOptions);
    return c.toString(value, 'f', decimals);
}

} // namespace

AttachmentList::AttachmentList(QObject *parent)
    : QAbstractTableModel(parent)
{
}

qint64 AttachmentList::ticks()
{
    // Milliseconds since start converted to sixtieths of a second: 2500 ms gives 150.
    return programClock().elapsed() * 60 / 1000;
}

QString AttachmentList::sizeText(qint64 bytes)
{
    // Examples: 1023 gives "1,023 バイト", 1536 gives "1.5 KB" and 3145728 gives "3.0 MB".
    if (bytes <= 1023)
        return grouped(double(bytes), 0) + QStringLiteral(" バイト");
    if (bytes <= 1048575)
        return grouped(double(bytes) / 1024.0, 1) + QStringLiteral(" KB");
    return grouped(double(bytes) / 1048576.0, 1) + QStringLiteral(" MB");
}

QString AttachmentList::Attachment_CreateCID(const QString &name, const QString &sender, qint64 ticks,
                                             int random)
{
    QString b64 = QString::fromLatin1(Base64Encode(name.toUtf8()));
    // Padding "=" is removed from the Base64 of the UTF-8 name before "$", ticks, "$", random, "@"
    // and the domain are added.
    b64.remove(QLatin1Char('='));
    QString domain = QStringLiteral("message");
    const QString from = sender.trimmed();
    if (!from.isEmpty()) {
        const qsizetype at = from.indexOf(QLatin1Char('@'));
        const QString host = at >= 0 ? from.mid(at + 1) : QString();
        domain = host.section(QLatin1Char('.'), 0, 0);
    }
    return b64 + QLatin1Char('$') + QString::number(ticks) + QLatin1Char('$') + QString::number(random)
           + QLatin1Char('@') + domain;
}

QString AttachmentList::Attachment_CreateCID(const QString &name) const
{
    // Rounding a value from 0 up to 999999 gives a whole number in that range; the sender comes
    // from the m_sender callback only when one is set.
    const int random = int(std::lround(QRandomGenerator::global()->generateDouble() * 999999.0));
    return Attachment_CreateCID(name, m_sender ? m_sender() : QString(), ticks(), random);
}

AttachmentList::AddResult AttachmentList::appendRow(const AttachmentRow &row)
{
    // A row whose source path is already listed is not added, and no signal is sent.
    for (const AttachmentRow &r : std::as_const(m_rows))
        if (r.sourceRef == row.sourceRef)
            return AddResult::AlreadyListed;
    const int at = int(m_rows.size());
    // The begin/end pair lets attached views see the new row, and m_totalSize stays equal to the
    // sum of all row sizes.
    beginInsertRows({}, at, at);
    m_rows.append(row);
    m_totalSize += row.size;
    endInsertRows();
    Q_EMIT rowAdded(at);
    Q_EMIT changed();
    return AddResult::Added;
}

AttachmentList::AddResult AttachmentList::Attachment_AddToList(const QString &name, const QString &path)
{
    const QFileInfo fi(path);
    if (!fi.exists() || fi.isDir()) {
        Q_EMIT beep();
        return AddResult::Refused;
    }
    AttachmentRow row;
    // An empty name falls back to the file's own name, and each added row gets a freshly made
    // content ID.
    row.name = name.isEmpty() ? fi.fileName() : name;
    row.sourceRef = fi.absoluteFilePath();
    row.size = fi.size(); // no resource forks on this platform
    row.sizeText = sizeText(row.size);
    row.cid = Attachment_CreateCID(row.name);
    return appendRow(row);
}

AttachmentList::AddResult AttachmentList::restoreRow(const AttachmentRow &stored)
{
    AttachmentRow row = stored;
    const QFileInfo fi(row.sourceRef);
    if (!fi.exists() || fi.isDir()) {
        Q_EMIT beep();
        return AddResult::Refused;
    }
    // Size and size text are read again from the file as it is now; the stored name and content ID
    // are kept and filled in only when empty.
    row.size = fi.size();
    row.sizeText = sizeText(row.size);
    if (row.name.isEmpty())
        row.name = fi.fileName();
    if (row.cid.isEmpty())
        row.cid = Attachment_CreateCID(row.name);
    return appendRow(row);
}

int AttachmentList::ProcessFolder(const QString &folder)
{
    // Counts only rows actually added here or in subfolders; refused files and files already
    // listed are not counted.
    int added = 0;
    QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &fi : entries) {
        if (fi.isDir()) {
            if (!fi.isSymLink()) // a link back up the tree would never end
                added += ProcessFolder(fi.absoluteFilePath());
        } else if (Attachment_AddToList(fi.fileName(), fi.absoluteFilePath()) == AddResult::Added) {
            ++added;
        }
    }
    return added;
}

void AttachmentList::Attachment_Remove(QList<int> rows)
{
    if (rows.isEmpty())
        return;
    // Once sorted and free of duplicates, rows are removed from the highest index down so the
    // lower indexes still name the same rows: {2, 0, 2} removes row 2, then row 0. Indexes out of
    // range are skipped.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        const int r = *it;
        if (r < 0 || r >= m_rows.size())
            continue;
        beginRemoveRows({}, r, r);
        m_totalSize -= m_rows.at(r).size;
        m_rows.removeAt(r);
        endRemoveRows();
    }
    Q_EMIT changed();
}

void AttachmentList::clear()
{
    beginResetModel();
    m_rows.clear();
    m_totalSize = 0;
    endResetModel();
}

void AttachmentList::Attachment_Encode(int encoding, const QString &workDir,
                                       const std::function<void(const QString &)> &status)
{
    if (status)
        status(QStringLiteral("添付ファイルをエンコーディング..."));
    for (int i = 0; i < m_rows.size(); ++i) {
        AttachmentRow &row = m_rows[i];
        // Each row's work runs through guarded under this method's place, one row at a time.
        guarded(methodPlace("Dlg_Mail", "Attachment_Encode"), [&] {
            const QString src = row.sourceRef;
            if (!QFileInfo(src).isFile())
                return; // the row keeps its previous transmit reference
            MacFileInfo info = MacFileInfo::of(src, row.name);
            // The copy is named after its row, never after the file: two
            // rows may carry the same name, and a name is not a path.
            const QString base = QDir(workDir).filePath(QString::number(i));
            QString dest;
            bool ok = true;
            switch (encoding) {
            case EncMacBinary:
                dest = base + QStringLiteral(".bin");
                ok = MacBinary::encodeFile(src, dest, info);
                if (ok)
                    FileAttributes::setTypeAndCreator(dest, QStringLiteral("mBIN"), QStringLiteral("R*ch"));
                break;
            case EncBinHex:
                dest = base + QStringLiteral(".hqx");
                ok = BinHex::encodeFile(src, dest, info);
                if (ok)
                    FileAttributes::setTypeAndCreator(dest, QStringLiteral("TEXT"), QStringLiteral("SITx"));
                break;
            case EncAppleSingle:
                dest = base + QStringLiteral(".as");
                ok = AppleSingle::encodeSingleFile(src, dest, info);
                if (ok)
                    FileAttributes::setTypeAndCreator(dest, QStringLiteral("????"), QStringLiteral("ApSi"));
                break;
            case EncAppleDouble:
                dest = base + QStringLiteral(".ad");
                ok = AppleSingle::encodeDoubleHeaderFile(src, dest, info);
                if (ok)
                    FileAttributes::setTypeAndCreator(dest, QStringLiteral("????"), QStringLiteral("ApDo"));
                break;
            case EncUUEncode:
                dest = base + QStringLiteral(".uu");
                ok = UUEncode::encodeFile(src, dest, row.name);
                break;
            default:
                // Any other encoding sends the source file itself: no copy is made, so neither
                // file attributes nor owner-only access are set.
                dest = src;
                break;
            }
            // When an encoder fails, the row keeps its previous transmit path.
            if (ok) {
                if (dest != src)
                    FileAttributes::makeOwnerOnly(dest);
                row.transmitRef = dest;
            }
        });
        // The transmit cell is reported as changed for every row, whether or not its path changed.
        const QModelIndex idx = index(i, ColTransmit);
        Q_EMIT dataChanged(idx, idx);
    }
}

int AttachmentList::rowCount(const QModelIndex &parent) const
{
    // A flat table: a valid parent has no rows or columns.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int AttachmentList::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AttachmentList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const AttachmentRow &r = m_rows.at(index.row());
    // SourcePathRole answers on any column, the size text column is right-aligned, and only
    // display and edit roles give column text.
    if (role == SourcePathRole)
        return r.sourceRef;
    if (role == Qt::TextAlignmentRole && index.column() == ColSizeText)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    switch (index.column()) {
    case ColName: return r.name;
    case ColSizeText: return r.sizeText;
    case ColSource: return r.sourceRef;
    case ColSize: return QString::number(r.size);
    case ColTransmit: return r.transmitRef;
    case ColCid: return r.cid;
    default: return {};
    }
}

QVariant AttachmentList::headerData(int /*section*/, Qt::Orientation /*o*/, int /*role*/) const
{
    // The list shows no headings.
    return {};
}

} // namespace qvl
