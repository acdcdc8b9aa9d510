#pragma once

#include <QString>
#include <QStringView>

namespace qvl {

// Conditional statements: one message text carrying variants, of which each
// recipient gets the one whose conditions hold for his data.
//
//   <IF [tested] op "value" <AND> ... ">content<ELSEIF ...">content<ELSE>content</IF>
//
// SelectText runs after the merge tags, so "[[姓]]" has become "[" + surname
// + "]" and the condition tests that value. Statements do not nest, and a
// malformed one never fails: it just evaluates (see each step).
class ConditionalStatements_v3
{
public:
    // False when `text` surely holds no statement (SelectText gives it back
    // as it is): no "<" followed by a letter that could start "<IF",
    // "<ELSE" or "</IF". The end of the text counts as no letter.
    [[nodiscard]] static bool mayHoldStatement(QStringView text);

    // Evaluates every statement of `text`.
    [[nodiscard]] static QString SelectText(const QString &text);

    // The steps of SelectText, in the order it uses them.
    // The IF clause of a statement (the text after "<IF " up to "</IF>"):
    // appends what the statement yields to `out`.
    static void SelectText_IF(QStringView statement, QString &out);
    // Tries each "<ELSEIF " clause, then the ELSE content; true when one of
    // the ELSEIF clauses yielded.
    static bool SelectText_ELSEIF(QStringView statement, QString &out);
    // Appends the ELSE content (blank included, "[FALSE]" excluded).
    static void SelectText_ELSE(QStringView statement, QString &out);
    // The text between the first `start` marker and the following `end`
    // marker (to the end when there is none); empty when `start` is absent.
    [[nodiscard]] static QStringView SelectText_Extract(QStringView text, QStringView start, QStringView end);
    // One clause: its content when the conditions hold and the content is not
    // blank; a null view for "[FALSE]".
    [[nodiscard]] static QStringView SelectText_Eval(QStringView clause);
    // A condition list joined by " <AND> " and " <OR> ".
    [[nodiscard]] static bool SelectText_EvalExpression(QStringView conditions);
    // One condition: "[" tested "]" operator "value".
    [[nodiscard]] static bool SelectText_EvalSubExpression(QStringView condition);
    // Applies an operator to a tested text and a value.
    [[nodiscard]] static bool SelectText_Condition(QStringView op, QStringView tested, QStringView value);

    // The ordering of the comparison operators: dates, then numbers, then
    // text (negative, zero or positive).
    [[nodiscard]] static int compareForOrder(QStringView tested, QStringView value);
    // year * 10000 + month * 100 + day of a "year/month/day" text, or -1.
    [[nodiscard]] static qint64 dateNumber(QStringView s);
    // The number at the start of a text, 0 when there is none.
    [[nodiscard]] static double numericValue(QStringView s);

    // Makes the blank lines at both ends of `result` those of `input`.
    [[nodiscard]] static QString restoreEndLines(QStringView input, const QString &result);
    // "<BR>" + line break before a keyword, and "</IF>" + line break + "<BR>",
    // lose the break (and the <BR>) so statements on their own lines leave no
    // empty lines in HTML.
    [[nodiscard]] static QString joinHtmlBreaks(const QString &text);
};

} // namespace qvl
