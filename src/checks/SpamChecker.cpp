/*
 * Implements the rule-based spam check. Mail_SpamChecker runs the subject, body, signature,
 * server, group, address, To-header and recipient-table rules in that fixed order, and each rule
 * that fires adds one line to a Report. The matching predicates and address splitters are public
 * functions used by those rules. Progress is stepped inside the long loops but never cancels.
 * Matches ignore case except where a plain contains is called without kCase.
 */
#include "checks/SpamChecker.h"

#include "document/ProgressReporter.h"
#include "document/RecipientTable.h"

#include <array>

namespace qvl::SpamChecker {

const QString kReverseLookupPage = QStringLiteral("https://mxtoolbox.com/ReverseLookup.aspx");

namespace {

constexpr auto kCase = Qt::CaseInsensitive;

// The texts of the editors end their lines with CR, files and the clipboard
// with LF: either is a line end here.
bool isLineEnd(QChar c)
{
    return c == u'\r' || c == u'\n';
}

bool isStop(QChar c)
{
    return c == u' ' || c == u'.' || c == u'!' || c == u'?' || isLineEnd(c);
}

// Holds when W occurs at `from` or later right after a character accepted by
// `before` and right before a stop.
template<typename Before>
bool occursBetween(QStringView text, QStringView word, Before before)
{
    // The search starts at index 1 and needs at > 0, because a word at the very start is handled
    // separately in Mail_SpamCheckSingle. A match that reaches the end of the text never counts
    // here, since a stop character must follow.
    for (qsizetype at = text.indexOf(word, 1, kCase); at > 0; at = text.indexOf(word, at + 1, kCase)) {
        const qsizetype end = at + word.size();
        if (before(text.at(at - 1)) && end < text.size() && isStop(text.at(end)))
            return true;
    }
    return false;
}

void step(ProgressReporter *progress)
{
    // The check has no cancel: the report is made whole.
    if (progress)
        (void)progress->step(0);
}

class Report
{
public:
    // Example: add(2, "Subject contains \"free\"") appends 2|Subject contains "free" and a line
    // end.
    void add(int severity, const QString &message)
    {
        m_text += QString::number(severity) + u'|' + message + u'\n';
    }
    [[nodiscard]] QString text() const { return m_text; }

private:
    QString m_text;
};

QString quoted(QStringView text)
{
    return QString(u'"' + text.toString() + u'"');
}

// True only when every part occurs, in any order and ignoring case; an empty list gives true.
bool hasAll(QStringView text, std::initializer_list<const char16_t *> parts)
{
    for (const char16_t *p : parts) {
        if (!text.contains(QStringView(p), kCase))
            return false;
    }
    return true;
}

const std::array<const char16_t *, 8> kAddressWords = {u"sales@",    u"success.", u"success@", u"mail@",
                                                       u"@public",   u"@savvy",   u"profits@", u"hello@"};

void addressRules(Report &r, QStringView address, const QString &name, const SpamLists &lists, bool replyTo)
{
    const double n = leadingNumber(localPart(address).left(8));
    if (n > 0 && n < 99999999)
        r.add(2, QStringLiteral("First 8 characters of %1 are digits").arg(name));
    for (const char16_t *w : kAddressWords) {
        if (address.contains(QStringView(w), kCase))
            r.add(2, name + QStringLiteral(" contains ") + quoted(QStringView(w)));
    }
    // The free-mail test compares the trimmed domain with each entry as a whole, so a subdomain of
    // a listed domain does not match.
    if (Mail_SpamCheckAnonymousSender(domainPart(address), lists.freeMailDomains)) {
        const QString shown = quoted(address.trimmed());
        r.add(1, replyTo ? QStringLiteral("Reply-To is an anonymous free address: ") + shown
                         : QStringLiteral("From is an anonymous free address: ") + shown);
    }
}

} // namespace

// With the word "free", the texts "free", "Free gifts", "Get free now" and "a\nfree." match.
// "freedom", "carefree now" and "Totally free" do not; the last fails because nothing follows the
// word.
bool Mail_SpamCheckSingle(QStringView text, QStringView word)
{
    if (text.compare(word, kCase) == 0)
        return true;
    if (text.startsWith(word, kCase) && text.size() > word.size() && isStop(text.at(word.size())))
        return true;
    if (occursBetween(text, word, [](QChar c) { return c == u' '; }))
        return true;
    return occursBetween(text, word, isLineEnd);
}

bool Mail_SpamCheckDateinSubject(QStringView subject)
{
    // Each month is searched as its number followed by 月, so "12月" is found; this search is
    // case-sensitive.
    for (int month = 1; month <= 12; ++month) {
        if (subject.contains(QString(QString::number(month) + u'月')))
            return true;
    }
    // Otherwise two of the same separator suffice: "Issue 2024/05" has one slash and fails,
    // "2024-05-01" passes, and so does "a.b.c".
    return subject.count(u'/') >= 2 || subject.count(u'-') >= 2 || subject.count(u'.') >= 2;
}

bool Mail_SpamCheckSerialInSubject(QStringView subject, ProgressReporter *progress)
{
    // Splitting on single blanks leaves empty pieces between repeated blanks; these give 0 and
    // never fire. "Issue 12" passes on "12", but "#12 news" fails because "#12" starts with no
    // number.
    for (QStringView piece : subject.split(u' ')) {
        const double n = leadingNumber(piece);
        step(progress);
        // Truncated to a whole number before the test.
        if (n >= 1 && n < 99999999)
            return true;
    }
    return false;
}

bool Mail_SpamCheckAnonymousSender(QStringView domain, const QStringList &freeMailDomains)
{
    for (const QString &d : freeMailDomains) {
        if (domain.compare(d, kCase) == 0)
            return true;
    }
    return false;
}

double leadingNumber(QStringView text)
{
    qsizetype i = 0;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
        ++i;
    const qsizetype digitsFrom = i;
    while (i < text.size() && text.at(i).isDigit() && text.at(i).unicode() < 128)
        ++i;
    bool digits = i > digitsFrom;
    if (i < text.size() && text.at(i) == u'.') {
        const qsizetype fraction = ++i;
        while (i < text.size() && text.at(i).isDigit() && text.at(i).unicode() < 128)
            ++i;
        digits = digits || i > fraction;
    }
    if (!digits)
        return 0;
    return text.left(i).toString().toDouble();
}

QStringView rawDomain(QStringView address)
{
    const qsizetype at = address.indexOf(u'@');
    if (at < 0)
        return {};
    const qsizetype next = address.indexOf(u'@', at + 1);
    // With a second "@" the domain stops before it, so "a@b@c" gives "b"; nothing is trimmed here.
    return next < 0 ? address.mid(at + 1) : address.mid(at + 1, next - at - 1);
}

QStringView localPart(QStringView address)
{
    const qsizetype at = address.indexOf(u'@');
    return at < 0 ? address : address.left(at);
}

QStringView domainPart(QStringView address)
{
    const qsizetype at = address.indexOf(u'@');
    if (at < 0)
        return {};
    return rawDomain(address).trimmed();
}

QString Mail_SpamChecker(const SpamCheckInput &in, const SpamLists &lists, ProgressReporter *progress)
{
    if (progress)
        progress->begin(QStringLiteral("迷惑メールルールを確認中..."), QStringLiteral("IconDocument"), 0);
    Report r;

    // Subject.
    const QString &subject = in.subject;
    // A subject with no letters, such as "2024", equals its upper-case form and fires this rule
    // too.
    if (!subject.trimmed().isEmpty() && subject == subject.toUpper())
        r.add(2, QStringLiteral("Subject is capitalized"));
    for (const char16_t *w : {u"special promotion", u"To:", u"To :", u"free", u"hello", u"Guarantee",
                              u"Guaranteed", u"advertisement"}) {
        // Subject words use the whole-word match, so "free" fires on "Get free now" but not on
        // "freedom". The characters below use a plain, case-sensitive contains instead.
        if (Mail_SpamCheckSingle(subject, QStringView(w)))
            r.add(2, QStringLiteral("Subject contains ") + quoted(QStringView(w)));
    }
    for (const char16_t *c : {u"$", u"!", u"?", u"*", u"^"}) {
        if (subject.contains(QStringView(c)))
            r.add(2, QStringLiteral("Subject contains ") + quoted(QStringView(c)));
    }
    if (subject.contains(QStringLiteral("   ")))
        r.add(2, QStringLiteral("Subject contains a lot of white spaces"));
    if (!Mail_SpamCheckDateinSubject(subject))
        r.add(0, QStringLiteral("Subject doesn't contain date or month name (e.g December 10, 2004)"));
    const QStringView head(subject);
    // Only the very start counts, ignoring case: "[news] Spring" passes, while "Re: [News]" gets
    // the finding.
    if (head.left(6).compare(u"[News]", kCase) != 0 && head.left(6).compare(u"[List]", kCase) != 0
        && head.left(11).compare(u"[In review]", kCase) != 0)
        r.add(0, QStringLiteral("Subject doesn't start with a header like [News], [List], [In review]"));
    if (!Mail_SpamCheckSerialInSubject(subject, progress))
        r.add(0, QStringLiteral("Subject doesn't contain a frequency serial number"));

    // Body and signature.
    const QString &body = in.body;
    if (body.size() < 5000)
        r.add(0, QStringLiteral("Body length is smaller than 5,000 characters"));
    // Each list word is a whole-word match, with one progress step per word whether it fires or
    // not.
    for (const QString &w : lists.words) {
        if (Mail_SpamCheckSingle(body, w))
            r.add(2, QStringLiteral("Body contains ") + quoted(w));
        step(progress);
    }
    for (const char16_t *t : {u"$$", u"!!", u"**", u"^^", u"///////////////", u"-online"}) {
        if (body.contains(QStringView(t), kCase))
            r.add(2, QStringLiteral("Body contains ") + quoted(QStringView(t)));
    }
    if (hasAll(body, {u",000", u"!!", u"$"}))
        r.add(2, QStringLiteral("Body contains \",000\" AND Body contains \"!!\" AND Body contains \"$\""));
    if (hasAll(body, {u"compliance", u"Federal", u"Law"}))
        r.add(2, QStringLiteral(
                     "Body contains \"compliance\" AND Body contains \"Federal\" AND Body contains \"Law\""));
    if (hasAll(body, {u"House Bill", u"4176"}))
        r.add(2, QStringLiteral("Body contains \"House Bill\" AND Body contains \"4176\""));
    if (hasAll(body, {u"H.R", u"3113"}))
        r.add(2, QStringLiteral("Body contains \"H.R\" AND Body contains \"3113\""));
    if (body.contains(u"Guarantee", kCase)
        && (body.contains(u"satisfaction", kCase) || body.contains(u"absolute", kCase)))
        r.add(2, QStringLiteral("Body contains \"Guarantee\" AND (Body contains \"satisfaction\" OR Body "
                                "contains \"absolute\")"));
    if (hasAll(body, {u"more info ", u"visit", u"$"}))
        r.add(2, QStringLiteral(
                     "Body contains \"more info \" AND Body contains \"visit \" AND Body contains \"$\""));
    for (const QString &w : lists.words) {
        if (Mail_SpamCheckSingle(in.signature, w))
            r.add(2, QStringLiteral("Signature contains ") + quoted(w));
        step(progress);
    }

    // Server and group size.
    const QString host = in.smtpHost.trimmed();
    if (host == QLatin1String("127.0.0.1") || host.compare(u"localhost", kCase) == 0)
        r.add(0, QStringLiteral("Server is local. Check IP reverse lookup at ") + kReverseLookupPage);
    // An entry not starting with a number gives 0, so "All" fires just as "500" does; "250" and
    // "100" pass.
    const double group = leadingNumber(in.groupEntry);
    if (group > 250 || group == 0)
        r.add(0, QStringLiteral("Group is set to: ") + quoted(in.groupEntry)
                     + QStringLiteral(" - It is recommended to use a group of 250 or smaller."));

    // Sender and reply address.
    addressRules(r, in.from, QStringLiteral("From"), lists, false);
    addressRules(r, in.replyTo, QStringLiteral("Reply-To"), lists, true);

    // The To header of a message that goes to everyone at once.
    if (!in.personalised) {
        const QString &to = in.defaultToHeader;
        for (const char16_t *t : {u"friend@", u"public@", u"success@"}) {
            if (to.contains(QStringView(t), kCase))
                r.add(2, QStringLiteral("To contains ") + quoted(QStringView(t)));
        }
        if (to.trimmed().isEmpty() || to.contains(u"Undisclosed-Recipients", kCase))
            r.add(2, QStringLiteral("To is \"Undisclosed-Recipients:;\""));
        r.add(1, QStringLiteral("Message is set to be sent in bulk mode (Bcc)"));
    }

    // The recipient table, row by row.
    const QString listed = QStringLiteral("Current recipient list contains an e-mail address containing ");
    // A null table skips this loop. Rows are numbered from 0 in the [Line:n] suffix.
    for (int row = 0; in.table && row < in.table->rowCount(); ++row) {
        const QStringView address = in.table->cellView(row, RecipientColumn::Address);
        const QStringView local = localPart(address);
        const QString line = QStringLiteral(" [Line:%1]").arg(row);
        for (const char16_t *w : {u"abuse", u"postmaster", u"spam", u"nospam", u"marketerspam"}) {
            if (local.compare(QStringView(w), kCase) == 0)
                r.add(1, listed + quoted(QString(QString::fromUtf16(w) + u'@')) + line);
        }
        // The domain as it stands in the cell, blanks and all.
        const QStringView domain = rawDomain(address);
        // Reporting domains must equal the raw domain, so a cell with a blank after the domain
        // does not match; registry domains need only occur inside it.
        for (const QString &d : lists.reportingDomains) {
            if (domain.compare(d, kCase) == 0)
                r.add(1, listed + quoted(QString(u'@' + d)) + line);
        }
        for (const QString &d : lists.registryDomains) {
            if (domain.contains(d, kCase))
                r.add(1, listed + quoted(d) + line);
        }
        step(progress);
    }
    if (progress)
        progress->end();
    return r.text();
}

} // namespace qvl::SpamChecker
