/*
 * Guesses how to read a delimited file before import. delimiterIndex() tries each delimiter on up
 * to 50 non-blank lines and keeps the one whose field count most lines share. looksLikeHeader()
 * decides whether the first record names columns, and destinationsFor() turns those names into
 * destination numbers 1 to 24. Names compare through normalized(), so the fixed names of
 * knownNames() and the document's tag names match in spite of width, case, blanks, hyphens,
 * underscores and quotes.
 */
#include "lists/ImportGuess.h"

#include "lists/DelimitedText.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace qvl::ImportGuess {

namespace {

constexpr int kSampleLines = 50;
constexpr int kMaxLabelLength = 40;

// Same table as ImportMapping::delimiterFor; any index outside 1 to 3 reads as tab.
QString delimiterOf(int index)
{
    switch (index) {
    case 1: return QStringLiteral(",");
    case 2: return QStringLiteral(":");
    case 3: return QStringLiteral(";");
    default: return QStringLiteral("\t");
    }
}

// Full-width letters and half-width kana read as their usual forms, letter
// case and the blanks, hyphens and underscores people put in column names
// do not count.
QString normalized(const QString &name)
{
    // NFKC turns full-width letters and half-width kana into their usual forms before case
    // folding, so "Ｅｍａｉｌ" and "email" give the same key.
    QString s = name.normalized(QString::NormalizationForm_KC).toCaseFolded();
    s.remove(u' ');
    s.remove(u'\u3000');
    s.remove(u'-');
    s.remove(u'_');
    s.remove(u'"');
    return s;
}

const QHash<QString, int> &knownNames()
{
    // Built once on first use, with normalized keys, so a lookup with normalized(header) needs no
    // further work. Values: 4 address, 1 surname, 2 given name, 3 company.
    static const QHash<QString, int> names = [] {
        QHash<QString, int> h;
        for (const char *n : {"メールアドレス", "メール", "eメール", "email", "mail", "emailaddress", "mailaddress"})
            h.insert(normalized(QString::fromUtf8(n)), 4);
        for (const char *n : {"姓", "氏名", "名前"})
            h.insert(normalized(QString::fromUtf8(n)), 1);
        h.insert(normalized(QStringLiteral("名")), 2);
        for (const char *n : {"会社", "会社名"})
            h.insert(normalized(QString::fromUtf8(n)), 3);
        return h;
    }();
    return names;
}

// Known names win over tag names. Tag t (0-based) maps to t + 5, so tag 1 is 5 and tag 20 is 24. A
// header made only of blanks, hyphens, underscores or quotes gives 0.
int destinationOf(const QString &header, const std::array<QString, 20> &tagNames)
{
    const QString key = normalized(header);
    if (key.isEmpty())
        return 0;
    if (const auto it = knownNames().constFind(key); it != knownNames().constEnd())
        return it.value();
    for (int t = 0; t < 20; ++t) {
        const QString &tag = tagNames[std::size_t(t)];
        if (!tag.isEmpty() && normalized(tag) == key)
            return t + 5;
    }
    return 0;
}

bool holdsAddress(const QStringList &fields)
{
    return std::any_of(fields.begin(), fields.end(), [](const QString &f) { return f.contains(u'@'); });
}

} // namespace

QStringList fieldsOf(const QString &line, int delimiterIndex)
{
    // Comma lines go through Text_csvToTab so that a quoted comma stays inside its field; the
    // other delimiters split plainly, quotes and all.
    if (delimiterIndex == 1)
        return DelimitedText::Text_csvToTab(line).split(u'\t');
    return line.split(delimiterOf(delimiterIndex));
}

int delimiterIndex(const QString &fileName, const QStringList &lines)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    // When no delimiter splits any line, best stays this one, since bestAgreeing never rises above
    // 0.
    const int preferred = suffix == QLatin1String("csv") ? 1 : 0;
    QStringList sample;
    for (const QString &l : lines) {
        if (!l.trimmed().isEmpty())
            sample << l;
        if (sample.size() >= kSampleLines)
            break;
    }
    // For each delimiter: the field count most lines share, and how many
    // lines share it. Colons come last: times and addresses hold them too.
    int best = preferred;
    int bestAgreeing = 0;
    int bestFields = 1;
    // Order tried: the preferred one, the other of comma and tab, semicolon, then colon. A later
    // delimiter replaces the best only with more agreeing lines, or with as many lines split into
    // more fields.
    for (const int d : {preferred, preferred == 1 ? 0 : 1, 3, 2}) {
        QHash<int, int> counts;
        for (const QString &l : sample)
            ++counts[int(fieldsOf(l, d).size())];
        int fields = 1, agreeing = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            // Only counts above 1 matter, because a line that does not split says nothing for the
            // delimiter. Of 10 lines, 8 with 3 fields and 2 with 4 give fields 3 and agreeing 8.
            if (it.key() > 1 && (it.value() > agreeing || (it.value() == agreeing && it.key() > fields))) {
                fields = it.key();
                agreeing = it.value();
            }
        }
        if (agreeing > bestAgreeing || (agreeing == bestAgreeing && agreeing > 0 && fields > bestFields)) {
            best = d;
            bestAgreeing = agreeing;
            bestFields = fields;
        }
    }
    return best;
}

bool looksLikeHeader(const QStringList &first, const QStringList &second, const std::array<QString, 20> &tagNames)
{
    // A first record holding an '@' is data, not names.
    if (first.isEmpty() || holdsAddress(first))
        return false;
    if (std::any_of(first.begin(), first.end(),
                    [&](const QString &f) { return destinationOf(f, tagNames) != 0; }))
        return true;
    if (!holdsAddress(second))
        return false;
    return std::all_of(first.begin(), first.end(), [](const QString &f) {
        const QString t = f.trimmed();
        bool number = false;
        t.toDouble(&number);
        return !t.isEmpty() && t.size() <= kMaxLabelLength && !number;
    });
}

QList<int> destinationsFor(const QStringList &headers, const std::array<QString, 20> &tagNames)
{
    QList<int> out;
    QList<int> taken;
    for (const QString &h : headers) {
        int d = destinationOf(h, tagNames);
        // A later column naming a destination already taken gets 0, so headers "Email","Mail" give
        // 4, 0.
        if (d != 0 && taken.contains(d))
            d = 0;
        if (d != 0)
            taken << d;
        out << d;
    }
    return out;
}

} // namespace qvl::ImportGuess
