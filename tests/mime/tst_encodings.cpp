/*
 * Checks the mime encoding layer against fixed expectations or an independent encoder: the
 * character-set table and EncodingState conversions, encoded-word header values and how they fold,
 * quoted-printable body text, the UTF-8 fast paths, the stretch-reusing quoted-printable encoder,
 * Internet dates, boundaries and encoded-word decoding. referenceQuotedPrintable below is the
 * yardstick: QuotedPrintableEncode, appendQuotedPrintable and appendUtf8QuotedPrintable are
 * compared with it, and StretchQuotedPrintable is compared with appendUtf8QuotedPrintable. Random
 * inputs come from QRandomGenerator with fixed seeds, so a failing input comes back on every run.
 */
#include "mime/CharacterSets.h"
#include "mime/Encoders.h"
#include "mime/EncodingState.h"
#include "mime/StretchQuotedPrintable.h"
#include "platform/Charset.h"

#include <QRegularExpression>
#include <QTest>
#include <QUrl>
#include <QTimeZone>

#include <QRandomGenerator>

using namespace qvl;

namespace {
// The encoding rules written the plain way, one unit at a time: the fast
// encoder must give exactly this for any input.
QByteArray referenceQuotedPrintable(const QByteArray &text)
{
    // lineLen counts the bytes on the current output line since the last hard or soft line break.
    QByteArray out;
    int lineLen = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        // CR, LF and CR LF each become one CRLF; the ++i consumes the LF of a pair. For example,
        // "a\rb\nc\r\nd" gives three CRLFs.
        if (b == '\r' || b == '\n') {
            if (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += "\r\n";
            lineLen = 0;
            continue;
        }
        // A byte is at a line end when it is the last byte of the text or is followed by CR or LF.
        // Blanks there must be escaped, and that unit may reach column 76.
        const bool atLineEnd = i + 1 == text.size() || text[i + 1] == '\r' || text[i + 1] == '\n';
        // Dots are always escaped, not only at the start of a line, so no output line can begin
        // with a dot.
        const bool literal = (b >= 33 && b <= 126 && b != '=' && b != '.')
                             || ((b == ' ' || b == '\t') && !atLineEnd);
        // Escapes use two uppercase hex digits, padded with zero: byte 0x01 becomes "=01" and 0xE9
        // becomes "=E9".
        const QByteArray unit = literal ? QByteArray(1, char(b))
                                        : "=" + QByteArray::number(b, 16).toUpper().rightJustified(2, '0');
        // Units are never split. A unit with more of the line after it must end by column 75,
        // leaving room for the "=" of a soft break, while the last unit may end at 76. With
        // lineLen 73, a 3-byte escape mid-line gives 76 > 75 and breaks first, but at the line end
        // it fits.
        if (lineLen + unit.size() > (atLineEnd ? 76 : 75)) {
            out += "=\r\n";
            lineLen = 0;
        }
        out += unit;
        lineLen += int(unit.size());
    }
    return out;
}
} // namespace

// The private slots run as test functions, and each _data slot supplies the rows for the slot of
// the same name.
class tst_encodings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tableRowsAndConverters();
    void setEncodingKeepsLabelForUnlistedCodes();
    void menuItemsFindTheirCode();
    void headerValueEncoding_data();
    void headerValueEncoding();
    void longValuesFoldBetweenWholeCharacters_data();
    void longValuesFoldBetweenWholeCharacters();
    void unknownBytesAreGuessedAsJapanese();
    void quotedPrintable_data();
    void quotedPrintable();
    void quotedPrintableKeepsLinesShortAndNoLeadingDot();
    void quotedPrintableMatchesReference();
    void utf8MatchesConverter();
    void stretchesEncodeAsTheWholeText();
    void internetDate_data();
    void internetDate();
    void boundaries();
    void decodeEncodedWords_data();
    void decodeEncodedWords();
};

