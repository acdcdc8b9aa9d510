// The delivery report text of a run and the producer of the report mail.
#include "delivery/DeliveryRun.h"

#include "app/ErrorLog.h"
#include "delivery/RunComposer.h"
#include "delivery/SMTP_Socket.h"
#include "delivery/Send_Report.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "platform/Clock.h"

#include <QFile>
#include <QLocale>
#include <QSysInfo>

#include <cmath>

namespace qvl {

namespace {

// Counts in the report use the recipient table's own number format.
QString count(qint64 n)
{
    return RecipientTable::formatCount(n);
}

// QList::value gives an empty string when the document's index lies outside the pop-up's entries.
QString choiceText(const MailingDocument &doc, ChoiceField f)
{
    return DocumentFields::entries(f).value(doc.choice(f));
}

// The processor speed in MHz, 0 when unknown.
double processorMhz()
{
    // Reads the Linux processor table. When the file cannot be opened, or no "cpu MHz" line is
    // found, the result is 0.
    QFile f(QStringLiteral("/proc/cpuinfo"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &l : lines) {
        // The first core listed decides. The text after the colon, e.g. "2400.000", is parsed as a
        // double.
        if (l.startsWith("cpu MHz"))
            return l.mid(l.indexOf(':') + 1).trimmed().toDouble();
    }
    return 0;
}

QString speedText()
{
    // The value is rounded first, so 999.6 MHz becomes 1000 and still takes the MHz branch:
    // "1000Mhz". An unknown speed shows as "0Mhz".
    const double mhz = std::round(processorMhz());
    if (mhz <= 1000)
        return QString::number(qint64(mhz)) + QStringLiteral("Mhz");
    // 'g' with 6 significant digits drops trailing zeros: 2400 becomes "2.4Ghz" and 3200 becomes
    // "3.2Ghz".
    return QString::number(mhz / 1000.0, 'g', 6) + QStringLiteral("Ghz");
}

// " [ポート: 587] SSL Off" after a host written "host:port".
QString portAndSsl(const QString &hostText, int sslIndex)
{
    // Takes the text between the first and second colon. "host:587" gives "587", and a host
    // without a port gives an empty string, which then shows the default label.
    const QString port = hostText.section(QLatin1Char(':'), 1, 1).trimmed();
    QString out = QStringLiteral(" [ポート: ") + (port.isEmpty() ? QStringLiteral("デフォルト") : port)
                  + QStringLiteral("] ");
    // Index 0, or a negative index for no selection, reads "SSL Off". Any other index shows that
    // entry's text from the SMTP security pop-up, even for the POP host.
    out += sslIndex <= 0 ? QStringLiteral("SSL Off")
                         : DocumentFields::entries(ChoiceField::Popup_SMTPSSL).value(sslIndex);
    return out;
}

} // namespace

// Formats the absolute value with a fixed number of decimals, groups the whole part in threes and
// puts the sign back. For example, 1234567.891 with 2 decimals gives "1234567.89", then
// "1234,567", then "1,234,567.89".
QString DeliveryRun::formatDecimal(double value, int decimals)
{
    const QString fixed = QString::number(std::fabs(value), 'f', decimals);
    QString whole = fixed.section(QLatin1Char('.'), 0, 0);
    const QString frac = fixed.section(QLatin1Char('.'), 1, 1);
    // A zero whole part is dropped, so 0.5 with 2 decimals gives ".50".
    if (whole == QLatin1String("0"))
        whole.clear();
    // Commas are inserted from the right. A four-digit "1234" gets one at index 1: "1,234".
    for (qsizetype at = whole.size() - 3; at > 0; at -= 3)
        whole.insert(at, QLatin1Char(','));
    QString out = value < 0 ? QStringLiteral("-") + whole : whole;
    // With 0 decimals the fraction is empty and no point is added.
    if (decimals > 0)
        out += QLatin1Char('.') + frac;
    return out;
}

// Splits the seconds into hours, minutes and seconds and writes only the non-zero ones. 3725 gives
// "1時間, 2分, 5秒", and 120 gives "2分, " with its separator left at the end.
QString DeliveryRun::durationText(qint64 seconds)
{
    const qint64 h = seconds / 3600;
    const qint64 m = (seconds - h * 3600) / 60;
    const qint64 s = seconds - h * 3600 - m * 60;
    QString out;
    if (h > 0)
        out += QStringLiteral("%1時間").arg(h) + QStringLiteral(", ");
    if (m > 0)
        out += QStringLiteral("%1分").arg(m) + QStringLiteral(", ");
    if (s > 0)
        out += QStringLiteral("%1秒").arg(s);
    return out;
}

// Builds the plain-text report of the finished run into Report_Body and a "sent/failed/total"
// summary into DeliveryStatus. Both are read after the run ends.
void DeliveryRun::Mail_CreateReport()
{
    guarded(methodAt("Dlg_Mail", "Mail_CreateReport"), [&] {
        Preferences &prefs = m_shared->settings.prefs;
        // The delivery number advances before the text is built, so the report's heading carries
        // the new number.
        ++prefs.Prefs_DeliveryNumber;
        Q_EMIT deliveryNumberAdvanced(prefs.Prefs_DeliveryNumber);

        Report_EndDate = Clock::now();
        // Elapsed time is at least one second, so the duration is never empty and the rate below
        // never divides by a zero duration.
        const qint64 elapsed = qMax<qint64>(1, Report_StartDate.secsTo(Report_EndDate));
        const QLocale locale = QLocale::system();
        const QDateTime start = Report_StartDate.toLocalTime();
        const QDateTime end = Report_EndDate.toLocalTime();
        // Every line ends in CRLF because the text becomes a mail body.
        const QString crlf = QStringLiteral("\r\n");
        const QString rule(71, QLatin1Char('-'));
        QString r;
        // line() appends a whole line; item() appends "label: value".
        auto line = [&](const QString &text) { r += text + crlf; };
        auto item = [&](const QString &label, const QString &value) { r += label + QStringLiteral(": ") + value + crlf; };

        line(rule);
        line(QStringLiteral("クォーベルメーラー配信レポート [#") + count(prefs.Prefs_DeliveryNumber) + QStringLiteral("] - ")
             + locale.toString(end.date(), QLocale::ShortFormat));
        line(rule);
        line(QString());
        item(QStringLiteral("バージョン"), m_shared->settings.appVersion);
        item(QStringLiteral("コンピューターOS/速度"), QSysInfo::productVersion() + QLatin1Char('/') + speedText());
        r += crlf;
        const QString smtpHost = m_doc.text(TextField::ED_SMTPHostAdress).trimmed();
        item(QStringLiteral("SMTPサーバーアドレス"),
             smtpHost.section(QLatin1Char(':'), 0, 0) + portAndSsl(smtpHost, m_doc.choice(ChoiceField::Popup_SMTPSSL)));
        // For ESMTP the authentication sub-type is added in brackets. A configured host name
        // follows after " | ".
        const int auth = m_doc.SMTP_Auth();
        QString authText = choiceText(m_doc, ChoiceField::PopAuth);
        if (auth == AuthESMTP)
            authText += QStringLiteral(" (") + choiceText(m_doc, ChoiceField::Popup_ESMTPAuth) + QLatin1Char(')');
        if (!m_shared->settings.hostName.isEmpty())
            authText += QStringLiteral(" | ") + m_shared->settings.hostName;
        item(QStringLiteral("認証"), authText);
        // Only POP-before-SMTP and APOP use the POP server, so only they list its address.
        if (auth == AuthPOP || auth == AuthAPOP) {
            const QString popHost = m_doc.text(TextField::ED_POPHostAddress).trimmed();
            item(QStringLiteral("アドレス"), popHost.section(QLatin1Char(':'), 0, 0)
                                                   + portAndSsl(popHost, m_doc.choice(ChoiceField::Popup_POPSSL)));
        }
        // The pop-up's connection label is followed by the number of connections actually started
        // and, when any broke, how many dropped.
        QString streams = choiceText(m_doc, ChoiceField::Popup_Connections) + QStringLiteral(" [")
                          + QStringLiteral("%1つで送信した").arg(Report_ConnectionStreamsCount);
        if (Report_ConnectionDropsCount >= 1)
            streams += QStringLiteral(" | ") + QStringLiteral("%1つが落ちた").arg(Report_ConnectionDropsCount);
        item(QStringLiteral("ストリーム"), streams + QLatin1Char(']'));
        item(QStringLiteral("送信モード"), m_doc.check(CheckField::CheckCustom) ? QStringLiteral("一個ずつ（タグ処理ＯＮ）")
                                                                             : QStringLiteral("バルク（タグ処理ＯFF）"));
        item(QStringLiteral("グループ"), choiceText(m_doc, ChoiceField::Pop_BulkNum));
        item(QStringLiteral("間隔"), choiceText(m_doc, ChoiceField::Pop_Interval));
        r += crlf;
        item(QStringLiteral("送信のスタート日時"), locale.toString(start.date(), QLocale::ShortFormat) + QStringLiteral("の")
                                                    + locale.toString(start.time(), QLocale::LongFormat));
        item(QStringLiteral("終了日時"), locale.toString(end.date(), QLocale::ShortFormat) + QStringLiteral("の")
                                            + locale.toString(end.time(), QLocale::LongFormat));
        QString total = durationText(elapsed);
        // A cancelled run notes the cancel. Otherwise the retry count is shown against
        // connectionCount() + 5.
        if (isCancelled)
            total += QStringLiteral(" (ユーザーでキャンセルした)");
        else
            total += QStringLiteral(" - 再実行: %1/%2").arg(SendRetries).arg(connectionCount() + 5);
        item(QStringLiteral("全時間"), total);
        // The text reads "seconds per recipient", so that is what is shown.
        const int messages = prefs.Prefs_DeliveryReport + SMTP_TotalMailSent;
        // No messages gives a rate of 0 rather than a division by zero. For example, 120 seconds
        // over 40 messages gives "3.00".
        const double perRecipient = messages > 0 ? double(elapsed) / messages : 0.0;
        item(QStringLiteral("速度"), QStringLiteral("受信者あたり%1秒").arg(formatDecimal(perRecipient, 2)));
        r += crlf;
        const bool test = runMode == ModeTest;
        // A test run has one built-in recipient, so a fixed text replaces the counts.
        if (test)
            item(QStringLiteral("全受信者数"), QStringLiteral("テキスト形式のメール"));
        else
            item(QStringLiteral("全受信者数"), QStringLiteral("%1受信者").arg(count(SMTP_TotalRecipients)) + QStringLiteral(" [")
                                                 + count(SMTP_TotalRecipients) + QLatin1Char('/')
                                                 + count(m_doc.LB_AddrList().rowCount()) + QLatin1Char(']'));
        item(QStringLiteral("成功送信数"), count(SMTP_TotalMailSent));
        item(QStringLiteral("失敗数"), count(Report_ErrorCount) + QStringLiteral(" （戻したメールは含ふくまれていません)"));
        // Recipients neither sent, failed nor unconfirmed. For example, 100 total, 90 sent, 4
        // failed and 2 unconfirmed leaves 4. The reason shown depends on whether the user
        // cancelled.
        const int left = SMTP_TotalRecipients - (SMTP_TotalMailSent + Report_ErrorCount + Report_UnconfirmedCount);
        if (left >= 1)
            item(QStringLiteral("中では"), isCancelled ? QStringLiteral("%1配信せず[ユーザーでキャンセルした]").arg(count(left))
                                                     : QStringLiteral("%1配信せず[接続がサーバーで落ちた]").arg(count(left)));
        if (Report_UnconfirmedCount >= 1)
            item(QStringLiteral("未確認"), QStringLiteral("%1受信者[サーバーの返事が届かなかった]").arg(count(Report_UnconfirmedCount)));
        // Shown only when some recipient was deferred at least once, with how many of those went
        // out later and how many failed.
        if (Report_DeferredSentCount + Report_DeferredFailedCount >= 1)
            item(QStringLiteral("一時エラー後"), QStringLiteral("%1送信, %2失敗")
                                                     .arg(count(Report_DeferredSentCount), count(Report_DeferredFailedCount)));
        line(QString());
        item(QStringLiteral("件名"), m_doc.text(TextField::ED_Subject));
        static const char *const priorities[] = {"最高", "高", "標準", "低", "最低"};
        const int pri = m_doc.choice(ChoiceField::Popup_Priority);
        // Priority pop-up indexes 0..4 map to the five labels. Any other index leaves the value
        // blank.
        item(QStringLiteral("重要度"), pri >= 0 && pri < 5 ? QString::fromUtf8(priorities[pri]) : QString());
        item(QStringLiteral("配信確認"), m_doc.check(CheckField::Check_ReturnRecept) ? QStringLiteral("はい")
                                                                                   : QStringLiteral("いいえ"));
        static const char *const formats[] = {"テキスト形式", "テキストとHTML", "HTMLのみ", "ウエブページ",
                                              "スタイルしたテキスト"};
        const int fmt = m_doc.SMTP_HTML();
        // Format indexes 0..4 map to the five names, followed by the charset name in brackets.
        item(QStringLiteral("フォーマット"), (fmt >= 0 && fmt < 5 ? QString::fromUtf8(formats[fmt]) : QString())
                                               + QStringLiteral(" [") + charsetNameFor(m_doc.Prefs_CharEncoding)
                                               + QLatin1Char(']'));
        // The body's size, attachments not included. Up to 1024 bytes it is counted in bytes, up
        // to 1 MiB in KB, and beyond that in MB. For example, 2048 gives "2.00 KB".
        const qint64 n = msgBody.size();
        QString size;
        if (n <= 1024)
            size = count(n) + QStringLiteral(" バイト");
        else if (n <= 1048576)
            size = formatDecimal(double(n) / 1024.0, 2) + QStringLiteral(" KB");
        else
            size = formatDecimal(double(n) / 1048576.0, 2) + QStringLiteral(" MB");
        item(QStringLiteral("メールサイズ"), size + QStringLiteral(" （添付ファイルを含んでいません）"));
        if (m_attachmentCount == 0) {
            item(QStringLiteral("添付ファイル"), QStringLiteral("なし"));
        } else {
            const qint64 bytes = m_attachmentTotalSize;
            QString s;
            // Attachment thresholds are one byte lower than the body's and use one decimal. For
            // example, 1024 bytes gives "1.0 KB", and 3145728 gives "3.0 MB".
            if (bytes > 1048575)
                s = formatDecimal(double(bytes) / 1048576.0, 1) + QStringLiteral(" MB");
            else if (bytes > 1023)
                s = formatDecimal(double(bytes) / 1024.0, 1) + QStringLiteral(" KB");
            else
                s = count(bytes) + QStringLiteral(" バイト");
            item(QStringLiteral("添付ファイル"), QString::number(m_attachmentCount) + QStringLiteral(" (") + s + QLatin1Char(')'));
            item(QStringLiteral("エンコーディング"), choiceText(m_doc, ChoiceField::PopUp_Encoding));
        }
        line(QString());
        line(rule);
        Report_Body = r;
        // For example, 95 sent, 3 failed and 100 recipients gives "95/3/100".
        DeliveryStatus = QStringLiteral("%1/%2/%3").arg(SMTP_TotalMailSent).arg(Report_ErrorCount).arg(SMTP_TotalRecipients);
    });
}

// Builds the producer that writes the report mail for `entry` on `socket`. Server_SMTP_Connect
// installs this as each socket's report factory.
std::unique_ptr<MessageProducer> DeliveryRun::makeReportProducer(SMTP_Socket &socket, const RecipientEntry &entry)
{
    return std::make_unique<Send_Report>(socket, *this, m_doc, entry);
}

} // namespace qvl
