#pragma once

#include "app/Prompter.h"

#include <QPointer>
#include <QWidget>

namespace qvl {

// Answers the core's questions with dialogs centred on a window: a message
// box with the prompt's buttons in order, the open and save dialogs.
class DialogPrompter final : public Prompter
{
public:
    explicit DialogPrompter(QWidget *window) : m_window(window) {}

    int ask(const Prompt &prompt) override;
    QString chooseFile(const QString &title, const QString &startFolder) override;
    QString chooseSaveFile(const QString &proposedName, const QString &startFolder) override;

private:
    QPointer<QWidget> m_window;
};

} // namespace qvl
