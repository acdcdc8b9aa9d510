/*
 * Fills a MacFileInfo from a file's attributes and times. Also supplies the CRC, big-endian and
 * clock helpers that the container writers use to lay out their headers.
 */
#include "platform/MacFileInfo.h"

#include "platform/FileAttributes.h"

#include <QFileInfo>
#include <QTimeZone>

namespace qvl {

QByteArray MacFileInfo::fourCC(const QString &code)
{
    // For example, "ab" becomes a, b and two zero bytes; longer codes keep their first four.
    QByteArray b = code.toLatin1().left(4);
    while (b.size() < 4)
        b.append('\0');
    return b;
}

MacFileInfo MacFileInfo::of(const QString &path, const QString &name)
{
    const QFileInfo fi(path);
    MacFileInfo info;
    info.name = name.isEmpty() ? fi.fileName() : name;
    info.type = fourCC(FileAttributes::type(path));
    info.creator = fourCC(FileAttributes::creator(path));
    info.modified = fi.lastModified();
    info.created = fi.birthTime().isValid() ? fi.birthTime() : info.modified;
    info.dataLength = fi.size();
    return info;
}

void Crc16::add(const char *data, qsizetype size)
{
    quint16 crc = m_crc;
    for (qsizetype i = 0; i < size; ++i) {
        // Bits are processed high first. Each byte enters the top of the register, then eight
        // shifts follow, each XORing in 0x1021 when a one bit leaves.
        crc ^= static_cast<quint16>(static_cast<quint8>(data[i]) << 8);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? static_cast<quint16>((crc << 1) ^ 0x1021) : static_cast<quint16>(crc << 1);
    }
    m_crc = crc;
}

void appendBE16(QByteArray &out, quint16 v)
{
    out.append(static_cast<char>(v >> 8));
    out.append(static_cast<char>(v & 0xff));
}

void appendBE32(QByteArray &out, quint32 v)
{
    appendBE16(out, static_cast<quint16>(v >> 16));
    appendBE16(out, static_cast<quint16>(v & 0xffff));
}

quint32 macSeconds(const QDateTime &when)
{
    if (!when.isValid())
        return 0;
    // The classic clock counts local time, so the offset is added back.
    const QDateTime epoch(QDate(1904, 1, 1), QTime(0, 0), Qt::UTC);
    // Adding the UTC offset gives local wall-clock seconds. For example, 01:00 on 1904-01-01 at
    // UTC+1 is 0 seconds after the UTC epoch, plus 3600.
    const qint64 secs = epoch.secsTo(when) + when.offsetFromUtc();
    if (secs < 0 || secs > 0xffffffffLL)
        return 0;
    return static_cast<quint32>(secs);
}

} // namespace qvl
