#include "merge/MergeTemplate.h"

#include "merge/ConditionalStatements_v3.h"
#include "merge/MergeTags.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qvl {

namespace {

constexpr char16_t kLastMark = MergeTags::kFirstMark + MergeTags::StepCount - 1;

bool isMark(char16_t u)
{
    return u >= MergeTags::kFirstMark && u <= kLastMark;
}

bool isBracket(char16_t u)
{
    return u == u'[' || u == u']';
}

template<typename Pred>
bool holdsAny(QStringView s, Pred pred)
{
    return std::any_of(s.begin(), s.end(), [&](QChar c) { return pred(c.unicode()); });
}

// What a value holds that matters: a bracket (1), a "<" (2).
int valueFlags(QStringView s)
{
    int f = 0;
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        f |= isBracket(u) ? 1 : u == u'<' ? 2 : 0;
    }
    return f;
}

// "[" + a word without brackets + "]": a tag made by a value must then start
// at a "[" and end at a "]" with no bracket between.
bool isBracketedWord(const QString &tag)
{
    return tag.size() >= 2 && tag.front() == u'[' && tag.back() == u']'
           && !holdsAny(QStringView(tag).sliced(1, tag.size() - 2), isBracket) && !holdsAny(tag, isMark);
}

} // namespace

std::shared_ptr<const MergeTemplate> MergeTemplate::make(const QString &text, const MergeContext &ctx)
{
    if (holdsAny(text, isMark))
        return nullptr;
    for (int step = 0; step < MergeTags::StepCount; ++step)
        if (!isBracketedWord(MergeTags::tagText(step, ctx)))
            return nullptr;

    auto t = std::make_shared<MergeTemplate>();
    const QString marked = MergeTags::markTags(text, ctx);
    // A value replaces its mark; without brackets of its own, it can only be
    // part of a new tag when the last bracket before its mark is a "[".
    char16_t lastBracket = 0;
    qsizetype from = 0;
    for (qsizetype i = 0; i < marked.size(); ++i) {
        const char16_t u = marked.at(i).unicode();
        if (isBracket(u)) {
            lastBracket = u;
        } else if (isMark(u)) {
            if (lastBracket == u'[')
                return nullptr;
            t->m_stretches.push_back(marked.mid(from, i - from));
            t->m_slots.push_back(u - MergeTags::kFirstMark);
            from = i + 1;
        }
    }
    t->m_stretches.push_back(marked.mid(from));
    t->m_statementFree = true;
    for (const QString &s : t->m_stretches) {
        t->m_sharedLength += s.size();
        if (ConditionalStatements_v3::mayHoldStatement(s) || s.endsWith(u'<') || s.endsWith(QLatin1String("</")))
            t->m_statementFree = false;
    }
    return t;
}

bool MergeTemplate::fill(const RecipientEntry *entry, const MergeContext &ctx, QString &out, Pieces &pieces,
                         bool *mayHoldStatement) const
{
    pieces.clear();
    if (mayHoldStatement)
        *mayHoldStatement = !m_statementFree;
    if (m_slots.empty()) {
        out = m_stretches.front();
        if (!out.isEmpty())
            pieces.push_back({out.size(), 0});
        return true;
    }
    MergeTags::TagValues values(entry, ctx);
    // Each step's value once, however often its tag stands in the text.
    std::array<QStringView, MergeTags::StepCount> byStep;
    std::array<bool, MergeTags::StepCount> known{};
    qsizetype length = m_sharedLength;
    for (const int step : m_slots) {
        if (!known[size_t(step)]) {
            known[size_t(step)] = true;
            byStep[size_t(step)] = values.value(step);
            const int flags = valueFlags(byStep[size_t(step)]);
            if (flags & 1)
                return false;
            if ((flags & 2) && mayHoldStatement)
                *mayHoldStatement = true;
        }
        length += byStep[size_t(step)].size();
    }

    out.resize(length);
    QChar *d = out.data();
    const auto put = [&](QStringView s, int stretch) {
        if (s.isEmpty())
            return;
        std::memcpy(static_cast<void *>(d), s.data(), size_t(s.size()) * sizeof(QChar));
        d += s.size();
        // Neighbouring values are one piece.
        if (stretch < 0 && !pieces.empty() && pieces.back().stretch < 0)
            pieces.back().length += s.size();
        else
            pieces.push_back({s.size(), stretch});
    };
    for (size_t i = 0; i < m_slots.size(); ++i) {
        put(m_stretches[i], int(i));
        put(byStep[size_t(m_slots[i])], -1);
    }
    put(m_stretches.back(), int(m_slots.size()));
    return true;
}

} // namespace qvl
