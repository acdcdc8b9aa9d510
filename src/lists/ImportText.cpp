#include "lists/ImportText.h"

#include "platform/Charset.h"

#include <QFile>

#include <unicode/ucsdet.h>

#include <memory>

namespace qvl::ImportText {

namespace {

// How much of a file the detector looks at: enough for a verdict, and it
// keeps a 200 MB file from stalling the window.
constexpr qsizetype kDetectorSample = 1 << 20;

QByteArray bomEncoding(const QByteArray &b)
{
    if (b.startsWith("\xEF\xBB\xBF"))
        return "UTF-8";
    if (b.startsWith("\xFF\xFE"))
        return "UTF-16LE";
    if (b.startsWith("\xFE\xFF"))
        return "UTF-16BE";
    return {};
}

QByteArray bestDetectorMatch(const QByteArray &bytes)
{
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, void (*)(UCharsetDetector *)> det(ucsdet_open(&err),
                                                                          ucsdet_close);
    if (U_FAILURE(err))
        return {};
    const QByteArray sample = bytes.left(kDetectorSample);
    ucsdet_setText(det.get(), sample.constData(), int32_t(sample.size()), &err);
    const UCharsetMatch *m = ucsdet_detect(det.get(), &err);
    if (U_FAILURE(err) || !m)
        return {};
    const char *name = ucsdet_getName(m, &err);
    return U_SUCCESS(err) && name ? QByteArray(name) : QByteArray();
}

bool isUtf16(const QByteArray &enc)
{
    return enc.toUpper().startsWith("UTF-16");
}

} // namespace

bool isValidUtf8(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len = 0;
        unsigned int cp = 0;
        if (c >= 0xC2 && c <= 0xDF)
            len = 1, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF)
            len = 2, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4)
            len = 3, cp = c & 0x07;
        else
            return false;
        for (int k = 1; k <= len; ++k) {
            if (i + k >= n || (p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (len == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
            return false;
        if (len == 3 && (cp < 0x10000 || cp > 0x10FFFF))
            return false;
        i += len + 1;
    }
    return true;
}

QByteArray detectEncoding(const QByteArray &bytes)
{
    if (const QByteArray bom = bomEncoding(bytes); !bom.isEmpty())
        return bom;
    if (isValidUtf8(bytes))
        return "UTF-8";
    const QByteArray sample = bytes.left(kDetectorSample);
    if (QByteArray jp = Charset::guessJapanese(sample); !jp.isEmpty() && jp != "UTF-8")
        return jp;
    if (QByteArray best = bestDetectorMatch(bytes); !best.isEmpty() && best != "UTF-8"
        && Charset::isKnown(best.constData()))
        return best;
    return "windows-1252";
}

QStringList splitLines(const QString &text)
{
    QStringList out;
    const qsizetype n = text.size();
    const QChar *d = text.constData();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = d[i];
        if (c != u'\r' && c != u'\n')
            continue;
        QString line(d + start, i - start);
        line.remove(QChar(0));
        out.append(std::move(line));
        if (c == u'\r' && i + 1 < n && d[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n) {
        QString line(d + start, n - start);
        line.remove(QChar(0));
        out.append(std::move(line));
    }
    return out;
}

Lines decode(const QByteArray &bytes, const QByteArray &encoding)
{
    Lines r;
    QByteArray enc = encoding;
    if (!enc.isEmpty() && !Charset::isKnown(enc.constData()))
        enc.clear();
    if (enc.isEmpty())
        enc = detectEncoding(bytes);
    r.encoding = enc;
    const QByteArray upper = enc.toUpper();
    if (upper == "UTF-8" || upper == "UTF8") {
        // Line by line from the bytes: no second copy of a large file.
        const char *d = bytes.constData();
        const qsizetype n = bytes.size();
        qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
        for (qsizetype i = start; i < n; ++i) {
            const char c = d[i];
            if (c != '\r' && c != '\n')
                continue;
            QString line = QString::fromUtf8(d + start, i - start);
            if (line.contains(QChar(0)))
                line.remove(QChar(0));
            r.lines.append(std::move(line));
            if (c == '\r' && i + 1 < n && d[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
        if (start < n) {
            QString line = QString::fromUtf8(d + start, n - start);
            line.remove(QChar(0));
            r.lines.append(std::move(line));
        }
        return r;
    }
    QString text = Charset::toUnicode(bytes, enc.constData());
    if (isUtf16(enc) && text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    r.lines = splitLines(text);
    return r;
}

Lines readFile(const QString &path, const QByteArray &encoding)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        Lines r;
        r.ok = false;
        r.error = f.errorString();
        return r;
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        Lines r;
        r.ok = false;
        r.error = f.errorString();
        return r;
    }
    return decode(bytes, encoding);
}

} // namespace qvl::ImportText
