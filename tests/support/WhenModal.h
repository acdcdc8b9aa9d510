#pragma once

#include <QApplication>
#include <QTimer>

#include <functional>

namespace qvl::test {

// Answers the next modal dialog of type D once it is up.
template<typename D>
void whenModal(std::function<void(D *)> answer)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
        if (auto *d = qobject_cast<D *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            answer(d);
        }
    });
    timer->start();
}

} // namespace qvl::test
