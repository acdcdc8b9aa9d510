/*
 * Wraps each of an owner's stream event handlers so that it runs only while the owner's unique_ptr
 * still points at the stream the handlers were set on. Events that a replaced stream reports
 * before it is freed are dropped, and empty handlers stay empty.
 */
#include "delivery/ByteStream.h"

namespace qvl {

namespace {
// Holds `current` by reference, so the owner's unique_ptr must outlive every event the wrapped
// stream can still deliver.
template <typename... Args>
std::function<void(Args...)> whileCurrent(const std::unique_ptr<ByteStream> &current,
                                          const ByteStream *stream, std::function<void(Args...)> handler)
{
    // An empty handler stays empty rather than becoming a wrapper that calls nothing.
    if (!handler)
        return {};
    return [&current, stream, handler = std::move(handler)](Args... args) {
        // Compares the held pointer with the stream the handler was made for, so the check fails
        // as soon as the owner holds another stream or none.
        if (current.get() == stream)
            handler(args...);
    };
}
} // namespace

// `current` must hold a stream: its pointer is dereferenced unchecked below.
void setEventsWhileCurrent(const std::unique_ptr<ByteStream> &current, ByteStream::Events handlers)
{
    // The stream is taken once here, so every wrapper below compares against this same stream.
    ByteStream *stream = current.get();
    ByteStream::Events events;
    events.connected = whileCurrent(current, stream, std::move(handlers.connected));
    events.encrypted = whileCurrent(current, stream, std::move(handlers.encrypted));
    events.readyRead = whileCurrent(current, stream, std::move(handlers.readyRead));
    events.bytesWritten = whileCurrent(current, stream, std::move(handlers.bytesWritten));
    events.error = whileCurrent(current, stream, std::move(handlers.error));
    events.tlsRefused = whileCurrent(current, stream, std::move(handlers.tlsRefused));
    stream->setEvents(std::move(events));
}

} // namespace qvl
