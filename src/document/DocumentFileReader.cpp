#include "document/DocumentFile.h"

#include "app/ErrorLog.h"
#include "app/PasswordVault.h"
#include "app/Preferences.h"
#include "app/Prompter.h"
#include "app/RecentDocuments.h"
#include "document/AccountLine.h"
#include "document/DocumentFields.h"
#include "document/MailingDocument.h"
#include "document/ProgressReporter.h"
#include "document/RecipientTable.h"
#include "platform/AsciiText.h"
#include "platform/Charset.h"
#include "platform/QuotedPrintable.h"
#include "platform/StoredCharset.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

#include <array>
#include <cstring>
#include <utility>
#include <vector>

namespace qvl {

namespace {

namespace C = RecipientColumn;

enum class Key {
    FileVersion, ISOEncoding, DeliveryEncoding, Text, Subject, Index, Encoding, GroupedBy,
    Interval, PopAuth, WindowWidth, WindowHeight, ListColumnWidths, BackgroundColor, OptTags,
    FilePane, ReturnRecept, CustomSend, LogToFile, Lines, Recipients, RecipientLines, Body, Style,
    Alignment, Sig, Recip, File, Log, ListUnsubscribeMailto, ListUnsubscribeWeb, ListName, DkimSign,
    DkimDomain, DkimSelector, DkimKeyFile,
};

struct KeyInfo
{
    Key key;
    int field = -1; // TextField or ChoiceField for text and index records
};

const QHash<QByteArray, KeyInfo> &keys()
{
    static const QHash<QByteArray, KeyInfo> table = [] {
        QHash<QByteArray, KeyInfo> t;
        auto text = [&](const char *k, TextField f) { t.insert(k, {Key::Text, int(f)}); };
        auto index = [&](const char *k, ChoiceField f) { t.insert(k, {Key::Index, int(f)}); };
        t.insert("fileversion", {Key::FileVersion});
        t.insert("isoencoding", {Key::ISOEncoding});
        t.insert("deliveryencoding", {Key::DeliveryEncoding});
        text("accountid", TextField::ED_AccountID);
        text("smtphost", TextField::ED_SMTPHostAdress);
        text("pophost", TextField::ED_POPHostAddress);
        text("popid", TextField::ED_POPAccountID);
        text("poppassword", TextField::ED_POPPassword);
        text("from", TextField::ED_From);
        text("replyto", TextField::ED_ReplyTo);
        text("name", TextField::Ed_Name);
        text("defaulttoheader", TextField::ED_DefaultToHeader);
        t.insert("subject", {Key::Subject});
        index("smtpssl", ChoiceField::Popup_SMTPSSL);
        index("popssl", ChoiceField::Popup_POPSSL);
        index("priority", ChoiceField::Popup_Priority);
        index("mailformat", ChoiceField::PopupFormat);
        index("connections", ChoiceField::Popup_Connections);
        index("precedence", ChoiceField::Pop_Precedence);
        index("esmtpauthtype", ChoiceField::Popup_ESMTPAuth);
        t.insert("encoding", {Key::Encoding});
        t.insert("groupedby", {Key::GroupedBy});
        t.insert("interval", {Key::Interval});
        t.insert("popauth", {Key::PopAuth});
        t.insert("windowwidth", {Key::WindowWidth});
        t.insert("windowheight", {Key::WindowHeight});
        t.insert("listcolumnwidths", {Key::ListColumnWidths});
        t.insert("backgroundcolor", {Key::BackgroundColor});
        t.insert("opttags", {Key::OptTags});
        t.insert("filepane", {Key::FilePane});
        t.insert("returnrecept", {Key::ReturnRecept});
        t.insert("customsend", {Key::CustomSend});
        t.insert("logtofile", {Key::LogToFile});
        t.insert("lines", {Key::Lines});
        t.insert("recipients", {Key::Recipients});
        t.insert("recipientlines", {Key::RecipientLines});
        t.insert("/body", {Key::Body});
        t.insert("/style", {Key::Style});
        t.insert("/alignment", {Key::Alignment});
        t.insert("/sig", {Key::Sig});
        t.insert("/recip", {Key::Recip});
        t.insert("/file", {Key::File});
        t.insert("/log", {Key::Log});
        t.insert("listunsubscribemailto", {Key::ListUnsubscribeMailto});
        t.insert("listunsubscribeweb", {Key::ListUnsubscribeWeb});
        t.insert("listname", {Key::ListName});
        t.insert("dkimsign", {Key::DkimSign});
        t.insert("dkimdomain", {Key::DkimDomain});
        t.insert("dkimselector", {Key::DkimSelector});
        t.insert("dkimkeyfile", {Key::DkimKeyFile});
        return t;
    }();
    return table;
}

// Multi-line text gathered line by line. A line ending goes between lines,
// counted by lines read rather than by the text being empty, so a text that
// begins with blank lines keeps them.
struct LineText
{
    QString text;
    int lines = 0;
    void append(const QString &line)
    {
        if (lines++ > 0)
            text.append(u'\r');
        text.append(line);
    }
};

class Reader
{
public:
    Reader(MailingDocument &doc, const DocumentLoadOptions &options, DocumentLoadResult &result)
        : m_doc(doc), m_opt(options), m_res(result), m_table(doc.LB_AddrList())
    {
    }

