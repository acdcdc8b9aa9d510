/*
 * Checks, ahead of a send, every row a send would write to, using the run's own composition code
 * so the findings match what would go out. prepare collects the row ids and composes the run once.
 * checkDocument then reports template-wide problems: unknown tags, faulty statements, attachment
 * files and references, characters the charset cannot carry, and size. It also sets flags telling
 * checkRecipient which per-recipient looks are still needed. Work is driven either by the
 * single-shot zero-interval timer, which calls slice again and again, or synchronously by runToEnd
 * and runFor. Every path ends in finish, which emits progress and finished once, while problems
 * pile up in m_problems in the order found.
 */
#include "delivery/PreflightCheck.h"

#include "app/ErrorLog.h"
#include "delivery/SmtpProtocol.h"
#include "document/RecipientTable.h"
#include "merge/MergeContext.h"
#include "merge/MergeTags.h"
#include "merge/StatementSyntax.h"
#include "mime/CharsetCheck.h"
#include "mime/ComposeRun.h"
#include "mime/Send_Message.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

namespace qvl {

const QString PreflightCheck::kAddressField = QStringLiteral("メールアドレス");
const QString PreflightCheck::kAttachmentField = QStringLiteral("添付ファイル");
const QString PreflightCheck::kMessageField = QStringLiteral("メッセージ");

namespace {

// Class name given to eventAt for the guarded slice.
const char *const kCls = "PreflightCheck";
// The field names of the character-set check, which the tag and statement
// findings share so the report speaks of each text by one name.
const QString kSubject = QStringLiteral("件名");
const QString kBody = QStringLiteral("本文");
const QString kSignature = QStringLiteral("署名");
// The name between these delimiters is taken literally, with no escape for a double quote inside
// it.
const QString kRefOpen = QStringLiteral("{ファイル:\"");
const QString kRefClose = QStringLiteral("\"}");

QString headerField(const QString &name)
{
    // The name is trimmed, so templateTextOf, which builds the same string from each header row,
    // finds the row again.
    return QStringLiteral("ヘッダ「%1」").arg(name.trimmed());
}

// A bracketed word that was meant as a tag: short, one line, some letters,
// and none of the characters of markup, style sheets or statements.
bool looksLikeTag(QStringView inner)
{
    // "[Name]" passes; "[1]" has no letter and "[a=b]" holds a markup character, so neither is
    // taken for a tag.
    if (inner.isEmpty() || inner.size() > 40 || inner.compare(u"FALSE", Qt::CaseInsensitive) == 0)
        return false;
    bool letter = false;
    for (QChar c : inner) {
        switch (c.unicode()) {
        case u'[':
        case u'\r':
        case u'\n':
        case u'\t':
        case u'<':
        case u'>':
        case u'"':
        case u'\'':
        case u'=':
        case u'{':
        case u'}':
        case u';':
            return false;
        default:
            letter = letter || c.isLetter();
        }
    }
    return letter;
}

int editDistance(QStringView a, QStringView b)
{
    // Case-folded Levenshtein distance kept in one row plus a diagonal, using O(|b|) memory. For
    // "Nmae" against "Name" it returns 2, since a swap costs two substitutions.
    QList<int> row(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int up = row[j];
            const bool same = a[i - 1].toCaseFolded() == b[j - 1].toCaseFolded();
            row[j] = std::min({up + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            // The old row[j], before this step overwrote it, is the diagonal for column j+1.
            diagonal = up;
        }
    }
    return row[b.size()];
}

// The names of the file references "{ファイル:"name"}" of a text.
QStringList referencesIn(const QString &text)
{
    QStringList out;
    // Once an opening has no closing, no later reference is looked for.
    for (qsizetype p = text.indexOf(kRefOpen); p >= 0; p = text.indexOf(kRefOpen, p + 1)) {
        const qsizetype start = p + kRefOpen.size();
        const qsizetype end = text.indexOf(kRefClose, start);
        if (end < 0)
            break;
        out << text.mid(start, end - start);
    }
    return out;
}

// A folder or file name of the path that starts with a dot.
QString hiddenPart(const QString &path)
{
    // For "/home/u/.cache/x.pdf" this returns ".cache"; "." and ".." are not counted, and only the
    // first such part is returned.
    const QStringList parts = QDir::fromNativeSeparators(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts)
        if (part.startsWith(QLatin1Char('.')) && part != QLatin1String(".") && part != QLatin1String(".."))
            return part;
    return {};
}

} // namespace

PreflightCheck::PreflightCheck(const RecipientTable &table, RunTexts texts, PreflightOptions options,
                               QObject *parent)
    : QObject(parent)
    , m_table(&table)
    , m_texts(std::move(texts))
    , m_options(std::move(options))
{
    if (m_options.homePath.isEmpty())
        m_options.homePath = QDir::homePath();
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    // The slice is run guarded; if it neither finished nor rescheduled the timer, the check is
    // ended here.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        guarded(eventAt(kCls, "Slice"), [&] { slice(); });
        // A fault in a slice ends the check rather than leaving it waiting.
        if (!m_finished && !m_timer.isActive())
            finish();
    });
}

