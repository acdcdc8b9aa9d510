// Merge tags and conditional statements on arbitrary input: they must never
// crash, hang or read out of bounds, and the fast merge must agree with the
// straightforward sequential one.
//
// Input layout: one byte of flags, then text, entry and tag names separated
// by NUL bytes; the tag names are separated by 0x01. Flag bit 0: not
// personalised; bit 1: read the parts as raw UTF-16 (lone surrogates
// included) instead of UTF-8.

#include "merge/MergeGenerator.h"
#include "merge/MergeReference.h"

#include "merge/ConditionalStatements_v3.h"
#include "merge/MergeContext.h"
#include "merge/MergeTags.h"
#include "platform/Clock.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace qvl;

namespace {

QString decode(const QByteArray &bytes, bool utf16)
{
    if (!utf16)
        return QString::fromUtf8(bytes);
    return QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2);
}

void mismatch(const char *what, const QString &fast, const QString &slow)
{
    std::fprintf(stderr, "%s differs from the reference\nfast: %s\nslow: %s\n", what, qPrintable(fast),
                 qPrintable(slow));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t flags = data[0];
    const bool utf16 = flags & 2;
    const QList<QByteArray> parts =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)).split('\0');
    const QString text = decode(parts.value(0), utf16);
    // The entry's fields, tab-separated in the input.
    const RecipientEntry entry = generated::entryOf(decode(parts.value(1), utf16).split(QLatin1Char('\t')));
    std::array<QString, 20> names = MergeContext().tagNames();
    const QList<QByteArray> given = parts.value(2).split('\1');
    for (qsizetype i = 0; i < given.size() && i < 20 && parts.size() > 2; ++i)
        names[size_t(i)] = decode(given.at(i), utf16);

    MergeContext ctx(names);
    ctx.SMTP_Custom = !(flags & 1);
    ctx.SMTP_TotalRecipients = flags * 37;
    const QDateTime now(QDate(2026, 1, 5), QTime(9, 7, 3));
    FixedClock clock(now);

    const QString merged = MergeTags::Mail_ProcessTags(text, &entry, ctx);
    const QString slowMerged = reference::processTags(text, &entry, ctx, now);
    if (merged != slowMerged)
        mismatch("Mail_ProcessTags", merged, slowMerged);

    const QString selected = ConditionalStatements_v3::SelectText(merged);
    const QString slowSelected = reference::selectText(merged);
    if (selected != slowSelected)
        mismatch("SelectText", selected, slowSelected);
    return 0;
}
