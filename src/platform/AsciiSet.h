#pragma once

#include <QChar>
#include <QtGlobal>

namespace qvl {

// A set of ASCII characters as two 64-bit masks: membership is one shift,
// where searching a string of allowed characters for every character of
// every address of a large list cost more than reading the list.
class AsciiSet
{
public:
    constexpr explicit AsciiSet(const char *chars) noexcept
    {
        for (; *chars; ++chars) {
            const auto c = static_cast<unsigned char>(*chars);
            if (c < 128)
                m_bits[c >> 6] |= quint64(1) << (c & 63);
        }
    }

    [[nodiscard]] constexpr bool contains(char16_t c) const noexcept
    {
        return c < 128 && ((m_bits[c >> 6] >> (c & 63)) & 1) != 0;
    }
    [[nodiscard]] constexpr bool contains(QChar c) const noexcept { return contains(c.unicode()); }

private:
    quint64 m_bits[2] = {0, 0};
};

} // namespace qvl