// Every table row must have a unique code and a converter name Charset knows, and SetEncoding must
// report the row's own code and label back. The table size is pinned at 35.
void tst_encodings::tableRowsAndConverters()
{
    const auto &all = CharacterSets::all();
    QCOMPARE(all.size(), 35);
    QSet<int> codes;
    for (const CharacterSet &c : all) {
        QVERIFY2(!codes.contains(c.code), qPrintable(c.label));
        codes.insert(c.code);
        QVERIFY2(Charset::isKnown(c.converter.constData()), c.converter.constData());
        EncodingState s;
        QVERIFY(s.SetEncoding(c.code));
        QCOMPARE(s.Prefs_CharEncoding(), c.code);
        QCOMPARE(s.Prefs_CharSet(), c.label);
        QCOMPARE(s.statusText(), c.label);
    }
    // Rows whose label and flag are easy to get wrong.
    QCOMPARE(CharacterSets::byCode(36)->label, QStringLiteral("x-mac-thai"));
    QCOMPARE(CharacterSets::byCode(36)->converter, QByteArray("windows-874"));
    QCOMPARE(CharacterSets::byCode(18)->label, QStringLiteral("EUC-TW"));
    QVERIFY(CharacterSets::byCode(50)->asciiBased);
    QVERIFY(!CharacterSets::byCode(3)->asciiBased);
    QVERIFY(CharacterSets::byCode(25)->asciiBased);
    // Code 15 has no row, so byCode gives an empty optional rather than a row.
    QVERIFY(!CharacterSets::byCode(15).has_value());
    // Thai really goes out as code page 874.
    EncodingState thai;
    thai.SetEncoding(36);
    // The Thai row must encode through its converter, which writes this character as one byte.
    QCOMPARE(thai.ConvertString(QStringLiteral("ส")), QByteArray("\xCA"));
}

// Code 15 is accepted and reported as the current code, but the label and conversion stay those
// set by code 12. Here the result is an ISO-2022-JP label and ISO-2022-JP output for "あ".
void tst_encodings::setEncodingKeepsLabelForUnlistedCodes()
{
    EncodingState s;
    QVERIFY(s.SetEncoding(12));
    QVERIFY(s.SetEncoding(15));
    QCOMPARE(s.Prefs_CharEncoding(), 15);
    QCOMPARE(s.Prefs_CharSet(), QStringLiteral("ISO-2022-JP"));
    QVERIFY(!s.Prefs_ASCIIbased());
    QCOMPARE(s.ConvertString(QStringLiteral("あ")), QByteArray("\x1b$B$\"\x1b(B"));
}

// Every row's menu text must map back to that row's code. Text that matches no row gives -1.
void tst_encodings::menuItemsFindTheirCode()
{
    for (const CharacterSet &c : CharacterSets::all())
        QCOMPARE(CharacterSets::codeOfMenuItem(c.menuItem), c.code);
    QCOMPARE(CharacterSets::codeOfMenuItem(QStringLiteral("Shift-JIS")), 21);
    QCOMPARE(CharacterSets::codeOfMenuItem(QStringLiteral("KOI8-R Russian")), -1);
}

