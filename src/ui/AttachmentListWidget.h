#pragma once

#include "mime/AttachmentList.h"

#include <QWidget>

class QComboBox;
class QFile;
class QPushButton;
class QTextEdit;
class QTreeView;

namespace qvl {

// The attachment page of a mailing window: ListAttachments with its icon,
// name and size, Push_AddAttachment, Push_RemoveAttachment and
// PopUp_Encoding. Files and folders dropped on the list are added; the
// delete keys remove the selected rows. The model is the window's.
class AttachmentListWidget : public QWidget
{
    Q_OBJECT

public:
    explicit AttachmentListWidget(AttachmentList *list, QWidget *parent = nullptr);

    [[nodiscard]] QTreeView *ListAttachments() const { return m_view; }
    [[nodiscard]] QPushButton *Push_AddAttachment() const { return m_add; }
    [[nodiscard]] QPushButton *Push_RemoveAttachment() const { return m_remove; }
    [[nodiscard]] QComboBox *PopUp_Encoding() const { return m_encoding; }

    [[nodiscard]] int encoding() const;
    void setEncoding(int index);
    // Editing stops while a delivery runs.
    void setEditingEnabled(bool enabled);

    // Adds dropped or chosen paths: folders through ProcessFolder, files
    // through Attachment_AddToList; the last row is selected afterwards.
    void addPaths(const QStringList &paths);
    // Attachment_Remove on the selected rows.
    void removeSelected();

Q_SIGNALS:
    void encodingChanged(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void chooseFiles();
    void updateButtons();

    AttachmentList *m_list;
    QTreeView *m_view;
    QPushButton *m_add;
    QPushButton *m_remove;
    QComboBox *m_encoding;
};

// Files dropped on ED_Body: text files are imported into the body, any
// other file is referenced at the caret ("{ファイル:" + «name» + "}") and
// attached.
class BodyDropHandler : public QObject
{
    Q_OBJECT

public:
    BodyDropHandler(QTextEdit *body, AttachmentList *list, QObject *parent = nullptr);

    // Whether a file is imported as text rather than attached.
    [[nodiscard]] static bool isTextImport(const QString &path);
    // The text of an imported file: read in the system encoding, then again
    // in the charset its META element declares, if any.
    [[nodiscard]] static QString readImportedText(const QByteArray &bytes);
    // Handles one dropped file (also for the tests).
    void dropFile(const QString &path);
    // Stops a text import under way; the body stays as it was.
    void cancel() { m_cancelled = true; }
    // Bytes read at a time from an imported text file.
    qint64 sliceBytes = 256 * 1024;

Q_SIGNALS:
    // Interface_ShowStatusMessage(text, kind)
    void status(const QString &text, int kind);
    // The bar of a text import: bytes read of `total`; hidden with total 0.
    void progress(qint64 read, qint64 total);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Reads the file a slice at a time, letting the window repaint and the
    // cancel keys (Command-period here Ctrl+., Escape) stop it.
    [[nodiscard]] bool readWithProgress(QFile &file, QByteArray &bytes);

    QTextEdit *m_body;
    AttachmentList *m_list;
    bool m_cancelled = false;
    bool m_reading = false;
};

} // namespace qvl
