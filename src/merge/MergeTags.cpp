/*
 * Fills the merge tags of a text with recipient data, running numbers and the date and time, one
 * step at a time in the Step order. PieceText holds the running text as a list of pieces that
 * point into the original string and into the values. Beside the pieces it keeps every "["
 * position together with the folded unit that follows it. Each replaceAll call finds matches that
 * do not overlap, splices in views of the value and rebuilds the candidate list, and assemble
 * copies the pieces into a string once at the end. TagValues makes each value only when it is
 * first asked for, and it must outlive assemble because pieces point into its storage. markTags
 * runs the same loop with one private-use unit per step as the value.
 */
#include "merge/MergeTags.h"

#include "merge/RecipientEntry.h"
#include "merge/TextSearch.h"
#include "platform/Clock.h"
#include "platform/Fault.h"

#include <QLocale>
#include <QVarLengthArray>

#include <array>
#include <cstring>
#include <optional>

namespace qvl {

namespace {

using Fixed = std::array<QString, MergeTags::StepCount>;

// Built once on first use. The optional slots stay empty here, because tagText takes their texts
// from the context.
const Fixed &fixedTags()
{
    static const Fixed tags = [] {
        Fixed t;
        t[MergeTags::FullName] = QStringLiteral("[氏名]");
        t[MergeTags::Surname] = QStringLiteral("[姓]");
        t[MergeTags::GivenName] = QStringLiteral("[名]");
        t[MergeTags::Company] = QStringLiteral("[会社]");
        t[MergeTags::EmailAddress] = QStringLiteral("[メールアドレス]");
        t[MergeTags::DeliveryNumber] = QStringLiteral("[配信番号]");
        t[MergeTags::RecipientNumber] = QStringLiteral("[受信者番号]");
        t[MergeTags::TotalRecipients] = QStringLiteral("[全受信者数]");
        t[MergeTags::Date] = QStringLiteral("[日付]");
        t[MergeTags::YearMonthDay] = QStringLiteral("[年.月.日]");
        t[MergeTags::YearMonthDayWeekday] = QStringLiteral("[年.月.日.曜日]");
        t[MergeTags::AbbreviatedDate] = QStringLiteral("[年.月.日.(曜日)]");
        t[MergeTags::LongTime] = QStringLiteral("[時:分:秒 AM/PM]");
        t[MergeTags::ShortTime] = QStringLiteral("[時:分 AM/PM]");
        t[MergeTags::DayOfWeek] = QStringLiteral("[曜日]");
        t[MergeTags::Day] = QStringLiteral("[日]");
        t[MergeTags::Month] = QStringLiteral("[月]");
        t[MergeTags::Year] = QStringLiteral("[年]");
        t[MergeTags::WeekOfYear] = QStringLiteral("[通週]");
        t[MergeTags::DayOfYear] = QStringLiteral("[通日]");
        t[MergeTags::Hours] = QStringLiteral("[時]");
        t[MergeTags::Minutes] = QStringLiteral("[分]");
        t[MergeTags::Seconds] = QStringLiteral("[秒]");
        return t;
    }();
    return tags;
}

bool isOptional(int step)
{
    // Covers 20 consecutive steps, both ends included.
    return step >= MergeTags::Optional1 && step <= MergeTags::Optional20;
}

// Sunday first, as QDate::dayOfWeek() % 7 counts.
const std::array<QString, 7> &weekdayNames()
{
    static const std::array<QString, 7> names = {
        QStringLiteral("日曜日"), QStringLiteral("月曜日"), QStringLiteral("火曜日"), QStringLiteral("水曜日"),
        QStringLiteral("木曜日"), QStringLiteral("金曜日"), QStringLiteral("土曜日")};
    return names;
}

QString padded(int n, int width)
{
    // padded(7, 2) gives "07". A number already wider than `width` keeps all its digits, since
    // rightJustified does not truncate here.
    return QString::number(n).rightJustified(width, u'0');
}

// A locale time format without its time-zone field: the tags promise hours,
// minutes (and seconds) with the locale's AM/PM or 24-hour form, no zone.
QString withoutZone(const QString &format)
{
    QString out;
    bool quoted = false;
    for (QChar c : format) {
        // A quote switches literal mode on and off, so a quoted "t" is kept. For example, "h:mm:ss
        // AP t" loses its "t", and trimmed() then removes the blank left behind.
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        out += c;
    }
    return out.trimmed();
}

// A short time has no seconds, whatever the locale's short format holds:
// drops the seconds field and the separator before it.
QString withoutSeconds(const QString &format)
{
    QString out;
    bool quoted = false;
    for (QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u's') {
            // Trace for "h:mm:ss AP": the first "s" chops the ":" before it, the second "s" finds
            // the letter "m" and chops nothing, so the result is "h:mm AP".
            if (!out.isEmpty() && !out.back().isLetter() && out.back() != u'\'')
                out.chop(1);
            continue;
        }
        out += c;
    }
    return out;
}

// The running text of one Mail_ProcessTags call: pieces of the original text
// and of the values, and the positions of every "[" in it (each with the
// folded character that follows, to rule tags out without comparing them).
class PieceText
{
public:
    // These sentinels lie above any UTF-16 unit. kEnd marks a "[" that ends the text. kStale marks
    // a "[" whose following unit has changed and must be folded again.
    static constexpr char32_t kEnd = 0xFFFFFFFEu;
    static constexpr char32_t kStale = 0xFFFFFFFDu;