PreflightCheck::~PreflightCheck() = default;

void PreflightCheck::start()
{
    // Only the first call starts the timer; later calls do nothing.
    if (m_started)
        return;
    m_started = true;
    m_timer.start();
}

void PreflightCheck::cancel()
{
    if (m_finished)
        return;
    // Set before finish, so isCancelled() already holds when finished() is emitted.
    m_cancelled = true;
    m_timer.stop();
    finish();
}

void PreflightCheck::runToEnd()
{
    m_started = true;
    // Stopping the timer keeps a pending slice from running alongside; the loop still stops if a
    // slot cancels the check from within.
    m_timer.stop();
    if (!m_prepared)
        prepare();
    while (!m_finished && m_next < m_ids.size())
        checkRecipient(m_ids.at(m_next++));
    finish();
}

bool PreflightCheck::runFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    if (!m_prepared)
        prepare();
    // With ms <= 0 the preparation still runs but no recipient is checked. The loop does not look
    // at m_cancelled.
    while (!m_finished && m_next < m_ids.size() && clock.elapsed() < ms)
        checkRecipient(m_ids.at(m_next++));
    // Left unfinished when recipients remain; start() then continues from m_next.
    if (m_next >= m_ids.size())
        finish();
    return m_finished;
}

void PreflightCheck::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT progress(int(m_next), int(m_ids.size()));
    Q_EMIT finished();
}

void PreflightCheck::slice()
{
    if (m_finished)
        return;
    QElapsedTimer clock;
    clock.start();
    if (!m_prepared) {
        // The first slice only prepares and reports 0 of total, so the document-wide work and the
        // first recipients fall into different slices.
        prepare();
        Q_EMIT progress(0, int(m_ids.size()));
    } else {
        while (m_next < m_ids.size() && !m_cancelled) {
            checkRecipient(m_ids.at(m_next++));
            // Time is looked at after each recipient, so a slice checks at least one even when it
            // takes longer than sliceMs.
            if (clock.elapsed() >= m_options.sliceMs)
                break;
        }
        Q_EMIT progress(int(m_next), int(m_ids.size()));
    }
    if (m_cancelled || m_finished)
        return;
    // With the table gone (the QPointer is null), nothing more can be checked.
    if (m_next >= m_ids.size() || !m_table)
        finish();
    else
        m_timer.start();
}

