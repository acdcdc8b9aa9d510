#pragma once

#include "merge/MergeContext.h"
#include "merge/RecipientEntry.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>

namespace qvl {

// Merge tags: the bracketed words of a subject, body, signature or custom
// header that are replaced for each message by the recipient's data, a
// running number or the date and time.
//
// The replacement is sequential: each tag of the fixed order below replaces
// every occurrence in the running result, so a value that itself holds tag
// text is replaced again by a later step. Mail_ProcessTags keeps exactly that
// result but does not rescan the text for each of the 43 tags: every tag
// starts with "[", so only the "[" positions are tracked, the text is held as
// a list of pieces of the original and of the values, and it is assembled
// once at the end.
class MergeTags
{
public:
    // The replacement order.
    enum Step {
        FullName, Surname, GivenName, Company, EmailAddress,
        Optional1, Optional20 = Optional1 + 19,
        DeliveryNumber, RecipientNumber, TotalRecipients,
        Date, YearMonthDay, YearMonthDayWeekday, AbbreviatedDate, LongTime, ShortTime,
        DayOfWeek, Day, Month, Year, WeekOfYear, DayOfYear, Hours, Minutes, Seconds,
        StepCount
    };
    static constexpr int kFirstDateStep = Date;

    // The tag replaced at `step` ("[氏名]", "[" + Tag_Opt entry i + "]", ...).
    [[nodiscard]] static const QString &tagText(int step, const MergeContext &ctx);

    // Mail_ProcessTags(text, batch, pointer): personalises `text` for the
    // entry at 1-based position pointer - 1 of `batch` (index pointer - 2 of
    // the list). An empty batch fills the recipient tags with nothing; a
    // pointer outside a non-empty batch is an Out of Bounds fault.
    [[nodiscard]] static QString Mail_ProcessTags(const QString &text, const RecipientEntries &batch, int pointer,
                                                  const MergeContext &ctx);
    // The same for one entry; `entry` null (or the message not personalised)
    // fills the recipient and numbering tags with nothing. The date and time
    // are read from the program's clock once per call, when a date tag is met.
    [[nodiscard]] static QString Mail_ProcessTags(const QString &text, const RecipientEntry *entry,
                                                  const MergeContext &ctx);

    // The text as Mail_ProcessTags would leave it, with each tag it replaces
    // standing as one mark: the unit kFirstMark + its step (units of the
    // private use area, which a text to send does not hold).
    static constexpr char16_t kFirstMark = 0xE000;
    [[nodiscard]] static QString markTags(const QString &text, const MergeContext &ctx);

    // The values of one message's tags, each made when first asked for (the
    // date and time read once) and kept as long as this lives.
    class TagValues
    {
    public:
        // `entry` null, or the message not personalised: the recipient and
        // numbering tags are empty.
        TagValues(const RecipientEntry *entry, const MergeContext &ctx)
            : m_entry(ctx.SMTP_Custom ? entry : nullptr)
            , m_ctx(ctx)
        {
        }
        [[nodiscard]] QStringView value(int step);

    private:
        const RecipientEntry *m_entry;
        const MergeContext &m_ctx;
        std::array<QString, StepCount> m_made;
        std::optional<QDateTime> m_now;
    };

    // The values of the tags, exposed for the previews and the tests.
    // "###,###,###": no leading zeros, "," between groups of three digits.
    [[nodiscard]] static QString formatCount(qint64 n);
    // Surname, a blank and the given name when there is one; ", " becomes " ".
    [[nodiscard]] static QString fullName(QStringView surname, QStringView givenName);
    // The value of a date or time tag (kFirstDateStep <= step < StepCount).
    [[nodiscard]] static QString dateTagValue(int step, const QDateTime &now);
    // The value of a recipient or numbering tag (step < kFirstDateStep) for
    // `entry` (null: not personalised, every such value is empty).
    [[nodiscard]] static QString personalValue(int step, const RecipientEntry *entry, const MergeContext &ctx);
};

} // namespace qvl
