/*
 * Reference versions of merge-tag replacement and conditional-statement selection that the fast
 * code is checked against. processTags replaces each tag step in turn over the whole text.
 * selectText strips <BR> line breaks that wrap statement keywords, splits the text on "<IF ",
 * evaluates each statement through evalClause, expression and condition, and then puts back the
 * blank lines that began and ended the input. Single comparisons are left to
 * ConditionalStatements_v3::SelectText_Condition; only parsing and grouping are reimplemented.
 */
#pragma once

// Straightforward implementations of merge tags and conditional statements,
// written for clarity rather than speed: every tag rescans and rebuilds the
// whole text, every statement step copies strings. The fast code must give
// exactly the same results; the tests, the benchmark and the fuzzer compare
// the two on generated texts.

#include "merge/ConditionalStatements_v3.h"
#include "merge/MergeContext.h"
#include "merge/MergeTags.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace qvl::reference {

// Every occurrence of `tag` (any case), left to right, by `value`.
inline QString replaceTag(const QString &text, const QString &tag, const QString &value)
{
    QString out;
    const qsizetype n = text.size(), L = tag.size();
    qsizetype i = 0;
    while (i < n) {
        // The L > 0 test keeps an empty tag from matching with i += 0, which would never advance;
        // after a match the scan resumes past it, so an inserted value is not rescanned by this
        // call.
        if (L > 0 && i + L <= n && QStringView(text).sliced(i, L).compare(tag, Qt::CaseInsensitive) == 0) {
            out += value;
            i += L;
        } else {
            out += text.at(i);
            ++i;
        }
    }
    return out;
}

inline QString processTags(const QString &text, const RecipientEntry *entry, const MergeContext &ctx,
                           const QDateTime &now)
{
    // The entry reaches the value lookup only when ctx.SMTP_Custom is set; otherwise each personal
    // step gets nullptr.
    const RecipientEntry *e = ctx.SMTP_Custom ? entry : nullptr;
    QString r = text;
    // Each step works on the previous step's output, so a value inserted earlier is matched by the
    // tags of later steps.
    for (int step = 0; step < MergeTags::kFirstDateStep; ++step)
        r = replaceTag(r, MergeTags::tagText(step, ctx), MergeTags::personalValue(step, e, ctx));
    for (int step = MergeTags::kFirstDateStep; step < MergeTags::StepCount; ++step)
        r = replaceTag(r, MergeTags::tagText(step, ctx), MergeTags::dateTagValue(step, now));
    return r;
}

// NthField: field n (1-based) of `s` split on `sep` (any case); "" past the end.
inline QString nthField(const QString &s, const QString &sep, int n)
{
    const QStringList parts = s.split(sep, Qt::KeepEmptyParts, Qt::CaseInsensitive);
    return n >= 1 && n <= parts.size() ? parts.at(n - 1) : QString();
}

inline bool has(const QString &s, const QString &k)
{
    return s.contains(k, Qt::CaseInsensitive);
}

inline bool blank(const QString &s)
{
    // The star also matches nothing, so an empty text counts as blank; only space, tab, CR and LF
    // are allowed.
    static const QRegularExpression re(QStringLiteral("^[ \\t\\r\\n]*$"));
    return re.match(s).hasMatch();
}

inline bool condition(const QString &cond)
{
    // The tested text runs from the first '[' to the next ']', the operator from there to the
    // first quote, the value to the next quote; a missing mark stretches a part to the end.
    // Example: [10] > "9" gives tested "10", operator ">" and value "9".
    const int open = int(cond.indexOf(u'['));
    const int tStart = open < 0 ? 0 : open + 1;
    const int close = int(cond.indexOf(u']', tStart));
    const QString tested = (close < 0 ? cond.mid(tStart) : cond.mid(tStart, close - tStart)).trimmed();
    const int oStart = close < 0 ? int(cond.size()) : close + 1;
    const int q1 = int(cond.indexOf(u'"', oStart));
    const QString op = (q1 < 0 ? cond.mid(oStart) : cond.mid(oStart, q1 - oStart)).trimmed();
    const int vStart = q1 < 0 ? int(cond.size()) : q1 + 1;
    const int q2 = int(cond.indexOf(u'"', vStart));
    const QString value = (q2 < 0 ? cond.mid(vStart) : cond.mid(vStart, q2 - vStart)).trimmed();
    return ConditionalStatements_v3::SelectText_Condition(op, tested, value);
}

inline bool expression(const QString &conds)
{
    bool r = false;
    bool first = true;
    // Pieces between AND keywords are joined by AND, but a piece holding OR joins the running
    // result by OR: [t] = "t" <AND> [f] = "t" <OR> [f] = "t" gives true || (false || false), which
    // is true.
    for (const QString &piece : conds.split(QStringLiteral(" <AND> "), Qt::KeepEmptyParts, Qt::CaseInsensitive)) {
        if (has(piece, QStringLiteral(" <OR> "))) {
            bool any = false;
            for (const QString &sub : piece.split(QStringLiteral(" <OR> "), Qt::KeepEmptyParts, Qt::CaseInsensitive))
                any = condition(sub) || any;
            r = r || any;
            first = false;
        } else if (first) {
            r = condition(piece);
            first = false;
        } else {
            const bool c = condition(piece);
            r = r && c;
        }
    }
    return r;
}

