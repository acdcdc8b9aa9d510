/*
 * Encodes each attachment once into a file inside a private temporary folder and maps that file
 * read-only, so every message of a run streams the same bytes. `base64Of` and `linesOf` write
 * through QSaveFile, and the private `open` maps the finished file. `prepare` makes one Entry per
 * row in row order, leaving a null where a row fails, so `entry(i)` always matches row i. Bodies
 * are shared pointers, so an entry can use one body both as `transmit` and as `sourceB64`.
 */
#include "mime/PreparedAttachments.h"

#include "app/ErrorLog.h"
#include "mime/ContentTypeGuess.h"
#include "platform/FileAttributes.h"
#include "platform/PrivateTempDir.h"

#include <QFileInfo>
#include <QSaveFile>

namespace qvl {

namespace {
// 57 bytes encode to exactly 76 base64 characters. A block of 57 × 1150 bytes therefore ends on a
// whole line with no padding, and lines continue seamlessly across blocks; only the last block may
// be short.
constexpr qsizetype kLineBytes = 57;
constexpr qsizetype kBlockLines = 1150; // about 64 KB read at a time
} // namespace

EncodedBody::~EncodedBody()
{
    // An empty file was never mapped, so only a mapped body is unmapped.
    if (m_data && m_size > 0)
        m_file.unmap(reinterpret_cast<uchar *>(const_cast<char *>(m_data)));
}

bool EncodedBody::open(const QString &path, qint64 sourceSize)
{
    m_sourceSize = sourceSize;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly))
        return false;
    m_size = m_file.size();
    // An empty file succeeds without mapping; `bytes()` is then an empty view.
    if (m_size == 0)
        return true;
    m_data = reinterpret_cast<const char *>(m_file.map(0, m_size));
    return m_data != nullptr;
}

std::shared_ptr<EncodedBody> EncodedBody::base64Of(const QString &source, const QString &dest)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QSaveFile out(dest);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    QByteArray lines;
    for (;;) {
        const QByteArray block = in.read(kLineBytes * kBlockLines);
        if (block.isEmpty())
            break;
        const QByteArray b64 = block.toBase64();
        lines.clear();
        // Two bytes per full 76-character line for CR LF, and two more for a shorter last line.
        lines.reserve(b64.size() + b64.size() / 76 * 2 + 2);
        for (qsizetype i = 0; i < b64.size(); i += 76) {
            lines.append(b64.constData() + i, std::min<qsizetype>(76, b64.size() - i));
            lines.append("\r\n", 2);
        }
        out.write(lines);
    }
    // QSaveFile replaces `dest` only when commit succeeds, so a read or write failure leaves no
    // partial body and returns null.
    if (in.error() != QFileDevice::NoError || !out.commit())
        return {};
    FileAttributes::makeOwnerOnly(dest);
    std::shared_ptr<EncodedBody> body(new EncodedBody);
    // The source's size is kept for the progress text; the mapped size is that of the encoded
    // file.
    if (!body->open(dest, in.size()))
        return {};
    return body;
}

std::shared_ptr<EncodedBody> EncodedBody::linesOf(const QString &source, const QString &dest)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QSaveFile out(dest);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    while (!in.atEnd()) {
        QByteArray line = in.readLine();
        // Every run of CR and LF at a line's end is dropped, so "a\n", "a\r\n" and a last line
        // without a break all end in a single CR LF.
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        out.write(line);
        out.write("\r\n", 2);
    }
    if (!out.commit())
        return {};
    FileAttributes::makeOwnerOnly(dest);
    std::shared_ptr<EncodedBody> body(new EncodedBody);
    if (!body->open(dest, in.size()))
        return {};
    return body;
}

PreparedAttachments::PreparedAttachments()
    : m_dir(PrivateTempDir::templatePath())
{
    // QTemporaryDir makes the folder with owner-only permissions.
    m_dir.setAutoRemove(true);
}

void PreparedAttachments::prepare(const AttachmentRows &rows, int encoding, bool inlinePictures)
{
    m_entries.clear();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const AttachmentRow &row = rows.at(i);
        std::unique_ptr<Entry> e;
        // Every early return leaves `e` null.
        guarded(methodPlace("Dlg_Mail", "Attachment_Encode"), [&] {
            const QString src = row.sourceRef;
            // Without a converted copy the source itself is transmitted.
            const QString tx = row.transmitRef.isEmpty() ? src : row.transmitRef;
            if (!QFileInfo(src).isFile() || !QFileInfo(tx).isFile())
                return;
            auto entry = std::make_unique<Entry>();
            entry->contentType = Internet_ContentType_Guess(src);
            entry->typeCode = FileAttributes::type(src);
            entry->creatorCode = FileAttributes::creator(src);
            if (entry->contentType.startsWith(QLatin1String("text/"), Qt::CaseInsensitive))
                entry->charset = Internet_TextCharset_Guess(src);
            entry->dataForkEmpty = QFileInfo(src).size() == 0;
            // Files are named by row index ("3.tx", "3.src"), so rows never share a file.
            const QString stem = m_dir.filePath(QString::number(i));
            entry->transmit = encoding == EncUUEncode ? EncodedBody::linesOf(tx, stem + QStringLiteral(".tx"))
                                                      : EncodedBody::base64Of(tx, stem + QStringLiteral(".tx"));
            if (!entry->transmit)
                return;
            // When the source itself goes out as base64, its base64 is reused rather than encoded
            // twice; otherwise it is made only for inline pictures or AppleDouble, and stays null
            // in other cases.
            if (tx == src && encoding != EncUUEncode) {
                entry->sourceB64 = entry->transmit;
            } else if (inlinePictures || encoding == EncAppleDouble) {
                entry->sourceB64 = EncodedBody::base64Of(src, stem + QStringLiteral(".src"));
                // A failed source encoding drops the whole entry, not just `sourceB64`.
                if (!entry->sourceB64)
                    return;
            }
            e = std::move(entry);
        });
        // A null is stored too, so that entries keep the rows' indexes.
        m_entries.push_back(std::move(e));
    }
}

const PreparedAttachments::Entry *PreparedAttachments::entry(qsizetype row) const
{
    // An index outside the rows gives null, the same as a row that failed.
    if (row < 0 || row >= qsizetype(m_entries.size()))
        return nullptr;
    return m_entries[size_t(row)].get();
}

} // namespace qvl
