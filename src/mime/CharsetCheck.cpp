/*
 * Decides, recipient by recipient, which parts of a message the run's character set cannot write,
 * and builds a UTF-8 copy of a run for the messages that fail. The constructor settles two flags
 * once per run. uncarriedFields uses them to skip the full merge for most entries; otherwise each
 * text is merged for the entry through the run's processTags and selectText before the set is
 * asked.
 */
#include "mime/CharsetCheck.h"

#include "mime/CharacterSets.h"
#include "mime/ComposeRun.h"

namespace qvl {

namespace {
// The fields as the pre-send question names them.
const QString kSubject = QStringLiteral("件名");
const QString kBody = QStringLiteral("本文");
const QString kSignature = QStringLiteral("署名");
const QString kFromName = QStringLiteral("差出人名");
const QString kTo = QStringLiteral("宛先");
const QString kAttachmentName = QStringLiteral("添付ファイル名");

bool isAscii(QStringView s)
{
    for (QChar c : s)
        if (c.unicode() > 127)
            return false;
    return true;
}

// Labels a custom header by its trimmed name: " X-Tag " becomes ヘッダ「X-Tag」.
QString customHeaderField(const QString &name)
{
    return QStringLiteral("ヘッダ「%1」").arg(name.trimmed());
}
} // namespace

CharsetCheck::CharsetCheck(const ComposeRun &run)
    : m_run(run)
    , m_everything(run.charset.carriesEverything())
{
    // With m_everything set, m_templatesCarried stays false; uncarriedFields returns before it
    // reads that flag.
    if (m_everything)
        return;
    // Merged for an entry without values, the texts hold everything but the
    // recipients' own values: the fixed words, the tags' dates and counts,
    // and, unselected, every branch of their conditions.
    m_templatesCarried = fieldsOf(RecipientEntry(), false).isEmpty();
}

bool CharsetCheck::entryCarried(const RecipientEntry &entry) const
{
    for (int f = 0; f < RecipientEntry::kFieldCount; ++f) {
        const QStringView v = entry.field(RecipientEntry::Field(f));
        // ASCII-only values pass without asking the set; only the others go to canCarry.
        if (!isAscii(v) && !m_run.charset.canCarry(v.toString()))
            return false;
    }
    return true;
}

QStringList CharsetCheck::uncarriedFields(const RecipientEntry &entry) const
{
    if (m_everything)
        return {};
    // Only what the recipient adds can fail: most entries stop here.
    if (m_templatesCarried && entryCarried(entry))
        return {};
    // Either the templates fail on their own or some value of the entry cannot be written, so the
    // full merge, with the entry's own branch choices, names the fields.
    return fieldsOf(entry, true);
}

QStringList CharsetCheck::fieldsOf(const RecipientEntry &entry, bool selectBranches) const
{
    const auto tags = [&](const QString &t) { return m_run.processTags ? m_run.processTags(t, entry) : t; };
    const auto select = [&](const QString &t) {
        return selectBranches && m_run.selectText ? m_run.selectText(t, entry) : t;
    };
    const auto carried = [&](const QString &t) { return m_run.charset.canCarry(t); };

    QStringList out;
    if (!carried(select(tags(m_run.Subject))))
        out << kSubject;
    // Web-page mailings skip the body check. The signature is merged but never branch-selected,
    // and the sender name is tested as typed, without tags.
    if (m_run.format != FormatWebPage &&
        !(carried(select(tags(m_run.Body))) && carried(select(tags(m_run.StyledTextHTMLCode)))))
        out << kBody;
    if (!(carried(tags(m_run.Signature)) && carried(tags(m_run.StyledTextSigCode))))
        out << kSignature;
    if (!carried(m_run.header.fromName))
        out << kFromName;
    // A personalised To is tested as surname, blank, given name; otherwise the run's fixed To
    // header.
    const QString to = m_run.header.personalised
                           ? entry.surname().toString() + QLatin1Char(' ') + entry.givenName().toString()
                           : m_run.header.defaultToHeader;
    if (!carried(to))
        out << kTo;
    for (const CustomHeaderRow &row : m_run.header.customHeaders)
        if (!row.name.trimmed().isEmpty() && !carried(tags(row.value)))
            out << customHeaderField(row.name);
    // The attachment-name field is named at most once, however many names fail.
    for (const AttachmentRow &a : m_run.attachments) {
        if (!carried(a.name)) {
            out << kAttachmentName;
            break;
        }
    }
    return out;
}

ComposeRun inUtf8(const ComposeRun &run)
{
    ComposeRun out = run;
    out.charset.SetEncoding(CharacterSets::kUtf8Code);
    // The cached parts were made for the old set; clearing them makes the first UTF-8 message
    // build them again.
    out.derived.reset();
    const QString from =
        QStringLiteral("text/html; charset=") + run.charset.Prefs_CharSet() + QLatin1Char('"');
    const QString to = QStringLiteral("text/html; charset=UTF-8\"");
    // Only the first occurrence in each HTML text is swapped, case-sensitively: with label
    // Shift_JIS, «text/html; charset=Shift_JIS"» becomes «text/html; charset=UTF-8"».
    for (QString *html : {&out.StyledTextHTMLCode, &out.StyledTextSigCode}) {
        const qsizetype at = html->indexOf(from);
        if (at >= 0)
            html->replace(at, from.size(), to);
    }
    return out;
}

} // namespace qvl
