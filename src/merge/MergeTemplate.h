#pragma once

#include "merge/MergeContext.h"
#include "merge/RecipientEntry.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

namespace qvl {

// A text of a run with its merge tags found once: the stretches of the text
// that every message shares and, between them, the tags each message fills
// in. Filling it gives what Mail_ProcessTags gives for the same entry, and
// tells which stretches of the result are the shared ones, so that work on
// them (their encoding) can be done once per run as well.
//
// Mail_ProcessTags replaces tags step by step in the running result, so a
// value could make a tag of a later step: one that holds a bracket, or one
// that meets a "[" left open before its tag. Texts with such an open "["
// get no template; entries with a bracket in a value are told to the caller,
// who personalises the text the usual way.
class MergeTemplate
{
public:
    // A stretch of the filled text: one of the shared ones, or a value.
    struct Piece
    {
        qsizetype length = 0;
        int stretch = -1; // -1: a value
    };
    using Pieces = std::vector<Piece>;

    // Null when the text cannot be filled by stretches (see above), or when
    // a tag of the context is not one bracketed word.
    [[nodiscard]] static std::shared_ptr<const MergeTemplate> make(const QString &text, const MergeContext &ctx);

    // The text for `entry` (null: not personalised) into `out`, its pieces
    // into `pieces` (in order, none empty). False, with `out` and `pieces`
    // unspecified, when a value of the entry could make a tag of its own.
    // `mayHoldStatement`, when given, is set as
    // ConditionalStatements_v3::mayHoldStatement(out) would be, or true.
    bool fill(const RecipientEntry *entry, const MergeContext &ctx, QString &out, Pieces &pieces,
              bool *mayHoldStatement = nullptr) const;

    [[nodiscard]] int stretchCount() const { return int(m_stretches.size()); }

private:
    std::vector<QString> m_stretches; // one more than the slots (the text alone when it holds no tag)
    std::vector<int> m_slots;         // the step of each tag, between stretch i and i + 1
    qsizetype m_sharedLength = 0;     // of all stretches together
    // No stretch may start a statement, none ends where a value could
    // finish one: only a "<" in a value could.
    bool m_statementFree = false;
};

} // namespace qvl
