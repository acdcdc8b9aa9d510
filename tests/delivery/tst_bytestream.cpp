// What a connection hears from its byte stream: the stream it holds now,
// never one it has replaced and not yet freed.
#include "delivery/ByteStream.h"

#include <QTest>

#include <utility>

using namespace qvl;

namespace {

// A stream that reports every event on demand.
class ReportingStream final : public ByteStream
{
public:
    void connectToHost(const QString &, quint16, SecureMode, const TlsTrust &) override {}
    void startClientEncryption() override {}
    void write(const QByteArray &) override {}
    [[nodiscard]] QByteArray readAll() override { return {}; }
    [[nodiscard]] qint64 bytesToWrite() const override { return 0; }
    [[nodiscard]] bool isEncrypted() const override { return false; }
    [[nodiscard]] bool isOpen() const override { return true; }
    void close() override {}

    [[nodiscard]] const Events &events() const { return m_events; }

    void reportAll() const
    {
        if (m_events.connected)
            m_events.connected();
        if (m_events.encrypted)
            m_events.encrypted();
        if (m_events.readyRead)
            m_events.readyRead();
        if (m_events.bytesWritten)
            m_events.bytesWritten(42);
        if (m_events.error)
            m_events.error(102, QStringLiteral("closed"));
        if (m_events.tlsRefused) {
            ServerCertificate certificate;
            certificate.host = QStringLiteral("mail.example.com");
            m_events.tlsRefused(certificate);
        }
    }
};

void reportAll(const std::unique_ptr<ByteStream> &stream)
{
    static_cast<const ReportingStream &>(*stream).reportAll();
}

ByteStream::Events recording(QStringList &heard)
{
    return {
        .connected = [&heard] { heard << QStringLiteral("connected"); },
        .encrypted = [&heard] { heard << QStringLiteral("encrypted"); },
        .readyRead = [&heard] { heard << QStringLiteral("readyRead"); },
        .bytesWritten = [&heard](qint64 n) { heard << QStringLiteral("bytesWritten %1").arg(n); },
        .error =
            [&heard](int code, const QString &text) {
                heard << QStringLiteral("error %1 %2").arg(code).arg(text);
            },
        .tlsRefused =
            [&heard](const ServerCertificate &c) { heard << QStringLiteral("tlsRefused ") + c.host; },
    };
}

const QStringList kEverything{"connected",       "encrypted",        "readyRead",
                              "bytesWritten 42", "error 102 closed", "tlsRefused mail.example.com"};

} // namespace

class TestByteStream : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every event of the held stream arrives with what it carries; once the
    // owner has moved on (a new stream, or none), the old one is not heard
    // although it is still alive.
    void eventsReachTheOwnerOnlyFromTheStreamItHolds()
    {
        QStringList heard;
        std::unique_ptr<ByteStream> current = std::make_unique<ReportingStream>();
        setEventsWhileCurrent(current, recording(heard));
        reportAll(current);
        QCOMPARE(heard, kEverything);

        const std::unique_ptr<ByteStream> replaced =
            std::exchange(current, std::make_unique<ReportingStream>());
        heard.clear();
        reportAll(replaced);
        QCOMPARE(heard, QStringList());

        setEventsWhileCurrent(current, recording(heard));
        reportAll(current);
        QCOMPARE(heard, kEverything);

        const std::unique_ptr<ByteStream> dropped = std::move(current);
        heard.clear();
        reportAll(dropped);
        QCOMPARE(heard, QStringList());
    }

    // An owner that does not listen for an event leaves it unset, so the
    // stream need not report it at all.
    void eventsNotListenedForStayUnset()
    {
        QStringList heard;
        std::unique_ptr<ByteStream> current = std::make_unique<ReportingStream>();
        ByteStream::Events only = recording(heard);
        only.bytesWritten = nullptr;
        only.tlsRefused = nullptr;
        setEventsWhileCurrent(current, std::move(only));
        const auto &events = static_cast<const ReportingStream &>(*current).events();
        QVERIFY(!events.bytesWritten);
        QVERIFY(!events.tlsRefused);
        reportAll(current);
        QCOMPARE(heard, (QStringList{"connected", "encrypted", "readyRead", "error 102 closed"}));
    }
};

QTEST_GUILESS_MAIN(TestByteStream)
#include "tst_bytestream.moc"
