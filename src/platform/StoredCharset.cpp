#include "platform/StoredCharset.h"

#include "platform/Charset.h"

namespace qvl::StoredCharset {

namespace {
struct Name
{
    const char *stored;
    const char *converter;
};

// Internet names as documents store them, with the ICU converter that reads
// them. GB2312 is its EUC form, X-EUC-TW the Taiwanese EUC.
constexpr Name kNames[] = {
    {"ISO-8859-1", "ISO-8859-1"},   {"ISO-8859-2", "ISO-8859-2"},
    {"ISO-8859-3", "ISO-8859-3"},   {"ISO-8859-4", "ISO-8859-4"},
    {"ISO-8859-5", "ISO-8859-5"},   {"ISO-8859-6", "ISO-8859-6"},
    {"ISO-8859-7", "ISO-8859-7"},   {"ISO-8859-8", "ISO-8859-8"},
    {"ISO-8859-9", "ISO-8859-9"},   {"ISO-8859-10", "ISO-8859-10"},
    {"ISO-8859-13", "ISO-8859-13"}, {"ISO-8859-14", "ISO-8859-14"},
    {"ISO-2022-JP", "ISO-2022-JP"}, {"ISO-2022-CN", "ISO-2022-CN"},
    {"ISO-2022-KR", "ISO-2022-KR"}, {"GB2312", "EUC-CN"},
    {"HZ-GB-2312", "HZ"},           {"X-EUC-TW", "EUC-TW"},
    {"Big5", "Big5"},               {"Shift_JIS", "Shift_JIS"},
    {"us-ascii", "US-ASCII"},
};
} // namespace

QByteArray converterFor(const QString &storedName)
{
    const QString name = storedName.trimmed();
    for (const Name &n : kNames)
        if (name.compare(QLatin1String(n.stored), Qt::CaseInsensitive) == 0)
            return QByteArray(n.converter);
    return {};
}

QString toUnicode(const QByteArray &bytes, const QString &storedName, const QString &fallback,
                  bool *converted)
{
    if (converted)
        *converted = false;
    const QByteArray conv = converterFor(storedName);
    if (conv.isEmpty() || !Charset::isKnown(conv.constData()))
        return fallback;
    if (converted)
        *converted = true;
    // Invalid sequences become U+FFFD: the text is still the user's, and
    // a partly readable subject is better than a silently kept mojibake.
    return Charset::toUnicode(bytes, conv.constData());
}

} // namespace qvl::StoredCharset
