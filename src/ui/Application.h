#pragma once

#include <QApplication>

namespace qvl {

// The process's application object: catches any fault that reaches the
// event loop, logs it under "[Main] UnhandledException (event)" and keeps
// the program running.
class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;

    // Logs an exception that reached the top level; true when it was one of
    // the five fault kinds. The application carries on either way.
    static bool UnhandledException(std::exception_ptr ep);

    // Qt's own texts (file dialogs, page setup, standard buttons) in
    // Japanese, like the rest of the program, whatever the system language.
    // False when the translations are not installed: Qt's English stays.
    static bool loadQtTranslations();
};

} // namespace qvl
