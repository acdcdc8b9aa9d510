#pragma once

#include "document/RecipientDrop.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace qvl {

class MailingDocument;
class ProgressReporter;
class RecipientTable;
class RecipientView;
class SelectorPane;

// Page 1 "受信者": the recipient table, the stored-list menu, the add,
// remove and update-list buttons, the counters and the selection-rule
// controls.
class MailRecipientsPage : public QWidget
{
    Q_OBJECT

public:
    MailRecipientsPage(MailingDocument &doc, QWidget *parent = nullptr);

    [[nodiscard]] RecipientView *view() const { return m_view; }
    // The selection-rule controls.
    [[nodiscard]] SelectorPane *selectorPane() const { return m_selector; }
    // The contextual menu of the table (built each time it opens).
    [[nodiscard]] QMenu *Interface_BuildListCM();
    // Opens the recipient editor on the first selected row (not while a run
    // holds the table: its OK would be refused).
    void openRecipientEditor();
    void refreshCounters();
    // Where dropped files and text go; the window's list commands fill
    // these entry points (each window imports into its own table).
    [[nodiscard]] RecipientImporters &importers() { return m_importers; }
    // The buttons and the stored-list menu follow the selection, the list's
    // changes and whether a run holds the table.
    void refreshButtons();

Q_SIGNALS:
    // Mail_ResetStatus of the window (title, preview) is wanted.
    void resetStatusRequested();
    // Recipient_Select etc. want a progress window.
    void selectRequested(int kind);

private:
    MailingDocument &m_doc;
    RecipientTable &m_table;
    RecipientView *m_view = nullptr;
    SelectorPane *m_selector = nullptr;
    QWidget *m_lists = nullptr;
    QPushButton *m_add = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_selected = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_updateList = nullptr;
    RecipientImporters m_importers;
};

} // namespace qvl
