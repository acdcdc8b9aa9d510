#include "mime/StretchQuotedPrintable.h"

#include "mime/Encoders.h"

#include <cstring>

namespace qvl {

namespace {

// Past this, stretches are encoded in every message rather than held
// (a long text with many tags at many columns).
constexpr qsizetype kMaxHeldBytes = qsizetype(4) << 20;

} // namespace

StretchQuotedPrintable::StretchQuotedPrintable(int stretchCount)
    : m_variants(size_t(std::max(stretchCount, 0)))
{
}

void StretchQuotedPrintable::append(QStringView text, const MergeTemplate::Pieces &pieces, QByteArray &out)
{
    const std::lock_guard<std::mutex> hold(m_lock);
    // Room for the whole text at its longest: the result is the whole
    // text's encoding, whichever parts of it are copied.
    const qsizetype old = out.size();
    out.resize(old + utf8QuotedPrintableRoom(text.size()));
    char *const begin = out.data();
    char *o = begin + old;
    qsizetype lineLen = 0;
    qsizetype at = 0;   // where the piece starts in the text
    qsizetype next = 0; // where the encoder goes on (past `at` when a CR took an LF)
    for (const MergeTemplate::Piece &p : pieces) {
        const qsizetype end = at + p.length;
        // The encoding of a stretch depends, besides its units, on the line's
        // column at its start and on the unit after it: a line end (or the
        // text's end) or not, and an LF, which a last CR takes with it. A
        // last high surrogate would take its pair: such a stretch is not held.
        const bool held = p.stretch >= 0 && size_t(p.stretch) < m_variants.size() && next == at && end > at
                          && !text[end - 1].isHighSurrogate();
        if (!held) {
            next = std::max(next, at);
            o = writeUtf8QuotedPrintable(text, next, end, lineLen, o);
            at = end;
            continue;
        }
        const char16_t after = end < text.size() ? text[end].unicode() : u'\r';
        const quint8 follows = after == u'\n' ? 2 : after == u'\r' ? 1 : 0;
        std::vector<Variant> &variants = m_variants[size_t(p.stretch)];
        const Variant *found = nullptr;
        for (const Variant &v : variants)
            if (v.column == lineLen && v.follows == follows) {
                found = &v;
                break;
            }
        if (found) {
            std::memcpy(o, found->bytes.constData(), size_t(found->bytes.size()));
            o += found->bytes.size();
            lineLen = found->endColumn;
            next = end + found->took;
            at = end;
            continue;
        }
        char *const start = o;
        const qsizetype column = lineLen;
        o = writeUtf8QuotedPrintable(text, next, end, lineLen, o);
        if (m_held < kMaxHeldBytes) {
            Variant v;
            v.column = qint8(column);
            v.follows = follows;
            v.took = qint8(next - end);
            v.endColumn = qint8(lineLen);
            v.bytes = QByteArray(start, o - start);
            m_held += v.bytes.size();
            variants.push_back(std::move(v));
        }
        at = end;
    }
    out.truncate(o - begin);
}

} // namespace qvl
