/*
 * Two drop targets of the mailing window. AttachmentListWidget shows an AttachmentList through an
 * icon-adding proxy, adds files from the Add button or from drops (folders through ProcessFolder)
 * and removes the selected rows by button or delete keys; m_add's enabled state is the editing
 * switch all of these read. BodyDropHandler filters the body editor's viewport: text files are
 * read in slices and appended to the body, other files get a reference at the drop point and are
 * attached. While a text file is read, an application-wide filter swallows input except the cancel
 * keys.
 */
#include "ui/AttachmentListWidget.h"

#include "app/ErrorLog.h"
#include "mime/CharacterSets.h"
#include "mime/WebPage.h"
#include "platform/Charset.h"
#include "ui/CancelKey.h"

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QTreeView>
#include <QVBoxLayout>

namespace qvl {

namespace {

// The attachment pane and the body's drops are part of the mailing window.
const char *const kCls = "Dlg_Mail";

// Shows each file's icon in front of its name.
class IconProxy : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    // Only the name column gets a decoration; the icon comes from the row's source path, and the
    // static provider is made on first use and shared by every proxy.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::DecorationRole && index.column() == AttachmentList::ColName) {
            static QFileIconProvider provider;
            return provider.icon(QFileInfo(QIdentityProxyModel::data(index, AttachmentList::SourcePathRole).toString()));
        }
        return QIdentityProxyModel::data(index, role);
    }
};

// Keeps local file URLs only; null mime data or remote URLs alone give an empty list, which the
// drag handlers take as a refusal.
QStringList localPaths(const QMimeData *mime)
{
    QStringList paths;
    if (mime)
        for (const QUrl &u : mime->urls())
            if (u.isLocalFile())
                paths << u.toLocalFile();
    return paths;
}

} // namespace

AttachmentListWidget::AttachmentListWidget(AttachmentList *list, QWidget *parent)
    : QWidget(parent)
    , m_list(list)
    , m_view(new QTreeView(this))
    , m_add(new QPushButton(QStringLiteral("追加..."), this))
    , m_remove(new QPushButton(QStringLiteral("削除"), this))
    , m_encoding(new QComboBox(this))
{
    m_view->setObjectName(QStringLiteral("ListAttachments"));
    m_add->setObjectName(QStringLiteral("Push_AddAttachment"));
    m_remove->setObjectName(QStringLiteral("Push_RemoveAttachment"));
    m_encoding->setObjectName(QStringLiteral("PopUp_Encoding"));

    // The identity proxy keeps row numbers equal to the list's, so indexes built from
    // m_view->model() with list rows, as in rowAdded and addPaths, name the same rows.
    auto *proxy = new IconProxy(this);
    proxy->setSourceModel(list);
    m_view->setModel(proxy);
    m_view->setRootIsDecorated(false);
    m_view->setHeaderHidden(true);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setIconSize(QSize(16, 16));
    // Every column but the name is hidden; the icon shown comes from IconProxy on the name column.
    for (int c : {int(AttachmentList::ColIcon), int(AttachmentList::ColSource), int(AttachmentList::ColSize),
                  int(AttachmentList::ColTransmit), int(AttachmentList::ColCid)})
        m_view->setColumnHidden(c, true);
    m_view->header()->setSectionResizeMode(AttachmentList::ColName, QHeaderView::Stretch);
    m_view->header()->setStretchLastSection(false);
    // Drag events reach the viewport, so both it and the view accept drops; the filter on the view
    // itself serves the key presses.
    m_view->setAcceptDrops(true);
    m_view->viewport()->setAcceptDrops(true);
    m_view->viewport()->installEventFilter(this);
    m_view->installEventFilter(this);

    // The combo's index is the value encoding() returns: 0 for Base64 up to 5 for AppleDouble.
    m_encoding->addItems({QStringLiteral("Base64"), QStringLiteral("UUEncode"), QStringLiteral("MacBinary"),
                          QStringLiteral("BinHex"), QStringLiteral("AppleSingle"), QStringLiteral("AppleDouble")});
    m_encoding->setCurrentIndex(0);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_add);
    buttons->addWidget(m_remove);
    buttons->addStretch();
    buttons->addWidget(m_encoding);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    layout->addLayout(buttons);

    // Each action is wrapped by guardedSlot under a Dlg_Mail event name, like the drops and keys
    // in eventFilter.
    const auto handler = [](const char *name, auto body) {
        return guardedSlot(eventAt(kCls, name), std::move(body));
    };
    connect(m_add, &QPushButton::clicked, this,
            handler("PushAddAttachment.Action", [this] { chooseFiles(); }));
    connect(m_remove, &QPushButton::clicked, this,
            handler("PushRemoveAttachment.Action", [this] { removeSelected(); }));
    // Relays the index as is; changes made through setEncoding emit it too.
    connect(m_encoding, &QComboBox::currentIndexChanged, this, &AttachmentListWidget::encodingChanged);
    connect(list, &AttachmentList::beep, this, [] { QApplication::beep(); });
    connect(list, &AttachmentList::rowAdded, this, handler("ListAttachments.RowAdded", [this](int row) {
                m_view->setCurrentIndex(m_view->model()->index(row, AttachmentList::ColName));
                updateButtons();
            }));
    const auto refreshButtons = handler("ListAttachments.Change", [this] { updateButtons(); });
    connect(list, &QAbstractItemModel::rowsRemoved, this, refreshButtons);
    connect(list, &QAbstractItemModel::modelReset, this, refreshButtons);
    updateButtons();
}

