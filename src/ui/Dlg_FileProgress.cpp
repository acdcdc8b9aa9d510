/*
 * Progress window that is also the ProgressReporter for long loops. The caller runs begin(), then
 * step() for each item, then end(). begin() resets cancellation, sets the text, picture and range,
 * centres the window on its parent and shows it. step() moves the bar and, at most about every 50
 * ms, lets the event loop run so the window repaints and the Cancel button, Ctrl+. or Escape can
 * set the cancel flag. step() reports that flag by returning false, and cancelling never closes
 * the window itself.
 */
#include "ui/Dlg_FileProgress.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace qvl {

Dlg_FileProgress::Dlg_FileProgress(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Dlg_FileProgress"));
    // Non-modal, so the caller's own loop drives the window through step() rather than a modal
    // event loop.
    setModal(false);
    m_canvas = new QLabel(this);
    m_canvas->setObjectName(QStringLiteral("Progress_Canvas"));
    m_canvas->setFixedSize(36, 36);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("ST_Status"));
    m_status->setMinimumWidth(280);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("ProgressBar1"));
    m_bar->setTextVisible(false);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *cancelButton = buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    cancelButton->setObjectName(QStringLiteral("PushCancel"));
    connect(buttons, &QDialogButtonBox::rejected, this, &Dlg_FileProgress::reject);
    auto *shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+.")), this);
    connect(shortcut, &QShortcut::activated, this, &Dlg_FileProgress::reject);

    auto *text = new QVBoxLayout;
    text->addWidget(m_status);
    text->addWidget(m_bar);
    auto *row = new QHBoxLayout;
    row->addWidget(m_canvas, 0, Qt::AlignTop);
    row->addLayout(text, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
}

QPixmap Dlg_FileProgress::picture(const QString &name, int size)
{
    // The picture is always a filled circle. The name only picks its colour, and any unknown name
    // gets the default blue.
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QColor colour(90, 120, 200);
    if (name == QLatin1String("IconSent"))
        colour = QColor(60, 160, 80);
    else if (name == QLatin1String("IconStop"))
        colour = QColor(210, 50, 50);
    else if (name == QLatin1String("IconDocument"))
        colour = QColor(150, 150, 150);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    // The circle is inset by one pixel so the antialiased edge is not clipped; a size of 32 gives
    // a 30×30 circle at (1,1).
    p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    return pm;
}

void Dlg_FileProgress::begin(const QString &text, const QString &pictureName, int maximum)
{
    // A new run starts uncancelled even if the previous run was cancelled.
    m_cancelled = false;
    m_status->setText(text);
    m_canvas->setPixmap(picture(pictureName));
    // A maximum of 0 gives the range 0..0, which QProgressBar draws as a busy bar.
    m_bar->setRange(0, maximum);
    m_bar->setValue(0);
    if (parentWidget()) {
        // Resized before centring so that rect() already fits the new status text.
        adjustSize();
        move(parentWidget()->geometry().center() - rect().center());
    }
    show();
    // The timer starts at show time, so the first turn of the event loop comes about 50 ms into
    // the run.
    m_sinceEvents.start();
}

bool Dlg_FileProgress::step(int value)
{
    m_bar->setValue(value);
    // Give the loop a turn a few times a second: often enough to repaint and
    // see the cancel keys, rarely enough to keep 100,000 rows quick.
    if (m_sinceEvents.elapsed() >= 50) {
        // Events are handled for at most 20 ms per turn.
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        m_sinceEvents.restart();
    }
    return !m_cancelled;
}

void Dlg_FileProgress::end()
{
    hide();
}

void Dlg_FileProgress::reject()
{
    // This only records the request; the window stays up until the caller sees step() return false
    // and calls end().
    m_cancelled = true;
}

} // namespace qvl
