#pragma once

#include "merge/RecipientEntry.h"

#include <QString>
#include <QStringList>

namespace qvl {

struct ComposeRun;

// Which parts of a run's messages the run's character set cannot carry,
// looked at before anything is sent: a character with no code in the set
// would otherwise reach the recipient as a substitution byte. The texts are
// merged for each recipient as the messages will be, so a name only one
// recipient has is found for that recipient alone.
class CharsetCheck
{
public:
    // `run` must outlive the check.
    explicit CharsetCheck(const ComposeRun &run);

    // The fields of `entry`'s message with a character the set lacks, by
    // the names the window gives them ("件名", "宛先", ...); empty when the
    // whole message can be written in the set.
    [[nodiscard]] QStringList uncarriedFields(const RecipientEntry &entry) const;

private:
    // Whether every value of the entry can be written.
    [[nodiscard]] bool entryCarried(const RecipientEntry &entry) const;
    // The fields of the message for `entry`; with `selectBranches` false the
    // conditions keep every branch.
    [[nodiscard]] QStringList fieldsOf(const RecipientEntry &entry, bool selectBranches) const;

    const ComposeRun &m_run;
    // The set carries every text (UTF-8, UTF-16, no converter).
    bool m_everything = false;
    // The texts of the run outside their recipient values (merged with an
    // empty entry, every branch of a condition still in) can be written:
    // then only a recipient's own values can fail.
    bool m_templatesCarried = false;
};

// The same run written in UTF-8, for the messages its own set cannot carry:
// the charset label of the styled HTML follows.
[[nodiscard]] ComposeRun inUtf8(const ComposeRun &run);

} // namespace qvl
