/*
 * Writes a file in MacBinary III form. header() builds the 128-byte header from a MacFileInfo.
 * encodeFile() streams the data fork behind it through a QSaveFile, so a failed copy leaves no
 * file at dest.
 */
#include "platform/MacBinary.h"

#include "platform/Charset.h"
#include "platform/ContainedName.h"

#include <QFile>
#include <QSaveFile>

namespace qvl::MacBinary {

QByteArray header(const MacFileInfo &info)
{
    QByteArray name = Charset::fromUnicode(containedName(info.name), "macintosh");
    if (name.isEmpty())
        name = "untitled";
    // The name field is one length byte at offset 1, followed by at most 63 name bytes from offset
    // 2.
    name = name.left(63);

    QByteArray h(128, '\0');
    h[1] = static_cast<char>(name.size());
    h.replace(2, name.size(), name);
    h.replace(65, 4, info.type.left(4).leftJustified(4, '\0'));
    h.replace(69, 4, info.creator.left(4).leftJustified(4, '\0'));
    h[73] = static_cast<char>(info.finderFlags >> 8);
    QByteArray numbers;
    appendBE32(numbers, static_cast<quint32>(info.dataLength));
    appendBE32(numbers, static_cast<quint32>(info.resourceLength));
    appendBE32(numbers, macSeconds(info.created));
    appendBE32(numbers, macSeconds(info.modified));
    // The four big-endian numbers fill offsets 83 to 98: data length, resource length, creation
    // time and modification time.
    h.replace(83, numbers.size(), numbers);
    h[101] = static_cast<char>(info.finderFlags & 0xff);
    h.replace(102, 4, "mBIN");
    h[122] = static_cast<char>(130); // written by MacBinary III
    h[123] = static_cast<char>(129); // readable by MacBinary II and later
    Crc16 crc;
    // The CRC covers bytes 0 to 123 and is stored big-endian at 124.
    crc.add(h.constData(), 124);
    QByteArray c;
    appendBE16(c, crc.value());
    h.replace(124, 2, c);
    return h;
}

bool encodeFile(const QString &source, const QString &dest, const MacFileInfo &info)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    MacFileInfo actual = info;
    // The length comes from the open file, not from info; a copy that ends at any other size is
    // cancelled below.
    actual.dataLength = in.size();
    actual.resourceLength = 0;

    QSaveFile out(dest);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(header(actual));
    qint64 copied = 0;
    QByteArray buf;
    while (!(buf = in.read(1 << 16)).isEmpty()) {
        out.write(buf);
        copied += buf.size();
    }
    if (copied != actual.dataLength) {
        out.cancelWriting();
        return false;
    }
    // For example, 300 bytes leave 44 over, so 84 zero bytes pad the fork to 384.
    if (const qint64 rest = copied % 128)
        out.write(QByteArray(128 - rest, '\0'));
    return out.commit();
}

} // namespace qvl::MacBinary
