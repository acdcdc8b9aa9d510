#pragma once

#include <QString>

namespace qvl {

// Progress of a long walk over rows or lines (select by status, reset of
// statuses, saving, importing). The window shows Dlg_FileProgress; a
// headless caller reports nothing. The walk calls step() now and then (every
// 100 rows); the window lets the event loop run there, and a false answer
// means the user pressed the cancel keys: the walk stops where it is.
class ProgressReporter
{
public:
    virtual ~ProgressReporter() = default;
    // `picture` names the picture shown ("IconSent", ...); a maximum of 0
    // means a bar without scale.
    virtual void begin(const QString &text, const QString &picture, int maximum) = 0;
    [[nodiscard]] virtual bool step(int value) = 0;
    virtual void end() = 0;
};

// Reports nothing and never cancels.
class SilentProgress final : public ProgressReporter
{
public:
    void begin(const QString &, const QString &, int) override {}
    bool step(int) override { return true; }
    void end() override {}
};

} // namespace qvl
