#pragma once

#include "document/DocumentFields.h"

#include <QObject>

class QCheckBox;
class QComboBox;
class QWidget;

namespace qvl {

class MailingDocument;

// Binds the widgets of a mailing window, each named as its field, to the
// document both ways: an edit goes into the document (which cleans it and
// keeps DocHasChanged), a change of the document shows in the widget.
class MailFieldBinder : public QObject
{
    Q_OBJECT

public:
    MailFieldBinder(MailingDocument &doc, QObject *parent);

    // Line edits, text edits and plain-text edits.
    void bindText(QWidget *widget, TextField field);
    void bindChoice(QComboBox *box, ChoiceField field);
    void bindCheck(QCheckBox *box, CheckField field);
    // Binds every field whose widget is found under `root` by name.
    void bindAll(QWidget *root);

    // Fills a combo box with the entries of a pop-up menu (separators
    // included, so indexes match).
    static void fillEntries(QComboBox *box, ChoiceField field);

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    MailingDocument &m_doc;
};

} // namespace qvl
