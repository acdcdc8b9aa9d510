#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

namespace qvl {

// The texts of one recipient row in a single heap block: the end offset of
// every slot, then the UTF-16 text of all slots one after another.
//
// Large lists hold 100,000 rows and more; one QString per cell meant some
// twenty small heap blocks per row (plus a vector of 28 QString handles),
// and a large document's memory was mostly headers, padding and handles.
// Here a row costs one block sized to its text, and an empty row none.
//
// Slots are numbered by the caller (the table keeps its columns in an order
// where the often filled ones come first); only the slots up to the last
// non-empty one are stored. A view into the block is valid until the block
// is next changed.
class RecipientCellBlock
{
public:
    static constexpr int kMaxSlots = 32;

    RecipientCellBlock() = default;
    RecipientCellBlock(const RecipientCellBlock &other);
    RecipientCellBlock(RecipientCellBlock &&other) noexcept : m_block(other.m_block)
    {
        other.m_block = nullptr;
    }
    RecipientCellBlock &operator=(const RecipientCellBlock &other);
    RecipientCellBlock &operator=(RecipientCellBlock &&other) noexcept;
    ~RecipientCellBlock();

    // Builds the block from `count` slot texts in one allocation.
    void assign(const QStringView *texts, int count);
    // Replaces one slot's text (the block is rebuilt: rows are short).
    void set(int slot, QStringView text);
    [[nodiscard]] QStringView view(int slot) const;
    [[nodiscard]] QString text(int slot) const { return view(slot).toString(); }
    // Slots stored: one past the last non-empty slot.
    [[nodiscard]] int usedSlots() const { return m_block ? int(m_block[0] & kSlotsMask) : 0; }
    // Bytes of heap the row's texts take.
    [[nodiscard]] std::size_t heapBytes() const;

private:
    // [0] slots stored (kWide set when the offsets are 32-bit), then the end
    // offset of each slot in char16_t units, then the characters; nullptr
    // when every slot is empty. Offsets are 16-bit when the row's text fits,
    // as nearly every row's does: on a row of twenty short tags the offsets
    // were a quarter of the block.
    //   narrow: u16 count, u16 end[count], chars
    //   wide:   u16 count|kWide, u16 unused, u32 end[count], chars
    static constexpr std::uint16_t kWide = 0x8000;
    static constexpr std::uint16_t kSlotsMask = 0x7FFF;
    [[nodiscard]] bool isWide() const { return (m_block[0] & kWide) != 0; }
    [[nodiscard]] std::uint32_t endOf(int slot) const;
    [[nodiscard]] const char16_t *chars() const;

    std::uint16_t *m_block = nullptr;
};

} // namespace qvl
