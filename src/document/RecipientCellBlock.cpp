/*
 * Packs one recipient row's slot texts into a single block from RowTextPool and reads them back as
 * views. assign() trims trailing empty slots, picks 16- or 32-bit end offsets, and copies the
 * characters behind a header. view() finds a slot from its own end offset and the one before it.
 * The block's size is not stored: heapBytes() recomputes it from the header and the last end
 * offset, and release() is handed that figure. The header must therefore stay intact until the
 * block is released.
 */
#include "document/RecipientCellBlock.h"

#include "document/RowTextPool.h"
#include "platform/Fault.h"

#include <array>
#include <cstring>
#include <new>

namespace qvl {

namespace {

// Bytes before the characters.
std::size_t headBytes(int count, bool wide)
{
    // Narrow is a u16 count plus one u16 end per slot. Wide pads the count word to four bytes,
    // then holds one u32 end per slot, which keeps the u32 array aligned. Three narrow slots take
    // 8 bytes.
    return wide ? 4 + 4 * std::size_t(count) : 2 + 2 * std::size_t(count);
}

} // namespace

std::size_t RecipientCellBlock::heapBytes() const
{
    if (!m_block)
        return 0;
    const int texts = usedSlots();
    // The last end offset is the total character count. Slots "ab", "", "xyz" give ends 2, 2, 5,
    // so the block is 8 + 2*5 = 18 bytes.
    return headBytes(texts, isWide()) + sizeof(char16_t) * endOf(texts - 1);
}

std::uint32_t RecipientCellBlock::endOf(int slot) const
{
    if (isWide())
        return reinterpret_cast<const std::uint32_t *>(m_block)[1 + slot];
    return m_block[1 + slot];
}

const char16_t *RecipientCellBlock::chars() const
{
    return reinterpret_cast<const char16_t *>(reinterpret_cast<const char *>(m_block)
                                              + headBytes(usedSlots(), isWide()));
}

RecipientCellBlock::RecipientCellBlock(const RecipientCellBlock &other)
{
    if (!other.m_block)
        return;
    // Exactly the used size is copied, so the copied header describes the new block unchanged.
    const std::size_t bytes = other.heapBytes();
    m_block = static_cast<std::uint16_t *>(RowTextPool::allocate(bytes));
    std::memcpy(m_block, other.m_block, bytes);
}

RecipientCellBlock &RecipientCellBlock::operator=(const RecipientCellBlock &other)
{
    if (this != &other) {
        // The copy is made first, so if the allocation throws, this object keeps its old block.
        RecipientCellBlock copy(other);
        *this = std::move(copy);
    }
    return *this;
}

RecipientCellBlock &RecipientCellBlock::operator=(RecipientCellBlock &&other) noexcept
{
    if (this != &other) {
        // The size is taken before m_block is replaced, while the header still describes the old
        // block.
        RowTextPool::release(m_block, heapBytes());
        m_block = other.m_block;
        other.m_block = nullptr;
    }
    return *this;
}

RecipientCellBlock::~RecipientCellBlock()
{
    RowTextPool::release(m_block, heapBytes());
}

QStringView RecipientCellBlock::view(int slot) const
{
    if (slot < 0 || slot >= usedSlots())
        return {};
    // Slot 0 starts at 0 and every other slot starts where the previous one ends, so an empty slot
    // has equal begin and end.
    const std::uint32_t begin = slot == 0 ? 0 : endOf(slot - 1);
    const std::uint32_t end = endOf(slot);
    return QStringView(chars() + begin, qsizetype(end - begin));
}

void RecipientCellBlock::assign(const QStringView *texts, int count)
{
    if (count < 0 || count > kMaxSlots)
        throwFault(FaultKind::OutOfBounds, QStringLiteral("cell texts %1").arg(count));
    int used = count;
    // Trailing empty slots are not stored, so all-empty input leaves no block at all.
    while (used > 0 && texts[used - 1].isEmpty())
        --used;
    std::size_t total = 0;
    for (int s = 0; s < used; ++s)
        total += std::size_t(texts[s].size());
    // A row's texts are addressed by 32-bit offsets.
    if (total > 0xFFFFFFF0u)
        throwFault(FaultKind::OutOfBounds, QStringLiteral("row text of %1 characters").arg(total));
    std::uint16_t *block = nullptr;
    if (used > 0) {
        // Offsets widen to 32 bits only when the total exceeds what a u16 end can hold.
        const bool wide = total > 0xFFFFu;
        const std::size_t head = headBytes(used, wide);
        block = static_cast<std::uint16_t *>(RowTextPool::allocate(head + sizeof(char16_t) * total));
        block[0] = std::uint16_t(used | (wide ? kWide : 0));
        auto *out = reinterpret_cast<char16_t *>(reinterpret_cast<char *>(block) + head);
        auto *ends32 = reinterpret_cast<std::uint32_t *>(block) + 1;
        std::uint32_t end = 0;
        for (int s = 0; s < used; ++s) {
            const qsizetype n = texts[s].size();
            if (n > 0)
                std::memcpy(out + end, texts[s].utf16(), sizeof(char16_t) * std::size_t(n));
            end += std::uint32_t(n);
            if (wide)
                ends32[s] = end;
            else
                block[1 + s] = std::uint16_t(end);
        }
    }
    // The old block is freed only after the copy, since the texts may be views into it, as set()
    // passes them.
    RowTextPool::release(m_block, heapBytes());
    m_block = block;
}

void RecipientCellBlock::set(int slot, QStringView text)
{
    if (slot < 0 || slot >= kMaxSlots)
        throwFault(FaultKind::OutOfBounds, QStringLiteral("cell slot %1").arg(slot));
    // Views into the old block stay valid until assign() has copied them.
    std::array<QStringView, kMaxSlots> texts{};
    // Slots past usedSlots() stay empty views. Setting slot 5 in a row of 2 stores slots 0 to 5
    // with 2 to 4 empty, unless the new text is empty and trimming shortens the row again.
    const int used = usedSlots();
    for (int s = 0; s < used; ++s)
        texts[std::size_t(s)] = view(s);
    texts[std::size_t(slot)] = text;
    assign(texts.data(), std::max(used, slot + 1));
}

} // namespace qvl
