#include "platform/JapaneseCharsets.h"

#include "platform/Charset.h"

#include <array>
#include <vector>

namespace qvl::JapaneseCharsets {

namespace {

// The characters that JIS X 0208 and the Windows tables map to different
// code points for the same code, each with its other form. Text pasted from
// a Mac or a JIS-minded editor carries the first, text from Windows the
// second; a set's converter knows only one of each pair.
constexpr std::array<std::pair<char16_t, char16_t>, 11> kDivergent = {{
    {0x301C, 0xFF5E}, // WAVE DASH / FULLWIDTH TILDE
    {0x2212, 0xFF0D}, // MINUS SIGN / FULLWIDTH HYPHEN-MINUS
    {0x2014, 0x2015}, // EM DASH / HORIZONTAL BAR
    {0x2016, 0x2225}, // DOUBLE VERTICAL LINE / PARALLEL TO
    {0x00A2, 0xFFE0}, // CENT SIGN
    {0x00A3, 0xFFE1}, // POUND SIGN
    {0x00AC, 0xFFE2}, // NOT SIGN
    {0x00A5, 0xFFE5}, // YEN SIGN
    {0x203E, 0xFFE3}, // OVERLINE / FULLWIDTH MACRON
    {0x00AF, 0xFFE3}, // MACRON
    {0x00A6, 0xFFE4}, // BROKEN BAR
}};

// Halfwidth katakana U+FF61..U+FF9F as their fullwidth forms.
constexpr char16_t kFullwidthKana[] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5,
    0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,
    0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC,
    0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4,
    0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C,
};
static_assert(std::size(kFullwidthKana) == 0xFF9F - 0xFF61 + 1);

bool isHalfwidthKana(char16_t c)
{
    return c >= 0xFF61 && c <= 0xFF9F;
}

// The fullwidth kana with the voiced (゛) or semi-voiced (゜) mark, or 0
// when that kana takes none.
char16_t joined(char16_t kana, char16_t mark)
{
    const bool hRow = kana >= 0x30CF && kana <= 0x30DB && (kana - 0x30CF) % 3 == 0;
    if (mark == 0xFF9F)
        return hRow ? char16_t(kana + 2) : 0;
    if (kana == 0x30A6)
        return 0x30F4; // ヴ
    // カ..チ take the mark on every second code, ツ テ ト and the H row as well.
    if ((kana >= 0x30AB && kana <= 0x30C1 && (kana - 0x30AB) % 2 == 0) || kana == 0x30C4 || kana == 0x30C6 ||
        kana == 0x30C8 || hRow)
        return char16_t(kana + 1);
    return 0;
}

const char *converterOf(Kind kind)
{
    // ICU's Shift_JIS is IBM 943 as code page 932 writes it (NEC row 13 at
    // 87xx, the IBM kanji at FA40..FC4B); its EUC-JP (IBM 33722) puts both
    // where code page 51932 does, rows 13 and 89 to 92.
    return kind == Kind::ShiftJis ? "Shift_JIS" : "EUC-JP";
}

// EUC-JP bytes as ISO-2022-JP: the two-byte codes are the JIS codes with
// the high bits set. What the seven-bit form has no room for (halfwidth
// katakana, JIS X 0212, the shift bytes themselves) becomes the
// substitution byte.
QByteArray eucToIso2022(const QByteArray &euc, bool eucOk, bool &ok)
{
    QByteArray out;
    out.reserve(euc.size() + euc.size() / 4 + 8);
    bool jis = false;
    auto toAscii = [&] {
        if (jis) {
            out += "\x1b(B";
            jis = false;
        }
    };
    const qsizetype n = euc.size();
    for (qsizetype i = 0; i < n; ++i) {
        const auto b = uchar(euc[i]);
        if (b < 0x80) {
            toAscii();
            if (b == 0x0E || b == 0x0F || b == 0x1B) {
                out += '\x1a';
                ok = false;
            } else {
                out += char(b);
            }
            continue;
        }
        const auto b2 = i + 1 < n ? uchar(euc[i + 1]) : 0;
        if (b >= 0xA1 && b <= 0xFE && b2 >= 0xA1 && b2 <= 0xFE) {
            ++i;
            if (!eucOk && b == 0xF4 && b2 == 0xFE) { // the EUC converter's own substitution
                toAscii();
                out += '\x1a';
                continue;
            }
            if (!jis) {
                out += "\x1b$B";
                jis = true;
            }
            out += char(b & 0x7F);
            out += char(b2 & 0x7F);
            continue;
        }
        i += b == 0x8F ? 2 : b == 0x8E ? 1 : 0;
        toAscii();
        out += '\x1a';
        ok = false;
    }
    toAscii();
    return out;
}

QByteArray encodeAsIs(const QString &text, Kind kind, bool &ok)
{
    bool converted = true;
    QByteArray bytes = Charset::fromUnicode(text, converterOf(kind), &converted);
    ok = converted;
    if (kind == Kind::Iso2022Jp)
        bytes = eucToIso2022(bytes, converted, ok);
    return bytes;
}

// The pairs of kDivergent that apply to a set: typed form -> the form it
// carries, for the typed forms it lacks. Found once from the converter.
struct Substitutions
{
    std::vector<std::pair<char16_t, char16_t>> map;