inline QString evalClause(const QString &clause)
{
    // The conditions end at the first quote followed by '>', where the content starts; without one
    // the whole clause is the conditions and the content starts at its second character. The
    // content then stops at the first </IF>, <ELSE> or <ELSEIF.
    const int q = int(clause.indexOf(QStringLiteral("\">"), 0, Qt::CaseInsensitive));
    const QString conds = q < 0 ? clause : clause.left(q);
    QString content = q < 0 ? clause.mid(1) : clause.mid(q + 2);
    content = nthField(content, QStringLiteral("</IF>"), 1);
    content = nthField(content, QStringLiteral("<ELSE>"), 1);
    content = nthField(content, QStringLiteral("<ELSEIF "), 1);
    const bool ok = expression(conds);
    // [FALSE] marks no result, so a branch whose content is blank or reads [FALSE] counts as false
    // and the caller tries the next branch.
    if (!ok || blank(content) || content.trimmed().compare(QStringLiteral("[FALSE]"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("[FALSE]");
    return content;
}

inline QString elseContent(const QString &statement)
{
    // From the first <ELSE> to the end of the statement (later <ELSE>
    // keywords included), cut at "</IF>".
    const int at = int(statement.indexOf(QStringLiteral("<ELSE>"), 0, Qt::CaseInsensitive));
    return at < 0 ? QString() : nthField(statement.mid(at + 6), QStringLiteral("</IF>"), 1);
}

inline QString selectBody(const QString &text)
{
    // pieces.at(0) is the text before the first statement; each later piece holds one statement up
    // to its first </IF>, and only the text up to a second </IF> is kept as its tail.
    const QStringList pieces = text.split(QStringLiteral("<IF "), Qt::KeepEmptyParts, Qt::CaseInsensitive);
    QString result = pieces.at(0);
    for (int i = 1; i < pieces.size(); ++i) {
        const QString &piece = pieces.at(i);
        const QString statement = nthField(piece, QStringLiteral("</IF>"), 1).trimmed();
        const QString tail = nthField(piece, QStringLiteral("</IF>"), 2);
        // "<ELSE>" with its '>' does not match "<ELSEIF ", so cutting at both leaves only the IF
        // branch's own conditions and content.
        const QString ifClause = nthField(nthField(statement, QStringLiteral("<ELSE>"), 1), QStringLiteral("<ELSEIF "), 1);
        const QString c = evalClause(ifClause);
        if (c != QStringLiteral("[FALSE]")) {
            result += c;
        } else if (has(statement, QStringLiteral("<ELSEIF "))) {
            bool done = false;
            int from = 0;
            for (;;) {
                const int k = int(statement.indexOf(QStringLiteral("<ELSEIF "), from, Qt::CaseInsensitive));
                if (k < 0)
                    break;
                // 8 is the length of "<ELSEIF "; since evalClause cuts its content at the next
                // keyword, each ELSEIF sees only its own branch, and the first that yields content
                // wins.
                const QString e = evalClause(statement.mid(k + 8));
                if (e != QStringLiteral("[FALSE]")) {
                    result += e;
                    done = true;
                    break;
                }
                from = k + 8;
            }
            if (!done && has(statement, QStringLiteral("<ELSE>"))) {
                const QString e = elseContent(statement);
                if (e.trimmed().compare(QStringLiteral("[FALSE]"), Qt::CaseInsensitive) != 0)
                    result += e;
            }
        } else if (has(statement, QStringLiteral("<ELSE>"))) {
            const QString e = elseContent(statement);
            if (e.trimmed().compare(QStringLiteral("[FALSE]"), Qt::CaseInsensitive) != 0)
                result += e;
        }
        // A tail of only blanks and line breaks is dropped, so blank lines between statements
        // vanish.
        if (!blank(tail))
            result += tail;
    }
    return result;
}

inline QString restoreEnds(const QString &input, const QString &result)
{
    // head takes the run of blank lines at the start, tail the run at the end. Example: "\r<IF [a]
    // = "b">A</IF>\rWorld" selects to "\r\rWorld"; its head "\r\r" differs from the input's "\r",
    // so the result becomes "\r" + "World".
    static const QRegularExpression head(QStringLiteral("^(?:[ \\t]*(?:\\r\\n|\\r|\\n))*"));
    static const QRegularExpression tail(QStringLiteral("(?:(?:\\r\\n|\\r|\\n)[ \\t]*)*$"));
    const QString p = head.match(input).captured(0);
    const QString q = tail.match(input).captured(0);
    const QString rp = head.match(result).captured(0);
    const QString rq = tail.match(result).captured(0);
    if (rp == p && rq == q)
        return result;
    // head and tail are matched separately and can overlap on an all-blank result, so coreLen can
    // be zero or negative; only the input's ends are then kept.
    const qsizetype coreLen = result.size() - rp.size() - rq.size();
    return p + (coreLen > 0 ? result.mid(rp.size(), coreLen) : QString()) + q;
}

inline QString selectText(const QString &input)
{
    QString text = input;
    if (has(text, QStringLiteral("<BR>"))) {
        const auto ci = QRegularExpression::CaseInsensitiveOption;
        text.replace(QRegularExpression(QStringLiteral("<BR>(?:\\r\\n|\\r|\\n)<IF "), ci), QStringLiteral("<IF "));
        text.replace(QRegularExpression(QStringLiteral("<BR>(?:\\r\\n|\\r|\\n)<ELSEIF "), ci), QStringLiteral("<ELSEIF "));
        text.replace(QRegularExpression(QStringLiteral("<BR>(?:\\r\\n|\\r|\\n)<ELSE>"), ci), QStringLiteral("<ELSE>"));
        text.replace(QRegularExpression(QStringLiteral("</IF>(?:\\r\\n|\\r|\\n)<BR>"), ci), QStringLiteral("</IF>"));
    }
    const QString result =
        has(text, QStringLiteral("<IF ")) && has(text, QStringLiteral("</IF>")) ? selectBody(text) : text;
    return restoreEnds(input, result);
}

} // namespace qvl::reference
