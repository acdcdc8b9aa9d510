#pragma once

// Message producers for connection tests.

#include "merge/RecipientEntry.h"
#include "mime/MessageProducer.h"

#include <QByteArray>
#include <QString>

namespace qvl::test {

// Yields a fixed message in pieces of at most `piece` bytes.
class ByteArrayProducer : public MessageProducer
{
public:
    explicit ByteArrayProducer(QByteArray message, qsizetype piece = 1 << 30)
        : m_message(std::move(message))
        , m_piece(piece)
    {
    }

    qsizetype nextChunk(QByteArray &out, qsizetype maxBytes) override
    {
        const qsizetype n = qMin(qMin(maxBytes, m_piece), m_message.size() - m_pos);
        if (n <= 0)
            return 0;
        out.append(m_message.constData() + m_pos, n);
        m_pos += n;
        return n;
    }

private:
    QByteArray m_message;
    qsizetype m_piece;
    qsizetype m_pos = 0;
};

// A small personalised message for one recipient entry, with the lines that
// need dot-stuffing: a line that is just ".", one that begins with "." and
// one that begins with "..".
inline QByteArray personalMessage(const RecipientEntry &entry,
                                  const QString &from = QStringLiteral("sender@example.com"))
{
    const QString address = entry.address().toString();
    const QString given = entry.givenName().toString();
    const QString surname = entry.surname().toString();
    QByteArray m;
    m += "From: <" + from.toUtf8() + ">\r\n";
    m += "To: <" + address.toUtf8() + ">\r\n";
    m += "Subject: Hello " + given.toUtf8() + "\r\n";
    m += "X-Row: " + QByteArray::number(entry.rowNumber()) + "\r\n";
    m += "\r\n";
    m += "Dear " + given.toUtf8() + " " + surname.toUtf8() + ",\r\n";
    m += ".\r\n";
    m += ".leading dot\r\n";
    m += "..two dots\r\n";
    m += "last line\r\n";
    return m;
}

// The entry of row `row`; its id is the row number + 1, so a test can tell
// rows from the ids a connection reports (see RecordingRun).
inline RecipientEntry makeEntry(const QString &surname, const QString &address, int row,
                                const QString &given = QString())
{
    RecipientEntry::Values v;
    v.surname = surname;
    v.address = address;
    v.givenName = given;
    v.company = QStringLiteral("Company");
    return RecipientEntry(RecipientId(row + 1), row, v);
}

} // namespace qvl::test
