/*
 * Collects text for a plain-text import: typed or pasted into ED_Text, or appended from files
 * dropped on its viewport. importText hands the whole text to a ListImporter and then closes the
 * dialog. m_cancelled is shared: the cancel keys set it, and both the drop loop and giveTurn read
 * it, so a long drop or import stops between steps. The ListActivity overrides pump events and
 * drive ProgressBar1.
 */
#include "ui/Dlg_ImportPlainText.h"

#include "app/ErrorLog.h"
#include "app/Main.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "lists/ImportText.h"
#include "lists/ListImporter.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace qvl {

Dlg_ImportPlainText::Dlg_ImportPlainText(MailingDocument &document, QWidget *parent)
    : QDialog(parent), m_doc(document)
{
    setWindowTitle(QStringLiteral("標準テキストからインポート"));
    auto *layout = new QVBoxLayout(this);
    ED_Text = new QPlainTextEdit(this);
    ED_Text->setObjectName(QStringLiteral("ED_Text"));
    // The filter sits on the viewport because that is where a scroll area receives drag and drop
    // events, not the editor itself.
    ED_Text->viewport()->installEventFilter(this);
    ED_Text->setAcceptDrops(true);
    layout->addWidget(ED_Text);
    auto *row = new QHBoxLayout;
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->hide();
    ST_Count = new QLabel(QStringLiteral("0"), this);
    auto *cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    auto *import = new QPushButton(QStringLiteral("インポート"), this);
    import->setDefault(true);
    row->addWidget(ProgressBar1);
    row->addWidget(ST_Count);
    row->addStretch();
    row->addWidget(cancel);
    row->addWidget(import);
    layout->addLayout(row);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(import, &QPushButton::clicked, this,
            guardedSlot(eventAt("Dlg_ImportPlainText", "PB_Import.Action"), [this] { importText(); }));
    resize(480, 360);
}

bool Dlg_ImportPlainText::appendFile(const QString &path)
{
    const ImportText::Lines read = ImportText::readFile(path, {});
    if (!read.ok)
        return false;
    QString text;
    for (const QString &line : read.lines)
        text += line + u'\n';
    // Moving to the end first makes the file's text go after the existing text, wherever the caret
    // was.
    ED_Text->moveCursor(QTextCursor::End);
    ED_Text->insertPlainText(text);
    return true;
}

bool Dlg_ImportPlainText::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ED_Text->viewport()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto *e = static_cast<QDropEvent *>(event);
            // Only URL drags are taken over; plain text drags fall through to the editor's own
            // handling.
            if (e->mimeData()->hasUrls()) {
                e->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto *e = static_cast<QDropEvent *>(event);
            if (e->mimeData()->hasUrls()) {
                e->acceptProposedAction();
                guarded(eventAt("Dlg_ImportPlainText", "ED_Text.DropObject"), [&] {
                    m_cancelled = false;
                    for (const QUrl &url : e->mimeData()->urls()) {
                        if (m_cancelled)
                            break;
                        // Only local files are read; other URLs are skipped without notice.
                        if (url.isLocalFile())
                            appendFile(url.toLocalFile());
                        // Lets Escape or Ctrl+. reach keyPressEvent between files, so the next
                        // pass through the loop can stop.
                        QCoreApplication::processEvents();
                    }
                });
                // Returning true keeps the editor from handling the same drop itself.
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Dlg_ImportPlainText::keyPressEvent(QKeyEvent *event)
{
    // Command-period (Ctrl+. here) and Escape are the cancel keys.
    if (event->key() == Qt::Key_Escape
        || (event->key() == Qt::Key_Period && event->modifiers().testFlag(Qt::ControlModifier))) {
        // The key still goes on to QDialog, where Escape also rejects the dialog.
        m_cancelled = true;
    }
    QDialog::keyPressEvent(event);
}

int Dlg_ImportPlainText::importText()
{
    // A cancel left over from an earlier drop must not stop this import.
    m_cancelled = false;
    ListImporter importer(m_doc, Main::instance().prefs, this);
    const int added = importer.importPlainText(ED_Text->toPlainText(), [this](int n) {
        ST_Count->setText(RecipientTable::formatCount(n));
    });
    // The dialog closes whatever the count, zero included.
    accept();
    return added;
}

bool Dlg_ImportPlainText::giveTurn()
{
    QCoreApplication::processEvents();
    // Returns false once a cancel key has been pressed, which tells the running import to stop.
    return !m_cancelled;
}

void Dlg_ImportPlainText::showProgress(int maximum)
{
    ProgressBar1->setRange(0, maximum);
    ProgressBar1->show();
}

void Dlg_ImportPlainText::setProgress(int value)
{
    ProgressBar1->setValue(value);
}

void Dlg_ImportPlainText::hideProgress()
{
    ProgressBar1->hide();
}

} // namespace qvl