    void start()
    {
        // A file replaces what the document held.
        m_table.Recipient_RemoveAll();
        m_doc.setText(TextField::ED_Body, QString());
        m_doc.setText(TextField::ED_Signature, QString());
        m_doc.setText(TextField::ED_Log, QString());
        m_doc.ListAttachments.clear();
        m_doc.ED_Body_Style.clear();
        m_doc.ED_Body_Alignment.clear();
        m_doc.BodyLines = 0;
        m_doc.setListHeaders({});
        m_doc.setDkim({});
        m_lastFolder = m_opt.attachmentFolder.isEmpty() ? QCoreApplication::applicationDirPath()
                                                        : m_opt.attachmentFolder;
    }

    void beginProgress(const QString &fileName, qint64 fileSize)
    {
        m_fileSize = fileSize;
        if (m_opt.progress)
            m_opt.progress->begin(QStringLiteral("ファイルをロード中 \"") + fileName + u'"',
                                  QLatin1String(DocumentFile::kDocumentPicture), 100);
    }
    [[nodiscard]] bool cancelled() const { return m_cancelled; }

    // Reads the complete lines at the start of `data` (`size` bytes found at
    // `offset` in the file) and returns how many bytes they took; the rest
    // comes again with the next slice. With atEnd the last line needs no
    // line end. Stops early when the user cancels (cancelled()).
    qsizetype feed(const char *data, qsizetype size, qint64 offset, bool atEnd)
    {
        ProgressReporter *progress = m_opt.progress;
        qsizetype pos = 0;
        // Where the next CR and the next LF are, each found with memchr and
        // kept until passed: a CR-only file looks for LF once per slice.
        qsizetype nextCr = -1, nextLf = -1;
        const auto find = [&](qsizetype &at, char c) {
            if (at < pos) {
                const void *p = std::memchr(data + pos, c, std::size_t(size - pos));
                at = p ? static_cast<const char *>(p) - data : size;
            }
        };
        while (pos < size) {
            find(nextCr, '\r');
            find(nextLf, '\n');
            const qsizetype end = std::min(nextCr, nextLf);
            // A line without its end, or a CR that may be the first half of
            // CR LF, waits for the next slice.
            if (!atEnd && (end == size || (end + 1 == size && data[end] == '\r')))
                break;
            const QByteArray line = QByteArray::fromRawData(data + pos, end - pos);
            pos = end;
            // CR is the line end the writer uses; LF and CR LF are taken as
            // well, for files that went through other systems.
            if (pos < size && data[pos] == '\r')
                ++pos;
            if (pos < size && data[pos] == '\n')
                ++pos;
            const qint64 done = offset + pos;
            m_bytesLeft = qsizetype(qMax<qint64>(0, m_fileSize - done));
            line.isEmpty() ? void(++m_res.unknownLines) : dispatch(line);
            ++m_res.linesRead;
            if (progress) {
                const int pct = m_fileSize > 0 ? int(qMin<qint64>(100, done * 100 / m_fileSize)) : 100;
                if (pct != m_lastPct) {
                    m_lastPct = pct;
                    flushRecipients();
                    if (!progress->step(pct)) {
                        m_cancelled = true;
                        return pos;
                    }
                }
            }
        }
        return pos;
    }

