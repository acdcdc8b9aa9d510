#include "document/RecipientCellBlock.h"

#include "document/RowTextPool.h"
#include "platform/Fault.h"

#include <array>
#include <cstring>
#include <new>

namespace qvl {

namespace {

std::size_t blockBytes(int count, std::size_t chars)
{
    return sizeof(std::uint32_t) * std::size_t(1 + count) + sizeof(char16_t) * chars;
}

} // namespace

std::uint32_t *RecipientCellBlock::allocate(int count, std::size_t chars)
{
    auto *block = static_cast<std::uint32_t *>(RowTextPool::allocate(blockBytes(count, chars)));
    block[0] = std::uint32_t(count);
    return block;
}

std::size_t RecipientCellBlock::heapBytes() const
{
    if (!m_block)
        return 0;
    const int texts = usedSlots();
    return blockBytes(texts, m_block[texts]);
}

const char16_t *RecipientCellBlock::chars() const
{
    return reinterpret_cast<const char16_t *>(m_block + 1 + m_block[0]);
}

RecipientCellBlock::RecipientCellBlock(const RecipientCellBlock &other)
{
    if (!other.m_block)
        return;
    const std::size_t bytes = other.heapBytes();
    m_block = static_cast<std::uint32_t *>(RowTextPool::allocate(bytes));
    std::memcpy(m_block, other.m_block, bytes);
}

RecipientCellBlock &RecipientCellBlock::operator=(const RecipientCellBlock &other)
{
    if (this != &other) {
        RecipientCellBlock copy(other);
        *this = std::move(copy);
    }
    return *this;
}

RecipientCellBlock &RecipientCellBlock::operator=(RecipientCellBlock &&other) noexcept
{
    if (this != &other) {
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
    const std::uint32_t begin = slot == 0 ? 0 : m_block[slot];
    const std::uint32_t end = m_block[slot + 1];
    return QStringView(chars() + begin, qsizetype(end - begin));
}

void RecipientCellBlock::assign(const QStringView *texts, int count)
{
    if (count < 0 || count > kMaxSlots)
        throwFault(FaultKind::OutOfBounds, QStringLiteral("cell texts %1").arg(count));
    int used = count;
    while (used > 0 && texts[used - 1].isEmpty())
        --used;
    std::size_t total = 0;
    for (int s = 0; s < used; ++s)
        total += std::size_t(texts[s].size());
    // A row's texts are addressed by 32-bit offsets.
    if (total > 0xFFFFFFF0u)
        throwFault(FaultKind::OutOfBounds, QStringLiteral("row text of %1 characters").arg(total));
    std::uint32_t *block = used > 0 ? allocate(used, total) : nullptr;
    if (block) {
        auto *out = reinterpret_cast<char16_t *>(block + 1 + used);
        std::uint32_t end = 0;
        for (int s = 0; s < used; ++s) {
            const qsizetype n = texts[s].size();
            if (n > 0)
                std::memcpy(out + end, texts[s].utf16(), sizeof(char16_t) * std::size_t(n));
            end += std::uint32_t(n);
            block[1 + s] = end;
        }
    }
    RowTextPool::release(m_block, heapBytes());
    m_block = block;
}

void RecipientCellBlock::set(int slot, QStringView text)
{
    if (slot < 0 || slot >= kMaxSlots)
        throwFault(FaultKind::OutOfBounds, QStringLiteral("cell slot %1").arg(slot));
    // Views into the old block stay valid until assign() has copied them.
    std::array<QStringView, kMaxSlots> texts{};
    const int used = usedSlots();
    for (int s = 0; s < used; ++s)
        texts[std::size_t(s)] = view(s);
    texts[std::size_t(slot)] = text;
    assign(texts.data(), std::max(used, slot + 1));
}

} // namespace qvl