void PreflightCheck::prepare()
{
    // Set first, so preparation runs at most once even if it does not complete.
    m_prepared = true;
    if (!m_table)
        return;
    const RecipientTable &t = *m_table;
    // The rows a normal send takes, and the checked ones it leaves out for
    // want of an "@" (they are named: they would go nowhere unnoticed).
    int addressed = 0;
    for (int r = 0; r < t.rowCount(); ++r) {
        if (t.isDetailRow(r) || !t.isChecked(r))
            continue;
        const QStringView address = t.cellView(r, RecipientColumn::Address);
        const QStringView status = t.cellView(r, RecipientColumn::Status);
        if (address.isEmpty() || status == QLatin1String(RecipientStatus::Sent) ||
            status == QLatin1String(RecipientStatus::Unconfirmed))
            continue;
        m_ids.append(t.rowId(r));
        // Rows without "@" stay in m_ids, so checkRecipient names them, but only rows with "@"
        // count toward totalRecipients.
        if (address.contains(u'@'))
            ++addressed;
    }
    // Set before composeRun, so the composed run carries this count.
    m_texts.totalRecipients = addressed;
    // A page by address is not fetched for the check: its body is left out.
    if (m_texts.format == FormatWebPage && !m_texts.webPage)
        m_texts.webPage = QString();
    // The callback given to composeRun ignores every string passed to it.
    RunComposition c = composeRun(m_texts, [](const QString &) {});
    m_run = std::move(c.run);
    // Built on the composed run, so it must follow m_run.
    m_charset = std::make_unique<CharsetCheck>(*m_run);

    const QString from = m_run->header.fromAddress.trimmed();
    // The domain after the first "@" of the sender; with no "@" nothing follows the "@" of the id.
    m_messageId = QStringLiteral("<00000000000000.0000000000@%1>").arg(from.section(QLatin1Char('@'), 1));
    checkDocument();
}

void PreflightCheck::add(PreflightProblem::Kind kind, RecipientId id, const QString &field,
                         const QString &text)
{
    m_problems.append({kind, id, field, text});
}

void PreflightCheck::checkDocument()
{
    const ComposeRun &run = *m_run;
    // The web-page format carries no template body, so the body checks are skipped for it.
    const bool hasBody = run.format != FormatWebPage;
    MergeContext ctx(m_texts.tagNames);
    // Every tag text the merge knows is collected here, for the suggestions in checkTags.
    for (int step = 0; step < MergeTags::StepCount; ++step)
        m_tagTexts << MergeTags::tagText(step, ctx);

    checkTags(kSubject, run.Subject);
    if (hasBody)
        checkTags(kBody, run.Body);
    checkTags(kSignature, run.Signature);
    for (const CustomHeaderRow &row : run.header.customHeaders)
        if (!row.name.trimmed().isEmpty())
            checkTags(headerField(row.name), row.value);

    const qsizetype before = m_problems.size();
    checkStatements(kSubject, run.Subject, kNoRecipient);
    if (hasBody)
        checkStatements(kBody, run.Body, kNoRecipient);
    // A recipient's value can break a statement that parses as written (a
    // "]" or a double quote in a name): then each message is looked at.
    m_statementsPerRecipient =
        m_problems.size() == before && (StatementSyntax::hasStatements(run.Subject) ||
                                        (hasBody && StatementSyntax::hasStatements(run.Body)));

    // This must come before the reference loop, since it fills m_listedNames and m_missingNames.
    checkAttachmentFiles();
    if (hasBody) {
        const QString refs = run.Body + run.StyledTextHTMLCode;
        for (const QString &name : referencesIn(refs)) {
            // A name holding a tag is known only after the merge, so it is left to checkReferences
            // for each recipient.
            if (name.contains(QLatin1Char('['))) {
                m_referencesByTag = true;
                continue;
            }
            const QString key = name.toLower();
            // Names are compared in lower case, so "A.pdf" and "a.pdf" are one reference;
            // m_plainRefs also lets checkReferences skip names already judged here.
            if (m_plainRefs.contains(key))
                continue;
            m_plainRefs.insert(key);
            if (m_missingNames.contains(key))
                continue; // named with its row already
            if (!m_listedNames.contains(key))
                add(PreflightProblem::Kind::MissingFile, kNoRecipient, kBody,
                    QStringLiteral("添付ファイル「%1」はリストにありません").arg(name));
        }
    }

    // Computed with an empty entry, this is the template's own set; checkRecipient skips these
    // fields so they are not reported again for each row.
    m_templateUncarried = m_charset->uncarriedFields(RecipientEntry());
    for (const QString &field : std::as_const(m_templateUncarried))
        add(PreflightProblem::Kind::UncarriedCharacters, kNoRecipient, field,
            QStringLiteral("文字セット %1 で表せない文字「%2」があります")
                .arg(run.charset.Prefs_CharSet(), uncarriedCharacters(templateTextOf(field))));

    m_sizePerRecipient = false;
    // If the template message alone is over the limit it is reported once and per-recipient sizing
    // is skipped; the web-page format is never sized.
    if (hasBody) {
        Send_Message message(run, RecipientContext{RecipientEntry(), m_messageId});
        const qint64 size = message.wireSize();
        if (size > m_options.sizeLimit)
            add(PreflightProblem::Kind::Oversized, kNoRecipient, kMessageField,
                QStringLiteral("メッセージのサイズ %1 が上限 %2 を超えています")
                    .arg(sizeText(size), sizeText(m_options.sizeLimit)));
        else
            m_sizePerRecipient = true;
    }
}

