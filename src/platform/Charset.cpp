/*
 * Converts between text and bytes in named character sets through ICU converters, guesses Japanese
 * encodings with ICU's detector, and maps text positions to byte offsets. toUnicode and
 * fromUnicode borrow a per-thread kept converter, install a callback that records whether
 * substitution happened, and convert in one call, running again with the exact size when the first
 * buffer was too small. StreamDecoder owns its own converter, so state left by one piece carries
 * into the next. byteOffsets and isKnown open a fresh converter on each call and close it on
 * return.
 */
#include "platform/Charset.h"

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unicode/uversion.h>

#include <memory>
#include <vector>

namespace qvl::Charset {

namespace {
// Lets unique_ptr close an ICU converter when it goes out of scope.
struct ConverterDeleter
{
    void operator()(UConverter *c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterDeleter>;

// Null whenever ICU reports failure for the name, so callers only have to test the pointer.
Converter open(const char *charset)
{
    UErrorCode err = U_ZERO_ERROR;
    Converter c(ucnv_open(charset, &err));
    if (U_FAILURE(err))
        return nullptr;
    return c;
}

// Opening a converter looks its name up in ICU's alias tables and builds
// its state, and composing one message converts several texts. Each thread
// keeps the few converters it has opened; every conversion below starts by
// resetting the one it uses, so a kept converter behaves as a new one.
UConverter *keptConverter(const char *charset)
{
    struct Kept
    {
        QByteArray name;
        Converter converter;
    };
    // Kept in the order they were opened. When eight are held, the oldest one opened is dropped to
    // make room, so a thread never keeps more than eight.
    thread_local std::vector<Kept> kept;
    for (Kept &k : kept) {
        if (k.name == charset) {
            ucnv_reset(k.converter.get());
            return k.converter.get();
        }
    }
    Converter c = open(charset);
    if (!c)
        return nullptr;
    if (kept.size() >= 8)
        kept.erase(kept.begin());
    kept.push_back(Kept{QByteArray(charset), std::move(c)});
    return kept.back().converter.get();
}

// Raises a flag when the converter had to substitute.
struct SubstitutionFlag
{
    bool hit = false;
};

// Installed by toUnicode, with context pointing at that call's SubstitutionFlag. Reasons up to
// UCNV_IRREGULAR are the unassigned, illegal and irregular cases. The reset, close and clone calls
// that ICU also routes through the callback leave the flag alone. In every case ICU's own
// substitute callback then does the replacement.
void toUCallback(const void *context, UConverterToUnicodeArgs *args, const char *codeUnits,
                 int32_t length, UConverterCallbackReason reason, UErrorCode *err)
{
    if (reason <= UCNV_IRREGULAR)
        const_cast<SubstitutionFlag *>(static_cast<const SubstitutionFlag *>(context))->hit = true;
    UCNV_TO_U_CALLBACK_SUBSTITUTE(nullptr, args, codeUnits, length, reason, err);
}

// The same as toUCallback for the direction out of Unicode, installed by fromUnicode.
void fromUCallback(const void *context, UConverterFromUnicodeArgs *args, const UChar *codeUnits,
                   int32_t length, UChar32 codePoint, UConverterCallbackReason reason,
                   UErrorCode *err)
{
    if (reason <= UCNV_IRREGULAR)
        const_cast<SubstitutionFlag *>(static_cast<const SubstitutionFlag *>(context))->hit = true;
    UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, codeUnits, length, codePoint, reason, err);
}
} // namespace

// A failed open leaves m_converter null. isValid() reports that, and decode() then appends
// nothing.
StreamDecoder::StreamDecoder(const char *charset)
{
    UErrorCode err = U_ZERO_ERROR;
    m_converter = ucnv_open(charset, &err);
    if (U_FAILURE(err))
        m_converter = nullptr;
}

StreamDecoder::~StreamDecoder()
{
    if (m_converter)
        ucnv_close(m_converter);
}

void StreamDecoder::decode(const char *bytes, qsizetype size, bool last, QString &out)
{
    if (!m_converter)
        return;
    const char *source = bytes;
    const char *const sourceLimit = bytes + size;
    qsizetype used = out.size();
    // Bytes held back from the previous piece may add a few characters.
    out.resize(used + size + 16);
    while (true) {
        // Recomputed on every pass because resizing out may move its buffer. used carries the
        // count of characters already written across passes.
        auto *start = reinterpret_cast<UChar *>(out.data());
        UChar *target = start + used;
        UErrorCode err = U_ZERO_ERROR;
        // Passing last as the flush flag makes ICU finish any sequence it still holds. Without it,
        // ICU keeps the sequence for the next call.
        ucnv_toUnicode(m_converter, &target, start + out.size(), &source, sourceLimit, nullptr,
                       last, &err);
        used = target - start;
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            // Grows by the bytes still unread plus slack, then resumes from where source and
            // target stopped.
            out.resize(out.size() + (sourceLimit - source) + 16);
            continue;
        }
        break;
    }
    // Cuts the unused slack off the end of the buffer.
    out.resize(used);
}

bool isKnown(const char *charset)
{
    // Opens a converter and closes it at once; the kept converters are not touched.
    return open(charset) != nullptr;
}

QString toUnicode(const QByteArray &bytes, const char *charset, bool *ok)
{
    UConverter *const c = keptConverter(charset);
    if (!c) {
        if (ok)
            *ok = false;
        return {};
    }
    SubstitutionFlag flag;
    UErrorCode err = U_ZERO_ERROR;
    // The flag lives in this call's frame and the callback is installed again on every call, so it
    // records only this conversion.
    ucnv_setToUCallBack(c, toUCallback, &flag, nullptr, nullptr, &err);
    QString out;
    // Two characters per byte plus slack fits most sets. When it does not, ucnv_toUChars returns
    // the length it needed, and the conversion runs again from a reset state at that size.
    out.resize(bytes.size() * 2 + 16);
    err = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(c, reinterpret_cast<UChar *>(out.data()), int32_t(out.size()),
                              bytes.constData(), int32_t(bytes.size()), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(n);
        err = U_ZERO_ERROR;
        ucnv_resetToUnicode(c);
        n = ucnv_toUChars(c, reinterpret_cast<UChar *>(out.data()), int32_t(out.size()) + 1,
                          bytes.constData(), int32_t(bytes.size()), &err);
    }
    // U_STRING_NOT_TERMINATED_WARNING only means the text filled the buffer with no room for a
    // terminator, which QString does not need.
    if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) {
        if (ok)
            *ok = false;
        return {};
    }
    out.resize(n);
    // ok is false for a text that converted but had any sequence substituted.
    if (ok)
        *ok = !flag.hit;
    return out;
}

