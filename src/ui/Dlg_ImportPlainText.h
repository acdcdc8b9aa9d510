#pragma once

#include "lists/ListActivity.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QProgressBar;

namespace qvl {

class MailingDocument;

// A window into which text is typed, pasted or dropped as files; "インポート"
// adds every address found in it to the document's table.
class Dlg_ImportPlainText final : public QDialog, private ListActivity
{
    Q_OBJECT

public:
    explicit Dlg_ImportPlainText(MailingDocument &document, QWidget *parent = nullptr);

    QPlainTextEdit *ED_Text = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QLabel *ST_Count = nullptr;

    // Appends the lines of a file (system default encoding) to the text.
    bool appendFile(const QString &path);
    // The import; closes the window. Returns the rows added.
    int importText();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool giveTurn() override;
    void showProgress(int maximum) override;
    void setProgress(int value) override;
    void hideProgress() override;

    MailingDocument &m_doc;
    bool m_cancelled = false;
};

} // namespace qvl
