/*
 * Builds a fixed-width, window-modal warning dialog with an icon, the wrapped message and an OK
 * button that accepts it; centreOn places it over a window once its height is known.
 */
#include "ui/Dlg_AlertEncodingInitFail.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace qvl {

const QString &Dlg_AlertEncodingInitFail::messageText()
{
    // Static, so one string is built on the first call and the returned reference stays valid for
    // the whole program.
    static const QString text = QStringLiteral(
        "テキスト・コンバータオープンエラーです。メッセージをエンコーディングできません。");
    return text;
}

Dlg_AlertEncodingInitFail::Dlg_AlertEncodingInitFail(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Dlg_AlertEncodingInitFail"));
    setWindowModality(Qt::WindowModal);
    auto *icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    m_text = new QLabel(messageText(), this);
    m_text->setWordWrap(true);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);

    auto *row = new QHBoxLayout;
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(m_text, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttons);
    setFixedWidth(360);
    adjustSize();
}

void Dlg_AlertEncodingInitFail::centreOn(QWidget *window)
{
    // The size is recomputed first because the height of the wrapped text decides where the centre
    // falls; with no window the dialog is only resized.
    adjustSize();
    if (!window)
        return;
    const QRect frame = window->frameGeometry();
    move(frame.center() - QPoint(width() / 2, height() / 2));
}

} // namespace qvl