int AttachmentListWidget::encoding() const
{
    return m_encoding->currentIndex();
}

void AttachmentListWidget::setEncoding(int index)
{
    // An index outside the six entries, such as -1 or 6, falls back to 0 (Base64).
    m_encoding->setCurrentIndex(index >= 0 && index < m_encoding->count() ? index : 0);
}

void AttachmentListWidget::setEditingEnabled(bool enabled)
{
    // m_add's state doubles as the editing flag: updateButtons and the drop and key handling in
    // eventFilter read it, so disabling also refuses drops and the delete keys.
    m_add->setEnabled(enabled);
    m_encoding->setEnabled(enabled);
    m_view->setAcceptDrops(enabled);
    m_view->viewport()->setAcceptDrops(enabled);
    updateButtons();
    if (!enabled)
        m_remove->setEnabled(false);
}

void AttachmentListWidget::updateButtons()
{
    // Depends only on the list having rows and editing being on, not on a selection;
    // removeSelected returns early when nothing is selected.
    m_remove->setEnabled(!m_list->isEmpty() && m_add->isEnabled());
}

void AttachmentListWidget::chooseFiles()
{
    // A cancelled dialog gives an empty list and nothing is added.
    const QStringList files = QFileDialog::getOpenFileNames(this);
    addPaths(files);
}

void AttachmentListWidget::addPaths(const QStringList &paths)
{
    for (const QString &p : paths) {
        const QFileInfo fi(p);
        // Anything not a folder, a missing path included, goes in by file name with its absolute
        // path as source.
        if (fi.isDir())
            m_list->ProcessFolder(fi.absoluteFilePath());
        else
            m_list->Attachment_AddToList(fi.fileName(), fi.absoluteFilePath());
    }
    // Selects the list's last row afterwards; with an empty list nothing is selected.
    if (m_list->rowCount() > 0)
        m_view->setCurrentIndex(m_view->model()->index(m_list->rowCount() - 1, AttachmentList::ColName));
}

void AttachmentListWidget::removeSelected()
{
    QList<int> rows;
    // With row selection every selected row yields one index in the name column; the rows go on in
    // selection order, unsorted.
    for (const QModelIndex &i : m_view->selectionModel()->selectedRows(AttachmentList::ColName))
        rows << i.row();
    if (rows.isEmpty())
        return;
    m_list->Attachment_Remove(rows);
}

bool AttachmentListWidget::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *e = static_cast<QDropEvent *>(event);
        // Both enter and move must be accepted for a drop to follow; without a local file or with
        // editing off the event goes on to the base handling.
        if (!localPaths(e->mimeData()).isEmpty() && m_add->isEnabled()) {
            e->acceptProposedAction();
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        auto *e = static_cast<QDropEvent *>(event);
        const QStringList paths = localPaths(e->mimeData());
        if (!paths.isEmpty() && m_add->isEnabled()) {
            e->acceptProposedAction();
            guarded(eventAt(kCls, "ListAttachments.DropObject"), [&] { addPaths(paths); });
            return true;
        }
        break;
    }
    case QEvent::KeyPress:
        // Only key presses on the view itself count; Backspace and Delete remove just when Remove
        // is enabled and are consumed so the view does not act on them.
        if (watched == m_view) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && m_remove->isEnabled()) {
                guarded(eventAt(kCls, "ListAttachments.KeyDown"), [&] { removeSelected(); });
                return true;
            }
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// ------------------------------------------------------------ body drops

BodyDropHandler::BodyDropHandler(QTextEdit *body, AttachmentList *list, QObject *parent)
    : QObject(parent)
    , m_body(body)
    , m_list(list)
{
    // QTextEdit takes drags and drops on its viewport; the same object later serves as the
    // application-wide filter in readWithProgress.
    body->viewport()->installEventFilter(this);
}

bool BodyDropHandler::isTextImport(const QString &path)
{
    static const QStringList exts{QStringLiteral("ascii"), QStringLiteral("text"), QStringLiteral("txt"),
                                  QStringLiteral("html"), QStringLiteral("htm"), QStringLiteral("csv")};
    // Only the last suffix counts, in any case: "notes.TXT" is imported, "page.html.bak" and a
    // name without suffix are not.
    return exts.contains(QFileInfo(path).suffix().toLower());
}

