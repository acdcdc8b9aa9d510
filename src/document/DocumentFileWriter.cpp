/*
 * Turns a mailing document into a file of CR-terminated records and saves it to disk. Each record
 * is a key, a TAB and one or more values. writeDocument walks the document in a fixed order:
 * account header records, body lines, style and alignment, signature, recipient rows, attachments,
 * then the connection log. Every byte passes through a RecordSink, which buffers UTF-8, while a
 * Bar reports progress for each section. serializeDocument runs the same writer into memory with
 * progress turned off. Document_Save checks locks, writes through QSaveFile, then sets
 * permissions, type and creator, and the creation date.
 */
#include "document/DocumentFile.h"

#include "app/ErrorLog.h"
#include "app/PasswordVault.h"
#include "app/Preferences.h"
#include "app/RecentDocuments.h"
#include "document/AccountLine.h"
#include "document/DocumentFields.h"
#include "document/MailingDocument.h"
#include "document/ProgressReporter.h"
#include "document/RecipientTable.h"
#include "platform/Clock.h"
#include "platform/FileAttributes.h"
#include "platform/FileCreationDate.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringEncoder>

namespace qvl {

namespace {

namespace C = RecipientColumn;

// Records go out through a buffer flushed in large pieces: one write per
// line would make 100,000 recipients a 100,000-call affair.
class RecordSink
{
public:
    // Starts with 64 KiB reserved; the buffer then grows until a finished record takes it past
    // kFlushAt (1 MiB).
    explicit RecordSink(QIODevice *out) : m_out(out) { m_buf.reserve(64 * 1024); }

