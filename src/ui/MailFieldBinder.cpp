/*
 * Keeps the mailing window's controls and the MailingDocument's fields in step in both directions.
 * Each bind call loads the control from the document, then connects the control's change signal to
 * the document's setter and the document's change signal back to the control. Each return handler
 * compares values first, so a change that came from the control is not written back into it. Every
 * handler runs inside guarded() under a place text built from the field's name and its event.
 * bindAll finds controls whose object name equals a field's name; text controls also get an event
 * filter that reports focus changes to the document.
 */
#include "ui/MailFieldBinder.h"

#include "app/ErrorLog.h"
#include "document/MailingDocument.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextEdit>

namespace qvl {

namespace {
// Dynamic property holding a text control's TextField index; eventFilter uses it to tell bound
// text controls from any other filtered object.
const char *const kFieldProperty = "qvlTextField";
const char *const kCls = "Dlg_Mail";

// "ED_Subject.TextChange": the handler's name in a fault's place text, made
// once when the control is bound.
QByteArray handlerName(const QString &control, const char *event)
{
    // Latin-1 bytes of the control name, a dot, then the event: "ED_Subject" with "TextChange"
    // gives "ED_Subject.TextChange".
    return control.toLatin1() + '.' + event;
}
} // namespace

MailFieldBinder::MailFieldBinder(MailingDocument &doc, QObject *parent)
    : QObject(parent)
    , m_doc(doc)
{
}

void MailFieldBinder::fillEntries(QComboBox *box, ChoiceField field)
{
    // Blocks signals so that clearing and refilling emit no currentIndexChanged; the blocker lifts
    // when this function returns.
    QSignalBlocker block(box);
    box->clear();
    for (const QString &entry : DocumentFields::entries(field)) {
        // An empty entry stands for a separator, placed after the items added so far.
        if (entry.isEmpty())
            box->insertSeparator(box->count());
        else
            box->addItem(entry);
    }
}

void MailFieldBinder::bindText(QWidget *widget, TextField field)
{
    // The property and the filter are set before the type check, so any widget passed here reports
    // focus, even one none of the branches below binds.
    widget->setProperty(kFieldProperty, int(field));
    widget->installEventFilter(this);
    // The lambdas capture the document by pointer. Each reverse connection has the control as
    // context, so it is dropped when the control is destroyed.
    MailingDocument *doc = &m_doc;
    const QByteArray changed = handlerName(DocumentFields::name(field), "TextChange");
    const QByteArray shown = handlerName(DocumentFields::name(field), "Refresh");
    if (auto *line = qobject_cast<QLineEdit *>(widget)) {
        // The text is loaded before connecting, so this first load does not call back into the
        // document's setter.
        line->setText(doc->text(field));
        connect(line, &QLineEdit::textChanged, this, [doc, field, changed](const QString &t) {
            guarded(eventAt(kCls, changed.constData()), [&] { doc->setText(field, t); });
        });
        connect(doc, &MailingDocument::textChanged, line, [doc, field, line, shown](TextField f) {
            guarded(eventAt(kCls, shown.constData()), [&] {
                // Compares before setting, so the change that the control itself just sent is not
                // set back into it.
                if (f == field && line->text() != doc->text(field))
                    line->setText(doc->text(field));
            });
        });
    } else if (auto *rich = qobject_cast<QTextEdit *>(widget)) {
        // QTextEdit content is treated as plain text in both directions; formatting is not stored.
        rich->setPlainText(doc->text(field));
        connect(rich, &QTextEdit::textChanged, this, [doc, field, rich, changed] {
            guarded(eventAt(kCls, changed.constData()), [&] { doc->setText(field, rich->toPlainText()); });
        });
        connect(doc, &MailingDocument::textChanged, rich, [doc, field, rich, shown](TextField f) {
            guarded(eventAt(kCls, shown.constData()), [&] {
                if (f == field && rich->toPlainText() != doc->text(field))
                    rich->setPlainText(doc->text(field));
            });
        });
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(widget)) {
        plain->setPlainText(doc->text(field));
        connect(plain, &QPlainTextEdit::textChanged, this, [doc, field, plain, changed] {
            guarded(eventAt(kCls, changed.constData()), [&] { doc->setText(field, plain->toPlainText()); });
        });
        connect(doc, &MailingDocument::textChanged, plain, [doc, field, plain, shown](TextField f) {
            guarded(eventAt(kCls, shown.constData()), [&] {
                if (f == field && plain->toPlainText() != doc->text(field))
                    plain->setPlainText(doc->text(field));
            });
        });
    }
}

void MailFieldBinder::bindChoice(QComboBox *box, ChoiceField field)
{
    MailingDocument *doc = &m_doc;
    // Entries are filled only into an empty box, so a box that already has items keeps them.
    if (box->count() == 0)
        fillEntries(box, field);
    // The index is set before the connection exists, so the initial value is not written back to
    // the document.
    box->setCurrentIndex(doc->choice(field));
    const QByteArray changed = handlerName(DocumentFields::name(field), "Change");
    const QByteArray shown = handlerName(DocumentFields::name(field), "Refresh");
    connect(box, &QComboBox::currentIndexChanged, this, [doc, field, changed](int i) {
        guarded(eventAt(kCls, changed.constData()), [&] { doc->setChoice(field, i); });
    });
    connect(doc, &MailingDocument::choiceChanged, box, [doc, field, box, shown](ChoiceField f) {
        guarded(eventAt(kCls, shown.constData()), [&] {
            if (f == field && box->currentIndex() != doc->choice(field))
                box->setCurrentIndex(doc->choice(field));
        });
    });
}

void MailFieldBinder::bindCheck(QCheckBox *box, CheckField field)
{
    MailingDocument *doc = &m_doc;
    box->setChecked(doc->check(field));
    const QByteArray changed = handlerName(DocumentFields::name(field), "Action");
    const QByteArray shown = handlerName(DocumentFields::name(field), "Refresh");
    connect(box, &QCheckBox::toggled, this, [doc, field, changed](bool on) {
        guarded(eventAt(kCls, changed.constData()), [&] { doc->setCheck(field, on); });
    });
    connect(doc, &MailingDocument::checkChanged, box, [doc, field, box, shown](CheckField f) {
        guarded(eventAt(kCls, shown.constData()), [&] {
            if (f == field && box->isChecked() != doc->check(field))
                box->setChecked(doc->check(field));
        });
    });
}

void MailFieldBinder::bindAll(QWidget *root)
{
    for (int i = 0; i < kTextFieldCount; ++i) {
        // Recursive lookup by the field's name. A field with no matching control is skipped
        // without error.
        if (auto *w = root->findChild<QWidget *>(DocumentFields::name(TextField(i))))
            bindText(w, TextField(i));
    }
    for (int i = 0; i < kChoiceFieldCount; ++i) {
        if (auto *w = root->findChild<QComboBox *>(DocumentFields::name(ChoiceField(i))))
            bindChoice(w, ChoiceField(i));
    }
    for (int i = 0; i < kCheckFieldCount; ++i) {
        if (auto *w = root->findChild<QCheckBox *>(DocumentFields::name(CheckField(i))))
            bindCheck(w, CheckField(i));
    }
}

bool MailFieldBinder::eventFilter(QObject *object, QEvent *event)
{
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        const QVariant field = object->property(kFieldProperty);
        // Only objects carrying the property react. FocusIn passes the field to the document;
        // FocusOut passes nothing.
        if (field.isValid()) {
            if (event->type() == QEvent::FocusIn)
                guarded(eventAt(kCls, "GotFocus"), [&] { m_doc.focusIn(TextField(field.toInt())); });
            else
                guarded(eventAt(kCls, "LostFocus"), [&] { m_doc.focusOut(); });
        }
    }
    // The base filter returns false, so the event is never consumed and the control still handles
    // its own focus.
    return QObject::eventFilter(object, event);
}

} // namespace qvl
