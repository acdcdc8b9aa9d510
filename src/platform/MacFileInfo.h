#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace qvl {

// What the classic Mac container formats record about a file besides its
// forks. This platform has no resource forks, so every writer treats the
// resource fork as empty; type and creator come from the extended attributes
// kept by FileAttributes (four blanks-free zero bytes when absent).
struct MacFileInfo
{
    QString name;           // the file name as shown to the user
    QByteArray type;        // exactly four bytes
    QByteArray creator;     // exactly four bytes
    QDateTime created;
    QDateTime modified;
    quint16 finderFlags = 0;
    qint64 dataLength = 0;
    qint64 resourceLength = 0; // always 0 here

    // Reads the attributes of an existing file; `name` defaults to its file name.
    [[nodiscard]] static MacFileInfo of(const QString &path, const QString &name = {});
    // A four-byte code from a string: shorter codes are padded with zero bytes.
    [[nodiscard]] static QByteArray fourCC(const QString &code);
};

// CRC-16 with polynomial 0x1021 and initial value 0 (the XMODEM form), which
// both MacBinary and BinHex use.
class Crc16
{
public:
    void add(const char *data, qsizetype size);
    void add(const QByteArray &data) { add(data.constData(), data.size()); }
    [[nodiscard]] quint16 value() const { return m_crc; }

private:
    quint16 m_crc = 0;
};

// Big-endian appends shared by the writers.
void appendBE16(QByteArray &out, quint16 v);
void appendBE32(QByteArray &out, quint32 v);

// Seconds since 1904-01-01 00:00 local time (the classic Mac clock).
[[nodiscard]] quint32 macSeconds(const QDateTime &when);

} // namespace qvl