    // The first piece points at `text`'s own data, so `text` must stay alive and unmodified until
    // assemble.
    explicit PieceText(const QString &text)
        : m_length(text.size())
    {
        if (!text.isEmpty())
            m_segs.push_back({text.constData(), text.size()});
        const QStringView v(text);
        for (qsizetype p = TextSearch::indexOfUnit(v, u'['); p >= 0; p = TextSearch::indexOfUnit(v, u'[', p + 1))
            m_cands.push_back({p, p + 1 < v.size() ? TextSearch::foldedUnit(v[p + 1]) : kEnd});
        updateNextMask();
    }

    [[nodiscard]] bool hasCandidates() const { return !m_cands.isEmpty(); }
    [[nodiscard]] bool changed() const { return m_changed; }

    // Replaces every occurrence of `tag`, left to right without overlaps, by
    // the value `value()` gives; `value` is only asked for when there is one.
    template<typename ValueFn>
    void replaceAll(const QString &tag, ValueFn &&value)
    {
        const qsizetype L = tag.size();
        if (m_cands.isEmpty() || L == 0)
            return;
        const char32_t tagNext = L > 1 ? TextSearch::foldedUnit(tag.at(1)) : kEnd;
        // Most of the 43 tags have no candidate followed by their second
        // character: they are ruled out without walking the candidates.
        if (tagNext != TextSearch::kAnyUnit && !(m_nextMask & maskBit(tagNext)))
            return;
        QVarLengthArray<qsizetype, 16> matches;
        qsizetype lastEnd = 0;
        // A single cursor serves every candidate, because positions only ascend and seek only
        // moves forward.
        Cursor cur;
        for (const Cand &c : m_cands) {
            // Skips candidates inside the previous match, so matches never overlap.
            if (c.pos < lastEnd)
                continue;
            // The candidates ascend, so once the tag would run past the end, no later candidate
            // can fit either.
            if (c.pos + L > m_length)
                break;
            if (c.next != tagNext && c.next != TextSearch::kAnyUnit && tagNext != TextSearch::kAnyUnit)
                continue;
            if (matchAt(c.pos, tag, cur)) {
                matches.push_back(c.pos);
                lastEnd = c.pos + L;
            }
        }
        if (!matches.isEmpty())
            apply(matches, L, value());
    }

    [[nodiscard]] QString assemble() const
    {
        // The piece sizes always add up to m_length, so the uninitialised buffer is filled
        // exactly.
        QString out(m_length, Qt::Uninitialized);
        QChar *d = out.data();
        for (const Seg &s : m_segs) {
            std::memcpy(static_cast<void *>(d), s.p, size_t(s.n) * sizeof(QChar));
            d += s.n;
        }
        return out;
    }

private:
    struct Seg
    {
        const QChar *p;
        qsizetype n;
    };

    // One bit per class of folded second characters (the code modulo 64);
    // every bit for a candidate whose second character rules nothing out.
    static quint64 maskBit(char32_t next) { return quint64(1) << (next & 63); }
    void updateNextMask()
    {
        quint64 m = 0;
        for (const Cand &c : m_cands)
            m |= c.next == TextSearch::kAnyUnit ? ~quint64(0) : maskBit(c.next);
        m_nextMask = m;
    }
    struct Cand
    {
        qsizetype pos;
        char32_t next;
    };
    // Walks the pieces forward to ascending positions.
    struct Cursor
    {
        qsizetype idx = 0;
        qsizetype start = 0;
    };

    // Needs pos < m_length and positions that never decrease on a given cursor; otherwise the walk
    // would run past the last piece.
    void seek(Cursor &cur, qsizetype pos) const
    {
        while (cur.start + m_segs[cur.idx].n <= pos) {
            cur.start += m_segs[cur.idx].n;
            ++cur.idx;
        }
    }