void PreflightCheck::checkTags(const QString &field, const QString &text)
{
    if (!text.contains(QLatin1Char('[')))
        return;
    // What the merge leaves of the text is what no tag took.
    const QString merged = m_run->processTags ? m_run->processTags(text, RecipientEntry()) : text;
    QSet<QString> seen;
    // The scan resumes one past each "[", so in "[[x]]" the inner "[x" fails looksLikeTag and the
    // next pass finds "x".
    for (qsizetype i = merged.indexOf(QLatin1Char('[')); i >= 0;
         i = merged.indexOf(QLatin1Char('['), i + 1)) {
        const qsizetype close = merged.indexOf(QLatin1Char(']'), i + 1);
        if (close < 0)
            break;
        const QStringView inner = QStringView(merged).sliced(i + 1, close - i - 1);
        // "[text](address)" is a link written in brackets.
        if (!looksLikeTag(inner) || (close + 1 < merged.size() && merged.at(close + 1) == QLatin1Char('(')))
            continue;
        QString token = QLatin1Char('[') + inner.toString() + QLatin1Char(']');
        if (i > 0 && merged.at(i - 1) == QLatin1Char('[') && close + 1 < merged.size() &&
            merged.at(close + 1) == QLatin1Char(']'))
            token = QLatin1Char('[') + token + QLatin1Char(']'); // the field of a condition
        // Repeats are dropped ignoring case, within this one field.
        if (seen.contains(token.toLower()))
            continue;
        seen.insert(token.toLower());
        QString closest;
        // The start value of 3 lies above any allowed distance. Ties keep the tag found first.
        // "Adress" against "Address" is distance 1 with 2 allowed, so it is suggested. "Nmae"
        // against "Name" is distance 2, but with both 4 long only 1 is allowed, so there is no
        // suggestion.
        int best = 3;
        for (const QString &known : std::as_const(m_tagTexts)) {
            // The first and last characters, the brackets, are dropped before comparing.
            const QStringView name = QStringView(known).sliced(1, known.size() - 2);
            if (name.isEmpty())
                continue;
            const int d = editDistance(inner, name);
            const int allowed = std::max<qsizetype>(inner.size(), name.size()) <= 4 ? 1 : 2;
            if (d <= allowed && d < best) {
                best = d;
                closest = known;
            }
        }
        add(PreflightProblem::Kind::UnknownTag, kNoRecipient, field,
            closest.isEmpty() ? QStringLiteral("不明なタグ %1").arg(token)
                              : QStringLiteral("不明なタグ %1（%2 の誤りですか？）").arg(token, closest));
    }
}

void PreflightCheck::checkStatements(const QString &field, const QString &text, RecipientId id)
{
    for (const StatementSyntax::Fault &f : StatementSyntax::check(text)) {
        const QString what = QStringLiteral("条件文「%1」：%2").arg(f.excerpt, f.text);
        add(PreflightProblem::Kind::BadStatement, id, field,
            id == kNoRecipient ? what : QStringLiteral("差し込んだ値で") + what);
    }
}

