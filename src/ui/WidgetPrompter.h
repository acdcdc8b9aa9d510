#pragma once

#include "app/Prompter.h"

#include <QPointer>
#include <QWidget>

namespace qvl {

// Answers the core's questions with modal alerts over a window; while a
// script drives the application the default button answers, as for a
// headless caller.
class WidgetPrompter final : public Prompter
{
public:
    explicit WidgetPrompter(QWidget *parent) : m_parent(parent) {}
    int ask(const Prompt &prompt) override;
    QString chooseFile(const QString &title, const QString &startFolder) override;
    // The save dialog of Save and Save As on an untitled document.
    QString chooseSaveFile(const QString &proposedName, const QString &startFolder) override;

private:
    QPointer<QWidget> m_parent;
};

} // namespace qvl