    bool matchAt(qsizetype pos, const QString &tag, Cursor &cur) const
    {
        const qsizetype L = tag.size();
        seek(cur, pos);
        const Seg &s = m_segs[cur.idx];
        const qsizetype off = pos - cur.start;
        // This is the fast path, taken when the whole window lies inside one piece.
        if (off + L <= s.n)
            return TextSearch::equalFolded(QStringView(s.p + off, L), tag);
        // The tag would span pieces: compare a copy of the window.
        QVarLengthArray<QChar, 64> buf;
        qsizetype i = cur.idx, o = off;
        while (buf.size() < L) {
            const Seg &t = m_segs[i];
            const qsizetype take = std::min(t.n - o, L - buf.size());
            buf.append(t.p + o, take);
            ++i;
            o = 0;
        }
        return TextSearch::equalFolded(QStringView(buf.constData(), L), tag);
    }

    // Builds the new piece list: the unmatched ranges are copied as sub-pieces, a view of `v` goes
    // in for each match (an empty value adds no piece), and then the candidates are remapped. `v`
    // must outlive assemble.
    void apply(const QVarLengthArray<qsizetype, 16> &matches, qsizetype L, QStringView v)
    {
        m_changed = true;
        QVarLengthArray<Seg, 64> segs;
        Cursor cur;
        auto copyRange = [&](qsizetype a, qsizetype b) {
            if (a >= b)
                return;
            seek(cur, a);
            qsizetype i = cur.idx, st = cur.start;
            while (a < b) {
                const Seg &s = m_segs[i];
                const qsizetype off = a - st;
                const qsizetype take = std::min(s.n - off, b - a);
                segs.push_back({s.p + off, take});
                a += take;
                st += s.n;
                ++i;
            }
        };
        qsizetype from = 0;
        for (qsizetype m : matches) {
            copyRange(from, m);
            // Leaving empty values out keeps every piece non-empty, which seek's walk assumes when
            // it steps from piece to piece.
            if (!v.isEmpty())
                segs.push_back({v.constData(), v.size()});
            from = m + L;
        }
        copyRange(from, m_length);

        QVarLengthArray<qsizetype, 8> valueBrackets;
        for (qsizetype p = TextSearch::indexOfUnit(v, u'['); p >= 0; p = TextSearch::indexOfUnit(v, u'[', p + 1))
            valueBrackets.push_back(p);
        QVarLengthArray<Cand, 64> cands;
        qsizetype delta = 0, ci = 0;
        const qsizetype oldCount = m_cands.size();
        for (qsizetype m : matches) {
            // A "[" just before the tag now has the value (or what followed
            // the tag) after it: marked for refolding.
            for (; ci < oldCount && m_cands[ci].pos < m; ++ci)
                cands.push_back({m_cands[ci].pos + delta, m_cands[ci].pos + 1 == m ? kStale : m_cands[ci].next});
            // This empty loop drops the candidates inside the replaced tag, the tag's own "["
            // among them.
            for (; ci < oldCount && m_cands[ci].pos < m + L; ++ci) {
            }
            for (qsizetype off : valueBrackets)
                cands.push_back({m + delta + off, off + 1 < v.size() ? TextSearch::foldedUnit(v[off + 1]) : kStale});
            // For example, "[姓]" (3 units) replaced by a 2-unit value gives delta -1, so a "[" at
            // old position 5 moves to 4.
            delta += v.size() - L;
        }
        for (; ci < oldCount; ++ci)
            cands.push_back({m_cands[ci].pos + delta, m_cands[ci].next});

        m_segs.clear();
        m_segs.append(segs.constData(), segs.size());
        m_length += delta;
        Cursor c2;
        // Refolds the stale candidates against the new pieces. The list is still ascending, so one
        // cursor is enough.
        for (Cand &c : cands) {
            if (c.next != kStale)
                continue;
            // A "[" that is now the last unit has no next unit and is marked kEnd.
            if (c.pos + 1 >= m_length) {
                c.next = kEnd;
                continue;
            }
            seek(c2, c.pos + 1);
            c.next = TextSearch::foldedUnit(m_segs[c2.idx].p[c.pos + 1 - c2.start]);
        }
        m_cands.clear();
        m_cands.append(cands.constData(), cands.size());
        updateNextMask();
    }

    QVarLengthArray<Seg, 64> m_segs;
    QVarLengthArray<Cand, 64> m_cands;
    qsizetype m_length = 0;
    bool m_changed = false;
    quint64 m_nextMask = 0;
};

} // namespace

