/*
 * Converts styled text to and from a binary style record. The record is a 16-bit run count
 * followed by one 20-byte element per run, with every number big-endian. Run starts are stored as
 * byte offsets in the legacy system charset and turned back into character positions. Font
 * families travel as numbers, taken from a fixed table or assigned for the session. Records travel
 * as upper-case hex, with paragraph alignments in a separate tab-separated "/alignment" line, and
 * styledText joins the three.
 */
#include "mime/StyleScrap.h"

#include "mime/HalvernWrapingLib_v3.h"
#include "platform/Charset.h"

#include <QHash>
#include <QMutex>
#include <QStringList>

#include <algorithm>

namespace qvl::StyleScrap {

namespace {
// Bytes of an element: 0-3 start offset, 4-5 line height, 6-7 ascent, 8-9 font number, 10 face, 11
// zero, 12-13 size, 14-19 red, green and blue.
constexpr int kElementSize = 20;

void put16(QByteArray &out, int v)
{
    out += char((v >> 8) & 0xFF);
    out += char(v & 0xFF);
}

void put32(QByteArray &out, qint64 v)
{
    put16(out, int((v >> 16) & 0xFFFF));
    put16(out, int(v & 0xFFFF));
}

int get16(const QByteArray &in, qsizetype at)
{
    return (quint8(in[at]) << 8) | quint8(in[at + 1]);
}

qint64 get32(const QByteArray &in, qsizetype at)
{
    return (qint64(get16(in, at)) << 16) | get16(in, at + 2);
}

// The classic family numbers of the fonts that documents name.
struct KnownFont
{
    int number;
    const char *name;
};
const KnownFont kKnownFonts[] = {
    {2, "New York"},     {3, "Geneva"},         {4, "Monaco"},    {5, "Venice"},
    {6, "London"},       {7, "Athens"},         {8, "San Francisco"}, {9, "Toronto"},
    {11, "Cairo"},       {12, "Los Angeles"},   {13, "Zapf Dingbats"}, {14, "Bookman"},
    {16, "Palatino"},    {18, "Zapf Chancery"}, {20, "Times"},     {21, "Helvetica"},
    {22, "Courier"},     {23, "Symbol"},        {33, "Avant Garde"}, {34, "New Century Schlbk"},
    {16384, "Osaka"},
};

// Names no table knows get numbers from here on, for this session.
constexpr int kFirstSessionNumber = 30000;

struct SessionFonts
{
    QMutex lock;
    // Keys are lower-case, so names that differ only in case share one number; names keeps the
    // first spelling seen.
    QHash<QString, int> numbers; // lower-case name -> number
    QHash<int, QString> names;
};

SessionFonts &sessionFonts()
{
    static SessionFonts fonts;
    return fonts;
}
} // namespace

int legacyByteOffset(const QString &text, int position)
{
    const QList<qsizetype> starts = Charset::byteOffsets(text, Charset::kLegacySystem);
    // An empty offset list means no conversion, and the position is used as the offset. The list
    // is indexed up to text.size(), so a position at the end gives the full byte length.
    if (starts.isEmpty())
        return position;
    return int(starts[qBound(qsizetype(0), qsizetype(position), text.size())]);
}

namespace {
// The first character that starts at or behind the byte offset.
int positionIn(const QList<qsizetype> &starts, const QString &text, qint64 byteOffset)
{
    if (starts.isEmpty())
        return int(qBound<qint64>(0, byteOffset, text.size()));
    // lower_bound finds the first character that starts at or past the offset: with starts 0,1,3,4
    // and offset 2 it gives index 2. Low surrogates are skipped so that a position never splits a
    // pair.
    qsizetype i = std::lower_bound(starts.begin(), starts.end(), byteOffset) - starts.begin();
    while (i < text.size() && text[i].isLowSurrogate())
        ++i;
    return int(qMin(i, text.size()));
}
} // namespace

int positionOfLegacyOffset(const QString &text, int byteOffset)
{
    return positionIn(Charset::byteOffsets(text, Charset::kLegacySystem), text, byteOffset);
}

QString fontName(int familyNumber)
{
    // 0 and 1 are the system and application fonts: the editor's default.
    if (familyNumber == 0 || familyNumber == 1)
        return {};
    // The fixed table is checked before the session numbers. An unknown number gives an empty
    // name, as 0 and 1 do.
    for (const KnownFont &f : kKnownFonts)
        if (f.number == familyNumber)
            return QString::fromLatin1(f.name);
    SessionFonts &s = sessionFonts();
    QMutexLocker locker(&s.lock);
    return s.names.value(familyNumber);
}

int fontNumber(const QString &family)
{
    if (family.isEmpty())
        return 0;
    for (const KnownFont &f : kKnownFonts)
        if (family.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0)
            return f.number;
    SessionFonts &s = sessionFonts();
    QMutexLocker locker(&s.lock);
    const QString key = family.toLower();
    auto it = s.numbers.constFind(key);
    if (it != s.numbers.constEnd())
        return *it;
    // Session numbers count up from 30000 in order of first use. Past 0x7FFF, which is after 2768
    // names, 0 is returned and nothing is stored, so such a family falls back to the default font.
    const int n = kFirstSessionNumber + int(s.numbers.size());
    if (n > 0x7FFF)
        return 0;
    s.numbers.insert(key, n);
    s.names.insert(n, family);
    return n;
}

QByteArray encode(const StyledText &styled)
{
    QByteArray out;
    // At most 0x7FFF runs are written, because the count is a 16-bit field.
    const qsizetype count = qMin<qsizetype>(styled.runs.size(), 0x7FFF);
    put16(out, int(count));
    const QList<qsizetype> starts = Charset::byteOffsets(styled.text, Charset::kLegacySystem);
    for (qsizetype i = 0; i < count; ++i) {
        const StyleRun &r = styled.runs[i];
        const qsizetype pos = qBound(qsizetype(0), qsizetype(r.start), styled.text.size());
        put32(out, starts.isEmpty() ? pos : starts[pos]);
        const int size = qBound(0, r.size, 0x7FFF);
        // A size of 0 is written as 0, but its metrics use 12: line height 12 + 14/4 = 15 and
        // ascent 38/4 = 9.
        const int shown = size > 0 ? size : 12;
        put16(out, shown + (shown + 2) / 4); // line height, for readers that use it
        put16(out, (shown * 3 + 2) / 4);     // ascent
        put16(out, fontNumber(r.family));
        out += char(r.face & 0xFF);
        out += char(0);
        put16(out, size);
        // Multiplying by 257 spreads 0..255 over 16 bits, so 255 gives 65535. decode shifts right
        // by 8 to get the value back, so 32896 gives 128.
        put16(out, qBound(0, r.color.red, 255) * 257);
        put16(out, qBound(0, r.color.green, 255) * 257);
        put16(out, qBound(0, r.color.blue, 255) * 257);
    }
    return out;
}

QList<StyleRun> decode(const QByteArray &scrap, const QString &text)
{
    QList<StyleRun> runs;
    if (scrap.size() < 2)
        return runs;
    const int count = get16(scrap, 0);
    const QList<qsizetype> starts = Charset::byteOffsets(text, Charset::kLegacySystem);
    for (int i = 0; i < count; ++i) {
        const qsizetype at = 2 + qsizetype(i) * kElementSize;
        if (at + kElementSize > scrap.size())
            break;
        StyleRun r;
        const qint64 offset = get32(scrap, at);
        r.start = positionIn(starts, text, offset);
        r.family = fontName(get16(scrap, at + 8));
        r.face = quint8(scrap[at + 10]);
        r.size = get16(scrap, at + 12);
        r.color = {get16(scrap, at + 14) >> 8, get16(scrap, at + 16) >> 8,
                   get16(scrap, at + 18) >> 8};
        // Runs come in text order; one that starts behind the next (a
        // damaged scrap) would cut the text backwards.
        if (!runs.isEmpty() && r.start < runs.last().start)
            r.start = runs.last().start;
        // Runs that share a start collapse into the later one. The first run is then moved to 0 so
        // that the runs cover the whole text.
        if (!runs.isEmpty() && r.start == runs.last().start)
            runs.last() = r;
        else
            runs.append(r);
    }
    if (!runs.isEmpty())
        runs.first().start = 0;
    return runs;
}

QByteArray toHex(const QByteArray &scrap)
{
    return scrap.toHex().toUpper();
}

QByteArray fromHex(const QString &hex)
{
    QByteArray out;
    out.reserve(hex.size() / 2);
    // Digits are read in pairs. Reading stops at the first pair that is not hex, and an odd last
    // digit is dropped: "4A0" gives the single byte 0x4A.
    for (qsizetype i = 0; i + 1 < hex.size(); i += 2) {
        bool ok = false;
        const int v = hex.mid(i, 2).toInt(&ok, 16);
        if (!ok)
            break;
        out += char(v);
    }
    return out;
}

QString alignmentRecord(const StyledText &styled)
{
    QString line = QStringLiteral("/alignment");
    for (const auto &[n, a] : alignmentPairs(styled))
        line += QLatin1Char('\t') + QString::number(n) + QLatin1Char(',') + QString::number(a);
    return line;
}

QList<QPair<int, int>> parseAlignmentRecord(const QString &line)
{
    QList<QPair<int, int>> pairs;
    const QStringList fields = line.split(QLatin1Char('\t'));
    // Field 0 is the record's tag. Fields without a comma, or with a part that is not an integer,
    // are skipped.
    for (qsizetype i = 1; i < fields.size(); ++i) {
        const QString &f = fields[i];
        if (!f.contains(QLatin1Char(',')))
            continue;
        bool okN = false, okA = false;
        const int n = f.section(QLatin1Char(','), 0, 0).trimmed().toInt(&okN);
        const int a = f.section(QLatin1Char(','), 1, 1).trimmed().toInt(&okA);
        if (okN && okA)
            pairs.append({n, a});
    }
    return pairs;
}

QList<QPair<int, int>> alignmentPairs(const StyledText &styled)
{
    QList<QPair<int, int>> pairs;
    // Only centred and right-aligned paragraphs are recorded, by index; all others read back as
    // AlignDefault.
    for (int n = 0; n < styled.alignments.size(); ++n)
        if (styled.alignments[n] == AlignCenter || styled.alignments[n] == AlignRight)
            pairs.append({n, styled.alignments[n]});
    return pairs;
}

QList<int> alignmentsFromPairs(const QList<QPair<int, int>> &pairs, int paragraphs)
{
    QList<int> out(qMax(paragraphs, 0), int(AlignDefault));
    // A pair is ignored if it names a paragraph outside the text or a value outside
    // AlignDefault..AlignRight.
    for (const auto &p : pairs)
        if (p.first >= 0 && p.first < out.size() && p.second >= AlignDefault
            && p.second <= AlignRight)
            out[p.first] = p.second;
    return out;
}

StyledText styledText(const QString &text, const QByteArray &scrap,
                      const QList<QPair<int, int>> &alignmentPairs)
{
    StyledText styled;
    // The text is converted first because the run offsets and the paragraph count refer to the
    // stored text. Paragraphs are the kLineBreak count plus one, so an empty text has one.
    styled.text = HalvernWrapingLib_v3::toCR(text);
    styled.runs = decode(scrap, styled.text);
    const int paragraphs = int(styled.text.count(StyledText::kLineBreak)) + 1;
    styled.alignments = alignmentsFromPairs(alignmentPairs, paragraphs);
    return styled;
}

} // namespace qvl::StyleScrap
