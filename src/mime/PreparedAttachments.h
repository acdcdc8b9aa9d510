#pragma once

#include "mime/AttachmentRow.h"

#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace qvl {

// The wire form of one attachment body (base64 lines or uuencoded lines,
// each ended by CR LF), written once per run into the run's private folder
// and mapped into memory, so that every message of the run copies the same
// bytes instead of encoding the file again, and no message holds it.
class EncodedBody
{
public:
    // Encodes `source` as base64 lines of 76 characters (57 bytes each).
    [[nodiscard]] static std::shared_ptr<EncodedBody> base64Of(const QString &source, const QString &dest);
    // Copies the lines of a text file with CR LF line ends (the uuencoded copy).
    [[nodiscard]] static std::shared_ptr<EncodedBody> linesOf(const QString &source, const QString &dest);

    ~EncodedBody();
    EncodedBody(const EncodedBody &) = delete;
    EncodedBody &operator=(const EncodedBody &) = delete;

    [[nodiscard]] QByteArrayView bytes() const { return {m_data, m_size}; }
    // The size of the file it was made from (for the progress text).
    [[nodiscard]] qint64 sourceSize() const { return m_sourceSize; }

private:
    EncodedBody() = default;
    bool open(const QString &path, qint64 sourceSize);

    QFile m_file;
    const char *m_data = nullptr;
    qint64 m_size = 0;
    qint64 m_sourceSize = 0;
};

// Everything a message needs to write the parts of the attached files,
// prepared once per delivery run.
class PreparedAttachments
{
public:
    struct Entry
    {
        QString contentType;  // Internet_ContentType_Guess of the source
        QString typeCode;     // the source's Mac type and creator codes
        QString creatorCode;
        QByteArray charset; // text files: Internet_TextCharset_Guess, else empty
        bool dataForkEmpty = false;
        std::shared_ptr<EncodedBody> transmit;  // the file to transmit, in its wire form
        std::shared_ptr<EncodedBody> sourceB64; // base64 of the source (inline pictures, data fork)
    };

    PreparedAttachments();

    // The run's private folder (owner only), where the converted copies and
    // encoded bodies are written.
    [[nodiscard]] QString workDir() const { return m_dir.path(); }
    [[nodiscard]] bool isValid() const { return m_dir.isValid(); }

    // Encodes the rows after Attachment_Encode has set their transmit
    // references. `inlinePictures` also prepares base64 of the sources,
    // which inline pictures of HTML layouts always use. A row whose file
    // is missing gets no entry, and its part is left out of the messages.
    void prepare(const AttachmentRows &rows, int encoding, bool inlinePictures);

    // The entry of row i; null when the row could not be prepared.
    [[nodiscard]] const Entry *entry(qsizetype row) const;

private:
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<Entry>> m_entries;
};

} // namespace qvl
