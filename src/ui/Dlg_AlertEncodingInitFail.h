#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace qvl {

// The alert shown when no text converter could be made for the chosen
// character set: one text and an OK button.
class Dlg_AlertEncodingInitFail : public QDialog
{
    Q_OBJECT

public:
    explicit Dlg_AlertEncodingInitFail(QWidget *parent = nullptr);

    static const QString &messageText();

    // Places the dialog centred on the window.
    void centreOn(QWidget *window);

    [[nodiscard]] QLabel *message() const { return m_text; }
    [[nodiscard]] QPushButton *okButton() const { return m_ok; }

private:
    QLabel *m_text = nullptr;
    QPushButton *m_ok = nullptr;
};

} // namespace qvl