// Each row fixes how IsoQuotedPrintableEncode writes one value under one charset. ASCII stays bare
// under code 24, but under code 12 and code 3 it still becomes a B word.
void tst_encodings::headerValueEncoding_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("utf8 ascii stays") << 24 << "Hello World" << QByteArray("Hello World");
    // An empty value stays empty, even under code 12, where ASCII text is otherwise wrapped.
    QTest::newRow("empty stays") << 12 << "" << QByteArray("");
    QTest::newRow("iso-2022-jp ascii is a B word")
        << 12 << "Hello" << QByteArray("=?ISO-2022-JP?B?SGVsbG8=?=");
    QTest::newRow("iso-2022-jp japanese")
        << 12 << QStringLiteral("日本") << ("=?ISO-2022-JP?B?" + QByteArray("\x1b$BF|K\\\x1b(B").toBase64() + "?=");
    // Traced: é becomes =E9, ? becomes =3F, a blank becomes _, = becomes =3D and _ becomes =5F, so
    // these three characters can never be confused with Q syntax.
    QTest::newRow("latin1 Q escapes")
        << 0 << QStringLiteral("Café? a=b_c")
        << QByteArray("=?ISO-8859-1?Q?Caf=E9=3F_a=3Db=5Fc?=");
    QTest::newRow("utf8 Q bytes") << 24 << QStringLiteral("é") << QByteArray("=?UTF-8?Q?=C3=A9?=");
    QTest::newRow("latin-4 is B even for ascii")
        << 3 << "abc" << QByteArray("=?ISO-8859-4?B?YWJj?=");
    // Under UTF-16 the zero bytes come out as =00 escapes in a Q word.
    QTest::newRow("utf16 Q escapes its NULs")
        << 25 << QStringLiteral("é") << QByteArray("=?UTF-16?Q?=FF=FE=E9=00?=");
}

void tst_encodings::headerValueEncoding()
{
    QFETCH(int, code);
    QFETCH(QString, value);
    QFETCH(QByteArray, expected);
    EncodingState s;
    QVERIFY(s.SetEncoding(code));
    QCOMPARE(s.IsoQuotedPrintableEncode(value), expected);
}

// Long values in character sets with very different byte forms: stateful ISO-2022-JP and HZ,
// double-byte Shift_JIS and UTF-16, and UTF-8 with surrogate pairs and a combining mark.
void tst_encodings::longValuesFoldBetweenWholeCharacters_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("value");
    const QString jp = QStringLiteral("お客様各位：新製品のご案内と特別割引キャンペーンのお知らせです。");
    QTest::newRow("iso-2022-jp") << 12 << jp;
    QTest::newRow("shift_jis") << 21 << jp;
    QTest::newRow("utf-8 with emoji") << 24 << QString(jp + QStringLiteral("😀👍🏽e\u0301"));
    QTest::newRow("latin1 words") << 0 << QStringLiteral("Réunion générale très importante ").repeated(4);
    QTest::newRow("utf-16") << 25 << jp;
    QTest::newRow("hz") << 17 << QStringLiteral("简体中文测试邮件主题非常长的标题内容").repeated(2);
}

// Folds each value with 9 columns already used on the first line. Every line must be a complete
// encoded word within the limits, must decode on its own without a split character, and all lines
// together must give the value back.
void tst_encodings::longValuesFoldBetweenWholeCharacters()
{
    QFETCH(int, code);
    QFETCH(QString, value);
    EncodingState s;
    QVERIFY(s.SetEncoding(code));
    const QByteArray folded = s.IsoQuotedPrintableEncode(value, false, 9);
    const QList<QByteArray> lines = folded.split('\n');
    QVERIFY2(lines.size() > 1, folded.constData());
    QString decoded;
    static const QRegularExpression word(
        QStringLiteral("^=\\?([^?]+)\\?([QB])\\?([^?]*)\\?=$"));
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        // Folded lines are split on LF, so every line except the last must end in the CR of its
        // CRLF.
        if (i + 1 < lines.size()) {
            QVERIFY(line.endsWith('\r'));
            line.chop(1);
        }
        // The first line shares its 76 columns with the 9 already used, so its encoded word may
        // take at most 67 columns.
        QVERIFY2((i == 0 ? 9 : 0) + line.size() <= 76, line.constData());
        if (i > 0) {
            QVERIFY(line.startsWith(' '));
            line.remove(0, 1);
        }
        QVERIFY2(line.size() <= 75, line.constData());
        const auto m = word.match(QString::fromLatin1(line));
        QVERIFY2(m.hasMatch(), line.constData());
        QCOMPARE(m.captured(1), s.Prefs_CharSet());
        // Each word decodes alone to whole characters.
        QByteArray bytes;
        if (m.captured(2) == QLatin1String("B")) {
            bytes = QByteArray::fromBase64(m.captured(3).toLatin1());
        } else {
            // Q text is decoded by turning _ into a blank first and then percent-decoding with =
            // as the escape mark.
            bytes = QByteArray::fromPercentEncoding(
                m.captured(3).toLatin1().replace('_', ' '), '=');
        }
        bool ok = false;
        const QString piece = Charset::toUnicode(bytes, s.ISOEncoding().constData(), &ok);
        QVERIFY2(ok, line.constData());
        // An empty piece would mean a word was written with no character in it.
        QVERIFY(!piece.isEmpty());
        decoded += piece;
    }
    QCOMPARE(decoded, value);
    // Short values are not touched by the folding.
    QVERIFY(!s.IsoQuotedPrintableEncode(value.left(4), false, 9).contains('\n'));
}

