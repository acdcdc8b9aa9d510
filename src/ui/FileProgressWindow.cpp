/*
 * Implements ProgressReporter as a small window. begin shows or updates it and installs an
 * application-wide event filter. step sets the bar and runs pending events so that painting and
 * key presses get through. end removes the filter and hides the window. When the filter sees
 * Escape or Ctrl+. it sets m_cancelled, and step then returns false to tell the work to stop.
 */
#include "ui/FileProgressWindow.h"

#include "ui/MainUi.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QVBoxLayout>

namespace qvl {

FileProgressWindow::FileProgressWindow(const QString &name, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(name);
    setModal(false);
    // No close button, so the window goes away only through end().
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("Progress_Canvas"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("ST_Status"));
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("ProgressBar1"));
    auto *text = new QVBoxLayout;
    text->addWidget(m_status);
    text->addWidget(m_bar);
    auto *row = new QHBoxLayout(this);
    row->addWidget(m_picture);
    row->addLayout(text, 1);
    setMinimumWidth(360);
}

void FileProgressWindow::begin(const QString &text, const QString &picture, int maximum)
{
    m_status->setText(text);
    // The pictures are the application's resources; until they are in,
    // the style's file icon stands for a document.
    if (!picture.isEmpty())
        m_picture->setPixmap(style()->standardIcon(QStyle::SP_FileIcon).pixmap(32, 32));
    // A negative maximum becomes 0, and a 0..0 range shows a busy bar with no value.
    m_bar->setRange(0, qMax(0, maximum));
    m_bar->setValue(0);
    // The cancel flag is reset only when a hidden window is shown, so a begin for a later phase of
    // the same work keeps an earlier cancel.
    if (!isVisible()) {
        m_cancelled = false;
        if (auto *p = parentWidget())
            MainUi::centreOn(this, p);
        show();
    }
    // m_filtering keeps repeated begin calls from installing the filter twice.
    if (!m_filtering) {
        qApp->installEventFilter(this);
        m_filtering = true;
    }
    QCoreApplication::processEvents();
}

bool FileProgressWindow::step(int value)
{
    m_bar->setValue(value);
    QCoreApplication::processEvents();
    // Returns false once a cancel key has been seen.
    return !m_cancelled;
}

void FileProgressWindow::end()
{
    if (m_filtering) {
        qApp->removeEventFilter(this);
        m_filtering = false;
    }
    hide();
}

bool FileProgressWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *k = static_cast<QKeyEvent *>(event);
        const bool commandPeriod = k->key() == Qt::Key_Period
                                   && (k->modifiers() & Qt::ControlModifier);
        if (commandPeriod || k->key() == Qt::Key_Escape) {
            m_cancelled = true;
            // The filter sits on qApp, so these keys count in any window; the key is consumed and
            // does not also reach the focused widget.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace qvl
