#pragma once

// An in-process SMTP peer that plays a written dialogue, for driving the
// connection's state machine through corners a real server rarely shows.
//
// One script per connection, one step per line:
//   "S: text"    the server sends text + CR LF; consecutive S lines form one chunk
//   "S~ text"    the server sends text as its own chunk, "\r" and "\n" escaped
//   "C: text"    the client must write exactly this line
//   "C: <DATA>"  the client writes a message, ended by CR LF "." CR LF
//   "TLS"        the client must upgrade the connection (STARTTLS)
//   "CLOSE"      the server closes the connection (error 102)
//   "ERROR n"    the stream reports error n
// Anything the client writes beyond the script, or differently, is recorded
// in failures.

#include "delivery/ByteStream.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>

namespace qvl::test {

class ScriptedPeer
{
public:
    explicit ScriptedPeer(QList<QStringList> sessions)
        : m_sessions(std::move(sessions))
    {
    }

    ByteStreamFactory factory();

    QStringList failures;        // mismatches and unexpected writes
    QList<QByteArray> messages;  // DATA as written (still dot-stuffed), with terminator
    QList<QByteArray> written;   // everything the client wrote, per connection
    QList<QList<QByteArray>> writes; // the same, write by write
    int connections = 0;
    QList<int> remaining;        // steps left per connection

    [[nodiscard]] bool allDone() const
    {
        if (connections < m_sessions.size())
            return false;
        for (int r : remaining) {
            if (r != 0)
                return false;
        }
        return true;
    }

    QList<QStringList> m_sessions;
};

class ScriptedStream final : public ByteStream
{
public:
    enum class Kind { Send, ExpectLine, ExpectData, ExpectTls, Close, Error };
    struct Step
    {
        Kind kind;
        QByteArray data;
        int code = 0;
    };

    ScriptedStream(ScriptedPeer *peer, int index, const QStringList &script)
        : m_peer(peer)
        , m_index(index)
    {
        QByteArray pending;
        auto flush = [&] {
            if (!pending.isEmpty())
                m_steps.append({Kind::Send, pending});
            pending.clear();
        };
        for (const QString &line : script) {
            if (line.startsWith(QLatin1String("S: "))) {
                pending += line.mid(3).toUtf8() + "\r\n";
                continue;
            }
            flush();
            if (line.startsWith(QLatin1String("S~ "))) {
                QString t = line.mid(3);
                t.replace(QLatin1String("\\r"), QLatin1String("\r"));
                t.replace(QLatin1String("\\n"), QLatin1String("\n"));
                m_steps.append({Kind::Send, t.toUtf8()});
            } else if (line == QLatin1String("C: <DATA>")) {
                m_steps.append({Kind::ExpectData, {}});
            } else if (line.startsWith(QLatin1String("C: "))) {
                m_steps.append({Kind::ExpectLine, line.mid(3).toUtf8()});
            } else if (line == QLatin1String("TLS")) {
                m_steps.append({Kind::ExpectTls, {}});
            } else if (line == QLatin1String("CLOSE")) {
                m_steps.append({Kind::Close, {}});
            } else if (line.startsWith(QLatin1String("ERROR "))) {
                m_steps.append({Kind::Error, {}, line.mid(6).toInt()});
            }
        }
        flush();
        report();
    }

    void connectToHost(const QString &, quint16, SecureMode mode, const TlsTrust &) override
    {
        m_encrypted = mode == SecureMode::LibraryDefault || mode == SecureMode::Tls12OrLater;
        m_open = true;
        later([this] {
            if (m_events.connected)
                m_events.connected();
        });
        runServer();
    }

    void startClientEncryption() override
    {
        if (m_steps.isEmpty() || m_steps.first().kind != Kind::ExpectTls) {
            m_peer->failures << QStringLiteral("[%1] unexpected STARTTLS upgrade").arg(m_index);
            return;
        }
        m_steps.removeFirst();
        report();
        m_encrypted = true;
        later([this] {
            if (m_events.encrypted)
                m_events.encrypted();
        });
        runServer();
    }

