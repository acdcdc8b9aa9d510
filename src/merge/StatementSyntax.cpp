/*
 * Checks the grammar of conditional statements. check walks the text pairing "<IF " with "</IF>",
 * reporting nested, stray or unclosed keywords, and passes each closed statement's body to
 * statementFault. statementFault splits the body into the IF clause and each ELSEIF clause at the
 * ELSE and ELSEIF keywords. clauseFault then splits a clause's conditions at " <AND> " and " <OR>
 * ", and conditionFault checks each condition. Keyword matches go through TextSearch, so they
 * ignore case, and each helper returns only its first fault.
 */
#include "merge/StatementSyntax.h"

#include "merge/StatementKeywords.h"
#include "merge/TextSearch.h"

#include <array>
#include <optional>

namespace qvl {

namespace {

using namespace statement_keywords;

// The operators SelectText_Condition knows.
constexpr std::array<QStringView, 12> kOperators = {u"*",  u"!*", u"=", u"<>", u"!#", u"#?",
                                                    u"#!", u"?#", u">", u"<",  u">=", u"<="};

QString excerptAt(QStringView text, qsizetype pos)
{
    // Up to 24 units from pos, with line breaks turned into blanks and "…" only when more text
    // follows: in a 50-unit text, pos 10 gives units 10 to 33 plus "…", while pos 26 gives the
    // last 24 without it.
    constexpr qsizetype kLength = 24;
    QString e = text.sliced(pos, std::min(kLength, text.size() - pos)).toString();
    e.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (pos + kLength < text.size())
        e += QStringLiteral("…");
    return e;
}

// What is wrong with one condition ('[' tested ']' operator "value"), or
// nothing.
std::optional<QString> conditionFault(QStringView condition)
{
    const QStringView c = condition.trimmed();
    // clauseFault splits only at keywords with a blank on each side, so any "<AND>" or "<OR>"
    // still inside one condition lacked a blank.
    if (TextSearch::contains(c, u"<AND>") || TextSearch::contains(c, u"<OR>"))
        return QStringLiteral("<AND> と <OR> の前後には空白が一つずつ必要です");
    if (!c.startsWith(u'['))
        return QStringLiteral("条件が [ で始まっていません");
    // As typed, the field of a condition is a tag in double brackets
    // ("[[姓]]"); once merged it is the value in single ones.
    const qsizetype doubled = c.startsWith(u"[[") ? c.indexOf(u"]]") : -1;
    // In "[[姓]] = "a"" the "]]" starts at 3, so close is 4, the second bracket; a condition
    // without "[[" uses its first "]".
    const qsizetype close = doubled > 0 ? doubled + 1 : c.indexOf(u']');
    const qsizetype q1 = c.indexOf(u'"');
    // A quote that comes before the closing bracket is reported as a missing bracket.
    if (close < 0 || (q1 >= 0 && q1 < close))
        return QStringLiteral("条件の ] がありません");
    const QStringView op = (q1 < 0 ? c.sliced(close + 1) : c.sliced(close + 1, q1 - close - 1)).trimmed();
    if (op.isEmpty())
        return QStringLiteral("条件に演算子がありません");
    if (std::find(kOperators.begin(), kOperators.end(), op) == kOperators.end())
        return QStringLiteral("演算子「%1」は使えません").arg(op.toString());
    const qsizetype q2 = q1 < 0 ? -1 : c.indexOf(u'"', q1 + 1);
    // The value must end the condition: its second quote has to be the last unit.
    if (q2 < 0 || q2 != c.size() - 1)
        return QStringLiteral("値が \" \" で囲まれていません");
    return std::nullopt;
}

// What is wrong with the clause's condition list (the text after "<IF " or
// "<ELSEIF ", up to the next keyword), or nothing.
std::optional<QString> clauseFault(QStringView clause)
{
    const qsizetype q = TextSearch::indexOf(clause, kQuoteClose);
    if (q < 0)
        return QStringLiteral("条件の終わりの \"> がありません");
    // The clause's closing quote belongs to its last value.
    const QString conditions = clause.first(q).toString() + QLatin1Char('"');
    if (TextSearch::isBlank(clause.first(q)))
        return QStringLiteral("条件がありません");
    QStringView rest(conditions);
    for (;;) {
        const qsizetype a = TextSearch::indexOf(rest, kAnd);
        const qsizetype o = TextSearch::indexOf(rest, kOr);
        qsizetype cut = -1;
        qsizetype length = 0;
        // Whichever of " <AND> " and " <OR> " comes first ends the current condition; with neither
        // left, the rest is the last condition.
        if (a >= 0 && (o < 0 || a < o)) {
            cut = a;
            length = kAnd.size();
        } else if (o >= 0) {
            cut = o;
            length = kOr.size();
        }
        if (auto fault = conditionFault(cut < 0 ? rest : rest.first(cut)))
            return fault;
        if (cut < 0)
            return std::nullopt;
        rest = rest.sliced(cut + length);
    }
}

std::optional<QString> statementFault(QStringView statement)
{
    // statement: the text after "<IF " up to its "</IF>".
    qsizetype elsePos = -1;
    QList<qsizetype> elseIfs;
    for (qsizetype i = 0; i < statement.size(); ++i) {
        if (statement[i] != u'<')
            continue;
        // "<ELSE>" cannot match where "<ELSEIF " stands, because their sixth units differ, so the
        // two tests never both hold.
        if (TextSearch::equalAt(statement, i, kElse)) {
            if (elsePos >= 0)
                return QStringLiteral("<ELSE> が二つ以上あります");
            elsePos = i;
        } else if (TextSearch::equalAt(statement, i, kElseIf)) {
            if (elsePos >= 0)
                return QStringLiteral("<ELSE> の後に <ELSEIF があります");
            elseIfs.append(i);
        }
    }
    const auto clauseEnd = [&](qsizetype from) {
        // A clause ends at the nearest ELSEIF after its start, or else at an ELSE after it, or
        // else at the statement's end. The last ELSEIF clause therefore stops at the ELSE, and the
        // ELSE branch itself is not checked.
        qsizetype end = elsePos >= 0 && elsePos > from ? elsePos : statement.size();
        for (qsizetype e : std::as_const(elseIfs))
            if (e > from && e < end)
                end = e;
        return end;
    };
    if (auto fault = clauseFault(statement.first(clauseEnd(0))))
        return fault;
    for (qsizetype e : std::as_const(elseIfs)) {
        const qsizetype from = e + kElseIf.size();
        if (auto fault = clauseFault(statement.sliced(from, clauseEnd(from) - from)))
            return QStringLiteral("<ELSEIF の") + *fault;
    }
    return std::nullopt;
}

} // namespace

bool StatementSyntax::hasStatements(QStringView text)
{
    return TextSearch::contains(text, kIf) || TextSearch::contains(text, kEndIf);
}

QList<StatementSyntax::Fault> StatementSyntax::check(QStringView text)
{
    QList<Fault> out;
    if (!hasStatements(text))
        return out;
    const auto fault = [&](qsizetype pos, const QString &what) {
        out.append({pos, excerptAt(text, pos), what});
    };
    qsizetype open = -1; // the "<IF " of the statement being read
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'<')
            continue;
        if (TextSearch::equalAt(text, i, kIf)) {
            // A second "<IF " before "</IF>" reports the open statement and starts over from the
            // new one, whose body is checked when its own "</IF>" comes.
            if (open >= 0)
                fault(open, QStringLiteral("</IF> の前に次の <IF があります（条件文は入れ子にできません）"));
            open = i;
            // Together with the loop's ++i, this moves past the whole keyword so that its "<" is
            // not read again.
            i += kIf.size() - 1;
        } else if (TextSearch::equalAt(text, i, kEndIf)) {
            if (open < 0) {
                fault(i, QStringLiteral("<IF のない </IF> があります"));
            } else {
                const qsizetype from = open + kIf.size();
                // The body runs from just after "<IF " to the "</IF>", and its fault is reported
                // at the statement's "<IF ".
                if (auto what = statementFault(text.sliced(from, i - from)))
                    fault(open, *what);
                open = -1;
            }
            i += kEndIf.size() - 1;
        }
    }
    if (open >= 0)
        fault(open, QStringLiteral("</IF> がありません"));
    return out;
}

} // namespace qvl
