#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>

class QToolButton;
class QWidget;

namespace qvl {

// Drives the message page's PopupTags button: its menu of tags, inserting
// "[" + item + "]" at the body's selection, and the rule that the button and
// PushConditional work only while the body has the focus. The buttons take
// no focus themselves, so clicking them leaves it in the body.
class PopupTags : public QObject
{
    Q_OBJECT

public:
    PopupTags(QToolButton *button, QWidget *body, QWidget *conditionalButton);

    // Refills the menu: the recipient tags, the date and time tags, then the
    // optional tag names of the document.
    void Interface_UpdateTags(const std::array<QString, 20> &Tag_Opt);

    // The items in order; separators are empty strings.
    [[nodiscard]] QStringList itemTexts() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setActive(bool active);

    QPointer<QToolButton> m_button;
    QPointer<QWidget> m_body;
    QPointer<QWidget> m_conditional;
};

} // namespace qvl
