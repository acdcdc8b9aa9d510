#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace qvl {

// A question the core needs answered by the user (save changes? send
// anyway? locate the file?). The core never opens a dialog itself: the
// window answers with a dialog, a script-driven or headless caller with the
// default button.
struct Prompt
{
    QString id;          // names the question, e.g. "Dlg_AlertSaveChanges"
    QString title;
    QString message;
    QStringList buttons; // in display order
    int defaultButton = 0;
    int cancelButton = -1;
    int type = 0;        // 0 note, 1 caution, 2 stop
    int commandDButton = -1; // the button Command-D (Ctrl+D) answers, -1: none
};

class Prompter
{
public:
    virtual ~Prompter() = default;
    // Returns the index of the chosen button.
    virtual int ask(const Prompt &prompt) = 0;
    // Asks for an existing file to open (a missing attachment, say); empty
    // when the user cancels.
    virtual QString chooseFile(const QString &title, const QString &startFolder) = 0;
    // Asks where to save a document, proposing a file name; empty when the
    // user cancels. Callers without a save dialog answer nothing.
    virtual QString chooseSaveFile(const QString &proposedName, const QString &startFolder)
    {
        (void)proposedName;
        (void)startFolder;
        return {};
    }
};

// Answers every question with its default and chooses no file.
class DefaultPrompter final : public Prompter
{
public:
    int ask(const Prompt &prompt) override { return prompt.defaultButton; }
    QString chooseFile(const QString &, const QString &) override { return {}; }
};

} // namespace qvl
