#pragma once

#include "platform/Charset.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>

namespace qvl::ImportText {

// The encoding name of "なし": nothing chosen, the file decides.
inline constexpr const char *kNone = "";

// Guesses the encoding of bytes that name none: a byte-order mark first,
// then valid UTF-8, then ICU's detector (Japanese encodings preferred, as
// Japanese spreadsheets are often Shift_JIS). Falls back to windows-1252,
// which accepts every byte.
[[nodiscard]] QByteArray detectEncoding(const QByteArray &bytes);
// The last steps of detectEncoding(), for bytes known to carry no BOM and not
// to be UTF-8: `sample` is the start of the file.
[[nodiscard]] QByteArray detectLegacyEncoding(const QByteArray &sample);

// Whether the bytes are well-formed UTF-8.
[[nodiscard]] bool isValidUtf8(const QByteArray &bytes);

// Decoded text, split into lines at CR LF, CR or LF, NUL characters removed.
struct Lines
{
    QStringList lines;
    QByteArray encoding; // the encoding actually used
    bool ok = true;      // false: the file could not be read
    QString error;
};

// Decodes bytes in `encoding` (empty: detected) and splits them into lines.
// An unknown converter name falls back to detection. A BOM of the encoding
// in use is dropped.
[[nodiscard]] Lines decode(const QByteArray &bytes, const QByteArray &encoding);

// Reads a whole file and decodes it.
[[nodiscard]] Lines readFile(const QString &path, const QByteArray &encoding);

// Splits text into lines at CR LF, CR or LF and removes NUL characters. The
// empty piece after a final line ending is not a line.
[[nodiscard]] QStringList splitLines(const QString &text);

// How much of a file a LineReader reads at a time.
inline constexpr qsizetype kReadSlice = 1 << 20;

// Reads a file line by line, a slice of bytes at a time, so that a large
// file is neither held whole nor decoded before its first line is used.
// Gives exactly the lines readFile() gives: a line ending (CR LF, CR or LF)
// or a multibyte sequence cut by a slice end is put together with the next
// slice. UTF-8 is split into lines from the bytes; other encodings are
// decoded a slice at a time by a converter that keeps its state (a partial
// sequence, a shift state) from one slice to the next.
class LineReader
{
public:
    LineReader(const QString &path, const QByteArray &encoding, qsizetype slice = kReadSlice);
    [[nodiscard]] bool ok() const { return m_ok; }
    [[nodiscard]] const QString &error() const { return m_error; }
    [[nodiscard]] const QByteArray &encoding() const { return m_encoding; }
    // The next line; false at the end of the file (or on a read error:
    // ok() turns false).
    bool next(QString &line);
    // For progress: bytes of the file used so far and in all.
    [[nodiscard]] qint64 consumed() const;
    [[nodiscard]] qint64 size() const { return m_size; }
    // How many lines the whole file holds, judged from the `linesRead` lines
    // given so far (room for rows is made once, not as they arrive).
    [[nodiscard]] qint64 estimatedLines(qint64 linesRead) const;
    // Bytes read from the file so far (at most a slice ahead of the lines).
    [[nodiscard]] qint64 bytesRead() const { return m_bytesRead; }

private:
    // The next slice of the file into `chunk` (empty at the end); false after
    // a read error, which ends the file.
    bool readSlice(QByteArray &chunk);
    bool fill();
    bool fillText();
    bool nextText(QString &line);
    void fail();

    QFile m_file;
    qsizetype m_slice;
    qint64 m_size = 0;
    bool m_ok = true;
    QString m_error;
    QByteArray m_encoding;
    bool m_streaming = false;
    QByteArray m_buf; // streaming: bytes not yet turned into lines
    qsizetype m_pos = 0;
    qint64 m_bufStart = 0; // file offset of m_buf[0]
    bool m_eof = false;
    qint64 m_bytesRead = 0;
    // Other encodings: the decoded text not yet turned into lines.
    std::unique_ptr<Charset::StreamDecoder> m_decoder;
    QString m_text;
    qsizetype m_textPos = 0;
    qint64 m_charsDecoded = 0; // in all, for progress
    qint64 m_charsUsed = 0;    // dropped from the front of m_text
    bool m_bomPending = false;
};

} // namespace qvl::ImportText
