/*
 * Builds the widget trees of the preview page and the delivery page. Neither class keeps pointers
 * to its children. Other code finds each widget again by its object name, so renaming one silently
 * breaks those lookups.
 */
#include "ui/MailPreviewPage.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace qvl {

MailPreviewPage::MailPreviewPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PreviewPage"));
    // QTextBrowser derives from QTextEdit, so MailPreview's findChild<QTextEdit *> lookup finds
    // it.
    auto *preview = new QTextBrowser(this);
    preview->setObjectName(QStringLiteral("ED_preview"));
    // A hidden, read-only editor that sits in the layout below the preview.
    auto *back = new QPlainTextEdit(this);
    back->setObjectName(QStringLiteral("ED_PreviewBack"));
    back->setReadOnly(true);
    back->hide();
    auto *width = new QCheckBox(QStringLiteral("文書の長さを確認"), this);
    width->setObjectName(QStringLiteral("CB_72Chars"));
    // Checked from the start, so the first render wraps at 72 columns.
    width->setChecked(true);
    auto *browser = new QPushButton(QStringLiteral("ブラウザで表示"), this);
    browser->setObjectName(QStringLiteral("PreviewBrowserButton"));
    auto *previous = new QPushButton(QStringLiteral("◀"), this);
    previous->setObjectName(QStringLiteral("backButton"));
    // Starts at "1", which matches position 2 minus one.
    auto *step = new QLabel(QStringLiteral("1"), this);
    step->setObjectName(QStringLiteral("CurrentStep"));
    step->setMinimumWidth(40);
    step->setAlignment(Qt::AlignCenter);
    auto *next = new QPushButton(QStringLiteral("▶"), this);
    next->setObjectName(QStringLiteral("forwardButton"));
    auto *separator = new QFrame(this);
    separator->setObjectName(QStringLiteral("Separator_Splitbar2"));
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    auto *row = new QHBoxLayout;
    row->addWidget(previous);
    row->addWidget(step);
    row->addWidget(next);
    row->addWidget(width);
    row->addStretch();
    row->addWidget(separator);
    row->addWidget(browser);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    // Stretch factor 1 gives the preview all the spare height.
    layout->addWidget(preview, 1);
    layout->addWidget(back);
}

MailDeliveryPage::MailDeliveryPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("DeliveryPage"));
    auto *log = new QPlainTextEdit(this);
    log->setObjectName(QStringLiteral("ED_Log"));
    log->setReadOnly(true);
    QFont f = log->font();
    f.setPointSize(10);
    log->setFont(f);
    auto *toFile = new QCheckBox(QStringLiteral("接続ログをファイルに出力"), this);
    toFile->setObjectName(QStringLiteral("CheckLogOutput"));
    auto *test = new QCheckBox(QStringLiteral("テストモード"), this);
    test->setObjectName(QStringLiteral("CK_TestMode"));
    test->hide(); // switched by its menu item
    auto *bar = new QProgressBar(this);
    bar->setObjectName(QStringLiteral("SMTP_ProgressBar"));
    // The bar shows no percentage text.
    bar->setTextVisible(false);
    auto *row = new QHBoxLayout;
    row->addWidget(toFile);
    row->addWidget(test);
    row->addStretch();
    auto *layout = new QVBoxLayout(this);
    // The log takes the spare height, with the options row and the bar under it.
    layout->addWidget(log, 1);
    layout->addLayout(row);
    layout->addWidget(bar);
}

} // namespace qvl