QString BodyDropHandler::readImportedText(const QByteArray &bytes)
{
    // The system encoding here is UTF-8.
    QString text = QString::fromUtf8(bytes);
    // The UTF-8 reading is only for finding a META charset; when the declared name maps to a
    // converter the raw bytes are decoded again with it, otherwise the UTF-8 text stays.
    const QString declared = HTML_GetCharsetFromCode(text);
    if (!declared.isEmpty()) {
        const QByteArray converter = CharacterSets::converterForInternetName(declared);
        if (!converter.isEmpty())
            text = Charset::toUnicode(bytes, converter.constData());
    }
    // Every line end becomes CR, CRLF first so it does not turn into two: "a\r\nb\nc" gives
    // "a\rb\rc", then a final CR makes it "a\rb\rc\r"; empty text stays empty.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\r")).replace(QLatin1Char('\n'), QLatin1Char('\r'));
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\r')))
        text += QLatin1Char('\r');
    return text;
}

void BodyDropHandler::dropFile(const QString &path)
{
    const QFileInfo fi(path);
    // Only existing regular files with a text suffix are imported.
    if (fi.isFile() && isTextImport(path)) {
        Q_EMIT status(QStringLiteral("ファイルをインポート中 \"") + fi.fileName() + QLatin1Char('"'), 0);
        QFile f(path);
        QByteArray bytes;
        // A file that cannot be opened only beeps; the importing message stays on the status line.
        if (!f.open(QIODevice::ReadOnly)) {
            QApplication::beep();
            return;
        }
        // A cancelled read drops the bytes read and leaves the body unchanged.
        if (!readWithProgress(f, bytes)) {
            Q_EMIT status(QStringLiteral("操作はユーザーによりキャンセルされました！"), 0);
            return;
        }
        const QString imported = readImportedText(bytes);
        // The text is appended at the end of the body, not at the drop point; setPlainText also
        // clears the editor's undo history.
        m_body->setPlainText(m_body->toPlainText() + imported);
        Q_EMIT status(QStringLiteral("テキストのインポートが成功しました！"), 0);
        return;
    }
    // Folders and missing paths get no reference in the body.
    if (fi.isDir() || !fi.exists()) {
        m_list->Attachment_AddToList(fi.fileName(), path); // beeps
        return;
    }
    // The reference goes in at the caret the drop placed, before the file is added to the list.
    m_body->textCursor().insertText(AttachmentRefs::fileReference(fi.fileName()));
    m_list->Attachment_AddToList(fi.fileName(), fi.absoluteFilePath());
}

bool BodyDropHandler::readWithProgress(QFile &file, QByteArray &bytes)
{
    // An empty file gives 0: its first read is empty and the loop ends at once.
    const qint64 total = file.size();
    m_cancelled = false;
    m_reading = true;
    // While the file is read only the cancel keys reach the program: other
    // input could change the body being imported into.
    qApp->installEventFilter(this);
    Q_EMIT progress(0, total);
    bytes.reserve(qMax<qint64>(total, 0));
    while (!m_cancelled) {
        // A sliceBytes of 0 or less still reads one byte per pass, so the loop moves on.
        const QByteArray slice = file.read(qMax<qint64>(sliceBytes, 1));
        if (slice.isEmpty())
            break;
        bytes += slice;
        Q_EMIT progress(bytes.size(), total);
        // Lets the progress bar repaint and the filter see the cancel keys; a cancel takes effect
        // at the next loop test, even after the last slice.
        QCoreApplication::processEvents();
    }
    // Both ways out remove the filter and clear m_reading before the bar is hidden with total 0.
    qApp->removeEventFilter(this);
    m_reading = false;
    Q_EMIT progress(0, 0);
    return !m_cancelled;
}

bool BodyDropHandler::eventFilter(QObject *watched, QEvent *event)
{
    // While reading, this filter sees events for every object: key presses are swallowed, a cancel
    // key also sets m_cancelled, and other input and close requests are dropped; painting still
    // passes.
    if (m_reading) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            if (isCancelKey(static_cast<QKeyEvent *>(event)))
                m_cancelled = true;
            return true;
        }
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::Drop:
        case QEvent::Close:
            return true;
        default:
            break;
        }
    }
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        auto *e = static_cast<QDropEvent *>(event);
        if (!localPaths(e->mimeData()).isEmpty() && !m_body->isReadOnly()) {
            // On each move the caret follows the pointer, showing where a reference will go.
            if (event->type() == QEvent::DragMove)
                m_body->setTextCursor(m_body->cursorForPosition(e->position().toPoint()));
            e->acceptProposedAction();
            return true;
        }
    } else if (event->type() == QEvent::Drop) {
        auto *e = static_cast<QDropEvent *>(event);
        const QStringList paths = localPaths(e->mimeData());
        if (!paths.isEmpty() && !m_body->isReadOnly()) {
            e->acceptProposedAction();
            guarded(eventAt(kCls, "ED_Body.DropObject"), [&] {
                // The caret is set once at the drop point; each non-text file then inserts at the
                // advancing caret, so several references follow one another, while text files are
                // appended to the end.
                m_body->setTextCursor(m_body->cursorForPosition(e->position().toPoint()));
                for (const QString &p : paths)
                    dropFile(p);
            });
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace qvl
