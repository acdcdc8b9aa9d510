#pragma once

#include "document/ProgressReporter.h"

#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QProgressBar;

namespace qvl {

// The progress window of long walks: status text ST_Status, picture
// Progress_Canvas, bar ProgressBar1 (a maximum of 0 shows a bar without
// scale) and a cancel button; Command-period (Ctrl+. here) and Escape
// cancel too. Not modal: the walk lets the event loop run while the bar
// moves, a few times a second rather than at every step.
class Dlg_FileProgress : public QDialog, public ProgressReporter
{
    Q_OBJECT

public:
    explicit Dlg_FileProgress(QWidget *parent = nullptr);

    void begin(const QString &text, const QString &picture, int maximum) override;
    bool step(int value) override;
    void end() override;

    [[nodiscard]] bool isCancelled() const { return m_cancelled; }
    void cancel() { m_cancelled = true; }
    [[nodiscard]] static QPixmap picture(const QString &name, int size = 32);

protected:
    void reject() override;

private:
    QLabel *m_status = nullptr;
    QLabel *m_canvas = nullptr;
    QProgressBar *m_bar = nullptr;
    QElapsedTimer m_sinceEvents;
    bool m_cancelled = false;
};

} // namespace qvl