// Byte input of unknown encoding must be recognised as the charset it was written in, and encoded
// exactly like the QString text under code 12.
void tst_encodings::unknownBytesAreGuessedAsJapanese()
{
    const QString text = QStringLiteral("日本語のメールの件名です。よろしくお願いします。");
    EncodingState s;
    s.SetEncoding(12);
    const QByteArray expected = s.IsoQuotedPrintableEncode(text);
    for (const char *cs : {"Shift_JIS", "EUC-JP", "ISO-2022-JP", "UTF-8"}) {
        const QByteArray raw = Charset::fromUnicode(text, cs);
        QCOMPARE(Charset::guessJapanese(raw), QByteArray(cs));
        QCOMPARE(s.IsoQuotedPrintableEncode(raw), expected);
    }
    // Plain ASCII bytes still come out as an ISO-2022-JP B word, as the string form does.
    QCOMPARE(s.IsoQuotedPrintableEncode(QByteArray("plain")),
             QByteArray("=?ISO-2022-JP?B?cGxhaW4=?="));
}

void tst_encodings::quotedPrintable_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("out");
    QTest::newRow("line ends") << QByteArray("a\rb\nc\r\nd") << QByteArray("a\r\nb\r\nc\r\nd");
    QTest::newRow("dot") << QByteArray(".hidden\r\n.") << QByteArray("=2Ehidden\r\n=2E");
    QTest::newRow("equals and 8-bit") << QByteArray("a=b \xE9") << QByteArray("a=3Db =E9");
    // A blank before CRLF and a tab at the very end of the text both count as at a line end, so
    // they become =20 and =09.
    QTest::newRow("trailing blank") << QByteArray("end \r\nx\t") << QByteArray("end=20\r\nx=09");
    QTest::newRow("control") << QByteArray("a\x01") << QByteArray("a=01");
}

void tst_encodings::quotedPrintable()
{
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);
    QCOMPARE(QuotedPrintableEncode(in), out);
}

// Builds 40 lines full of dots, a three-byte character and lines of growing length, each ended by
// a bare CR. Every output line must fit in 76 columns and none may start with a dot.
void tst_encodings::quotedPrintableKeepsLinesShortAndNoLeadingDot()
{
    QByteArray text;
    for (int i = 0; i < 40; ++i)
        text += QByteArray("Dots... and more. ").repeated(i % 7) + "\xE3\x81\x82." + QByteArray(i, 'x') + "\r";
    const QByteArray qp = QuotedPrintableEncode(text);
    for (const QByteArray &line : qp.split('\n')) {
        QVERIFY2(line.size() <= 77, line.constData()); // 76 plus the CR
        QVERIFY(!line.startsWith('.'));
    }
    // Decoding gives the text back with CR LF line ends.
    QByteArray joined = qp;
    joined.replace("=\r\n", "");
    QByteArray expected = text;
    // Each bare CR in the input comes back as CRLF after decoding, so the expected text gets the
    // same change.
    expected.replace("\r", "\r\n");
    QCOMPARE(QByteArray::fromPercentEncoding(joined, '='), expected);
}

