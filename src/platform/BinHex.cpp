/*
 * Encodes a file or byte array in the BinHex 4.0 text form, with the resource fork always empty.
 * encodeDevice writes the banner, then feeds the header block, the data fork and the two fork CRCs
 * through one Encoder. The Encoder run-length compresses the bytes, packs them into 6-bit
 * characters from kAlphabet, and writes 64-character lines between an opening and a closing colon.
 * Input is read in 64 KiB chunks, so memory use does not grow with file size.
 */
#include "platform/BinHex.h"

#include "platform/Charset.h"
#include "platform/ContainedName.h"

#include <QBuffer>
#include <QFile>
#include <QSaveFile>

namespace qvl::BinHex {

namespace {

// The output characters, indexed by a 6-bit value; their order defines the encoding.
constexpr char kAlphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
constexpr quint8 kRunMarker = 0x90;
constexpr int kLineLength = 64;

// Run-length compression, then 6-bit characters, then lines; fed byte by
// byte so that a file of any size streams through.
class Encoder
{
public:
    // The encoder writes to the device as lines fill, so the device must outlive it. finish must
    // follow the last add, or the last run, the partial character and the last line are lost.
    explicit Encoder(QIODevice &out) : m_out(out) {}

    void add(const QByteArray &bytes)
    {
        for (char c : bytes)
            addByte(static_cast<quint8>(c));
    }

    void finish()
    {
        flushRun();
        // The 2 or 4 leftover bits are padded with zeros on the right to make a final character.
        if (m_bits > 0)
            putChar(static_cast<quint8>((m_acc << (6 - m_bits)) & 0x3f));
        m_line.append(':');
        m_line.append('\n');
        m_out.write(m_line);
        m_line.clear();
    }

private:
    void addByte(quint8 b)
    {
        // A run grows while the byte repeats, up to 255 so the count fits in one byte. The marker
        // byte never grows a run, so each marker is flushed alone.
        if (m_runLength > 0 && b == m_runByte && m_runLength < 255 && b != kRunMarker) {
            ++m_runLength;
            return;
        }
        flushRun();
        m_runByte = b;
        m_runLength = 1;
    }

    void flushRun()
    {
        if (m_runLength == 0)
            return;
        if (m_runByte == kRunMarker) {
            // A literal marker byte is written as the marker and a zero count.
            emitRle(kRunMarker);
            emitRle(0);
        } else if (m_runLength >= 4) {
            emitRle(m_runByte);
            emitRle(kRunMarker);
            emitRle(static_cast<quint8>(m_runLength));
        } else {
            for (int i = 0; i < m_runLength; ++i)
                emitRle(m_runByte);
        }
        m_runLength = 0;
    }

    void emitRle(quint8 b)
    {
        // m_acc holds the leftover bits plus the new 8, and each 6 bits become one character, high
        // bits first. One byte gives a character with 2 bits left; the next makes 10, gives one
        // character and leaves 4. The mask keeps only the leftover bits.
        m_acc = (m_acc << 8) | b;
        m_bits += 8;
        while (m_bits >= 6) {
            m_bits -= 6;
            putChar(static_cast<quint8>((m_acc >> m_bits) & 0x3f));
        }
        m_acc &= (1u << m_bits) - 1;
    }

    void putChar(quint8 sixBits)
    {
        m_line.append(kAlphabet[sixBits]);
        // The first line counts the opening colon, so it carries 63 encoded characters.
        if (m_line.size() == kLineLength) {
            m_line.append('\n');
            m_out.write(m_line);
            m_line.clear();
        }
    }

    QIODevice &m_out;
    QByteArray m_line = ":"; // the opening colon counts as the first character of the first line
    quint32 m_acc = 0;
    int m_bits = 0;
    quint8 m_runByte = 0;
    int m_runLength = 0;
};

QByteArray headerBlock(const MacFileInfo &info, qint64 dataLength)
{
    QByteArray name = Charset::fromUnicode(containedName(info.name), "macintosh");
    // An empty converted name becomes "untitled"; the name is cut to 63 bytes, and its length is
    // stored in the byte before it.
    if (name.isEmpty())
        name = "untitled";
    name = name.left(63);
    QByteArray h;
    h.append(static_cast<char>(name.size()));
    h.append(name);
    h.append('\0'); // version
    h.append(info.type.left(4).leftJustified(4, '\0'));
    h.append(info.creator.left(4).leftJustified(4, '\0'));
    appendBE16(h, info.finderFlags);
    appendBE32(h, static_cast<quint32>(dataLength));
    appendBE32(h, 0); // resource fork length
    // The CRC covers the header from the length byte through the resource fork length.
    Crc16 crc;
    crc.add(h);
    appendBE16(h, crc.value());
    return h;
}

bool encodeDevice(QIODevice &in, qint64 dataLength, QIODevice &out, const MacFileInfo &info)
{
    out.write("(This file must be converted with BinHex 4.0)\n\n");
    Encoder enc(out);
    enc.add(headerBlock(info, dataLength));
    Crc16 dataCrc;
    // `seen` is checked against the length promised in the header. The output is completed either
    // way, but a mismatch returns false and encodeFile then cancels the save.
    qint64 seen = 0;
    QByteArray buf;
    while (!(buf = in.read(1 << 16)).isEmpty()) {
        dataCrc.add(buf);
        enc.add(buf);
        seen += buf.size();
    }
    QByteArray crcs;
    appendBE16(crcs, dataCrc.value());
    appendBE16(crcs, 0); // CRC of the empty resource fork
    enc.add(crcs);
    enc.finish();
    return seen == dataLength;
}

} // namespace

bool encodeFile(const QString &source, const QString &dest, const MacFileInfo &info)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(dest);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (!encodeDevice(in, in.size(), out, info)) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

QByteArray encode(const QByteArray &data, const MacFileInfo &info)
{
    // The input is copied because QBuffer needs a non-const array. Here the length passed always
    // equals the bytes read, so the result of encodeDevice is not checked.
    QByteArray copy = data;
    QBuffer in(&copy);
    in.open(QIODevice::ReadOnly);
    QByteArray result;
    QBuffer out(&result);
    out.open(QIODevice::WriteOnly);
    encodeDevice(in, data.size(), out, info);
    return result;
}

} // namespace qvl::BinHex