    // Puts the gathered texts into the document; runs after a cancel or a
    // fault as well, so that what was read stays.
    void finish()
    {
        flushRecipients();
        // A file that ends early at a line end reads like a whole one; only
        // the count it announced shows what is missing. A load the user
        // stopped is known to be partial already.
        if (!m_cancelled && m_announcedRecipLines > m_recipLines)
            m_res.missingRecipients = m_announcedRecipLines - m_recipLines;
        QString body = m_body.text;
        if (!m_res.storedCharset.isEmpty() && m_res.version < 2)
            body = StoredCharset::toUnicode(m_bodyRaw, m_res.storedCharset, body);
        m_doc.setText(TextField::ED_Body, body);
        m_doc.setText(TextField::ED_Signature, m_sig.text);
        m_doc.setText(TextField::ED_Log, m_log.text);
        m_doc.ED_Body_Style = m_style;
        m_doc.ED_Body_Alignment = m_alignment;
        if (m_opt.progress)
            m_opt.progress->end();
    }

private:
    // Field i (0-based) of the current line as text.
    QString field(qsizetype i) const
    {
        if (m_res.version != 2)
            return m_legacyFields.value(i);
        if (i >= fieldCount())
            return QString();
        const auto [at, len] = m_spans[std::size_t(i)];
        return QString::fromUtf8(m_line.constData() + at, len);
    }
    [[nodiscard]] qsizetype fieldCount() const { return qsizetype(m_spans.size()); }
    // Field i as the bytes of the file.
    QByteArray rawField(qsizetype i) const
    {
        if (i >= fieldCount())
            return QByteArray();
        const auto [at, len] = m_spans[std::size_t(i)];
        return m_line.mid(at, len);
    }
    // Where the TAB-separated fields of a line lie; kept between lines so a
    // large file costs no allocation per line for this.
    void splitFields(const QByteArray &line)
    {
        m_line = line;
        m_spans.clear();
        // memchr straight: QByteArray::indexOf goes through a general
        // search, which on a recipient line of thirty fields was most of the
        // splitting.
        const char *data = line.constData();
        const qsizetype size = line.size();
        qsizetype start = 0;
        for (;;) {
            const void *tab = std::memchr(data + start, '\t', std::size_t(size - start));
            if (!tab) {
                m_spans.emplace_back(start, size - start);
                return;
            }
            const qsizetype at = static_cast<const char *>(tab) - data;
            m_spans.emplace_back(start, at - start);
            start = at + 1;
        }
    }
    QString decode(const QByteArray &raw) const
    {
        if (m_res.version == 2)
            return QString::fromUtf8(raw);
        return Charset::toUnicode(raw, Charset::kLegacySystem);
    }
    int number(qsizetype i)
    {
        const QString s = field(i).trimmed();
        bool ok = false;
        const int v = s.toInt(&ok);
        if (ok)
            return v;
        ++m_res.badNumbers;
        return PreferencesFile::numberValue(s);
    }
    // Everything after the first TAB.
    QByteArray rest(const QByteArray &line) const
    {
        const qsizetype tab = line.indexOf('\t');
        return tab < 0 ? QByteArray() : line.mid(tab + 1);
    }

