#pragma once

#include "platform/JapaneseCharsets.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

namespace qvl {

// The character-set state of one mailing: the selected code, its label, the
// target encoding, whether ASCII may stand unencoded, and the converter from
// the internal text to that set. Header values and text parts are converted
// and encoded through it.
class EncodingState
{
public:
    EncodingState();

    // Applies a character-set code. Codes that stand in no row keep label,
    // target and flag and only rebuild the converter. Returns false when no
    // converter could be made: Prefs_CharEncoding is then 0 and texts pass
    // through unconverted (UTF-8), the caller shows the alert.
    bool SetEncoding(int code);

    // The text in the selected set; the text as UTF-8 when there is no
    // converter. `ok` is false when the set has no code for a character of
    // the text (it is written as the set's substitution): the run offers
    // UTF-8 for such messages before it sends them. The Japanese sets are
    // written as Japanese mail readers decode them (see JapaneseCharsets).
    [[nodiscard]] QByteArray ConvertString(const QString &text, bool *ok = nullptr) const;
    // The same, appended to `out`. UTF-8, the usual target, is written
    // here directly, byte for byte what the converter would write.
    void appendConverted(QStringView text, QByteArray &out) const;
    // Whether ConvertString writes every character of the text as it is.
    // Plain ASCII, UTF-8 and UTF-16 answer at once.
    [[nodiscard]] bool canCarry(const QString &text) const;
    // Whether every text can be written in the set (UTF-8, UTF-16, or no
    // converter: texts then go out as UTF-8 anyway).
    [[nodiscard]] bool carriesEverything() const;

    // A header value made safe: unchanged when plain ASCII may stand as is,
    // otherwise one RFC 2047 encoded word (Q form for ASCII-based sets, B
    // form for the others). `perWord` exists for the callers' signature;
    // every caller passes false and only the whole-value form is built.
    //
    // `lineUsed` is the number of characters already on the header line in
    // front of the value ("Subject: " = 9). An encoded value that would make the line
    // longer than 76 characters is split into several encoded words on
    // folded lines (CR LF + blank), cut only between whole characters, each
    // word a complete sequence of its set.
    [[nodiscard]] QByteArray IsoQuotedPrintableEncode(const QString &value, bool perWord = false,
                                                      int lineUsed = 0) const;
    // The same for bytes of an unknown encoding: the Japanese encodings are
    // guessed first, then the system default (UTF-8) is taken.
    [[nodiscard]] QByteArray IsoQuotedPrintableEncode(const QByteArray &raw, bool perWord = false,
                                                      int lineUsed = 0) const;

    [[nodiscard]] int Prefs_CharEncoding() const { return m_code; }
    [[nodiscard]] const QString &Prefs_CharSet() const { return m_label; }
    [[nodiscard]] const QByteArray &ISOEncoding() const { return m_target; }
    [[nodiscard]] bool Prefs_ASCIIbased() const { return m_asciiBased; }
    // Whether myTextConverter exists.
    [[nodiscard]] bool hasConverter() const { return m_hasConverter; }
    // Whether texts are converted to UTF-8.
    [[nodiscard]] bool isUtf8() const { return m_utf8; }
    // The text the encoding status shows: the label, or "?????" after a
    // failed selection.
    [[nodiscard]] QString statusText() const;

    // The longest encoded word RFC 2047 allows.
    static constexpr int kMaxEncodedWord = 75;
    // The longest header line that holds encoded words.
    static constexpr int kMaxEncodedLine = 76;

private:
    [[nodiscard]] QByteArray encodeWord(const QString &chunk, bool forceWord) const;
    // "=?" label "?" kind "?" encoded "?=".
    [[nodiscard]] QByteArray word(char kind, const QByteArray &encoded) const;

    int m_code = 0;
    QString m_label;
    QByteArray m_target;
    bool m_asciiBased = true;
    bool m_hasConverter = false;
    bool m_utf8 = false; // the converter's target is UTF-8
    std::optional<JapaneseCharsets::Kind> m_japanese;
};

// UTF-16 to UTF-8 as ICU's converter writes it with the substitution
// callback: an unpaired surrogate becomes U+FFFD (EF BF BD).
void appendUtf8(QStringView text, QByteArray &out);

} // namespace qvl
