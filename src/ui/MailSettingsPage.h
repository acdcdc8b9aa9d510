#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace qvl {

class MailingDocument;

// Page 2 "設定": the account chooser and the account fields; which of them
// show or are enabled follows the document's settings state.
class MailSettingsPage : public QWidget
{
    Q_OBJECT

public:
    MailSettingsPage(MailingDocument &doc, QWidget *parent = nullptr);

    // Shows and enables the controls as the document's state says.
    void applySettingsState();

protected:
    // The first time the page comes to the front it shows its first
    // fields: a field focused further down when the window opened would
    // otherwise leave it scrolled to the middle.
    void showEvent(QShowEvent *event) override;

private:
    // What the list headers and signing are set to, beside their button.
    void showExtrasState();

    QLabel *m_extrasState = nullptr;
    QScrollArea *m_scroll = nullptr;
    bool m_shown = false;
    MailingDocument &m_doc;
    QLabel *m_intervalLabel = nullptr;
    QLabel *m_toHeaderLabel = nullptr;
    QLabel *m_popHostLabel = nullptr;
    QLabel *m_esmtpLabel = nullptr;
    QLabel *m_popSSLLabel = nullptr;
};

} // namespace qvl
