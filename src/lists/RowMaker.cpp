#include "lists/RowMaker.h"

#include "document/MailParsing.h"
#include "document/RecipientTable.h"
#include "lists/DelimitedText.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace qvl {

namespace C = RecipientColumn;

namespace {

// Whether a unit of `text` is a control, a no-break space or one of
// `Trigger`: eight units at a time, a text of eight or more ending with a
// block that overlaps the one before it.
template<char16_t... Trigger>
bool holdsAny(QStringView text)
{
    const char16_t *p = text.utf16();
    const qsizetype n = text.size();
#ifdef __SSE2__
    if (n >= 8) {
        const auto block = [](const char16_t *at) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
            __m128i hit = _mm_or_si128(_mm_cmpeq_epi16(_mm_subs_epu16(v, _mm_set1_epi16(31)), _mm_setzero_si128()),
                                       _mm_cmpeq_epi16(v, _mm_set1_epi16(short(0xA0))));
            ((hit = _mm_or_si128(hit, _mm_cmpeq_epi16(v, _mm_set1_epi16(short(Trigger))))), ...);
            return _mm_movemask_epi8(hit) != 0;
        };
        qsizetype i = 0;
        for (; i + 8 <= n; i += 8) {
            if (block(p + i))
                return true;
        }
        return i < n && block(p + n - 8);
    }
#endif
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c < 32 || c == 0xA0 || ((c == Trigger) || ...))
            return true;
    }
    return false;
}

// The cleaning helpers replace a list of debris texts; a text holding none
// of their characters (most names and addresses of a large file) comes back
// unchanged, so it is not worth the search.
template<char16_t... Trigger>
bool needsCleaning(QStringView text)
{
    if (text.isEmpty())
        return false;
    return text.front() == u' ' || text.back() == u' ' || holdsAny<Trigger...>(text);
}

// A field of a row: a view into the line, or the text that cleaning or
// capitals made of it. Most fields of a large file need neither, and stay
// views until the row is packed into the table.
class FieldText
{
public:
    void view(QStringView v)
    {
        m_view = v;
    }
    void own(QString s)
    {
        m_own = std::move(s);
        m_view = m_own;
    }
    [[nodiscard]] QStringView get() const { return m_view; }
    [[nodiscard]] QString toString() const { return m_view.toString(); }
    void zapGremlins()
    {
        if (needsCleaning<u'/', u'=', u'*', u'<', u'>', u'\\', u'[', u']', u'|', u'"', u'%', u'\'', u':'>(m_view))
            own(ZapGremlins(toString()));
    }
    void zapBadChars()
    {
        if (needsCleaning<u'"', u'=', u'%', u'&', u'\'', u'(', u')', u'<', u'>', u',', u';', u':', u'\\', u'`', u'|'>(
                m_view))
            own(ZapBadChars(toString()));
    }
    void titleCase()
    {
        if (DelimitedText::firstTitleCaseChange(m_view) >= 0)
            own(DelimitedText::titleCase(toString()));
    }

private:
    QStringView m_view;
    QString m_own;
};

// ValidLine() looks for a list of mail-header traces, ignoring case, which
// costs a dozen searches of every line. Each trace holds one of ":<=+",
// characters without case variants, so a line with an "@" and none of them
// passes without the search. Both are looked for in one pass, eight units at
// a time.
bool isValidLine(QStringView line)
{
    const char16_t *p = line.utf16();
    const qsizetype n = line.size();
    bool at = false;
    bool trace = false;
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i wantAt = _mm_set1_epi16(short(u'@'));
    const __m128i colon = _mm_set1_epi16(short(u':'));
    const __m128i less = _mm_set1_epi16(short(u'<'));
    const __m128i equals = _mm_set1_epi16(short(u'='));
    const __m128i plus = _mm_set1_epi16(short(u'+'));
    __m128i atHits = _mm_setzero_si128();
    __m128i traceHits = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        atHits = _mm_or_si128(atHits, _mm_cmpeq_epi16(v, wantAt));
        traceHits = _mm_or_si128(traceHits, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, colon), _mm_cmpeq_epi16(v, less)),
                                                         _mm_or_si128(_mm_cmpeq_epi16(v, equals), _mm_cmpeq_epi16(v, plus))));
    }
    at = _mm_movemask_epi8(atHits) != 0;
    trace = _mm_movemask_epi8(traceHits) != 0;
#endif
    for (; i < n; ++i) {
        const char16_t c = p[i];
        at = at || c == u'@';
        trace = trace || c == u':' || c == u'<' || c == u'=' || c == u'+';
    }
    if (!at)
        return false;
    return !trace || ValidLine(line.toString());
}