    explicit Substitutions(Kind kind)
    {
        auto carries = [kind](char16_t c) {
            bool ok = false;
            (void)encodeAsIs(QString(QChar(c)), kind, ok);
            return ok;
        };
        for (const auto &[jis, windows] : kDivergent) {
            for (const auto &[from, to] : {std::pair{jis, windows}, std::pair{windows, jis}}) {
                if (!carries(from) && carries(to))
                    map.emplace_back(from, to);
            }
        }
    }

    [[nodiscard]] char16_t of(char16_t c) const
    {
        for (const auto &[from, to] : map)
            if (from == c)
                return to;
        return 0;
    }
};

const Substitutions &substitutions(Kind kind)
{
    static const Substitutions sjis(Kind::ShiftJis);
    static const Substitutions euc(Kind::EucJp);
    static const Substitutions iso(Kind::Iso2022Jp);
    return kind == Kind::ShiftJis ? sjis : kind == Kind::EucJp ? euc : iso;
}

// Whether carriedForms may change the character (a quick test, before the
// table is looked at).
bool mayChange(char16_t c, Kind kind)
{
    if (c < 0xA2)
        return false;
    if (c <= 0xAF || (c >= 0x2014 && c <= 0x2016) || c == 0x203E || c == 0x2212 || c == 0x2225 ||
        c == 0x301C || c == 0xFF0D || c == 0xFF5E || (c >= 0xFFE0 && c <= 0xFFE5))
        return true;
    return kind == Kind::Iso2022Jp && isHalfwidthKana(c);
}

} // namespace

std::optional<Kind> kindOf(const QByteArray &converter)
{
    if (converter == "Shift_JIS")
        return Kind::ShiftJis;
    if (converter == "EUC-JP")
        return Kind::EucJp;
    if (converter == "ISO-2022-JP")
        return Kind::Iso2022Jp;
    return std::nullopt;
}

QString carriedForms(const QString &text, Kind kind)
{
    const qsizetype n = text.size();
    const auto *in = reinterpret_cast<const char16_t *>(text.constData());
    qsizetype i = 0;
    while (i < n && !mayChange(in[i], kind))
        ++i;
    if (i == n)
        return text;
    const Substitutions &subs = substitutions(kind);
    QString out;
    out.reserve(n);
    out.append(QStringView(in, i));
    for (; i < n; ++i) {
        const char16_t c = in[i];
        if (!mayChange(c, kind)) {
            out.append(QChar(c));
        } else if (isHalfwidthKana(c)) {
            const char16_t full = kFullwidthKana[c - 0xFF61];
            const char16_t next = i + 1 < n ? in[i + 1] : 0;
            const char16_t withMark = next == 0xFF9E || next == 0xFF9F ? joined(full, next) : 0;
            out.append(QChar(withMark ? withMark : full));
            if (withMark)
                ++i;
        } else {
            const char16_t to = subs.of(c);
            out.append(QChar(to ? to : c));
        }
    }
    return out;
}

QByteArray encode(const QString &text, Kind kind, bool *ok)
{
    bool good = true;
    QByteArray out = encodeAsIs(carriedForms(text, kind), kind, good);
    if (ok)
        *ok = good;
    return out;
}

} // namespace qvl::JapaneseCharsets