void PreflightCheck::checkAttachmentFiles()
{
    // Empty when the home folder cannot be resolved; then every attached file is listed as outside
    // it.
    const QString home = QDir(m_options.homePath).canonicalPath();
    for (const AttachmentRow &row : std::as_const(m_run->attachments)) {
        // std::as_const keeps the list from detaching, so the row's address lies inside
        // constData() and gives its index.
        const qsizetype r = &row - m_run->attachments.constData();
        if (m_run->prepared && !m_run->prepared->entry(r))
            continue; // could not be prepared: not sent, reported below as missing
        m_listedNames.insert(row.name.toLower());
    }
    for (const auto &[name, path] : std::as_const(m_texts.attachments)) {
        const QFileInfo info(path);
        // A name counts as missing when its path is not a file or its row could not be prepared.
        if (!info.isFile() || !m_listedNames.contains(name.toLower())) {
            m_missingNames.insert(name.toLower());
            add(PreflightProblem::Kind::MissingFile, kNoRecipient, kAttachmentField,
                QStringLiteral("添付ファイル「%1」が見つかりません（%2）")
                    .arg(name, QDir::toNativeSeparators(path)));
            continue;
        }
        // A document from someone else can name any readable file: what
        // lies in hidden folders or outside the home is shown for the user
        // to confirm, by where the file really is (links followed).
        const QString real = info.canonicalFilePath();
        // Both the path as written and the resolved one are tried, so a link into or out of a
        // hidden folder is caught either way.
        QString hidden = hiddenPart(info.absoluteFilePath());
        if (hidden.isEmpty())
            hidden = hiddenPart(real);
        if (!hidden.isEmpty())
            add(PreflightProblem::Kind::HiddenFolder, kNoRecipient, kAttachmentField,
                QStringLiteral("添付ファイル「%1」は隠しフォルダ「%2」の中にあります（%3）")
                    .arg(name, hidden, QDir::toNativeSeparators(real)));
        // The trailing "/" keeps "/home/user2" from passing as inside "/home/user".
        if (home.isEmpty() || !real.startsWith(home + QLatin1Char('/')))
            add(PreflightProblem::Kind::OutsideHome, kNoRecipient, kAttachmentField,
                QStringLiteral("添付ファイル「%1」はホームフォルダの外にあります（%2）")
                    .arg(name, QDir::toNativeSeparators(real)));
    }
}

void PreflightCheck::checkRecipient(RecipientId id)
{
    if (!m_table)
        return;
    const RecipientTable &t = *m_table;
    // The row is found by id, since rows may have moved since preparation.
    const int row = t.rowOfId(id);
    // Removed or unchecked since the check began: no longer part of a send.
    if (row < 0 || t.isDetailRow(row) || !t.isChecked(row))
        return;
    const RecipientEntry entry =
        RecipientEntry::fromRow(id, row, [&](int column) { return t.cellView(row, column); });
    const QString address = entry.address().toString();
    // Without "@" nothing else about this recipient is checked.
    if (!address.contains(QLatin1Char('@'))) {
        add(PreflightProblem::Kind::BadAddress, id, kAddressField,
            QStringLiteral("メールアドレス「%1」に @ がないため送信されません").arg(address));
        return;
    }
    // The test the connection makes before RCPT TO.
    if (!smtp::isSafeCommandText(address))
        add(PreflightProblem::Kind::BadAddress, id, kAddressField,
            QStringLiteral("メールアドレスに改行が含まれています"));
    else if (!smtp::isEnvelopeAddress(address))
        add(PreflightProblem::Kind::BadAddress, id, kAddressField,
            QStringLiteral("メールアドレス「%1」はサーバーに受け付けられない形式です").arg(address));

    const ComposeRun &run = *m_run;
    const QStringList fields = m_charset->uncarriedFields(entry);
    for (const QString &field : fields) {
        if (m_templateUncarried.contains(field))
            continue;
        QString values;
        // Every field value of the entry is searched for the characters, not only the values
        // merged into that field.
        for (int f = 0; f < RecipientEntry::kFieldCount; ++f)
            values += entry.field(RecipientEntry::Field(f));
        add(PreflightProblem::Kind::UncarriedCharacters, id, field,
            QStringLiteral("文字セット %1 で表せない文字「%2」があります")
                .arg(run.charset.Prefs_CharSet(), uncarriedCharacters(values)));
    }

    // The body merged once serves both looks at it.
    const bool bodyMerged =
        run.processTags && run.format != FormatWebPage && (m_statementsPerRecipient || m_referencesByTag);
    const QString taggedBody = bodyMerged ? run.processTags(run.Body, entry) : QString();
    if (m_statementsPerRecipient && run.processTags) {
        // The subject is merged whenever processTags exists, while the body check depends on
        // bodyMerged.
        checkStatements(kSubject, run.processTags(run.Subject, entry), id);
        if (bodyMerged)
            checkStatements(kBody, taggedBody, id);
    }
    if (m_referencesByTag)
        checkReferences(entry, bodyMerged ? taggedBody : run.Body);
    if (m_sizePerRecipient) {
        Send_Message message(run, RecipientContext{entry, m_messageId});
        const qint64 size = message.wireSize();
        if (size > m_options.sizeLimit)
            add(PreflightProblem::Kind::Oversized, id, kMessageField,
                QStringLiteral("メッセージのサイズ %1 が上限 %2 を超えています")
                    .arg(sizeText(size), sizeText(m_options.sizeLimit)));
    }
}

