#pragma once

#include <QLabel>
#include <QPointer>

class QMenu;

namespace qvl {

class EncodingState;
class Dlg_AlertEncodingInitFail;

// The encoding status text of a mailing window (ST_CurrentEncoding): shows
// the label of the window's character set and offers every set of the
// table on its contextual menu. The window embeds it and keeps the
// EncodingState it shows; a choice from the menu applies the set and emits
// encodingChosen, on which the window marks the document changed.
class EncodingStatus : public QLabel
{
    Q_OBJECT

public:
    explicit EncodingStatus(EncodingState &state, QWidget *parent = nullptr);

    // SetEncoding with the window's side: applies the code, shows the label
    // (or "?????"), and opens Dlg_AlertEncodingInitFail over the window when
    // no converter could be made. Returns whether a converter exists.
    bool applyEncoding(int code);

    // Shows the state's current label.
    void refresh();

    // The contextual menu, built afresh with the current set checked.
    [[nodiscard]] QMenu *createMenu(QWidget *parent);

    // The alert opened by the last failed selection, while it is open.
    [[nodiscard]] Dlg_AlertEncodingInitFail *openAlert() const { return m_alert; }

Q_SIGNALS:
    // The user chose a set from the menu (after it was applied).
    void encodingChosen(int code);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void choose(const QString &item);

    EncodingState &m_state;
    QPointer<Dlg_AlertEncodingInitFail> m_alert;
};

} // namespace qvl
