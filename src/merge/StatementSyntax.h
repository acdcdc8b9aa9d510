#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace qvl {

// Where the conditional statements of a text break their own grammar.
// SelectText never complains: a statement without its closing "</IF>" is
// sent as typed, an operator it does not know makes the condition false, a
// missing quote moves the branch's start. Before a run the user is told
// instead, with the statement's first characters so it can be found.
class StatementSyntax
{
public:
    struct Fault
    {
        qsizetype position = 0; // of the statement (or stray keyword) in the text
        QString excerpt;        // its first characters, for the user
        QString text;           // what is wrong, in the window's words
    };

    // At most one fault per statement, in text order; none when every
    // statement parses (or there is none).
    [[nodiscard]] static QList<Fault> check(QStringView text);

    // Whether the text holds a statement keyword at all (the cheap test
    // before a check).
    [[nodiscard]] static bool hasStatements(QStringView text);
};

} // namespace qvl
