#include "merge/ConditionalStatements_v3.h"

#include "merge/StatementKeywords.h"
#include "merge/TextSearch.h"

#include <QDate>

#include <charconv>
#include <string>

namespace qvl {

namespace {

using namespace statement_keywords;

constexpr QStringView kBr = u"<BR>";
constexpr QStringView kFalse = u"[FALSE]";

bool isFalseMarker(QStringView content)
{
    return content.trimmed().compare(kFalse, Qt::CaseInsensitive) == 0;
}

// Length of the line break at `pos` (CR LF, CR or LF), 0 when there is none.
qsizetype lineBreakAt(QStringView s, qsizetype pos)
{
    if (pos >= s.size())
        return 0;
    if (s[pos] == u'\r')
        return pos + 1 < s.size() && s[pos + 1] == u'\n' ? 2 : 1;
    return s[pos] == u'\n' ? 1 : 0;
}

// Replaces every `a` + line break + `b` by `replacement`, left to right.
QString replaceAcrossBreak(const QString &s, QStringView a, QStringView b, QStringView replacement)
{
    const QStringView v(s);
    QString out;
    qsizetype from = 0, copied = 0;
    for (qsizetype p; (p = TextSearch::indexOf(v, a, from)) >= 0;) {
        const qsizetype q = p + a.size();
        const qsizetype lb = lineBreakAt(v, q);
        if (lb > 0 && TextSearch::equalAt(v, q + lb, b)) {
            if (out.isNull())
                out.reserve(s.size());
            out += v.sliced(copied, p - copied);
            out += replacement;
            copied = from = q + lb + b.size();
        } else {
            from = p + 1;
        }
    }
    if (out.isNull())
        return s;
    out += v.sliced(copied);
    return out;
}

// End of the blank lines at the start (just after their last line break).
qsizetype leadingBlankEnd(QStringView s)
{
    qsizetype end = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u' ' || c == u'\t')
            continue;
        const qsizetype lb = lineBreakAt(s, i);
        if (lb == 0)
            break;
        i += lb - 1;
        end = i + 1;
    }
    return end;
}

// Start of the blank lines at the end (their first line break).
qsizetype trailingBlankStart(QStringView s)
{
    qsizetype start = s.size();
    qsizetype j = s.size();
    while (j > 0) {
        const QChar c = s[j - 1];
        if (c == u' ' || c == u'\t') {
            --j;
            continue;
        }
        if (c == u'\n' && j >= 2 && s[j - 2] == u'\r')
            --j;
        else if (c != u'\r' && c != u'\n')
            break;
        --j;
        start = j;
    }
    return start;
}