// The pieces of `line` between the `delimiter` characters, as
// QStringView::split gives them, into a list kept from row to row (its room
// stays; Qt's split searches anew and allocates for each row). Eight units
// are compared at a time, and every delimiter among them taken from the
// mask.
void splitInto(QStringView line, char16_t delimiter, std::vector<QStringView> &pieces)
{
    pieces.clear();
    const char16_t *p = line.utf16();
    const qsizetype n = line.size();
    qsizetype start = 0;
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i want = _mm_set1_epi16(short(delimiter));
    for (; i + 8 <= n; i += 8) {
        unsigned mask = unsigned(_mm_movemask_epi8(
            _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)), want)));
        while (mask != 0) {
            const int bit = std::countr_zero(mask);
            const qsizetype at = i + bit / 2;
            pieces.emplace_back(p + start, at - start);
            start = at + 1;
            mask &= ~(3u << bit);
        }
    }
#endif
    for (; i < n; ++i) {
        if (p[i] == delimiter) {
            pieces.emplace_back(p + start, i - start);
            start = i + 1;
        }
    }
    pieces.emplace_back(p + start, n - start);
}

} // namespace

RecipientRecordView MadeRows::view(std::size_t i) const
{
    const MadeRow &r = m_rows[i];
    RecipientRecordView v;
    const char16_t *text = m_text.data();
    for (std::size_t c = 0; c < v.cells.size(); ++c)
        v.cells[c] = QStringView(text + r.starts[c], qsizetype(r.sizes[c]));
    return v;
}

QStringView MadeRows::address(std::size_t i) const
{
    const MadeRow &r = m_rows[i];
    return QStringView(m_text.data() + r.starts[C::Address], qsizetype(r.sizes[C::Address]));
}

RowMaker::RowMaker(const Settings &settings)
    : m_settings(settings)
    , m_oneChar(settings.automatic || settings.delimiter.size() == 1)
    , m_delimiterChar(settings.automatic ? u'\t' : m_oneChar ? settings.delimiter.front().unicode() : u'\0')
    , m_skip(settings.skipFirstRecord)
{
    const QList<int> numbers = DelimitedText::parseFieldOrder(settings.order);
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        const int d = numbers.at(i);
        if (d >= 1 && d <= 24 && m_source[std::size_t(d)] == 0)
            m_source[std::size_t(d)] = int(i) + 1;
    }
    const auto [low, high] = std::minmax_element(m_source.begin() + 5, m_source.end());
    m_tagFieldLow = *low;
    m_tagFieldHigh = *high;
}

void RowMaker::split(QStringView record, const std::vector<qsizetype> *separators)
{
    m_record = record;
    m_byBounds = separators != nullptr;
    if (separators) {
        m_bounds.resize(separators->size() + 2);
        m_bounds.front() = -1;
        std::copy(separators->begin(), separators->end(), m_bounds.begin() + 1);
        m_bounds.back() = record.size();
    } else if (m_oneChar) {
        splitInto(record, m_delimiterChar, m_pieces);
    } else {
        const QList<QStringView> pieces = record.split(QStringView(m_settings.delimiter));
        m_pieces.assign(pieces.begin(), pieces.end());
    }
}