    void key(const char *k) { m_buf.append(k); }
    void tab() { m_buf.append('\t'); }
    void text(QStringView s) { appendUtf8(s); }
    // A value inside a record: a TAB, CR or LF in it would split the record
    // or start a forged one on reading, so each becomes a blank.
    void field(QStringView s)
    {
        // Only the bytes just appended are scanned. UTF-8 multi-byte sequences contain no byte
        // below 0x80, so blanking single bytes cannot break a character.
        const qsizetype at = m_buf.size();
        appendUtf8(s);
        for (qsizetype i = at; i < m_buf.size(); ++i) {
            char &c = m_buf[i];
            if (c == '\t' || c == '\r' || c == '\n')
                c = ' ';
        }
    }
    // UTF-8 straight into the buffer, without a QByteArray per value. A
    // lone surrogate goes through toUtf8(), which writes it as "?" where the
    // encoder would write U+FFFD: files stay as they were written before.
    void appendUtf8(QStringView s)
    {
        // Any surrogate, paired or not, sends the whole value through toUtf8(); for a valid pair
        // the bytes come out the same.
        for (const QChar c : s) {
            if (c.isSurrogate()) {
                m_buf.append(s.toUtf8());
                return;
            }
        }
        const qsizetype at = m_buf.size();
        // requiredSpace() is an upper bound: the buffer is grown by it, encoded in place, then
        // shrunk to the end pointer the encoder returns.
        m_buf.resize(at + m_utf8.requiredSpace(s.size()));
        const char *end = m_utf8.appendToBuffer(m_buf.data() + at, s);
        m_buf.resize(end - m_buf.constData());
    }
    void number(qint64 n) { m_buf.append(QByteArray::number(n)); }
    void end()
    {
        // A record ends with a single CR, not CRLF. Flushing happens only here, so each device
        // write holds whole records.
        m_buf.append('\r');
        if (m_buf.size() >= kFlushAt)
            flush();
    }
    void record(const char *k, const QString &value)
    {
        key(k);
        tab();
        field(value);
        end();
    }
    void record(const char *k, qint64 value)
    {
        key(k);
        tab();
        number(value);
        end();
    }
    // Once a short write clears m_ok it stays false, and an empty buffer just reports that state.
    // The buffer is cleared even after a failed write.
    bool flush()
    {
        if (m_buf.isEmpty())
            return m_ok;
        if (m_out->write(m_buf) != m_buf.size())
            m_ok = false;
        m_buf.clear();
        return m_ok;
    }
    [[nodiscard]] bool ok() const { return m_ok; }

private:
    static constexpr qsizetype kFlushAt = 1 << 20;
    QIODevice *m_out;
    QByteArray m_buf;
    // Stateless: each value is encoded on its own, with nothing carried over from the previous
    // one.
    QStringEncoder m_utf8{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    bool m_ok = true;
};

// Moves the bar of the progress window only when its percentage changes,
// so a long section costs at most a hundred turns of the event loop.
class Bar
{
public:
    // The range is always 0 to 100 whatever the total; with a total of 0, as in the header
    // section, only the status text shows.
    Bar(ProgressReporter *p, const char *status, qint64 total) : m_p(p), m_total(total)
    {
        if (m_p)
            m_p->begin(QString::fromUtf8(status), QString(), 100);
    }
    void at(qint64 done)
    {
        if (!m_p || m_total <= 0)
            return;
        // Integer division: with total 250, done 3 gives 1 and step(1) runs; done 4 also gives 1,
        // so nothing is called. done == total gives 100.
        const int pct = int(done * 100 / m_total);
        if (pct != m_last) {
            m_last = pct;
            (void)m_p->step(pct);
        }
    }

private:
    ProgressReporter *m_p;
    qint64 m_total;
    int m_last = -1;
};

// A multi-line text with every line ending made a CR, split at CR; an empty
// text has no lines.
QStringList linesOf(const QString &text)
{
    // Empty text yields no lines, so "Lines" is 0 and no "/body" record is written.
    if (text.isEmpty())
        return {};
    QString t = text;
    // CRLF must go first, or it would turn into two CRs and an extra empty line. "a\r\nb\n"
    // becomes "a\rb\r", which splits into "a", "b" and a trailing "".
    t.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    t.replace(u'\n', u'\r');
    return t.split(u'\r');
}

// Writes one record per line. CR and LF cannot occur in a line after linesOf, so text() is used
// unescaped. Reporting i + 1 brings the bar to 100 on the last line.
void writeLines(RecordSink &out, const char *key, const QStringList &lines, Bar &bar)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        out.key(key);
        out.tab();
        // Lines may hold TABs: the reader takes everything after the first.
        out.text(lines.at(i));
        out.end();
        bar.at(i + 1);
    }
}

QString hexUpper(const QByteArray &bytes)
{
    // Two uppercase hex digits per byte, so bytes 0x0A 0xFF give "0AFF".
    return QString::fromLatin1(bytes.toHex().toUpper());
}

bool writeDocument(const MailingDocument &doc, const DocumentSaveOptions &options, QIODevice *dev)
{
    // The order of sections below is the file layout: the header counts come before the data they
    // describe.
    RecordSink out(dev);
    ProgressReporter *progress = options.progress;
    const QStringList body = linesOf(doc.text(TextField::ED_Body));
    const QStringList sig = linesOf(doc.text(TextField::ED_Signature));
    const QStringList log = linesOf(doc.text(TextField::ED_Log));
    const RecipientTable &table = doc.LB_AddrList();
    auto text = [&](TextField f) { return doc.text(f); };
    auto choice = [&](ChoiceField f) { return qint64(doc.choice(f)); };
    // Checkboxes are stored as the text "1" or "0", whereas choices are stored as numbers.
    auto flag = [&](bool on) { return QString(on ? u'1' : u'0'); };

    {
        Bar bar(progress, "アカウント情報を保存中...", 0);
        out.record("FileVersion", 2);
        out.record("ISOEncoding", QStringLiteral("UTF8"));
        out.record("DeliveryEncoding", doc.Prefs_CharEncoding);
        out.record("AccountID", text(TextField::ED_AccountID));
        out.record("SMTPHost", text(TextField::ED_SMTPHostAdress));
        out.record("POPHost", text(TextField::ED_POPHostAddress));
        out.record("SMTPSSL", choice(ChoiceField::Popup_SMTPSSL));
        out.record("POPSSL", choice(ChoiceField::Popup_POPSSL));
        out.record("POPID", text(TextField::ED_POPAccountID));
        const QString password = text(TextField::ED_POPPassword);
        // With a vault, the stored field is whatever fieldFor() returns for the document's key;
        // without one, the password text itself is written.
        out.record("POPPassword", options.passwords
                                      ? options.passwords->fieldFor(AccountLine::passwordKey(doc), password)
                                      : password);
        out.record("From", text(TextField::ED_From));
        out.record("ReplyTo", text(TextField::ED_ReplyTo));
        out.record("Name", text(TextField::Ed_Name));
        out.record("Subject", text(TextField::ED_Subject));
        out.record("Priority", choice(ChoiceField::Popup_Priority));
        out.record("MailFormat", choice(ChoiceField::PopupFormat));
        out.record("Encoding", choice(ChoiceField::PopUp_Encoding));
        out.record("Connections", choice(ChoiceField::Popup_Connections));
        // These two records hold codes from DocumentFields rather than the raw popup index.
        out.record("GroupedBy", DocumentFields::bulkNumCode(doc.choice(ChoiceField::Pop_BulkNum)));
        out.record("Interval", DocumentFields::intervalCode(doc.choice(ChoiceField::Pop_Interval)));
        out.record("Precedence", choice(ChoiceField::Pop_Precedence));
        out.record("DefaultToHeader", text(TextField::ED_DefaultToHeader));
        out.record("WindowWidth", doc.windowWidth);
        out.record("WindowHeight", doc.windowHeight);
        out.record("ListColumnWidths", doc.ColumnWidths);
        // An invalid colour is written as white, giving the values 255, 255 and 255.
        const QColor bg = doc.bodyBackgroundColor.isValid() ? doc.bodyBackgroundColor
                                                            : QColor(Qt::white);
        out.key("BackgroundColor");
        for (int c : {bg.red(), bg.green(), bg.blue()}) {
            out.tab();
            out.number(c);
        }
        out.end();
        out.key("OptTags");
        // Always exactly 20 fields, one per tag; empty tags leave consecutive TABs.
        for (int n = 1; n <= 20; ++n) {
            out.tab();
            out.field(doc.Tag_Opt(n));
        }
        out.end();
        out.record("FilePane", flag(doc.FilePane));
        out.record("ReturnRecept", flag(doc.check(CheckField::Check_ReturnRecept)));
        out.record("CustomSend", flag(doc.check(CheckField::CheckCustom)));
        out.record("PopAuth", choice(ChoiceField::PopAuth));
        out.record("ESMTPAuthType", choice(ChoiceField::Popup_ESMTPAuth));
        out.record("LogToFile", flag(doc.check(CheckField::CheckLogOutput)));
        // Counts body lines after splitting, so "a\r\nb" gives 2.
        out.record("Lines", body.size());
        out.record("Recipients", table.rowCount());
        // "Recipients" counts the table's rows, detail rows included, and
        // is written whether or not the rows are: the number of "/recip"
        // lines that follow is what tells a reader the file was cut short.
        int recipLines = 0;
        // Counts only rows that are not detail rows, the same rows the "/recip" loop writes. The
        // count is 0 when the list is not saved.
        if (options.saveAddressList)
            for (int r = 0; r < table.rowCount(); ++r)
                recipLines += table.isDetailRow(r) ? 0 : 1;
        out.record("RecipientLines", recipLines);
        // The list headers and signing came later: their records are written
        // only when set, so a document without them keeps its bytes, and a
        // reader that does not know them skips them as unknown records.
        const ListHeaderSettings &list = doc.listHeaders();
        const auto optional = [&](const char *k, const QString &value) {
            if (!value.isEmpty())
                out.record(k, value);
        };
        optional("ListUnsubscribeMailto", list.unsubscribeMailto);
        optional("ListUnsubscribeWeb", list.unsubscribeWeb);
        optional("ListName", list.listName);
        const DkimSettings &dkim = doc.dkim();
        // DkimSign is written for any non-empty settings, even when signing is off.
        if (!dkim.isEmpty()) {
            out.record("DkimSign", flag(dkim.on));
            optional("DkimDomain", dkim.domain);
            optional("DkimSelector", dkim.selector);
            optional("DkimKeyFile", dkim.keyFile);
        }
    }

    {
        Bar bar(progress, "メッセージの本文を保存中...", body.size());
        writeLines(out, "/body", body, bar);
    }

    // Style and alignment are written only for styled-text documents.
    if (doc.choice(ChoiceField::PopupFormat) == FormatStyledText) {
        if (!body.isEmpty() && !doc.ED_Body_Style.isEmpty())
            out.record("/style", hexUpper(doc.ED_Body_Style));
        // In styled format the "/alignment" record is always written, as a bare key followed by CR
        // when no entry qualifies.
        out.key("/alignment");
        for (const auto &[line, align] : doc.ED_Body_Alignment) {
            if (align != 2 && align != 3)
                continue;
            out.tab();
            out.number(line);
            out.key(",");
            out.number(align);
        }
        out.end();
    }

    {
        Bar bar(progress, "署名を保存中...", sig.size());
        writeLines(out, "/sig", sig, bar);
    }

    const int rows = table.rowCount();
    if (options.saveAddressList && rows > 0) {
        Bar bar(progress, "住所一覧を保存中...", rows);
        for (int r = 0; r < rows; ++r) {
            // Progress counts detail rows too, so the bar still reaches 100 on the last row.
            bar.at(r + 1);
            if (table.isDetailRow(r))
                continue;
            out.key("/recip");
            auto cell = [&](int column) {
                out.tab();
                out.field(table.cellView(r, column));
            };
            // Column order is fixed: surname, address, the check mark, the tags, then Reserved,
            // Detail, Status, GivenName and Company.
            cell(C::Surname);
            cell(C::Address);
            out.tab();
            // The check mark is written raw with key(), because "1" or "0" needs no blanking.
            out.key(table.isChecked(r) ? "1" : "0");
            for (int c = C::FirstTag; c <= C::LastTag; ++c)
                cell(c);
            cell(C::Reserved);
            cell(C::Detail);
            cell(C::Status);
            cell(C::GivenName);
            cell(C::Company);
            out.end();
        }
    }

    {
        Bar bar(progress, "添付一覧を保存中...", doc.ListAttachments.size());
        qint64 i = 0;
        for (const AttachmentEntry &a : doc.ListAttachments) {
            out.key("/file");
            out.tab();
            out.field(a.name);
            out.tab();
            // The path is stored as base64 of the reference RecentDocuments builds; base64
            // contains no TAB or CR.
            out.text(QString::fromLatin1(RecentDocuments::referenceFor(a.path).toBase64()));
            out.end();
            bar.at(++i);
        }
    }

    // The log is written only when the option is on and the log has lines.
    if (options.saveConnectionLog && !log.isEmpty()) {
        Bar bar(progress, "接続ログを保存...", log.size());
        writeLines(out, "/log", log, bar);
    }
    // Pushes out the last partial buffer. The result is false if any write during the save fell
    // short.
    return out.flush();
}

// Checks run in order. A bad file name gives 105, for example "/x/y/" with its empty name. A
// missing parent folder gives 101, a ResourceError 103, an existing directory 105, and anything
// else 102.
int classifySaveError(const QString &path, QFileDevice::FileError error)
{
    const QFileInfo fi(path);
    const QString name = fi.fileName();
    // The 255 limit applies to the name in the local file-name encoding, counted in bytes.
    if (name.isEmpty() || name.contains(QChar(0)) || QFile::encodeName(name).size() > 255)
        return 105;
    const QFileInfo dir(fi.absolutePath());
    if (!dir.exists() || !dir.isDir())
        return 101;
    if (error == QFileDevice::ResourceError)
        return 103;
    if (fi.exists() && fi.isDir())
        return 105;
    return 102;
}

} // namespace