QByteArray fromUnicode(const QString &text, const char *charset, bool *ok)
{
    UConverter *const c = keptConverter(charset);
    if (!c) {
        if (ok)
            *ok = false;
        return {};
    }
    SubstitutionFlag flag;
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setFromUCallBack(c, fromUCallback, &flag, nullptr, nullptr, &err);
    QByteArray out;
    // Up to four bytes per UTF-16 unit plus slack, with the same exact-size retry as toUnicode.
    out.resize(text.size() * 4 + 16);
    err = U_ZERO_ERROR;
    int32_t n = ucnv_fromUChars(c, out.data(), int32_t(out.size()),
                                reinterpret_cast<const UChar *>(text.constData()),
                                int32_t(text.size()), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(n + 1);
        err = U_ZERO_ERROR;
        ucnv_resetFromUnicode(c);
        n = ucnv_fromUChars(c, out.data(), int32_t(out.size()),
                            reinterpret_cast<const UChar *>(text.constData()),
                            int32_t(text.size()), &err);
    }
    if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) {
        if (ok)
            *ok = false;
        return {};
    }
    out.resize(n);
    if (ok)
        *ok = !flag.hit;
    return out;
}

QString icuVersion()
{
    UVersionInfo v;
    u_getVersion(v);
    char text[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(v, text);
    return QString::fromLatin1(text);
}

QByteArray guessJapanese(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    UErrorCode err = U_ZERO_ERROR;
    // The detector is closed on every return path.
    std::unique_ptr<UCharsetDetector, void (*)(UCharsetDetector *)> det(ucsdet_open(&err),
                                                                          ucsdet_close);
    if (U_FAILURE(err))
        return {};
    ucsdet_setText(det.get(), bytes.constData(), int32_t(bytes.size()), &err);
    int32_t count = 0;
    const UCharsetMatch **matches = ucsdet_detectAll(det.get(), &count, &err);
    if (U_FAILURE(err) || !matches)
        return {};
    // The matches come best first; the first one of ours wins.
    for (int32_t i = 0; i < count; ++i) {
        UErrorCode e = U_ZERO_ERROR;
        const char *name = ucsdet_getName(matches[i], &e);
        // A match with zero confidence is no evidence and is skipped.
        if (U_FAILURE(e) || !name || ucsdet_getConfidence(matches[i], &e) <= 0)
            continue;
        const QByteArray n(name);
        if (n == "Shift_JIS" || n == "EUC-JP" || n == "ISO-2022-JP" || n == "UTF-8")
            return n;
    }
    return {};
}

QList<qsizetype> byteOffsets(const QString &text, const char *charset)
{
    Converter c = open(charset);
    if (!c)
        return {};
    const qsizetype n = text.size();
    QByteArray out(n * 4 + 16, Qt::Uninitialized);
    // For each output byte, ICU writes the index of the UTF-16 unit it came from, or -1 for a byte
    // tied to none.
    std::vector<int32_t> offsets(size_t(out.size()), -1);
    char *target = out.data();
    const UChar *source = reinterpret_cast<const UChar *>(text.constData());
    UErrorCode err = U_ZERO_ERROR;
    ucnv_fromUnicode(c.get(), &target, out.data() + out.size(), &source, source + n,
                     offsets.data(), true, &err);
    if (U_FAILURE(err))
        return {};
    const qsizetype written = target - out.data();
    // One entry per text position plus the end; starts[n] is the total byte length.
    QList<qsizetype> starts(n + 1, -1);
    starts[n] = written;
    for (qsizetype b = 0; b < written; ++b) {
        const int32_t i = offsets[size_t(b)];
        // The first byte seen for a unit is its start. In Shift_JIS, "aあ" gives byte 'a' from unit
        // 0 and two bytes from unit 1, so starts becomes [0, 1, 3].
        if (i >= 0 && i < n && starts[i] < 0)
            starts[i] = b;
    }
    // Characters that made no bytes of their own (the second half of a
    // surrogate pair, ignorables) start where the next one does.
    for (qsizetype i = n - 1; i >= 0; --i)
        if (starts[i] < 0)
            starts[i] = starts[i + 1];
    return starts;
}

} // namespace qvl::Charset
