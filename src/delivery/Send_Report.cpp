/*
 * Builds the delivery report mail as one byte buffer when constructed, then hands it out in pieces
 * through nextChunk. The constructor writes the headers and the quoted-printable report body in a
 * character set that can carry the subject, the body and the recipient's names, and appends the
 * per-address lists from detailLists when the run asks for them. detailLists reads the document's
 * recipient table and sorts its non-detail rows by status into sent, failed and unconfirmed
 * sections.
 */
#include "delivery/Send_Report.h"

#include "app/ErrorLog.h"
#include "delivery/DeliveryRun.h"
#include "delivery/SMTP_Socket.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "document/RecipientTypes.h"
#include "merge/RecipientEntry.h"
#include "mime/CharacterSets.h"
#include "mime/EncodingState.h"
#include "mime/Encoders.h"
#include "mime/HeaderCreate.h"

namespace qvl {

namespace {
QString rule() { return QString(71, QLatin1Char('-')); }
}

QByteArray Send_Report::detailLists(const MailingDocument &doc)
{
    const RecipientTable &t = doc.LB_AddrList();
    QString out;
    const QString crlf = QStringLiteral("\r\n");
    out += QStringLiteral("Detailed Report") + crlf + rule() + crlf;
    out += QStringLiteral("Message was properly delivered to following recipients:") + crlf;
    int sent = 0;
    int failed = 0;
    // Each section is its own pass over the whole table: detail rows are skipped in every pass,
    // and only rows whose status text matches exactly are listed.
    for (int r = 0; r < t.rowCount(); ++r) {
        if (!t.isDetailRow(r) && t.status(r) == QLatin1String("Sent")) {
            out += QStringLiteral("     Sent OK: ") + headerSafe(t.cell(r, RecipientColumn::Address)) + crlf;
            ++sent;
        }
    }
    // The count line is indented by 14 blanks; with no sent rows the section says so instead of
    // printing a count of zero.
    if (sent > 0)
        out += crlf + QString(14, QLatin1Char(' ')) + RecipientTable::formatCount(sent) + QStringLiteral(" mail(s) sent.") + crlf;
    else
        out += QStringLiteral("     > No mail sent") + crlf;
    out += crlf + QStringLiteral("Following recipients was not delivered due to some SMTP error:") + crlf;
    for (int r = 0; r < t.rowCount(); ++r) {
        if (!t.isDetailRow(r) && t.status(r) == QLatin1String("Failed")) {
            out += QStringLiteral("  SMTP Error: ") + headerSafe(t.cell(r, RecipientColumn::Address)) + crlf;
            ++failed;
        }
    }
    if (failed > 0)
        out += crlf + QString(14, QLatin1Char(' ')) + RecipientTable::formatCount(failed)
               + QStringLiteral(" error(s) detected.") + crlf;
    else
        out += QStringLiteral("     > No error detected") + crlf;
    // Only when there are some: reports without them stay as they were.
    QString unconfirmed;
    // The lines are collected in their own string first, so the heading is written only once the
    // count shows at least one such row.
    int unconfirmedCount = 0;
    for (int r = 0; r < t.rowCount(); ++r) {
        if (!t.isDetailRow(r) && t.status(r) == QLatin1String(RecipientStatus::Unconfirmed)) {
            unconfirmed += QStringLiteral("  Unconfirmed: ") + headerSafe(t.cell(r, RecipientColumn::Address)) + crlf;
            ++unconfirmedCount;
        }
    }
    if (unconfirmedCount > 0)
        out += crlf + QStringLiteral("Following recipients may have been delivered, the server's reply never came:")
               + crlf + unconfirmed + crlf + QString(14, QLatin1Char(' '))
               + RecipientTable::formatCount(unconfirmedCount) + QStringLiteral(" unconfirmed.") + crlf;
    return out.toUtf8();
}

Send_Report::Send_Report(SMTP_Socket &socket, const DeliveryRun &run, const MailingDocument &doc,
                         const RecipientEntry &e)
{
    guarded(methodAt("Send_Report", "Init"), [&] {
        const RunSettings &m = run.settings();
        EncodingState enc;
        enc.SetEncoding(doc.Prefs_CharEncoding);
        // The delivery number goes into the subject prefix, ahead of the mailing's own subject.
        const QString subject = QStringLiteral("[クォーベルメーラー配信レポート #%1] ")
                                    .arg(RecipientTable::formatCount(m.prefs.Prefs_DeliveryNumber))
                                + headerSafe(doc.text(TextField::ED_Subject));
        // The report quotes the subject and names people: what the mailing's
        // set cannot write goes out in UTF-8 rather than as substitutes.
        if (!enc.canCarry(subject) || !enc.canCarry(run.Report_Body) || !enc.canCarry(e.surname().toString())
            || !enc.canCarry(e.givenName().toString()))
            enc.SetEncoding(CharacterSets::kUtf8Code);
        // A comma in a display name would read as a separator between addresses in the To field,
        // so each comma becomes a blank before encoding.
        auto name = [&](QStringView field) {
            QString v = headerSafe(field.toString());
            v.replace(QLatin1Char(','), QLatin1Char(' '));
            return enc.IsoQuotedPrintableEncode(v);
        };
        const QByteArray crlf = "\r\n";
        QByteArray t;
        t += "Message-Id: " + socket.SMTP_NewMessageID().toUtf8() + crlf;
        t += "Date: " + Date_EncodeInternetDate().toUtf8() + crlf;
        // trimmed drops the joining blank when the surname or the given name encodes to nothing,
        // so the field does not start or end with a stray blank.
        t += "To: " + QByteArray(name(e.surname()) + ' ' + name(e.givenName())).trimmed() + " <"
             + headerSafe(e.address().toString()).toUtf8() + ">" + crlf;
        t += "From: " + enc.ConvertString(QStringLiteral("Quorvel Mailer")) + " <"
             + headerSafe(doc.text(TextField::ED_From)).toUtf8() + ">" + crlf;
        t += "Subject: "
             + enc.IsoQuotedPrintableEncode(subject, false, 9)
             + crlf;
        t += "X-Mailer: " + headerSafe(m.mailerVersion).toUtf8() + crlf;
        t += "Mime-version: 1.0" + crlf;
        t += "Content-type: text/plain; charset=\"" + enc.Prefs_CharSet().toLatin1() + "\"" + crlf;
        t += "Content-transfer-encoding: quoted-printable" + crlf;
        t += crlf;
        t += QuotedPrintableEncode(enc.ConvertString(run.Report_Body));
        // Test runs, whether chosen by the run mode or by the document's check box, never get the
        // detail lists.
        const bool test = run.runMode == DeliveryRun::ModeTest || doc.check(CheckField::CK_TestMode);
        if (!test && m.prefs.Prefs_DeliveryReportType == 1) {
            // The lists must start on a line of their own, after the body's last line end.
            if (!t.endsWith(crlf))
                t += crlf;
            t += detailLists(doc);
        }
        m_text = t;
    });
}

qsizetype Send_Report::nextChunk(QByteArray &out, qsizetype maxBytes)
{
    // Hands out the text from m_pos onward, at most maxBytes per call: for a 10-byte text and
    // maxBytes 4 the calls return 4, 4, 2 and then 0, and a maxBytes of zero or less also returns
    // 0.
    const qsizetype n = qMin(maxBytes, m_text.size() - m_pos);
    if (n <= 0)
        return 0;
    out.append(m_text.constData() + m_pos, n);
    m_pos += n;
    return n;
}

} // namespace qvl