    void write(const QByteArray &data) override
    {
        if (!m_open)
            return;
        m_peer->written[m_index] += data;
        m_peer->writes[m_index].append(data);
        m_pending += data;
        const qint64 n = data.size();
        later([this, n] {
            if (m_events.bytesWritten)
                m_events.bytesWritten(n);
        });
        consume();
    }

    QByteArray readAll() override
    {
        QByteArray out;
        out.swap(m_inbox);
        return out;
    }
    qint64 bytesToWrite() const override { return 0; }
    bool isEncrypted() const override { return m_encrypted; }
    bool isOpen() const override { return m_open; }
    void close() override { m_open = false; }

private:
    template<typename F>
    void later(F f)
    {
        QTimer::singleShot(0, &m_context, std::move(f));
    }

    void report() { m_peer->remaining[m_index] = int(m_steps.size()); }

    void consume()
    {
        for (;;) {
            if (m_steps.isEmpty()) {
                if (!m_pending.isEmpty()) {
                    m_peer->failures << QStringLiteral("[%1] unexpected: %2")
                                            .arg(m_index)
                                            .arg(QString::fromUtf8(m_pending).trimmed());
                    m_pending.clear();
                }
                return;
            }
            const Step &s = m_steps.first();
            if (s.kind == Kind::ExpectLine) {
                const qsizetype eol = m_pending.indexOf("\r\n");
                if (eol < 0)
                    return;
                const QByteArray got = m_pending.left(eol);
                m_pending.remove(0, eol + 2);
                if (got != s.data)
                    m_peer->failures << QStringLiteral("[%1] expected \"%2\", got \"%3\"")
                                            .arg(m_index)
                                            .arg(QString::fromUtf8(s.data), QString::fromUtf8(got));
            } else if (s.kind == Kind::ExpectData) {
                qsizetype end = -1;
                if (m_pending.startsWith(".\r\n"))
                    end = 3;
                else if (const qsizetype i = m_pending.indexOf("\r\n.\r\n"); i >= 0)
                    end = i + 5;
                if (end < 0)
                    return;
                m_peer->messages << m_pending.left(end);
                m_pending.remove(0, end);
            } else {
                return; // waiting for the server's turn or an upgrade
            }
            m_steps.removeFirst();
            report();
            runServer();
        }
    }

    void runServer()
    {
        while (!m_steps.isEmpty()) {
            const Step s = m_steps.first();
            if (s.kind == Kind::Send) {
                later([this, d = s.data] {
                    if (!m_open)
                        return;
                    m_inbox += d;
                    if (m_events.readyRead)
                        m_events.readyRead();
                });
            } else if (s.kind == Kind::Close || s.kind == Kind::Error) {
                const int code = s.kind == Kind::Close ? 102 : s.code;
                const bool closes = s.kind == Kind::Close;
                // Closed in turn: what the server sent before still arrives.
                later([this, code, closes] {
                    if (closes)
                        m_open = false;
                    if (m_events.error)
                        m_events.error(code, QString());
                });
            } else {
                return;
            }
            m_steps.removeFirst();
            report();
        }
    }

    ScriptedPeer *m_peer;
    int m_index;
    QList<Step> m_steps;
    QByteArray m_pending;
    QByteArray m_inbox;
    bool m_encrypted = false;
    bool m_open = false;
    QObject m_context;
};

inline ByteStreamFactory ScriptedPeer::factory()
{
    return [this]() -> std::unique_ptr<ByteStream> {
        const int i = connections++;
        written.append(QByteArray());
        writes.append(QList<QByteArray>());
        remaining.append(0);
        return std::make_unique<ScriptedStream>(this, i, m_sessions.value(i));
    };
}

} // namespace qvl::test