void tst_encodings::quotedPrintableMatchesReference()
{
    QList<QByteArray> inputs;
    QByteArray every; // every byte value, then every value before a line end
    for (int b = 0; b < 256; ++b)
        every += char(b);
    for (int b = 0; b < 256; ++b)
        every += char(b) + QByteArray("\r\n") + char(b) + '\r' + char(b) + '\n' + char(b);
    inputs << every << QByteArray() << QByteArray(" ") << QByteArray("\t\r") << QByteArray(".") << QByteArray("\r\n\r\n");
    // Long lines of each kind of unit, at every length around the limits,
    // ending in a blank, a dot, an escaped byte or a literal.
    for (const char *unit : {"x", ".", "\xE3", " ", "\t", "="}) {
        for (int len = 70; len <= 160; ++len) {
            const QByteArray line = QByteArray(unit).repeated(len);
            // Each length is also tried with a trailing blank, a dot opening the next line, a
            // blank before CRLF, a tab before LF, and the unit set between "ab" pairs and a CR.
            inputs << line << line + ' ' << line + "\r\n.x" << line + " \r\n" << line + "\t\n"
                   << QByteArray("ab").repeated(len / 2) + unit + "\r" + unit;
        }
    }
    // Random texts drawn mostly from the bytes that matter.
    QRandomGenerator random(7);
    // The length is passed explicitly because the alphabet contains a zero byte, which would end a
    // plain C string.
    const QByteArray alphabet("a .\t\r\n=\xE9\x00Z", 10);
    for (int n = 0; n < 400; ++n) {
        QByteArray t;
        const int len = int(random.bounded(600));
        for (int i = 0; i < len; ++i)
            t += random.bounded(4) == 0 ? char(random.bounded(256)) : alphabet[random.bounded(int(alphabet.size()))];
        inputs << t;
    }
    // Runs of plain and of escaped bytes starting at every column, so that
    // the runs copied or escaped at once end exactly where a soft break is
    // due.
    for (int column = 0; column <= 80; ++column) {
        const QByteArray lead = QByteArray("x").repeated(column);
        inputs << lead + QByteArray("\xE3\x81\x82").repeated(40) + "abc"
               << lead + QByteArray("\xE3\x81\x82").repeated(column % 7) + QByteArray("y").repeated(90)
               << lead + QByteArray("=").repeated(30) + "." + QByteArray("z").repeated(80) + " \r\n"
               << QByteArray("\xE9").repeated(column) + QByteArray("w").repeated(column + 3) + "\t";
    }
    for (const QByteArray &in : inputs) {
        QCOMPARE(QuotedPrintableEncode(in), referenceQuotedPrintable(in));
        // Appending after "head" must give the same bytes as encoding alone, so line length is
        // counted from where the append starts, not from text already in the buffer.
        QByteArray appended("head");
        appendQuotedPrintable(in, appended);
        QCOMPARE(appended, "head" + referenceQuotedPrintable(in));
    }
}

