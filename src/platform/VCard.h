#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace qvl::VCard {

// One property of a card as it stands after its folded lines are put back
// together and its value decoded: "EMAIL;TYPE=work:a@example.jp" gives the
// name "EMAIL", the parameter text "TYPE=work" and the value.
struct Property
{
    QByteArray name;   // upper case, without a group prefix ("item1.")
    QByteArray params; // the text between the name and the ":", without the first ";"
    QString value;     // decoded: quoted-printable undone, in its character set
    [[nodiscard]] bool hasParams() const { return !params.isEmpty(); }
};

// The properties of one card: the lines up to and including "END:VCARD", or
// the text after the last one.
struct Card
{
    QList<Property> properties;
    // The first property of that name, or null.
    [[nodiscard]] const Property *first(const char *name) const;
};

// Reads every card of vCard 2.1, 3.0 or 4.0 text. Folded lines (a line
// ending followed by a blank or a tab) are unfolded; a quoted-printable
// value (ENCODING=QUOTED-PRINTABLE, or the bare QUOTED-PRINTABLE parameter of
// 2.1) is decoded with its soft line breaks, and a CHARSET parameter names
// the set of its bytes. A value without one is read in `defaultCharset`.
// Only the properties named in `wanted` are decoded (none given: all), so
// the base64 of a photo costs no more than skipping its lines.
[[nodiscard]] QList<Card> parse(const QByteArray &bytes, const QByteArray &defaultCharset,
                                const QList<QByteArray> &wanted = {});

// The character set of bytes that name none: UTF-8 when they are valid
// UTF-8, else a guess among the Japanese sets (phones write Shift_JIS), else
// windows-1252, which accepts every byte.
[[nodiscard]] QByteArray defaultCharsetOf(const QByteArray &bytes);

// "\," and "\;" stand for the characters themselves in a component.
[[nodiscard]] QString unescape(const QString &component);

} // namespace qvl::VCard
