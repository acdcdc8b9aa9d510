/*
 * Turns a recorded name into one file-name component by dropping control characters and turning
 * '/', '\' and ':' into '-'. For example, "../a:b" becomes "..-a-b".
 */
#include "platform/ContainedName.h"

namespace qvl {

QString containedName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            continue;
        if (c == u'/' || c == u'\\' || c == u':')
            out += u'-';
        else
            out += c;
    }
    // Empty output also counts as only dots, so an empty name, or one made only of control
    // characters, becomes "untitled".
    bool onlyDots = true;
    for (const QChar c : std::as_const(out))
        onlyDots = onlyDots && c == u'.';
    return onlyDots ? QStringLiteral("untitled") : out;
}

} // namespace qvl