void PreflightCheck::checkReferences(const RecipientEntry &entry, const QString &taggedBody)
{
    const ComposeRun &run = *m_run;
    const auto select = [&](const QString &tagged) {
        return run.selectText ? run.selectText(tagged, entry) : tagged;
    };
    QString text = select(taggedBody);
    if (!run.StyledTextHTMLCode.isEmpty())
        text +=
            select(run.processTags ? run.processTags(run.StyledTextHTMLCode, entry) : run.StyledTextHTMLCode);
    QSet<QString> seen;
    for (const QString &name : referencesIn(text)) {
        const QString key = name.toLower();
        // An empty value names no file: that recipient gets none, as meant.
        if (name.isEmpty() || m_plainRefs.contains(key) || m_listedNames.contains(key) || seen.contains(key))
            continue;
        seen.insert(key);
        add(PreflightProblem::Kind::MissingFile, entry.id(), kAttachmentField,
            m_missingNames.contains(key)
                ? QStringLiteral("添付ファイル「%1」が見つかりません").arg(name)
                : QStringLiteral("添付ファイル「%1」はリストにありません").arg(name));
    }
}

QString PreflightCheck::uncarriedCharacters(const QString &text) const
{
    QString out;
    const EncodingState &set = m_run->charset;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is kept together as one character; a high surrogate at the end of the
        // text is taken alone.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString c = text.mid(i, length);
        i += length - 1;
        // ASCII is taken as carried. The list stops at ten distinct characters.
        if (c.at(0).unicode() < 128 || out.contains(c) || set.canCarry(c))
            continue;
        out += c;
        if (out.size() >= 10)
            break;
    }
    return out;
}

QString PreflightCheck::templateTextOf(const QString &field) const
{
    const ComposeRun &run = *m_run;
    // Maps a field name back to its template text; the body and signature include their styled
    // HTML.
    if (field == kSubject)
        return run.Subject;
    if (field == kBody)
        return run.Body + run.StyledTextHTMLCode;
    if (field == kSignature)
        return run.Signature + run.StyledTextSigCode;
    for (const CustomHeaderRow &row : run.header.customHeaders)
        if (headerField(row.name) == field)
            return row.value;
    // The sender's name, the To of an unpersonalised message, file names.
    QString rest = run.header.fromName + run.header.defaultToHeader;
    for (const AttachmentRow &a : run.attachments)
        rest += a.name;
    return rest;
}

QString PreflightCheck::sizeText(qint64 bytes) const
{
    const QLocale c = QLocale::c();
    // The C locale always writes "." as the decimal point: 1536 bytes gives "1.5 KB" and 10485760
    // gives "10.0 MB".
    if (bytes >= 1024 * 1024)
        return c.toString(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
    return c.toString(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

} // namespace qvl