int sign(auto a, auto b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace

QString ConditionalStatements_v3::joinHtmlBreaks(const QString &text)
{
    if (!TextSearch::contains(text, kBr))
        return text;
    QString t = replaceAcrossBreak(text, kBr, kIf, kIf);
    t = replaceAcrossBreak(t, kBr, kElseIf, kElseIf);
    t = replaceAcrossBreak(t, kBr, kElse, kElse);
    return replaceAcrossBreak(t, kEndIf, kBr, kEndIf);
}

QString ConditionalStatements_v3::restoreEndLines(QStringView input, const QString &result)
{
    const QStringView head = input.first(leadingBlankEnd(input));
    const QStringView tail = input.sliced(trailingBlankStart(input));
    const QStringView r(result);
    const qsizetype rl = leadingBlankEnd(r);
    const qsizetype rt = trailingBlankStart(r);
    if (r.first(rl) == head && r.sliced(rt) == tail)
        return result;
    const QStringView core = rl < rt ? r.sliced(rl, rt - rl) : QStringView();
    QString out;
    out.reserve(head.size() + core.size() + tail.size());
    out += head;
    out += core;
    out += tail;
    return out;
}

// Whether `text` may hold a statement keyword ("<IF ", "<ELSEIF ", "<ELSE>"
// or "</IF>", in any case): a "<" followed by one of their letters. Most
// messages hold none, and every step of the selection then leaves them as
// they are; an HTML message has many "<", few of them followed by an I, an
// E or "/I". A character outside ASCII after them counts as a possible
// letter: whether it folds to one is left to the full search.
bool ConditionalStatements_v3::mayHoldStatement(QStringView text)
{
    const auto letter = [&](qsizetype at, char16_t upper) {
        if (at >= text.size())
            return false;
        const char16_t c = text[at].unicode();
        return c >= 0x80 || c == upper || c == char16_t(upper | 0x20);
    };
    for (qsizetype p = TextSearch::indexOfUnit(text, u'<'); p >= 0; p = TextSearch::indexOfUnit(text, u'<', p + 1)) {
        if (letter(p + 1, u'I') || letter(p + 1, u'E'))
            return true;
        if (p + 1 < text.size() && text[p + 1] == u'/' && letter(p + 2, u'I'))
            return true;
    }
    return false;
}

QString ConditionalStatements_v3::SelectText(const QString &text)
{
    if (!mayHoldStatement(text))
        return text;
    const QString work = joinHtmlBreaks(text);
    const QStringView w(work);
    qsizetype p = TextSearch::indexOf(w, kIf);
    // "</IF>" is looked for after the first "<IF " first, where it usually is.
    if (p < 0 || (TextSearch::indexOf(w, kEndIf, p) < 0 && !TextSearch::contains(w.first(p), kEndIf)))
        return restoreEndLines(text, work);

    QString result;
    result.reserve(work.size());
    result += w.first(p);
    while (p >= 0) {
        const qsizetype start = p + kIf.size();
        const qsizetype next = TextSearch::indexOf(w, kIf, start);
        const QStringView piece = next < 0 ? w.sliced(start) : w.sliced(start, next - start);
        // The statement runs to the first "</IF>"; what follows it up to a
        // second "</IF>" of the piece is the tail, kept unless it is blank.
        const qsizetype e = TextSearch::indexOf(piece, kEndIf);
        const QStringView statement = (e < 0 ? piece : piece.first(e)).trimmed();
        QStringView tail;
        if (e >= 0)
            tail = TextSearch::before(piece.sliced(e + kEndIf.size()), kEndIf);
        SelectText_IF(statement, result);
        if (!TextSearch::isBlank(tail))
            result += tail;
        p = next;
    }
    return restoreEndLines(text, result);
}

void ConditionalStatements_v3::SelectText_IF(QStringView statement, QString &out)
{
    const QStringView clause = TextSearch::before(TextSearch::before(statement, kElse), kElseIf);
    const QStringView content = SelectText_Eval(clause);
    if (!content.isEmpty())
        out += content;
    else if (TextSearch::contains(statement, kElseIf))
        SelectText_ELSEIF(statement, out);
    else if (TextSearch::contains(statement, kElse))
        SelectText_ELSE(statement, out);
}

bool ConditionalStatements_v3::SelectText_ELSEIF(QStringView statement, QString &out)
{
    for (qsizetype k = TextSearch::indexOf(statement, kElseIf); k >= 0;
         k = TextSearch::indexOf(statement, kElseIf, k + kElseIf.size())) {
        const QStringView content = SelectText_Eval(statement.sliced(k + kElseIf.size()));
        if (!content.isEmpty()) {
            out += content;
            return true;
        }
    }
    if (TextSearch::contains(statement, kElse))
        SelectText_ELSE(statement, out);
    return false;
}

void ConditionalStatements_v3::SelectText_ELSE(QStringView statement, QString &out)
{
    const QStringView content = SelectText_Extract(statement, kElse, kEndIf);
    if (!isFalseMarker(content))
        out += content;
}

QStringView ConditionalStatements_v3::SelectText_Extract(QStringView text, QStringView start, QStringView end)
{
    const qsizetype p = TextSearch::indexOf(text, start);
    if (p < 0)
        return {};
    return TextSearch::before(text.sliced(p + start.size()), end);
}

QStringView ConditionalStatements_v3::SelectText_Eval(QStringView clause)
{
    // Without the closing quote the content starts at the second character,
    // and the whole clause stands as the condition list.
    const qsizetype q = TextSearch::indexOf(clause, kQuoteClose);
    const QStringView conditions = q < 0 ? clause : clause.first(q);
    QStringView content = clause.sliced(q < 0 ? std::min<qsizetype>(1, clause.size()) : q + kQuoteClose.size());
    content = TextSearch::before(content, kEndIf);
    content = TextSearch::before(content, kElse);
    content = TextSearch::before(content, kElseIf);
    if (TextSearch::isBlank(content) || isFalseMarker(content))
        return {};
    return SelectText_EvalExpression(conditions) ? content : QStringView();
}

bool ConditionalStatements_v3::SelectText_EvalExpression(QStringView conditions)
{
    // A <AND> B <OR> C is A or B or C: a piece holding ORs is joined to what
    // went before with OR, not AND.
    bool result = false;
    bool first = true;
    qsizetype from = 0;
    for (;;) {
        const qsizetype a = TextSearch::indexOf(conditions, kAnd, from);
        const QStringView piece = a < 0 ? conditions.sliced(from) : conditions.sliced(from, a - from);
        if (TextSearch::contains(piece, kOr)) {
            if (!result) {
                qsizetype f = 0;
                for (;;) {
                    const qsizetype o = TextSearch::indexOf(piece, kOr, f);
                    const QStringView sub = o < 0 ? piece.sliced(f) : piece.sliced(f, o - f);
                    if (SelectText_EvalSubExpression(sub)) {
                        result = true;
                        break;
                    }
                    if (o < 0)
                        break;
                    f = o + kOr.size();
                }
            }
            first = false;
        } else if (first) {
            result = SelectText_EvalSubExpression(piece);
            first = false;
        } else if (result) {
            result = SelectText_EvalSubExpression(piece);
        }
        if (a < 0)
            return result;
        from = a + kAnd.size();
    }
}

bool ConditionalStatements_v3::SelectText_EvalSubExpression(QStringView condition)
{
    // Each part runs to the end of the condition when its closing mark is
    // missing; the last condition of a clause has lost its closing quote to
    // the clause's '">'.
    const qsizetype open = condition.indexOf(u'[');
    const qsizetype testedStart = open < 0 ? 0 : open + 1;
    const qsizetype close = condition.indexOf(u']', testedStart);
    const QStringView tested = close < 0 ? condition.sliced(testedStart)
                                         : condition.sliced(testedStart, close - testedStart);
    const qsizetype opStart = close < 0 ? condition.size() : close + 1;
    const qsizetype q1 = condition.indexOf(u'"', opStart);
    const QStringView op = q1 < 0 ? condition.sliced(opStart) : condition.sliced(opStart, q1 - opStart);
    const qsizetype valueStart = q1 < 0 ? condition.size() : q1 + 1;
    const qsizetype q2 = condition.indexOf(u'"', valueStart);
    const QStringView value = q2 < 0 ? condition.sliced(valueStart) : condition.sliced(valueStart, q2 - valueStart);
    return SelectText_Condition(op.trimmed(), tested.trimmed(), value.trimmed());
}

bool ConditionalStatements_v3::SelectText_Condition(QStringView op, QStringView tested, QStringView value)
{
    const auto ci = Qt::CaseInsensitive;
    if (op == u"*")
        return tested.contains(value, ci);
    if (op == u"!*")
        return !tested.contains(value, ci);
    if (op == u"=")
        return tested.compare(value, ci) == 0;
    if (op == u"<>")
        return tested.compare(value, ci) != 0;
    if (op == u"!#" || op == u"#?")
        return tested.startsWith(value, ci);
    if (op == u"#!" || op == u"?#")
        return value.size() <= tested.size() && tested.sliced(tested.size() - value.size()).compare(value, ci) == 0;
    if (op == u">")
        return compareForOrder(tested, value) > 0;
    if (op == u"<")
        return compareForOrder(tested, value) < 0;
    if (op == u">=")
        return compareForOrder(tested, value) >= 0;
    if (op == u"<=")
        return compareForOrder(tested, value) <= 0;
    return false;
}

int ConditionalStatements_v3::compareForOrder(QStringView tested, QStringView value)
{
    if (tested.count(u'/') == 2 && value.count(u'/') == 2) {
        const qint64 a = dateNumber(tested);
        const qint64 b = dateNumber(value);
        if (a >= 0 && b >= 0)
            return sign(a, b);
        return sign(tested.compare(value, Qt::CaseInsensitive), 0);
    }
    const double a = numericValue(tested);
    const double b = numericValue(value);
    if (a != 0 && b != 0)
        return sign(a, b);
    return sign(tested.compare(value, Qt::CaseInsensitive), 0);
}

qint64 ConditionalStatements_v3::dateNumber(QStringView s)
{
    // Year, month and day in this order, the order of the program's own
    // short dates.
    int parts[3] = {0, 0, 0};
    int n = 0;
    qsizetype from = 0;
    for (; n < 3; ++n) {
        const qsizetype slash = s.indexOf(u'/', from);
        const QStringView f = (slash < 0 ? s.sliced(from) : s.sliced(from, slash - from)).trimmed();
        if (f.isEmpty() || f.size() > 6)
            return -1;
        for (QChar c : f)
            if (c < u'0' || c > u'9')
                return -1;
        parts[n] = f.toInt();
        if (slash < 0) {
            ++n;
            break;
        }
        from = slash + 1;
    }
    if (n != 3)
        return -1;
    const QDate d(parts[0], parts[1], parts[2]);
    if (parts[0] < 1 || !d.isValid())
        return -1;
    return qint64(parts[0]) * 10000 + parts[1] * 100 + parts[2];
}

double ConditionalStatements_v3::numericValue(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t'))
        ++i;
    std::string buf;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) {
        if (s[i] == u'-')
            buf += '-';
        ++i;
    }
    auto digits = [&] {
        qsizetype n = 0;
        for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i, ++n)
            buf += char(s[i].unicode());
        return n;
    };
    qsizetype mantissa = digits();
    if (i < s.size() && s[i] == u'.') {
        buf += '.';
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return 0;
    if (i + 1 < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        qsizetype j = i + 1;
        if (j < s.size() && (s[j] == u'-' || s[j] == u'+'))
            ++j;
        if (j < s.size() && s[j] >= u'0' && s[j] <= u'9') {
            buf += 'e';
            if (s[i + 1] == u'-')
                buf += '-';
            i = j;
            digits();
        }
    }
    double v = 0;
    const char *b = buf.data();
    if (*b == '-' || *b == '+')
        ++b;
    std::from_chars(b, buf.data() + buf.size(), v);
    return buf.front() == '-' ? -v : v;
}

} // namespace qvl
