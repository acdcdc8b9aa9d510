#pragma once

#include "platform/LargePages.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <string>
#include <vector>

namespace qvl {

// The addresses of a recipient table, compared ignoring case (as
// QString::toLower folds them), each with the number of rows that hold it:
// the duplicate check of every append, import and edit asks it.
//
// A hash of QString keys cost a lower-cased copy of the address, a node and
// a string block per lookup or entry: on a list of a million rows that was
// more than reading the file. Here a lookup folds the address into a buffer
// that is kept (nothing is allocated), and the keys live one after another in
// one block of text, addressed from an open table of fixed-size slots.
// Lookups use a buffer of the registry's own, so even reading is for one
// thread at a time (the table's).
class AddressRegistry
{
public:
    // An address folded and hashed once, for callers that ask several
    // registries (or one registry several times) about the same address:
    // folding and hashing are most of the cost of a lookup. The hash is the
    // same for every registry of the process.
    struct Key
    {
        QStringView folded;
        std::uint32_t hash = 0;
    };
    // Folds `address` into `buffer` (which the key then views).
    [[nodiscard]] static Key makeKey(QStringView address, std::u16string &buffer);

    // Rows holding `address`; 0 when none (or when `address` is empty).
    [[nodiscard]] int count(QStringView address) const;
    [[nodiscard]] int count(const Key &key) const;
    [[nodiscard]] bool contains(QStringView address) const { return count(address) > 0; }
    [[nodiscard]] bool contains(const Key &key) const { return count(key) > 0; }
    // One more row holds `address`; returns how many did before. With
    // `ifAbsent`, an address already held is left as it is. An empty address
    // is not counted.
    int add(QStringView address, bool ifAbsent = false);
    int add(const Key &key, bool ifAbsent = false);
    // One row fewer holds `address`; the entry goes when none is left.
    void remove(QStringView address);
    void clear();
    // Empties the registry but keeps its slot table and its first chunk of
    // text: a registry filled and emptied again and again with about as many
    // addresses (a batch of rows) does not grow from nothing each time.
    void clearKeepingRoom();
    // Room for `entries` addresses without growing the table.
    void reserve(qsizetype entries);
    // Different addresses held.
    [[nodiscard]] qsizetype size() const { return m_live; }
    [[nodiscard]] bool isEmpty() const { return m_live == 0; }
    // Every folded address with its count, for consistency checks and tests.
    [[nodiscard]] QHash<QString, int> toHash() const;
    [[nodiscard]] bool operator==(const AddressRegistry &other) const;

private:
    struct Slot
    {
        std::uint32_t hash = 0;
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        // 0: never used; -1: removed (the probe goes on past it).
        std::int32_t count = 0;
    };
    static constexpr std::int32_t kRemoved = -1;

    // Slot of the key, or of the place to put it.
    [[nodiscard]] std::size_t find(const Key &key, bool &found) const;
    [[nodiscard]] QStringView keyOf(const Slot &s) const
    {
        return QStringView(m_chunks[s.offset >> kChunkBits].get() + (s.offset & kChunkMask), qsizetype(s.length));
    }
    // Where the text of a new key of `length` units goes (room is made).
    std::uint32_t place(std::size_t length);
    void rebuild(std::size_t capacity);

    // The keys' text lives in chunks of 64K units (a longer key has a
    // chunk of its own): one block doubled as it grew meant copying and
    // touching tens of megabytes at once on a large import, a pause the
    // window would feel. An offset is chunk << 16 | position.
    static constexpr int kChunkBits = 16;
    static constexpr std::uint32_t kChunkUnits = 1u << kChunkBits;
    static constexpr std::uint32_t kChunkMask = kChunkUnits - 1;
    // The slots in memory the system hands out zeroed, on large pages when the
    // table is big (an empty slot is all
    // zero bits): a table reserved for a million addresses is tens of
    // megabytes, and writing them all at once stalled the start of a large
    // import; untouched pages now cost nothing until a key lands there.
    class SlotTable
    {
    public:
        SlotTable() = default;
        explicit SlotTable(std::size_t n)
            : m_p(static_cast<Slot *>(LargePages::allocate(n * sizeof(Slot), true)))
            , m_n(n)
        {
        }
        SlotTable(SlotTable &&o) noexcept : m_p(std::exchange(o.m_p, nullptr)), m_n(std::exchange(o.m_n, 0)) {}
        SlotTable &operator=(SlotTable &&o) noexcept
        {
            swap(o);
            return *this;
        }
        ~SlotTable() { LargePages::release(m_p, m_n * sizeof(Slot)); }
        void swap(SlotTable &o) noexcept
        {
            std::swap(m_p, o.m_p);
            std::swap(m_n, o.m_n);
        }
        void clear() { SlotTable().swap(*this); }
        [[nodiscard]] std::size_t size() const { return m_n; }
        Slot &operator[](std::size_t i) { return m_p[i]; }
        const Slot &operator[](std::size_t i) const { return m_p[i]; }
        [[nodiscard]] const Slot *begin() const { return m_p; }
        [[nodiscard]] const Slot *end() const { return m_p + m_n; }

    private:
        Slot *m_p = nullptr;
        std::size_t m_n = 0;
    };
    SlotTable m_slots;
    // Chunks come from the rows' pool (RowTextPool), on large pages.
    struct ChunkRelease
    {
        std::size_t units = 0;
        void operator()(char16_t *p) const noexcept;
    };
    using Chunk = std::unique_ptr<char16_t[], ChunkRelease>;
    static Chunk makeChunk(std::size_t units);
    std::vector<Chunk> m_chunks;
    std::size_t m_chunkUsed = kChunkUnits; // units used in the last chunk
    std::size_t m_textUnits = 0;
    mutable std::u16string m_key;
    qsizetype m_live = 0;
    qsizetype m_used = 0; // live and removed slots
    std::size_t m_deadText = 0;
};

} // namespace qvl
