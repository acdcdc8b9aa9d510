/*
 * Writes AppleSingle and AppleDouble version 2 files from a MacFileInfo. buildHeader lays out the
 * magic, the version, 16 filler bytes, an entry count and a 12-byte table row for each entry (id,
 * offset, length), followed by the name, dates and Finder info bytes. encodeSingleFile streams the
 * data fork straight after that header, while the AppleDouble header ends with an empty resource
 * fork entry instead. Output goes through QSaveFile, so a failed write is discarded rather than
 * left in part.
 */
#include "platform/AppleSingle.h"

#include "platform/Charset.h"
#include "platform/ContainedName.h"

#include <QFile>
#include <QSaveFile>
#include <QTimeZone>

#include <vector>

namespace qvl::AppleSingle {

namespace {

// The two magic values tell AppleSingle from AppleDouble; both use the same version.
constexpr quint32 kSingleMagic = 0x00051600;
constexpr quint32 kDoubleMagic = 0x00051607;
constexpr quint32 kVersion2 = 0x00020000;

// Seconds since 2000-01-01 00:00 GMT, signed, as the format stores dates.
quint32 seconds2000(const QDateTime &when)
{
    if (!when.isValid())
        return 0x80000000u; // "unknown"
    // 2000-01-02 00:00 UTC gives 86400. Dates before 2000 are negative and are stored as their
    // two's-complement 32-bit value.
    const QDateTime epoch(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    return static_cast<quint32>(static_cast<qint32>(epoch.secsTo(when)));
}

struct Entry
{
    quint32 id;
    QByteArray data;    // contents written in the header block
    quint32 length;     // length recorded (differs from data for the streamed data fork)
};

// Builds magic, version, filler, entry table and the in-memory entries; the
// data fork, when present, is the last entry and its bytes follow.
QByteArray buildHeader(quint32 magic, const MacFileInfo &info, bool withDataFork, qint64 dataLength)
{
    std::vector<Entry> entries;
    // The name is encoded in the "macintosh" charset, and its recorded length is the encoded byte
    // count.
    QByteArray name = Charset::fromUnicode(containedName(info.name), "macintosh");
    entries.push_back({RealName, name, static_cast<quint32>(name.size())});
    QByteArray dates;
    appendBE32(dates, seconds2000(info.created));
    appendBE32(dates, seconds2000(info.modified));
    appendBE32(dates, 0x80000000u); // backup: never
    appendBE32(dates, seconds2000(info.modified)); // access
    entries.push_back({FileDates, dates, 16});
    // Type and creator are cut or NUL-padded to four bytes each, then the flags follow, then zeros
    // up to the 32 bytes the entry declares.
    QByteArray finder = info.type.left(4).leftJustified(4, '\0') + info.creator.left(4).leftJustified(4, '\0');
    appendBE16(finder, info.finderFlags);
    finder.append(QByteArray(32 - finder.size(), '\0'));
    entries.push_back({FinderInfo, finder, 32});
    // The data fork entry holds no bytes here but records the file length; being last, its offset
    // is the end of the header, where encodeSingleFile writes the data.
    if (withDataFork)
        entries.push_back({DataFork, {}, static_cast<quint32>(dataLength)});
    else
        entries.push_back({ResourceFork, {}, 0}); // no resource forks on this platform

    QByteArray h;
    appendBE32(h, magic);
    appendBE32(h, kVersion2);
    h.append(QByteArray(16, '\0'));
    appendBE16(h, static_cast<quint16>(entries.size()));
    // The first offset is 26 bytes (4+4+16+2) plus 12 per entry, so 74 with four entries. Each
    // later offset moves on by the size of the previous entry's data.
    quint32 offset = static_cast<quint32>(h.size() + 12 * entries.size());
    for (const Entry &e : entries) {
        appendBE32(h, e.id);
        appendBE32(h, offset);
        appendBE32(h, e.length);
        offset += static_cast<quint32>(e.data.size());
    }
    for (const Entry &e : entries)
        h.append(e.data);
    return h;
}

} // namespace

QByteArray appleDoubleHeader(const MacFileInfo &info)
{
    return buildHeader(kDoubleMagic, info, false, 0);
}

bool encodeSingleFile(const QString &source, const QString &dest, const MacFileInfo &info)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(dest);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // The size is taken before copying; when fewer bytes are read, the save is cancelled.
    const qint64 length = in.size();
    out.write(buildHeader(kSingleMagic, info, true, length));
    qint64 copied = 0;
    QByteArray buf;
    while (!(buf = in.read(1 << 16)).isEmpty()) {
        out.write(buf);
        copied += buf.size();
    }
    if (copied != length) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

bool encodeDoubleHeaderFile(const QString &source, const QString &dest, const MacFileInfo &info)
{
    // Only the existence of the source is checked; its contents are not read.
    if (!QFile::exists(source))
        return false;
    QSaveFile out(dest);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(appleDoubleHeader(info));
    return out.commit();
}

} // namespace qvl::AppleSingle