const QString &MergeTags::tagText(int step, const MergeContext &ctx)
{
    // Maps Optional1 to the context's tag 1 and Optional20 to tag 20.
    if (isOptional(step))
        return ctx.optionalTag(step - Optional1 + 1);
    return fixedTags()[size_t(step)];
}

QString MergeTags::formatCount(qint64 n)
{
    const bool negative = n < 0;
    // Negation is done in unsigned arithmetic, so the most negative qint64 still gives its
    // magnitude.
    quint64 m = negative ? quint64(0) - quint64(n) : quint64(n);
    char buf[40];
    int i = sizeof buf;
    int digits = 0;
    // The digits are written backwards, with a comma before every further group of three. For
    // example, 1234567 gives "1,234,567" and -1000 gives "-1,000". Forty bytes hold the 20 digits,
    // the commas and the sign.
    do {
        if (digits > 0 && digits % 3 == 0)
            buf[--i] = ',';
        buf[--i] = char('0' + m % 10);
        m /= 10;
        ++digits;
    } while (m != 0);
    if (negative)
        buf[--i] = '-';
    return QString::fromLatin1(buf + i, qsizetype(sizeof buf) - i);
}

QString MergeTags::fullName(QStringView surname, QStringView givenName)
{
    QString f;
    f.reserve(surname.size() + 1 + givenName.size());
    f += surname;
    if (!givenName.isEmpty()) {
        f += u' ';
        f += givenName;
    }
    // Only ", " is turned into " "; a lone "," stays. For example, "A, B" with "C" gives "A B C".
    if (f.contains(u','))
        f.replace(QStringLiteral(", "), QStringLiteral(" "));
    return f;
}

QString MergeTags::dateTagValue(int step, const QDateTime &now)
{
    const QDate d = now.date();
    const QTime t = now.time();
    switch (step) {
    case Date:
    case YearMonthDay:
        // This path is used for four-digit years, with every field zero-padded. Month 3 becomes
        // "03" and year 987 becomes "0987".
        if (d.year() >= 0 && d.year() <= 9999) {
            // Written directly: this tag is in most messages.
            const int y = d.year(), m = d.month(), dd = d.day();
            const char16_t buf[] = {char16_t(u'0' + y / 1000), char16_t(u'0' + y / 100 % 10),
                                    char16_t(u'0' + y / 10 % 10), char16_t(u'0' + y % 10), u'年',
                                    char16_t(u'0' + m / 10), char16_t(u'0' + m % 10), u'月',
                                    char16_t(u'0' + dd / 10), char16_t(u'0' + dd % 10), u'日'};
            return QString(reinterpret_cast<const QChar *>(buf), std::size(buf));
        }
        // Outside 0 to 9999 the padding does not truncate, so the year keeps all its digits.
        return padded(d.year(), 4) + u'年' + padded(d.month(), 2) + u'月' + padded(d.day(), 2) + u'日';
    case YearMonthDayWeekday:
        // The month and day are not padded here. The weekday appears as the first character of its
        // name inside parentheses.
        return padded(d.year(), 4) + u'年' + QString::number(d.month()) + u'月' + QString::number(d.day())
            + QStringLiteral("日(") + weekdayNames()[size_t(d.dayOfWeek() % 7)].front() + u')';
    case AbbreviatedDate: {
        const QLocale loc = QLocale::system();
        // Uses the system locale's long date, with day and month names shortened to their
        // abbreviated forms.
        QString f = loc.dateFormat(QLocale::LongFormat);
        f.replace(QStringLiteral("dddd"), QStringLiteral("ddd"));
        f.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
        return loc.toString(d, f);
    }
    case LongTime: {
        const QLocale loc = QLocale::system();
        return loc.toString(t, withoutZone(loc.timeFormat(QLocale::LongFormat)));
    }
    case ShortTime: {
        const QLocale loc = QLocale::system();
        return loc.toString(t, withoutSeconds(withoutZone(loc.timeFormat(QLocale::ShortFormat))));
    }
    case DayOfWeek:
        return weekdayNames()[size_t(d.dayOfWeek() % 7)];
    case Day:
        return QString::number(d.day()) + u'日';
    case Month:
        return QString::number(d.month()) + u'月';
    case Year:
        return QString::number(d.year()) + u'年';
    case WeekOfYear: {
        // Weeks run Sunday to Saturday; the week holding 1 January is week 1.
        const int jan1 = QDate(d.year(), 1, 1).dayOfWeek() % 7;
        return QString::number((d.dayOfYear() - 1 + jan1) / 7 + 1);
    }
    case DayOfYear:
        return QString::number(d.dayOfYear());
    case Hours:
        // The hour is shown from 0 to 23 without padding. Minutes and seconds always have two
        // digits.
        return QString::number(t.hour());
    case Minutes:
        return padded(t.minute(), 2);
    case Seconds:
        return padded(t.second(), 2);
    // Steps that are not date steps yield an empty value.
    default:
        return {};
    }
}

