#pragma once

#include <QString>

namespace qvl {

// What the list operations show while they run: the window's status line,
// its progress bar SMTP_ProgressBar and its title. The mailing window
// implements it; a headless caller (tests, scripts) uses the silent default.
//
// Long loops call giveTurn() every few milliseconds of work: the window lets
// the event loop run there (repaint, progress, keys) and answers false once
// the user has pressed the cancel keys, and the loop stops where it is.
class ListActivity
{
public:
    virtual ~ListActivity() = default;
    // Interface_ShowStatusMessage: kind -1 error, 0 normal, 1 notice,
    // 2 warning.
    virtual void showStatus(const QString &text, int kind) { (void)text, (void)kind; }
    // Shows the bar from 0 to `maximum` (0: a bar without scale).
    virtual void showProgress(int maximum) { (void)maximum; }
    virtual void setProgress(int value) { (void)value; }
    virtual void hideProgress() {}
    // Cuts the window title at `separator`, keeping the part before it.
    virtual void cutTitleAt(const QString &separator) { (void)separator; }
    [[nodiscard]] virtual bool giveTurn() { return true; }
    // The system beep (a refused menu choice, an alert opening).
    virtual void beep() {}
};

// The texts the list operations show.
namespace ListTexts {
inline QString importing(const QString &name)
{
    return QStringLiteral("ファイルから受信者をインポート中 \"%1\"").arg(name);
}
inline QString removing(const QString &name)
{
    return QStringLiteral("ファイルからアドレスを取り除く中 \"%1\"").arg(name);
}
inline QString idle() { return QStringLiteral("アイドル..."); }
// What a file import did, after the idle text: "3 件追加・1 件重複・1 件無効"
// (the refusals only when there were some).
QString importSummary(int added, int duplicates, int invalid);
inline QString cancelled() { return QStringLiteral("操作はユーザーによりキャンセルされました！"); }
inline QString duplicate() { return QStringLiteral("複写"); }
inline QString invalid() { return QStringLiteral("悪い"); }
// A comma line whose quoted value never closes: read as a line of its own.
inline QString unclosedQuote() { return QStringLiteral("閉じていない引用符"); }
} // namespace ListTexts

} // namespace qvl