void tst_encodings::utf8MatchesConverter()
{
    // The UTF-8 written without the converter must be the converter's own,
    // unpaired surrogates (in the middle, first, last) included.
    QList<QString> inputs{QString(), QStringLiteral("plain ascii"), QStringLiteral("日本語とascii混在"),
                          QStringLiteral("é ß ü ÿ \u07FF \u0800 \uFFFF"), QStringLiteral("😀 pair")};
    // DBFF DBFF DC00: the first high surrogate is unpaired and the second pairs with DC00. D83D
    // before 'a', DE00 after it and the final D800 are all unpaired.
    const char16_t lone[] = {0xD83D, u'a', 0xDE00, u'b', 0xDBFF, 0xDBFF, 0xDC00, 0xD800};
    inputs << QString::fromUtf16(lone, std::size(lone)) << QString(QChar(0xD800)) << QString(QChar(0xDC00));
    QRandomGenerator random(11);
    for (int n = 0; n < 300; ++n) {
        QString t;
        const int len = int(random.bounded(200));
        for (int i = 0; i < len; ++i) {
            // Draws one-byte, two-byte and surrogate code units, a three-byte range, and ASCII
            // runs. Surrogates drawn at random may pair up or stand alone.
            switch (random.bounded(5)) {
            case 0: t += QChar(char16_t(random.bounded(0x80))); break;
            case 1: t += QChar(char16_t(0x80 + random.bounded(0x780))); break;
            case 2: t += QChar(char16_t(0xD800 + random.bounded(0x800))); break;
            case 3: t += QChar(char16_t(0x3040 + random.bounded(0x100))); break;
            default: t += QLatin1String("abcd"); break;
            }
        }
        inputs << t;
    }
    // Characters of one, two, three and four UTF-8 bytes starting at every
    // column, before blanks, dots and line ends, so that every place where
    // the one-pass encoder writes a character at once meets a soft break.
    const QStringList kinds{QStringLiteral("あ"), QStringLiteral("é"), QStringLiteral("😀"), QString(QChar(0xD800)),
                            QStringLiteral("a"), QStringLiteral(" "), QStringLiteral(".")};
    for (int column = 0; column <= 80; ++column) {
        const QString lead = QStringLiteral("x").repeated(column);
        for (const QString &k : kinds) {
            for (const QString &after : {QString(), QStringLiteral(" "), QStringLiteral("\r\n"), QStringLiteral("\n."),
                                         QStringLiteral("\t\r"), QStringLiteral("b")}) {
                inputs << lead + k.repeated(30) + after << lead + k + after
                       << QStringLiteral("é").repeated(column % 5) + lead + k.repeated(3) + after + k;
            }
        }
    }
    // Plain words broken by dots, equals signs, tabs and line ends at every
    // offset: runs copied eight units at a time stop at each of them.
    for (int column = 0; column <= 80; ++column)
        inputs << QStringLiteral("y").repeated(column)
                      + QStringLiteral("The quick. brown=fox\tjumps over the lazy dog\rand  then. ").repeated(4)
                      + QStringLiteral("abcdefgh ")
               << QStringLiteral("ab").repeated(column) + QStringLiteral(" ").repeated(9) + QStringLiteral("\r\n")
               << QStringLiteral("z").repeated(column) + QStringLiteral("ab \r\nc\t\nd. e=\rfghijklmn \r").repeated(3);
    EncodingState utf8;
    QVERIFY(utf8.SetEncoding(24));
    QVERIFY(utf8.isUtf8());
    // Four paths are checked against the converter's UTF-8: quoted-printable appended after "q",
    // plain appending after "x", ConvertString, and appendConverted into an empty buffer.
    for (const QString &in : inputs) {
        QByteArray quoted("q");
        appendUtf8QuotedPrintable(in, quoted);
        QCOMPARE(quoted, "q" + referenceQuotedPrintable(Charset::fromUnicode(in, "UTF-8")));
        const QByteArray expected = Charset::fromUnicode(in, "UTF-8");
        QByteArray out("x");
        appendUtf8(in, out);
        QCOMPARE(out, "x" + expected);
        QCOMPARE(utf8.ConvertString(in), expected);
        QByteArray converted;
        utf8.appendConverted(in, converted);
        QCOMPARE(converted, expected);
    }
}

