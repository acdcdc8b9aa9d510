#pragma once

#include "app/Prompter.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace qvl::test {

// Answers questions from a script and records what was asked, so a test
// can walk every branch of a prompt and check the texts shown.
class ScriptedPrompter final : public Prompter
{
public:
    QList<int> answers;          // button indexes, in order; default button when used up
    QStringList files;           // answers of chooseFile, in order; "" when used up
    QStringList saveFiles;       // answers of chooseSaveFile, in order
    QList<Prompt> asked;
    QStringList fileTitles, fileFolders;
    QStringList proposedNames;

    int ask(const Prompt &prompt) override
    {
        asked.append(prompt);
        return answers.isEmpty() ? prompt.defaultButton : answers.takeFirst();
    }
    QString chooseFile(const QString &title, const QString &startFolder) override
    {
        fileTitles.append(title);
        fileFolders.append(startFolder);
        return files.isEmpty() ? QString() : files.takeFirst();
    }
    QString chooseSaveFile(const QString &proposedName, const QString &) override
    {
        proposedNames.append(proposedName);
        return saveFiles.isEmpty() ? QString() : saveFiles.takeFirst();
    }
};

} // namespace qvl::test
