#pragma once

#include <QObject>
#include <QString>

class QTextToSpeech;

namespace qvl {

// Reads text aloud through Qt's speech engines, when the program was built
// with them and an engine is installed.
class Speaker : public QObject
{
    Q_OBJECT

public:
    explicit Speaker(QObject *parent = nullptr);

    [[nodiscard]] bool isAvailable() const;
    [[nodiscard]] bool isSpeaking() const;
    void say(const QString &text);
    void stop();

Q_SIGNALS:
    void speakingChanged(bool speaking);

private:
    QTextToSpeech *m_speech = nullptr;
};

} // namespace qvl
