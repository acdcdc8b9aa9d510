#include "ui/Dlg_Mail.h"

#include "app/Main.h"
#include "ui/MainUi.h"
#include "ui/MenuBar.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QTabWidget>

namespace qvl {

Dlg_Mail::Dlg_Mail(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Dlg_Mail"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("TabPanel1"));
    const char *pages[] = {"メッセージ", "受信者", "設定", "プレビュー", "配信"};
    for (const char *p : pages)
        m_tabs->addTab(new QWidget(m_tabs), QString::fromUtf8(p));
    setCentralWidget(m_tabs);
    setMinimumSize(560, 420);
    resize(640, 560);
    MenuBar::install(this);
}

Dlg_Mail::~Dlg_Mail() = default;

bool Dlg_Mail::loadDocument(const QString &file)
{
    return QFileInfo(file).isReadable();
}

void Dlg_Mail::closeEvent(QCloseEvent *event)
{
    Main::instance().closeOpenedDocument(DocumentNumber);
    Main::instance().unregisterWindow(MailWindowNumber);
    event->accept();
}

void Dlg_Mail::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        MainUi::instance().setActiveWindow(this);
    QMainWindow::changeEvent(event);
}

} // namespace qvl