DocumentSaveOptions DocumentSaveOptions::fromPreferences(const Preferences &p)
{
    DocumentSaveOptions o;
    // Only a preference value of exactly 1 turns an option on.
    o.saveAddressList = p.Prefs_SaveAddressList == 1;
    o.saveConnectionLog = p.Prefs_SaveConnectionLog == 1;
    return o;
}

QByteArray serializeDocument(const MailingDocument &doc, const DocumentSaveOptions &options)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // Works on a copy with progress cleared, so building bytes in memory never opens a progress
    // window.
    DocumentSaveOptions quiet = options;
    quiet.progress = nullptr;
    writeDocument(doc, quiet, &buffer);
    return buffer.data();
}

DocumentSaveResult Document_Save(MailingDocument &doc, const DocumentSaveOptions &options)
{
    DocumentSaveResult result;
    // Without a file name, the default result is returned untouched.
    if (doc.Mailfile.isEmpty())
        return result;
    const QString path = QFileInfo(doc.Mailfile).absoluteFilePath();
    const QFileInfo before(path);
    // A locked file reports locked with code 0; a directory reports not locked with code 105.
    if (before.exists() && (isDocumentLocked(path) || before.isDir())) {
        result.locked = !before.isDir();
        result.errorCode = before.isDir() ? 105 : 0;
        result.detail = QStringLiteral("not writable");
        return result;
    }
    QDateTime created;
    // Keeps the old file's creation date when asked. A new file, or an unreadable date, gets the
    // current time.
    if (options.keepCreationDate && before.exists())
        created = FileAttributes::creationDate(path);
    if (!created.isValid())
        created = Clock::now();

    // The new document goes to a temporary file beside the old one and
    // replaces it only once complete: a full disk or a crash half-way keeps
    // the previous version intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.errorCode = classifySaveError(path, file.error());
        result.detail = file.errorString();
        return result;
    }
    // The file may hold the POP password: nobody but its owner reads it.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const bool written = writeDocument(doc, options, &file);
    // The progress window is closed before the write result is looked at, so it closes on failure
    // too.
    if (options.progress)
        options.progress->end();
    if (!written) {
        // A failed write is classified as ResourceError, so it yields 103 unless the name or
        // folder checks apply first.
        result.errorCode = classifySaveError(path, QFileDevice::ResourceError);
        result.detail = file.errorString();
        // Discards the temporary file, leaving the previous document as it was.
        file.cancelWriting();
        return result;
    }
    if (!file.commit()) {
        result.errorCode = classifySaveError(path, file.error());
        result.detail = file.errorString();
        return result;
    }
    // Owner-only access is applied again to the final path after commit has replaced the file.
    FileAttributes::makeOwnerOnly(path);
    FileAttributes::setTypeAndCreator(path, QLatin1String(DocumentFile::kType),
                                      QLatin1String(DocumentFile::kCreator));
    FileAttributes::setCreationDate(path, created);
    result.ok = true;
    // The changed flag is cleared only after every step has succeeded.
    doc.setDocHasChanged(false);
    return result;
}

