#pragma once

// Message producers for connection tests.

#include "delivery/SmtpProtocol.h"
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
inline QByteArray personalMessage(const QString &entry, const QString &from = QStringLiteral("sender@example.com"))
{
    const QString address = smtp::entryField(entry, 2);
    const QString given = smtp::entryField(entry, 4);
    const QString surname = smtp::entryField(entry, 1);
    QByteArray m;
    m += "From: <" + from.toUtf8() + ">\r\n";
    m += "To: <" + address.toUtf8() + ">\r\n";
    m += "Subject: Hello " + given.toUtf8() + "\r\n";
    m += "X-Row: " + smtp::entryField(entry, 3).toUtf8() + "\r\n";
    m += "\r\n";
    m += "Dear " + given.toUtf8() + " " + surname.toUtf8() + ",\r\n";
    m += ".\r\n";
    m += ".leading dot\r\n";
    m += "..two dots\r\n";
    m += "last line\r\n";
    return m;
}

inline QString makeEntry(const QString &surname, const QString &address, int row, const QString &given = QString())
{
    QStringList f{surname, address, QString::number(row), given, QStringLiteral("Company")};
    for (int i = 0; i < 20; ++i)
        f << QString();
    return f.join(QLatin1Char('\t'));
}

} // namespace qvl::test
