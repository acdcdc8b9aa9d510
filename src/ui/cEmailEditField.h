#pragma once

#include <QLineEdit>

namespace qvl {

// A one-line field for a single address: typed keys other than address
// characters and the editing keys are swallowed (pasted text is cleaned
// where the address is used).
class cEmailEditField : public QLineEdit
{
    Q_OBJECT

public:
    explicit cEmailEditField(QWidget *parent = nullptr);

    // Whether a typed key gets through.
    [[nodiscard]] static bool acceptsKey(int key, const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace qvl
