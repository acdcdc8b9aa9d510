#pragma once

#include "mime/AttachmentRow.h"

#include <QAbstractTableModel>

#include <functional>

namespace qvl {

// ListAttachments: the files attached to a mailing, one row per file, in
// the columns the window shows (0 icon, 1 name, 2 size text) and keeps
// (3 source, 4 size, 5 file to transmit, 6 content id).
class AttachmentList : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { ColIcon, ColName, ColSizeText, ColSource, ColSize, ColTransmit, ColCid, ColumnCount };
    // The role under which every column hands out the row's source path.
    static constexpr int SourcePathRole = Qt::UserRole + 1;

    explicit AttachmentList(QObject *parent = nullptr);

    // ED_From, read when a content id is made.
    void setSenderProvider(std::function<QString()> provider) { m_sender = std::move(provider); }

    enum class AddResult { Added, AlreadyListed, Refused };
    // Adds one file. A missing file or a folder is refused with a beep; a
    // file already listed (same source) is left alone.
    AddResult Attachment_AddToList(const QString &name, const QString &path);
    // Adds a stored row as it is (document loading keeps its content id).
    AddResult restoreRow(const AttachmentRow &row);
    // Adds every visible file of a folder and its subfolders, in name order.
    // Returns the number of files added.
    int ProcessFolder(const QString &folder);
    // Removes the given rows (the selection), from the last to the first.
    void Attachment_Remove(QList<int> rows);
    void clear();

    // Prepares every row for a run: column 5 becomes the file to transmit
    // (the source for base64, otherwise a converted copy in `workDir` named
    // after the row's index, so no name can share or escape it). A
    // source that is missing leaves its row unchanged. `status` receives
    // the status text.
    void Attachment_Encode(int encoding, const QString &workDir,
                           const std::function<void(const QString &)> &status = {});

    [[nodiscard]] const AttachmentRows &rows() const { return m_rows; }
    [[nodiscard]] qint64 AttachmentTotalSize() const { return m_totalSize; }
    [[nodiscard]] bool isEmpty() const { return m_rows.isEmpty(); }

    // Base64 of the name without "=", "$", a tick count, "$", a random
    // number, "@" and the first label of the sender's domain ("message"
    // without a sender).
    [[nodiscard]] QString Attachment_CreateCID(const QString &name) const;
    [[nodiscard]] static QString Attachment_CreateCID(const QString &name, const QString &sender,
                                                      qint64 ticks, int random);
    // The size column text.
    [[nodiscard]] static QString sizeText(qint64 bytes);
    // Ticks (sixtieths of a second) since the program started.
    [[nodiscard]] static qint64 ticks();

    // QAbstractTableModel
    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation o, int role) const override;

Q_SIGNALS:
    // The document has changed.
    void changed();
    // A row was added (the window selects it).
    void rowAdded(int row);
    // Something was refused: sound the alert beep.
    void beep();

private:
    AddResult appendRow(const AttachmentRow &row);

    AttachmentRows m_rows;
    qint64 m_totalSize = 0;
    std::function<QString()> m_sender;
};

} // namespace qvl
