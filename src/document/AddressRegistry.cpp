#include "document/AddressRegistry.h"

#include "document/RowTextPool.h"
#include "platform/Fault.h"
#include "platform/Prefault.h"

#include <QHashFunctions>

#include <algorithm>
#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace qvl {

namespace {

constexpr std::size_t kMinCapacity = 16;

bool sameText(QStringView a, QStringView b)
{
    return a.size() == b.size()
        && std::memcmp(a.utf16(), b.utf16(), std::size_t(a.size()) * sizeof(char16_t)) == 0;
}

// Taken once: keys hashed by one registry are looked up in another.
std::size_t hashSeed()
{
    static const std::size_t seed = QHashSeed::globalSeed();
    return seed;
}

} // namespace

void AddressRegistry::ChunkRelease::operator()(char16_t *p) const noexcept
{
    RowTextPool::release(p, units * sizeof(char16_t));
}

AddressRegistry::Chunk AddressRegistry::makeChunk(std::size_t units)
{
    return Chunk(static_cast<char16_t *>(RowTextPool::allocate(units * sizeof(char16_t))), ChunkRelease{units});
}

AddressRegistry::Key AddressRegistry::makeKey(QStringView address, std::u16string &buffer)
{
    const qsizetype n = address.size();
    buffer.resize(std::size_t(n));
    const char16_t *in = address.utf16();
    char16_t *out = buffer.data();
    qsizetype i = 0;
    bool ascii = true;
#ifdef __SSE2__
    // Eight units at a time: A-Z gain 32, anything beyond ASCII stops here.
    const __m128i beyond = _mm_set1_epi16(short(0xFF80));
    const __m128i beforeA = _mm_set1_epi16('A' - 1);
    const __m128i afterZ = _mm_set1_epi16('Z' + 1);
    const __m128i caseBit = _mm_set1_epi16(32);
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, beyond), _mm_setzero_si128())) != 0xFFFF) {
            ascii = false;
            break;
        }
        const __m128i upper = _mm_and_si128(_mm_cmpgt_epi16(v, beforeA), _mm_cmplt_epi16(v, afterZ));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_add_epi16(v, _mm_and_si128(upper, caseBit)));
    }
#endif
    for (; ascii && i < n; ++i) {
        const char16_t c = in[i];
        if (c >= 0x80)
            ascii = false;
        else
            out[i] = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    }
    if (!ascii) {
        // Beyond ASCII the fold is Qt's own (which may change the length),
        // so that keys stay what QString::toLower made them.
        const QString lower = address.toString().toLower();
        buffer.assign(reinterpret_cast<const char16_t *>(lower.utf16()), std::size_t(lower.size()));
    }
    const QStringView folded(buffer.data(), qsizetype(buffer.size()));
    return {folded, std::uint32_t(qHash(folded, hashSeed()))};
}

std::size_t AddressRegistry::find(const Key &key, bool &found) const
{
    found = false;
    const std::size_t mask = m_slots.size() - 1;
    const std::uint32_t hash = key.hash;
    std::size_t firstRemoved = m_slots.size();
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot &s = m_slots[i];
        if (s.count == 0)
            return firstRemoved < m_slots.size() ? firstRemoved : i;
        if (s.count == kRemoved) {
            firstRemoved = std::min(firstRemoved, i);
            continue;
        }
        if (s.hash == hash && sameText(keyOf(s), key.folded)) {
            found = true;
            return i;
        }
    }
}

int AddressRegistry::count(QStringView address) const
{
    if (address.isEmpty() || m_live == 0)
        return 0;
    return count(makeKey(address, m_key));
}

int AddressRegistry::count(const Key &key) const
{
    if (key.folded.isEmpty() || m_live == 0)
        return 0;
    bool found = false;
    const std::size_t i = find(key, found);
    return found ? m_slots[i].count : 0;
}

int AddressRegistry::add(QStringView address, bool ifAbsent)
{
    if (address.isEmpty())
        return 0;
    return add(makeKey(address, m_key), ifAbsent);
}

int AddressRegistry::add(const Key &key, bool ifAbsent)
{
    if (key.folded.isEmpty())
        return 0;
    // Room first: a probe finds the place to fill in the table as it is.
    if ((std::size_t(m_used) + 1) * 4 > m_slots.size() * 3)
        rebuild(std::max(kMinCapacity, std::bit_ceil(std::size_t(m_live + 1) * 2)));
    bool found = false;
    const std::size_t i = find(key, found);
    Slot &s = m_slots[i];
    if (found)
        return ifAbsent ? s.count : s.count++;
    if (s.count == 0)
        ++m_used;
    const auto length = std::size_t(key.folded.size());
    s.hash = key.hash;
    s.offset = place(length);
    s.length = std::uint32_t(length);
    s.count = 1;
    std::copy_n(key.folded.utf16(), length, m_chunks[s.offset >> kChunkBits].get() + (s.offset & kChunkMask));
    ++m_live;
    return 0;
}