    void dispatch(const QByteArray &line)
    {
        const qsizetype tab = line.indexOf('\t');
        const qsizetype keyLength = tab < 0 ? line.size() : tab;
        // Keys are short: lowered on the stack, not in a new array per line.
        char lowered[24];
        if (keyLength > qsizetype(sizeof lowered)) {
            ++m_res.unknownLines;
            return;
        }
        for (qsizetype i = 0; i < keyLength; ++i) {
            const char c = line.at(i);
            lowered[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        }
        const auto it = keys().constFind(QByteArray::fromRawData(lowered, keyLength));
        if (it == keys().constEnd()) {
            ++m_res.unknownLines;
            return;
        }
        const KeyInfo info = *it;
        switch (info.key) {
        case Key::Body:
            appendBody(line);
            return;
        case Key::Sig:
            m_sig.append(decode(rest(line)));
            return;
        case Key::Log:
            m_log.append(decode(rest(line)));
            return;
        case Key::Style:
            readStyle(rest(line));
            return;
        default:
            break;
        }
        splitFields(line);
        // TAB is never part of a legacy double-byte character, so a legacy
        // line is decoded once and split afterwards.
        if (m_res.version != 2)
            m_legacyFields = decode(line).split(u'\t');
        switch (info.key) {
        case Key::FileVersion:
            m_res.version = number(1) == 2 ? 2 : 1;
            break;
        case Key::ISOEncoding:
            m_res.storedCharset = field(1).trimmed();
            break;
        case Key::DeliveryEncoding:
            m_doc.Prefs_CharEncoding = number(1);
            break;
        case Key::Text:
            m_doc.setText(TextField(info.field), field(1));
            break;
        case Key::Subject: {
            QString subject = field(1);
            if (!m_res.storedCharset.isEmpty() && m_res.version < 2 && fieldCount() > 1)
                subject = StoredCharset::toUnicode(rawField(1), m_res.storedCharset, subject);
            m_doc.setText(TextField::ED_Subject, subject);
            break;
        }
        case Key::Index:
        case Key::Encoding:
            // An index the menu does not have leaves the selection as it is.
            m_doc.setChoice(info.key == Key::Encoding ? ChoiceField::PopUp_Encoding
                                                      : ChoiceField(info.field),
                            number(1));
            break;
        case Key::GroupedBy:
            m_doc.setChoice(ChoiceField::Pop_BulkNum, DocumentFields::bulkNumIndexForCode(number(1)));
            break;
        case Key::Interval:
            m_doc.setChoice(ChoiceField::Pop_Interval,
                            DocumentFields::intervalIndexForCode(number(1)));
            break;
        case Key::PopAuth: {
            const QString v = field(1);
            const bool known = v == u"1" || v == u"2" || v == u"3";
            m_doc.setChoice(ChoiceField::PopAuth, known ? v.toInt() : 0);
            break;
        }
        case Key::WindowWidth:
            m_doc.windowWidth = number(1);
            break;
        case Key::WindowHeight:
            m_doc.windowHeight = number(1);
            break;
        case Key::ListColumnWidths: {
            const QString v = field(1);
            if (!v.trimmed().isEmpty())
                m_doc.ColumnWidths = fixColumnWidths(v);
            break;
        }
        case Key::BackgroundColor:
            m_doc.bodyBackgroundColor = QColor(qBound(0, number(1), 255), qBound(0, number(2), 255),
                                               qBound(0, number(3), 255));
            break;
        case Key::OptTags: {
            std::array<QString, 20> names = m_doc.tagNames();
            // A short record leaves the names it does not carry as they were.
            for (int n = 1; n <= 20 && n < fieldCount(); ++n)
                names[std::size_t(n - 1)] = MailingDocument::oneLine(field(n));
            m_doc.setTagNames(names);
            break;
        }
        case Key::FilePane:
            m_doc.FilePane = field(1) == u"1";
            break;
        case Key::ReturnRecept:
            m_doc.setCheck(CheckField::Check_ReturnRecept, field(1) == u"1");
            break;
        case Key::CustomSend:
            m_doc.setCheck(CheckField::CheckCustom, field(1) == u"1");
            break;
        case Key::LogToFile:
            m_doc.setCheck(CheckField::CheckLogOutput, field(1) == u"1");
            break;
        case Key::Lines:
            m_doc.BodyLines = number(1);
            break;
        case Key::Recipients: {
            // Informational: a damaged count is no skipped content.
            bool ok = false;
            const int count = field(1).trimmed().toInt(&ok);
            if (ok)
                reserveRecipients(count, m_bytesLeft);
            break;
        }
        case Key::RecipientLines: {
            bool ok = false;
            const int count = field(1).trimmed().toInt(&ok);
            if (ok && count >= 0)
                m_announcedRecipLines = count;
            break;
        }
        case Key::Alignment:
            for (qsizetype i = 1; i < fieldCount(); ++i) {
                const QString pair = field(i);
                const qsizetype comma = pair.indexOf(u',');
                if (comma < 0)
                    continue;
                const int n = PreferencesFile::numberValue(pair.left(comma));
                const int a = PreferencesFile::numberValue(pair.mid(comma + 1));
                m_alignment.append({n, a});
            }
            break;
        case Key::ListUnsubscribeMailto:
        case Key::ListUnsubscribeWeb:
        case Key::ListName: {
            ListHeaderSettings list = m_doc.listHeaders();
            QString &value = info.key == Key::ListName ? list.listName
                             : info.key == Key::ListUnsubscribeWeb ? list.unsubscribeWeb
                                                                   : list.unsubscribeMailto;
            value = MailingDocument::oneLine(field(1));
            m_doc.setListHeaders(list);
            break;
        }
        case Key::DkimSign:
        case Key::DkimDomain:
        case Key::DkimSelector:
        case Key::DkimKeyFile: {
            DkimSettings dkim = m_doc.dkim();
            if (info.key == Key::DkimSign)
                dkim.on = field(1) == u"1";
            else
                (info.key == Key::DkimDomain ? dkim.domain
                 : info.key == Key::DkimSelector ? dkim.selector
                                                  : dkim.keyFile) = MailingDocument::oneLine(field(1));
            m_doc.setDkim(dkim);
            break;
        }
        case Key::Recip:
            readRecipient();
            break;
        case Key::File:
            readAttachment();
            break;
        default:
            break;
        }
    }

    void appendBody(const QByteArray &line)
    {
        // From the 7th character on: everything after "/body" and its TAB.
        QByteArray raw = line.size() > 6 ? line.mid(6) : QByteArray();
        raw.replace('\0', ' ');
        const QString text = decode(raw);
        const bool keepRaw = m_res.version < 2;
        m_body.text.append(text);
        if (keepRaw)
            m_bodyRaw.append(raw);
        if (m_body.lines == 0)
            m_body.lines = 1; // the body is no longer empty (or is one empty line)
        if (m_body.lines < m_doc.BodyLines) {
            m_body.text.append(u'\r');
            if (keepRaw)
                m_bodyRaw.append('\r');
            ++m_body.lines;
        }
    }

    void readStyle(const QByteArray &hex)
    {
        m_style.clear();
        m_style.reserve(hex.size() / 2);
        for (qsizetype i = 0; i + 1 < hex.size(); i += 2) {
            const int hi = hexDigitValue(hex.at(i));
            const int lo = hexDigitValue(hex.at(i + 1));
            if (hi < 0 || lo < 0) {
                ++m_res.badStyleBytes;
                continue;
            }
            m_style.append(char(hi * 16 + lo));
        }
        if (hex.size() % 2)
            ++m_res.badStyleBytes;
    }

    // Field i of the current line decoded onto the end of the batch text;
    // where it lies there.
    std::pair<quint32, quint32> batchField(qsizetype i)
    {
        const std::size_t at = m_batchText.size();
        if (m_res.version != 2) {
            const QString f = m_legacyFields.value(i);
            m_batchText.insert(m_batchText.end(), f.cbegin(), f.cend());
        } else if (i < fieldCount()) {
            const auto [start, len] = m_spans[std::size_t(i)];
            const char *bytes = m_line.constData() + start;
            m_batchText.resize(at + std::size_t(len));
            if (!widenAscii(bytes, len, reinterpret_cast<char16_t *>(m_batchText.data() + at))) {
                m_batchText.resize(at + std::size_t(m_utf8.requiredSpace(len)));
                const QChar *end = m_utf8.appendToBuffer(m_batchText.data() + at, QByteArrayView(bytes, len));
                m_batchText.resize(std::size_t(end - m_batchText.data()));
            }
        }
        return {quint32(at), quint32(m_batchText.size() - at)};
    }

    void readRecipient()
    {
        ++m_recipLines;
        if (fieldCount() < kRecipFields)
            ++m_res.shortRecipients;
        else if (fieldCount() > kRecipFields)
            ++m_res.longRecipients;
        // The texts go into one buffer for the whole batch and reach the
        // table as views: no string of its own per cell on the way.
        PendingRecipient &rec = m_pending.emplace_back();
        const auto check = batchField(3);
        const QStringView checkText(m_batchText.data() + check.first, check.second);
        rec.checked = checkText.isEmpty() || checkText == u"1";
        m_batchText.resize(check.first);
        rec.cells[C::Surname] = batchField(1);
        rec.cells[C::Address] = batchField(2);
        for (int col = C::FirstTag; col <= C::LastTag; ++col)
            rec.cells[std::size_t(col)] = batchField(col);
        rec.cells[C::Reserved] = batchField(24);
        rec.cells[C::Detail] = batchField(25);
        rec.cells[C::Status] = batchField(26);
        rec.cells[C::GivenName] = batchField(27);
        rec.cells[C::Company] = batchField(28);
        if (m_pending.size() >= kBatchRows)
            flushRecipients();
    }

    void flushRecipients()
    {
        if (m_pending.empty())
            return;
        // Views are made only now: the text buffer may have moved while the
        // batch was read.
        std::vector<RecipientRecordView> &views = m_batchViews;
        views.resize(m_pending.size());
        for (std::size_t r = 0; r < m_pending.size(); ++r) {
            for (std::size_t c = 0; c < std::size_t(C::Count); ++c) {
                const auto [at, len] = m_pending[r].cells[c];
                views[r].cells[c] = QStringView(m_batchText.data() + at, qsizetype(len));
            }
            views[r].checked = m_pending[r].checked;
        }
        m_table.appendRecipientViews(views);
        m_pending.clear();
        m_batchText.clear();
    }

    // "Recipients" gives the row count the file was written with: room for
    // them at once, so that the rows are not moved as the table grows. A
    // damaged count is held to what the rest of the file could hold.
    void reserveRecipients(int count, qsizetype bytesLeft)
    {
        constexpr qsizetype kShortestRecipLine = 7 + kRecipFields - 2; // "/recip" and TABs
        const qsizetype possible = bytesLeft / kShortestRecipLine + 1;
        m_table.reserveRows(int(qMin<qsizetype>(count, possible)));
    }

    static bool isUsableFile(const QString &path)
    {
        const QFileInfo fi(path);
        return !path.isEmpty() && fi.exists() && !fi.isDir();
    }

    void readAttachment()
    {
        const QString name = field(1);
        const QString path = RecentDocuments::resolve(QByteArray::fromBase64(rawField(2)));
        QString found = isUsableFile(path) ? path : QString();
        // Only a plain name is looked for in the folder: a name with a path
        // in it is no name of a file there.
        if (found.isEmpty() && !name.isEmpty() && !name.contains(u'/')) {
            const QString candidate = QDir(m_lastFolder).filePath(name);
            if (isUsableFile(candidate))
                found = QFileInfo(candidate).absoluteFilePath();
        }
        if (!found.isEmpty()) {
            m_doc.ListAttachments.append({name, found});
            return;
        }
        const QString text = QStringLiteral("添付ファイル '%1' は見つかりませんでした。").arg(name);
        if (m_opt.showStatus)
            m_opt.showStatus(text, 2);
        bool located = false;
        if (m_opt.prompter) {
            Prompt p;
            p.id = QStringLiteral("Dlg_AlertAttachmentNotFound");
            p.title = QStringLiteral("注意");
            p.message = text;
            p.buttons = {QStringLiteral("探し出す"), QStringLiteral("キャンセル")};
            p.defaultButton = 0;
            p.cancelButton = 1;
            p.type = 1;
            if (m_opt.prompter->ask(p) == 0) {
                const QString chosen = m_opt.prompter->chooseFile(
                    u'"' + name + QStringLiteral("\"はどこ？"), m_lastFolder);
                if (isUsableFile(chosen)) {
                    const QFileInfo fi(chosen);
                    m_doc.ListAttachments.append({fi.fileName(), fi.absoluteFilePath()});
                    m_lastFolder = fi.absolutePath();
                    m_res.attachmentLocated = true;
                    located = true;
                }
            }
        }
        if (!located)
            ++m_res.missingAttachments;
        if (m_opt.restoreStatus)
            m_opt.restoreStatus();
    }

    MailingDocument &m_doc;
    const DocumentLoadOptions &m_opt;
    DocumentLoadResult &m_res;
    RecipientTable &m_table;
    static constexpr int kRecipFields = 29;
    // Small enough that the scratch buffers of a batch stay in the cache
    // and cost a small document little; large enough to make few calls.
    static constexpr std::size_t kBatchRows = 1024;
    struct PendingRecipient
    {
        std::array<std::pair<quint32, quint32>, C::Count> cells{}; // into m_batchText
        bool checked = true;
    };
    // Decodes as QString::fromUtf8 does (no state kept between fields, a
    // leading byte-order mark dropped), into the batch buffer.
    QStringDecoder m_utf8{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
    std::vector<QChar> m_batchText;
    std::vector<PendingRecipient> m_pending;
    std::vector<RecipientRecordView> m_batchViews;
    qint64 m_fileSize = 0;
    qsizetype m_bytesLeft = 0;
    int m_lastPct = -1;
    bool m_cancelled = false;
    QByteArray m_line;
    std::vector<std::pair<qsizetype, qsizetype>> m_spans;
    QStringList m_legacyFields;
    LineText m_body;
    QByteArray m_bodyRaw;
    LineText m_sig;
    LineText m_log;
    QByteArray m_style;
    QList<QPair<int, int>> m_alignment;
    QString m_lastFolder;
    int m_announcedRecipLines = -1; // none announced (files of older versions)
    int m_recipLines = 0;
};

} // namespace

bool DocumentLoadResult::skippedAnything() const
{
    return unknownLines || badNumbers || shortRecipients || longRecipients || badStyleBytes ||
           missingAttachments || missingRecipients;
}

QString DocumentLoadResult::statusText() const
{
    if (!opened)
        return error;
    QStringList parts;
    if (unknownLines)
        parts << QStringLiteral("読み込めない行 %1").arg(RecipientTable::formatCount(unknownLines));
    if (badNumbers)
        parts << QStringLiteral("数値でない値 %1").arg(RecipientTable::formatCount(badNumbers));
    if (shortRecipients + longRecipients)
        parts << QStringLiteral("項目数の合わない受信者 %1")
                     .arg(RecipientTable::formatCount(shortRecipients + longRecipients));
    if (badStyleBytes)
        parts << QStringLiteral("壊れたスタイル情報 %1").arg(RecipientTable::formatCount(badStyleBytes));
    if (missingRecipients)
        parts << QStringLiteral("ファイルの途中で切れて読めなかった受信者 %1")
                     .arg(RecipientTable::formatCount(missingRecipients));
    if (missingAttachments)
        parts << QStringLiteral("見つからない添付ファイル %1")
                     .arg(RecipientTable::formatCount(missingAttachments));
    QString text;
    if (cancelled)
        text = QStringLiteral("ロードを中止しました。読み込んだ部分は残っています。");
    else if (faulted)
        text = QStringLiteral("ファイルの読み込み中にエラーが発生しました。読み込んだ部分は残っています。");
    if (!parts.isEmpty())
        text += QStringLiteral("スキップしました: ") + parts.join(QStringLiteral("、"));
    return text;
}

QString fixColumnWidths(const QString &value)
{
    QString w = value;
    w.replace(u'*', QLatin1String("146"));
    if (w.count(u',') + 1 == 14)
        w += QLatin1String(",180,180,180,180,180,180,180,180,180,180,0,0,0");
    if (w.count(u',') + 1 == 24)
        w += QLatin1String(",0,0,0");
    return w;
}

namespace {

// Runs a load: `read` feeds the reader and returns false when the user
// cancelled. What was read stays after a cancel or a fault.
template<typename Read>
DocumentLoadResult runLoad(MailingDocument &doc, const QString &fileName, qint64 fileSize,
                           const DocumentLoadOptions &options, Read read)
{
    DocumentLoadResult result;
    // A file replaces the rows: not while a run holds them.
    if (doc.LB_AddrList().isHeldByRun()) {
        result.error = RecipientTable::heldByRunText();
        return result;
    }
    result.opened = true;
    Reader reader(doc, options, result);
    reader.start();
    bool completed = false;
    guarded(methodPlace("Dlg_Mail", "OpenMailFile"), [&] {
        reader.beginProgress(fileName, fileSize);
        result.cancelled = !read(reader);
        completed = true;
    });
    result.faulted = !completed;
    reader.finish();
    if (options.passwords) {
        const QString field = doc.text(TextField::ED_POPPassword);
        doc.setText(TextField::ED_POPPassword, options.passwords->passwordFor(AccountLine::passwordKey(doc), field));
    }
    // What was read differs from the file: a save must be the user's choice.
    doc.setDocHasChanged(result.attachmentLocated || result.missingRecipients > 0);
    return result;
}

} // namespace

DocumentLoadResult loadDocumentBytes(MailingDocument &doc, const QByteArray &bytes,
                                     const QString &fileName, const DocumentLoadOptions &options)
{
    return runLoad(doc, fileName, bytes.size(), options, [&](Reader &reader) {
        reader.feed(bytes.constData(), bytes.size(), 0, true);
        return !reader.cancelled();
    });
}

DocumentLoadResult Document_Load(MailingDocument &doc, const DocumentLoadOptions &options)
{
    DocumentLoadResult result;
    QFile file(doc.Mailfile);
    if (doc.Mailfile.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        result.error = QStringLiteral("ファイルを開けません: ") + QFileInfo(doc.Mailfile).fileName();
        return result;
    }
    // The file is read a slice at a time: a large document is not held
    // whole in memory beside the rows made from it.
    result = runLoad(doc, QFileInfo(doc.Mailfile).fileName(), file.size(), options, [&](Reader &reader) {
        const qsizetype slice = qMax<qsizetype>(options.readSlice, 1);
        QByteArray buf(slice, Qt::Uninitialized);
        qsizetype held = 0; // the start of a line the last slice cut
        qint64 offset = 0;
        for (;;) {
            if (buf.size() - held < slice)
                buf.resize(held + slice);
            const qint64 n = file.read(buf.data() + held, slice);
            // A read error ends the file where it stopped, as the end would.
            const bool atEnd = n <= 0;
            held += qMax<qint64>(n, 0);
            const qsizetype used = reader.feed(buf.constData(), held, offset, atEnd);
            if (reader.cancelled())
                return false;
            offset += used;
            held -= used;
            if (held > 0 && used > 0)
                std::memmove(buf.data(), buf.constData() + used, std::size_t(held));
            if (atEnd)
                return true;
        }
    });
    file.close();
    const QFileInfo fi(doc.Mailfile);
    doc.Status_DocumentFileLocked = !fi.isWritable() || isDocumentLocked(doc.Mailfile);
    return result;
}

} // namespace qvl