void tst_encodings::stretchesEncodeAsTheWholeText()
{
    // A run's text as shared stretches and per-message values: the stretches'
    // encodings are reused across messages at whatever column they start,
    // and every message must still read exactly as the whole text encoded
    // at once. Values of many lengths move the stretches to new columns;
    // line ends, blanks, a CR whose LF starts the next piece, and surrogate
    // pairs split between pieces are where reuse could go wrong.
    const QStringList units{QStringLiteral("a"), QStringLiteral("Word "), QStringLiteral(" "), QStringLiteral("\t"),
                            QStringLiteral("\r"), QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("."),
                            QStringLiteral("="), QStringLiteral("様、"), QStringLiteral("〜～"), QStringLiteral("髙﨑"),
                            QStringLiteral("é"), QStringLiteral("😀"), QString(QChar(0xD83D)), QString(QChar(0xDE00)),
                            QStringLiteral("The quick brown fox jumps over the lazy dog ")};
    // The fixed seed keeps all 300 runs identical from one test run to the next.
    QRandomGenerator random(1214);
    // Returns between 0 and maxUnits units drawn from the list, so it can return an empty string.
    const auto textOf = [&](int maxUnits) {
        QString t;
        for (int n = int(random.bounded(maxUnits + 1)); n > 0; --n)
            t += units.at(random.bounded(int(units.size())));
        return t;
    };
    for (int run = 0; run < 300; ++run) {
        QStringList stretches;
        // Each run has 1 to 6 stretches, and every third run uses stretches of up to 40 units
        // instead of 8.
        for (int n = 1 + int(random.bounded(6)); n > 0; --n)
            stretches << textOf(run % 3 == 0 ? 40 : 8);
        // One encoder serves all 40 messages of a run, so encodings cached for a stretch are
        // reused when the values before it shift its starting column.
        StretchQuotedPrintable encoder(int(stretches.size()));
        for (int message = 0; message < 40; ++message) {
            QString whole;
            MergeTemplate::Pieces pieces;
            // Pieces give lengths in UTF-16 units. Empty text adds no piece, and per-message text
            // (stretch -1) right after another per-message piece lengthens that piece instead of
            // adding one.
            const auto add = [&](const QString &piece, int stretch) {
                if (piece.isEmpty())
                    return;
                whole += piece;
                if (stretch < 0 && !pieces.empty() && pieces.back().stretch < 0)
                    pieces.back().length += piece.size();
                else
                    pieces.push_back({piece.size(), stretch});
            };
            for (int k = 0; k < stretches.size(); ++k) {
                add(stretches.at(k), k);
                if (k + 1 < stretches.size())
                    add(message % 2 ? QStringLiteral("v").repeated(int(random.bounded(90))) : textOf(3), -1);
            }
            QByteArray got("head");
            encoder.append(whole, pieces, got);
            QByteArray expected("head");
            appendUtf8QuotedPrintable(whole, expected);
            // The whole text is percent-encoded in the failure message so that CRs, blanks and
            // surrogates stay visible.
            if (got != expected)
                QFAIL(qPrintable(QStringLiteral("run %1, message %2: %3\n got: %4\nwant: %5")
                                     .arg(run)
                                     .arg(message)
                                     .arg(QString::fromLatin1(QUrl::toPercentEncoding(whole)),
                                          QString::fromLatin1(got), QString::fromLatin1(expected))));
        }
    }
}

// Dates are written as day name, the day without a leading zero, month, year, time, and the offset
// as a sign and four digits. A zero offset is written as GMT.
void tst_encodings::internetDate_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("expected");
    const QDate d(2026, 12, 6);
    const QTime t(9, 5, 3);
    // Builds the same local date and time with a fixed UTC offset in minutes. For example, -210
    // minutes gives -0330.
    auto at = [&](int minutes) {
        return QDateTime(d, t, QTimeZone(minutes * 60));
    };
    QTest::newRow("tokyo") << at(540) << "Sun, 6 Dec 2026 09:05:03 +0900";
    QTest::newRow("new york") << at(-300) << "Sun, 6 Dec 2026 09:05:03 -0500";
    QTest::newRow("india") << at(330) << "Sun, 6 Dec 2026 09:05:03 +0530";
    QTest::newRow("newfoundland") << at(-210) << "Sun, 6 Dec 2026 09:05:03 -0330";
    QTest::newRow("gmt") << at(0) << "Sun, 6 Dec 2026 09:05:03 GMT";
    QTest::newRow("monday in may")
        << QDateTime(QDate(2027, 5, 17), QTime(23, 59, 59), QTimeZone(3600))
        << "Mon, 17 May 2027 23:59:59 +0100";
}

