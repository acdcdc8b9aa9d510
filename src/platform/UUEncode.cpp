#include "platform/UUEncode.h"

#include "platform/ContainedName.h"

#include <QBuffer>
#include <QFile>
#include <QSaveFile>

namespace qvl::UUEncode {

namespace {

// Zero is written as a backquote rather than a blank, so trailing blanks
// that mail relays strip cannot damage a line.
char enc(unsigned v)
{
    v &= 0x3f;
    return v ? static_cast<char>(v + 0x20) : '`';
}

QByteArray headerLine(const QString &name)
{
    // uudecode writes the file under this name: no line break may end the
    // line early and no path may lead elsewhere.
    return "begin 644 " + containedName(name).toUtf8() + '\n';
}

bool encodeDevice(QIODevice &in, QIODevice &out, const QString &name)
{
    out.write(headerLine(name));
    QByteArray pending;
    QByteArray buf;
    while (!(buf = in.read(1024)).isEmpty()) {
        pending.append(buf);
        qsizetype pos = 0;
        for (; pending.size() - pos >= 45; pos += 45)
            out.write(line(pending.constData() + pos, 45) + '\n');
        pending.remove(0, pos);
    }
    if (!pending.isEmpty())
        out.write(line(pending.constData(), static_cast<int>(pending.size())) + '\n');
    out.write("`\nend\n");
    return true;
}

} // namespace

QByteArray line(const char *data, int size)
{
    QByteArray out;
    out.reserve(1 + (size + 2) / 3 * 4);
    out.append(enc(static_cast<unsigned>(size)));
    for (int i = 0; i < size; i += 3) {
        const unsigned a = static_cast<quint8>(data[i]);
        const unsigned b = i + 1 < size ? static_cast<quint8>(data[i + 1]) : 0;
        const unsigned c = i + 2 < size ? static_cast<quint8>(data[i + 2]) : 0;
        out.append(enc(a >> 2));
        out.append(enc((a << 4) | (b >> 4)));
        out.append(enc((b << 2) | (c >> 6)));
        out.append(enc(c));
    }
    return out;
}

bool encodeFile(const QString &source, const QString &dest, const QString &name)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(dest);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    encodeDevice(in, out, name);
    if (in.error() != QFileDevice::NoError) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

QByteArray encode(const QByteArray &data, const QString &name)
{
    QByteArray copy = data;
    QBuffer in(&copy);
    in.open(QIODevice::ReadOnly);
    QByteArray result;
    QBuffer out(&result);
    out.open(QIODevice::WriteOnly);
    encodeDevice(in, out, name);
    return result;
}

} // namespace qvl::UUEncode