void RowMaker::make(QStringView record, MadeRows &out, const std::vector<qsizetype> *separators)
{
    // The separators found by the record's reader are the delimiter's
    // places only when the delimiter is the tab they stand for.
    if (m_settings.automatic || m_settings.delimiter != u"\t")
        separators = nullptr;
    MadeRow &made = out.m_rows.emplace_back();
    // The record is kept whole; most cells are pieces of it, and only the
    // texts that cleaning or capitals made are added after it.
    // `tagsFromBounds`: the tags are the record's fields the order maps
    // them to, found from the reader's separators (their cells are then
    // not looked at).
    const auto store = [&](const std::array<QStringView, C::Count> &cells, bool tagsFromBounds = false) {
        const std::size_t base = out.m_text.size();
        out.m_text.append(record.utf16(), std::size_t(record.size()));
        // A piece of the record lies within its bytes; a text of its own
        // (and an empty cell) anywhere else.
        const auto from = reinterpret_cast<std::uintptr_t>(record.utf16());
        const std::uintptr_t span = std::uintptr_t(record.size()) * sizeof(char16_t);
        const auto place = [&](std::size_t c) {
            const QStringView cell = cells[c];
            const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(cell.utf16()) - from;
            made.sizes[c] = std::uint32_t(cell.size());
            if (at < span) {
                made.starts[c] = std::uint32_t(base + at / sizeof(char16_t));
            } else {
                made.starts[c] = std::uint32_t(out.m_text.size());
                if (!cell.isEmpty())
                    out.m_text.append(cell.utf16(), std::size_t(cell.size()));
            }
        };
        for (std::size_t c = 0; c < std::size_t(C::FirstTag); ++c)
            place(c);
        for (std::size_t c = C::LastTag + 1; c < cells.size(); ++c)
            place(c);
        if (!tagsFromBounds) {
            for (std::size_t c = C::FirstTag; c <= std::size_t(C::LastTag); ++c)
                place(c);
            return;
        }
        const int *tagFields = m_source.data() + 5;
        const auto tag = [&](std::size_t t, qsizetype first, qsizetype last) {
            made.starts[std::size_t(C::forTag(int(t) + 1))] = std::uint32_t(base + std::size_t(first));
            made.sizes[std::size_t(C::forTag(int(t) + 1))] = std::uint32_t(last - first);
        };
        if (m_tagFieldLow >= 1 && std::size_t(m_tagFieldHigh) < m_bounds.size()) {
            // Every tag's field is in the record (a file of the expected
            // shape): no field needs a check.
            const qsizetype *bounds = m_bounds.data();
            for (std::size_t t = 0; t < 20; ++t) {
                const auto f = std::size_t(tagFields[t]);
                tag(t, bounds[f - 1] + 1, bounds[f]);
            }
        } else {
            for (std::size_t t = 0; t < 20; ++t) {
                const auto [first, last] = fieldBounds(tagFields[t]);
                tag(t, first, last);
            }
        }
    };
    const auto storeKey = [&](QStringView address) {
        const AddressRegistry::Key key = AddressRegistry::makeKey(address, m_keyBuffer);
        made.keyFrom = std::uint32_t(out.m_folded.size());
        out.m_folded.append(key.folded.utf16(), std::size_t(key.folded.size()));
        made.keyEnd = std::uint32_t(out.m_folded.size());
        made.hash = key.hash;
    };
    if (std::exchange(m_skip, false))
        return;
    std::array<QStringView, C::Count> cells{};
    if (!isValidLine(record)) {
        // A row mapped by the user whose address cell holds something
        // that is no address is a refusal the user wants to see, not a
        // stray line of text.
        if (!m_settings.automatic && m_source[4] > 0) {
            split(record, separators);
            FieldText address;
            address.view(piece(m_source[4]));
            address.zapBadChars();
            made.kind = MadeRow::Kind::BadLine;
            cells[C::Address] = address.get();
        }
        store(cells);
        return;
    }

    split(record, separators);
    FieldText surname, given, company, address;
    int firstTag = 0; // automatic shapes: the field of the first tag
    if (!m_settings.automatic) {
        surname.view(piece(m_source[1]));
        given.view(piece(m_source[2]));
        company.view(piece(m_source[3]));
        address.view(piece(m_source[4]));
        address.zapBadChars();
    } else {
        surname.view(piece(1));
        address.view(piece(2));
        address.zapBadChars();
        firstTag = 3;
        if (!RecipientTable::Recipient_isValid(address.get())) {
            given.view(piece(2));
            company.view(piece(3));
            address.view(piece(4));
            address.zapBadChars();
            firstTag = 5;
            if (!RecipientTable::Recipient_isValid(address.get())) {
                address.own(ExtractMailFromText(record.toString()));
                if (m_settings.extractName)
                    surname.own(ExtractNameFromText(record.toString()));
                else
                    surname.view({});
                firstTag = 3;
            }
        }
    }
    if (m_settings.checkDuplicates) {
        for (FieldText *f : {&surname, &given, &company}) {
            f->zapGremlins();
            if (m_settings.titleCase)
                f->titleCase();
        }
    }
    made.kind = MadeRow::Kind::Row;
    cells[C::Surname] = surname.get();
    cells[C::GivenName] = given.get();
    cells[C::Address] = address.get();
    cells[C::Company] = company.get();
    if (m_byBounds && firstTag == 0) {
        store(cells, true);
    } else {
        for (int t = 0; t < 20; ++t)
            cells[std::size_t(C::forTag(t + 1))] = piece(firstTag > 0 ? firstTag + t : m_source[std::size_t(t + 5)]);
        store(cells);
    }
    storeKey(address.get());
}

} // namespace qvl