void AddressRegistry::remove(QStringView address)
{
    if (address.isEmpty() || m_live == 0)
        return;
    bool found = false;
    const std::size_t i = find(makeKey(address, m_key), found);
    if (!found)
        return;
    Slot &s = m_slots[i];
    if (--s.count > 0)
        return;
    s.count = kRemoved;
    --m_live;
    m_deadText += s.length;
    // The text of removed keys is dropped once it is most of the block.
    if (m_deadText > 4096 && m_deadText * 2 > m_textUnits)
        rebuild(m_slots.size());
}

std::uint32_t AddressRegistry::place(std::size_t length)
{
    if (m_chunks.size() >= (std::size_t(1) << (32 - kChunkBits)) - 1)
        throwFault(FaultKind::OutOfBounds, QStringLiteral("address registry full"));
    if (length > kChunkUnits - m_chunkUsed) {
        m_chunks.push_back(makeChunk(std::max<std::size_t>(length, kChunkUnits)));
        m_chunkUsed = 0;
    }
    const auto at = std::uint32_t(((m_chunks.size() - 1) << kChunkBits) | m_chunkUsed);
    // A key longer than a chunk fills its own; the next key starts another.
    m_chunkUsed = std::min<std::size_t>(m_chunkUsed + length, kChunkUnits);
    m_textUnits += length;
    return at;
}

void AddressRegistry::clear()
{
    m_slots.clear();
    m_chunks.clear();
    m_chunkUsed = kChunkUnits;
    m_textUnits = 0;
    m_live = 0;
    m_used = 0;
    m_deadText = 0;
}

void AddressRegistry::clearKeepingRoom()
{
    if (m_used > 0)
        std::fill_n(&m_slots[0], m_slots.size(), Slot{});
    if (m_chunks.size() > 1)
        m_chunks.resize(1);
    m_chunkUsed = m_chunks.empty() ? kChunkUnits : 0;
    m_textUnits = 0;
    m_live = 0;
    m_used = 0;
    m_deadText = 0;
}

void AddressRegistry::reserve(qsizetype entries)
{
    if (entries <= 0)
        return;
    const std::size_t wanted = std::bit_ceil(std::size_t(entries) * 4 / 3 + 1);
    if (wanted <= m_slots.size())
        return;
    const bool empty = m_used == 0;
    rebuild(std::max(kMinCapacity, wanted));
    // The first keys' text goes into memory written once now, before any
    // helper backs the table below: the first write to fresh memory while
    // another thread backs pages took tens of milliseconds on virtual
    // machines, a pause the window would see at its first batch.
    if (m_chunks.empty()) {
        m_chunks.push_back(makeChunk(kChunkUnits));
        m_chunkUsed = 0;
        Prefault::backNow(m_chunks.back().get(), kChunkUnits * sizeof(char16_t));
    }
    // Keys land all over the table from its first batch on: a table
    // reserved for a large import would be written at once, its fresh pages
    // faulted in by the window's thread. An empty one is backed as a whole,
    // off that thread, before the keys come (an import waits for it); a
    // table with keys was just written whole by the move.
    const std::size_t bytes = m_slots.size() * sizeof(Slot);
    if (empty && bytes >= Prefault::kWorthBytes)
        Prefault::request(&m_slots[0], bytes);
}

void AddressRegistry::rebuild(std::size_t capacity)
{
    SlotTable old(capacity);
    old.swap(m_slots);
    // Removed keys' text is dropped by copying the live keys into new chunks.
    std::vector<Chunk> oldChunks;
    if (m_deadText > 0) {
        oldChunks.swap(m_chunks);
        m_chunkUsed = kChunkUnits;
        m_textUnits = 0;
    }
    const std::size_t mask = capacity - 1;
    for (const Slot &s : old) {
        if (s.count <= 0)
            continue;
        std::size_t i = s.hash & mask;
        while (m_slots[i].count != 0)
            i = (i + 1) & mask;
        Slot &to = m_slots[i];
        to = s;
        if (!oldChunks.empty()) {
            to.offset = place(s.length);
            const char16_t *from = oldChunks[s.offset >> kChunkBits].get() + (s.offset & kChunkMask);
            std::copy(from, from + s.length, m_chunks[to.offset >> kChunkBits].get() + (to.offset & kChunkMask));
        }
    }
    m_used = m_live;
    m_deadText = 0;
}

QHash<QString, int> AddressRegistry::toHash() const
{
    QHash<QString, int> out;
    out.reserve(m_live);
    for (const Slot &s : m_slots) {
        if (s.count > 0)
            out.insert(keyOf(s).toString(), s.count);
    }
    return out;
}

bool AddressRegistry::operator==(const AddressRegistry &other) const
{
    if (m_live != other.m_live)
        return false;
    for (const Slot &s : m_slots) {
        if (s.count <= 0)
            continue;
        // Keys are already folded, and folding is idempotent.
        if (other.count(keyOf(s)) != s.count)
            return false;
    }
    return true;
}

} // namespace qvl