QString MergeTags::personalValue(int step, const RecipientEntry *entry, const MergeContext &ctx)
{
    // A null entry empties every personal step, the numbering tags included.
    if (!entry)
        return {};
    const RecipientEntry &e = *entry;
    switch (step) {
    case FullName:
        return fullName(e.surname().trimmed(), e.givenName().trimmed());
    case Surname:
        return e.surname().trimmed().toString();
    case GivenName:
        return e.givenName().trimmed().toString();
    case Company:
        return e.company().trimmed().toString();
    case EmailAddress:
        return e.address().trimmed().toString();
    case DeliveryNumber:
        // This is the next delivery number. When Prefs_DeliveryNumber is 41, the tag shows "42".
        return formatCount(ctx.Prefs_DeliveryNumber + 1);
    case RecipientNumber:
        return formatCount(qint64(e.rowNumber()) + 1);
    case TotalRecipients:
        return formatCount(ctx.SMTP_TotalRecipients);
    default:
        // Optional1 reads tag(1). Any other step yields an empty value.
        return isOptional(step) ? e.tag(step - Optional1 + 1).toString() : QString();
    }
}

QString MergeTags::Mail_ProcessTags(const QString &text, const RecipientEntries &batch, int pointer,
                                    const MergeContext &ctx)
{
    if (!ctx.SMTP_Custom || batch.isEmpty())
        return Mail_ProcessTags(text, nullptr, ctx);
    // Pointer 2 selects index 0. checkedAt handles a position outside the batch.
    return Mail_ProcessTags(text, &checkedAt(batch, qsizetype(pointer) - 2), ctx);
}

QStringView MergeTags::TagValues::value(int step)
{
    // The trimmed fields and the optional tags are returned as views of the entry without being
    // stored. The entry must therefore outlive assemble.
    if (step < kFirstDateStep) {
        if (!m_entry)
            return {};
        switch (step) {
        case Surname:
            return m_entry->surname().trimmed();
        case GivenName:
            return m_entry->givenName().trimmed();
        case Company:
            return m_entry->company().trimmed();
        case EmailAddress:
            return m_entry->address().trimmed();
        default:
            if (isOptional(step))
                return m_entry->tag(step - Optional1 + 1);
            break;
        }
        // Made values are kept in m_made, so the returned view stays valid as long as this object
        // lives.
        m_made[size_t(step)] = personalValue(step, m_entry, m_ctx);
        return m_made[size_t(step)];
    }
    // The clock is read at the first date step only, so every date and time tag of one message
    // shows the same instant.
    if (!m_now)
        m_now = Clock::localNow();
    m_made[size_t(step)] = dateTagValue(step, *m_now);
    return m_made[size_t(step)];
}

QString MergeTags::Mail_ProcessTags(const QString &text, const RecipientEntry *entry, const MergeContext &ctx)
{
    PieceText work(text);
    if (!work.hasCandidates())
        return text;
    // The values live until the text is assembled.
    TagValues values(entry, ctx);
    // The order matters. A surname holding "[会社]" is replaced again by the later Company step. The
    // loop stops early once no "[" is left.
    for (int step = 0; step < StepCount && work.hasCandidates(); ++step)
        work.replaceAll(tagText(step, ctx), [&]() -> QStringView { return values.value(step); });
    // When nothing was replaced, the original string is returned without being copied.
    return work.changed() ? work.assemble() : text;
}

QString MergeTags::markTags(const QString &text, const MergeContext &ctx)
{
    PieceText work(text);
    if (!work.hasCandidates())
        return text;
    // Pieces point at these elements, so the array must outlive assemble. For example, Surname
    // (step 1) is marked by U+E001.
    std::array<QChar, StepCount> marks;
    for (int step = 0; step < StepCount && work.hasCandidates(); ++step) {
        marks[size_t(step)] = QChar(char16_t(kFirstMark + step));
        work.replaceAll(tagText(step, ctx), [&]() { return QStringView(&marks[size_t(step)], 1); });
    }
    return work.changed() ? work.assemble() : text;
}

} // namespace qvl
