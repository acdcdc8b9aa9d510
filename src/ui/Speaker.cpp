/*
 * Wraps an optional QTextToSpeech engine behind a pointer that stays null whenever speech cannot
 * be used, so every method checks it and does nothing without it. Without speech support in the
 * build the pointer is never set, and isAvailable answers false. State changes of the engine reach
 * listeners as a speaking flag.
 */
#include "ui/Speaker.h"

#ifdef QVL_HAVE_SPEECH
#include <QTextToSpeech>
#endif

namespace qvl {

Speaker::Speaker(QObject *parent)
    : QObject(parent)
{
#ifdef QVL_HAVE_SPEECH
    // No engine at all (or only the mock one tests may load): no speech.
    if (QTextToSpeech::availableEngines().isEmpty())
        return;
    m_speech = new QTextToSpeech(this);
    // An engine that starts in the Error state is deleted and forgotten, so isAvailable reports
    // false instead of keeping an engine that cannot speak.
    if (m_speech->state() == QTextToSpeech::Error) {
        delete m_speech;
        m_speech = nullptr;
        return;
    }
    // True only for Speaking; Ready, Paused and every other state report false.
    connect(m_speech, &QTextToSpeech::stateChanged, this,
            [this](QTextToSpeech::State s) { Q_EMIT speakingChanged(s == QTextToSpeech::Speaking); });
#endif
}

bool Speaker::isAvailable() const
{
    return m_speech != nullptr;
}

bool Speaker::isSpeaking() const
{
#ifdef QVL_HAVE_SPEECH
    return m_speech && m_speech->state() == QTextToSpeech::Speaking;
#else
    return false;
#endif
}

void Speaker::say(const QString &text)
{
#ifdef QVL_HAVE_SPEECH
    // Empty text is never passed to the engine.
    if (m_speech && !text.isEmpty())
        m_speech->say(text);
#else
    Q_UNUSED(text);
#endif
}

void Speaker::stop()
{
#ifdef QVL_HAVE_SPEECH
    if (m_speech)
        m_speech->stop();
#endif
}

} // namespace qvl
