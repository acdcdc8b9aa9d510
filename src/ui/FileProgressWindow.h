#pragma once

#include "document/ProgressReporter.h"

#include <QDialog>

class QLabel;
class QProgressBar;

namespace qvl {

// The progress windows of long file work: Dlg_FileProgress while saving,
// Dlg_OpenFileProgress while loading. Not modal: each step lets the event
// loop run, and Command-period (Ctrl+. here) or Escape asks the work to
// stop.
class FileProgressWindow final : public QDialog, public ProgressReporter
{
    Q_OBJECT

public:
    // `name` is the window's name ("Dlg_FileProgress", "Dlg_OpenFileProgress").
    FileProgressWindow(const QString &name, QWidget *parent);

    // Shows the window (centred on its parent) or, when already shown,
    // changes its text, picture and bar.
    void begin(const QString &text, const QString &picture, int maximum) override;
    [[nodiscard]] bool step(int value) override;
    void end() override;

    [[nodiscard]] bool cancelRequested() const { return m_cancelled; }
    void requestCancel() { m_cancelled = true; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_status = nullptr;
    QLabel *m_picture = nullptr;
    QProgressBar *m_bar = nullptr;
    bool m_cancelled = false;
    bool m_filtering = false;
};

} // namespace qvl