void tst_encodings::internetDate()
{
    QFETCH(QDateTime, when);
    QFETCH(QString, expected);
    QCOMPARE(Date_EncodeInternetDate(when), expected);
}

// The prefix is "--=BOUNDARY_" followed by the month, day, hour and minute without leading zeros,
// so 7 March 08:04 gives "3784". Four random groups of four letters follow.
void tst_encodings::boundaries()
{
    const QDateTime when(QDate(2026, 3, 7), QTime(8, 4, 30));
    QRandomGenerator random(42);
    const QString a = NewBoundary(when, random);
    const QString b = NewBoundary(when, random);
    static const QRegularExpression form(
        QStringLiteral("^--=BOUNDARY_3784(_[A-Y]{4}){4}$"));
    QVERIFY2(form.match(a).hasMatch(), qPrintable(a));
    QVERIFY2(form.match(b).hasMatch(), qPrintable(b));
    QVERIFY(a != b);
    // The 16 characters are "--=BOUNDARY_3784", so two boundaries made at the same time differ
    // only in their random groups.
    QCOMPARE(a.left(16), b.left(16));
    QVERIFY(NewBoundary(QDateTime(QDate(2026, 12, 31), QTime(23, 59)), random).startsWith(u"--=BOUNDARY_12312359_"));
    // The letters spread over A to Y and never reach Z.
    QSet<QChar> letters;
    // 400 boundaries give 6400 random letters. All 25 letters A to Y must appear, and Z never.
    for (int i = 0; i < 400; ++i)
        for (QChar c : NewBoundary(when, random).mid(16))
            if (c != u'_')
                letters.insert(c);
    QCOMPARE(letters.size(), 25);
}

// Plain bytes are read in the ISO-8859-1 fallback passed by the test. A word with an unknown
// charset or method is left as written, while a word missing its "?=" is still decoded.
void tst_encodings::decodeEncodedWords_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("plain latin1") << QByteArray("Caf\xE9") << QStringLiteral("Café");
    QTest::newRow("Q word") << QByteArray("=?ISO-8859-1?Q?Caf=E9_au_lait?= <a@b.jp>")
                            << QStringLiteral("Café au lait <a@b.jp>");
    QTest::newRow("B word jp")
        << ("=?ISO-2022-JP?B?" + QByteArray("\x1b$BF|K\\\x1b(B").toBase64() + "?= san")
        << QStringLiteral("日本 san");
    QTest::newRow("lower case method and name")
        << QByteArray("=?utf-8?q?=E6=97=A5?=") << QStringLiteral("日");
    QTest::newRow("unknown charset stays")
        << QByteArray("=?x-unknown?Q?abc?=") << QStringLiteral("=?x-unknown?Q?abc?=");
    QTest::newRow("unknown method stays")
        << QByteArray("=?UTF-8?X?abc?=") << QStringLiteral("=?UTF-8?X?abc?=");
    QTest::newRow("missing end") << QByteArray("=?UTF-8?B?5pel") << QStringLiteral("日");
    // The CRLF and blank between two adjacent encoded words are dropped, but the blank before the
    // plain "x" stays.
    QTest::newRow("two words of one value")
        << QByteArray("=?UTF-8?B?5pel?=\r\n =?UTF-8?B?5pys?= x") << QStringLiteral("日本 x");
    // The x-mac-thai label decodes through that row's converter, so the byte the table test
    // expects for "ส" reads back as that character.
    QTest::newRow("thai label") << ("=?x-mac-thai?B?" + QByteArray("\xCA").toBase64() + "?=")
                                << QStringLiteral("ส");
}

void tst_encodings::decodeEncodedWords()
{
    QFETCH(QByteArray, in);
    QFETCH(QString, out);
    QCOMPARE(Internet_ISOStringDecode(in, true, false, QStringLiteral("ISO-8859-1")), out);
}

QTEST_GUILESS_MAIN(tst_encodings)
#include "tst_encodings.moc"