bool isDocumentLocked(const QString &path)
{
    // The classic lock is the owner's write permission; asking access()
    // instead would call every file writable for the superuser.
    const QFileInfo fi(path);
    // A missing file is never locked; an existing one is locked only when its owner write bit is
    // clear.
    return fi.exists() && !(fi.permissions() & QFileDevice::WriteOwner);
}

// Codes 100, 101, 103, 104 and 105 have fixed reasons. Any other code, including the 102 from
// classifySaveError, gets the permissions message naming the folder.
QString saveErrorMessage(int code, const QString &path)
{
    QString reason;
    switch (code) {
    case 100:
        reason = QStringLiteral("Reason: File does not exist.");
        break;
    case 101:
        reason = QStringLiteral("Reason: File not found.");
        break;
    case 103:
        reason = QStringLiteral("Reason: Not enough memory.");
        break;
    case 104:
        reason = QStringLiteral("Reason: File is in use.");
        break;
    case 105:
        reason = QStringLiteral("Reason: File name invalid.");
        break;
    default: {
        QString folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
        folder.remove(u'\\');
        reason = QStringLiteral("Reason: Destination directory '") + folder
                 + QStringLiteral("' has wrong privileges or is set as Read Only. Please repair "
                                  "privileges on your computer or set this folder as Read/Write.");
        break;
    }
    }
    // Produces "Error N Unable to save file.", a blank line, then the reason.
    return QStringLiteral("Error ") + QString::number(code) + QStringLiteral(" Unable to save file.")
           + QStringLiteral("\n\n") + reason;
}

} // namespace qvl
