/*
 * Builds random inputs for the merge tests: texts glued from short pieces, whole IF statements,
 * bodies mixing both, recipient entries and tag-name arrays. Every function draws from the
 * caller's QRandomGenerator, so a fixed seed replays the same input. The static lists are built
 * once on first use and shared by all calls; text feeds statement and body, and entryOf is the
 * builder behind entry.
 */
#pragma once

// Random texts, entries and tag names built from the pieces that matter to
// merge tags and statements (tags, brackets, keywords, quotes, line breaks),
// so that generated inputs hit the awkward cases often.

#include "merge/MergeContext.h"
#include "merge/MergeTags.h"

#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <array>

namespace qvl::generated {

// Pieces are joined in any order, so broken ones combine into new cases: "[会" followed by "社]"
// yields the whole tag "[会社]", and "<IF " followed by "\">" yields an opening with no condition.
inline const QStringList &textPieces()
{
    static const QStringList pieces = {
        QStringLiteral("[氏名]"), QStringLiteral("[姓]"), QStringLiteral("[名]"), QStringLiteral("[会社]"),
        QStringLiteral("[メールアドレス]"), QStringLiteral("[配信番号]"), QStringLiteral("[受信者番号]"),
        QStringLiteral("[全受信者数]"), QStringLiteral("[日付]"), QStringLiteral("[年.月.日.曜日]"),
        QStringLiteral("[曜日]"), QStringLiteral("[時]"), QStringLiteral("[分]"), QStringLiteral("[通週]"),
        QStringLiteral("[[姓]]"), QStringLiteral("[[Plan]]"), QStringLiteral("[plan]"), QStringLiteral("[PLAN]"),
        QStringLiteral("[性別]"), QStringLiteral("[[性別]]"), QStringLiteral("[]"), QStringLiteral("[x]y]"),
        QStringLiteral("["), QStringLiteral("]"), QStringLiteral("[会"), QStringLiteral("社]"),
        QStringLiteral("<IF "), QStringLiteral("<if "), QStringLiteral("</IF>"), QStringLiteral("<ELSEIF "),
        QStringLiteral("<ELSE>"), QStringLiteral("<else>"), QStringLiteral(" <AND> "), QStringLiteral(" <OR> "),
        QStringLiteral("\">"), QStringLiteral("\""), QStringLiteral(" = "), QStringLiteral(" <> "),
        QStringLiteral(" * "), QStringLiteral(" !* "), QStringLiteral(" > "), QStringLiteral(" <= "),
        QStringLiteral(" #? "), QStringLiteral(" ?# "), QStringLiteral("<BR>"), QStringLiteral("<br>"),
        QStringLiteral("\r"), QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral(" "),
        QStringLiteral("\t"), QStringLiteral("abc"), QStringLiteral("ABC"), QStringLiteral("山田"),
        QStringLiteral("男"), QStringLiteral("10"), QStringLiteral("9"), QStringLiteral("0"),
        QStringLiteral("2026/01/05"), QStringLiteral("2026/1/10"), QStringLiteral("[FALSE]"),
        QStringLiteral("<<"), QStringLiteral(">>"), QStringLiteral(", ")};
    return pieces;
}

inline QString pick(QRandomGenerator &rng, const QStringList &from)
{
    // bounded(size) returns an index from 0 to size - 1; every list passed in this header is
    // non-empty, so the index is always valid.
    return from.at(qsizetype(rng.bounded(quint32(from.size()))));
}

inline QString text(QRandomGenerator &rng, int maxPieces)
{
    QString t;
    // The count is drawn from 0 to maxPieces inclusive, so an empty text is possible: with
    // maxPieces 3 a text has 0, 1, 2 or 3 pieces.
    const int n = int(rng.bounded(quint32(maxPieces + 1)));
    for (int i = 0; i < n; ++i)
        t += pick(rng, textPieces());
    return t;
}

// A statement that is well formed most of the time, so that conditions and
// branches really get evaluated.
inline QString statement(QRandomGenerator &rng)
{
    static const QStringList tested = {QStringLiteral("[[姓]]"), QStringLiteral("[[Plan]]"), QStringLiteral("[[性別]]"),
                                       QStringLiteral("[10]"), QStringLiteral("[abc]"), QStringLiteral("[2026/01/05]")};
    static const QStringList ops = {QStringLiteral("="), QStringLiteral("<>"), QStringLiteral("*"),
                                    QStringLiteral("!*"), QStringLiteral("#?"), QStringLiteral("?#"),
                                    QStringLiteral(">"), QStringLiteral("<"), QStringLiteral(">="),
                                    QStringLiteral("<="), QStringLiteral("")};
    static const QStringList values = {QStringLiteral("山田"), QStringLiteral("男"), QStringLiteral(""),
                                       QStringLiteral("9"), QStringLiteral("abd"), QStringLiteral("2026/1/10"),
                                       QStringLiteral("A")};
    // Builds one condition such as [[姓]] = "山田"; the empty operator and the empty value in the
    // lists yield conditions with no operator or with an empty quoted value.
    auto cond = [&]() -> QString {
        return pick(rng, tested) + u' ' + pick(rng, ops) + QStringLiteral(" \"") + pick(rng, values) + u'"';
    };
    auto conds = [&]() -> QString {
        QString c = cond();
        // Adds 0 to 2 further conditions, each joined by AND or OR with a blank on both sides, so
        // a clause holds up to three conditions.
        for (int i = int(rng.bounded(3u)); i > 0; --i)
            c += (rng.bounded(2u) ? QStringLiteral(" <AND> ") : QStringLiteral(" <OR> ")) + cond();
        return c;
    };
    // Branch contents are short random texts that may themselves hold keywords, tags or line
    // breaks; there are 0 to 2 ELSEIF branches, an ELSE half the time, and always the closing
    // </IF>.
    QString s = QStringLiteral("<IF ") + conds() + QStringLiteral(">") + text(rng, 3);
    for (int i = int(rng.bounded(3u)); i > 0; --i)
        s += QStringLiteral("<ELSEIF ") + conds() + QStringLiteral(">") + text(rng, 3);
    if (rng.bounded(2u))
        s += QStringLiteral("<ELSE>") + text(rng, 3);
    return s + QStringLiteral("</IF>");
}

inline QString body(QRandomGenerator &rng)
{
    QString b;
    // Draws 0 to 5 parts; bounded(3u) is non-zero two times in three, so about two parts in three
    // are plain text and the rest statements.
    for (int i = int(rng.bounded(6u)); i > 0; --i)
        b += rng.bounded(3u) ? text(rng, 6) : statement(rng);
    return b;
}

// An entry whose fields, in the order surname, address, given name,
// company, tags 1..20, are `fields` (missing ones empty).
inline RecipientEntry entryOf(const QStringList &fields, int row = 0)
{
    RecipientEntry::Values v;
    // QStringList::value returns an empty string for an index past the end, so a short list leaves
    // the later fields empty.
    v.surname = fields.value(0);
    v.address = fields.value(1);
    v.givenName = fields.value(2);
    v.company = fields.value(3);
    for (int i = 0; i < 20; ++i)
        v.tags[size_t(i)] = fields.value(4 + i);
    // The id given is always row + 1.
    return RecipientEntry(RecipientId(row + 1), row, v);
}

// The fields of an entry, for a failure message.
inline QString describe(const RecipientEntry &e)
{
    QStringList f{e.surname().toString(), e.address().toString(), e.givenName().toString(),
                  e.company().toString()};
    // Tags are numbered from 1 here, while entryOf fills the tag array from index 0.
    for (int n = 1; n <= RecipientEntry::kTagCount; ++n)
        f << e.tag(n).toString();
    return QStringLiteral("row %1: ").arg(e.rowNumber()) + f.join(QLatin1Char('|'));
}

inline RecipientEntry entry(QRandomGenerator &rng)
{
    static const QStringList values = {QString(), QStringLiteral("山田"), QStringLiteral(" Smith, Jr. "),
                                       QStringLiteral("会社"), QStringLiteral("[会社]"), QStringLiteral("[姓]"),
                                       QStringLiteral("["), QStringLiteral("]"), QStringLiteral("社]"),
                                       QStringLiteral("男"), QStringLiteral("plan"), QStringLiteral("9"),
                                       QStringLiteral("<IF "), QStringLiteral("\""), QStringLiteral("\t"),
                                       QStringLiteral("x\r\ny")};
    QStringList fields;
    // 0 to 24 fields: at 24, each of the four named fields and all 20 tags gets a value.
    const int count = int(rng.bounded(25u));
    for (int i = 0; i < count; ++i)
        fields << pick(rng, values);
    // bounded(3000u) yields 0 to 2999, so the row runs from -1 to 2998 and the id from 0 to 2999.
    return entryOf(fields, int(rng.bounded(3000u)) - 1);
}

inline std::array<QString, 20> tagNames(QRandomGenerator &rng)
{
    static const QStringList names = {QStringLiteral("Plan"), QStringLiteral("性別"), QString(),
                                      QStringLiteral("姓"), QStringLiteral("会社"), QStringLiteral("x]y"),
                                      QStringLiteral("["), QStringLiteral("plan"), QStringLiteral("男"),
                                      QStringLiteral("オプション3")};
    // Starts from a default context's names and swaps each with a chance of one in three, so
    // duplicates, empty names, case variants and names with brackets appear among the defaults.
    std::array<QString, 20> n = MergeContext().tagNames();
    for (QString &s : n)
        if (rng.bounded(3u) == 0)
            s = pick(rng, names);
    return n;
}

} // namespace qvl::generated
