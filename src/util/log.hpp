#pragma once
// Diagnostic records: a level, a target naming the part of the system that
// speaks ("tessaly::sdl::descriptor"), and a message. One process-wide sink
// receives them; there is none by default, and then a record costs one
// relaxed load and a compare. A message may be given as a callable, which is
// only called when the record is wanted.
//
//     log::warn("tessaly::resource::prp", "plain text");
//     log::debug("tessaly::resource::prp", [&] { return "built " + std::to_string(n); });
//     if (log::enabled(log::Level::Debug, target)) { ... }

#include <atomic>
#include <concepts>
#include <cstdint>
#include <string_view>
#include <utility>

namespace tessaly::log {

// More detailed levels compare greater.
enum class Level : std::uint8_t { Off, Error, Warn, Info, Debug, Trace };

class Sink {
public:
    virtual ~Sink() = default;
    // Whether a record of `level` for `target` would be written.
    virtual bool enabled(Level level, std::string_view target) = 0;
    virtual void write(Level level, std::string_view target, std::string_view message) = 0;
};

// Installs `sink`, which must outlive its use; nullptr removes the current one.
// Records more detailed than `max_level` never reach the sink.
void set_sink(Sink* sink, Level max_level = Level::Trace);

namespace detail {
extern std::atomic<Level> max_level;
extern std::atomic<Sink*> sink;

// The sink that wants this record, or nullptr.
inline Sink* sink_for(Level level, std::string_view target) {
    if (level > max_level.load(std::memory_order_relaxed)) return nullptr;
    Sink* s = sink.load(std::memory_order_acquire);
    return s && s->enabled(level, target) ? s : nullptr;
}
}  // namespace detail

inline bool enabled(Level level, std::string_view target) { return detail::sink_for(level, target) != nullptr; }

inline void record(Level level, std::string_view target, std::string_view message) {
    if (Sink* s = detail::sink_for(level, target)) s->write(level, target, message);
}

template <class MakeMessage>
    requires std::invocable<MakeMessage&>
void record(Level level, std::string_view target, MakeMessage&& make) {
    if (Sink* s = detail::sink_for(level, target)) s->write(level, target, std::string_view(make()));
}

template <class Message>
void error(std::string_view target, Message&& message) {
    record(Level::Error, target, std::forward<Message>(message));
}
template <class Message>
void warn(std::string_view target, Message&& message) {
    record(Level::Warn, target, std::forward<Message>(message));
}
template <class Message>
void info(std::string_view target, Message&& message) {
    record(Level::Info, target, std::forward<Message>(message));
}
template <class Message>
void debug(std::string_view target, Message&& message) {
    record(Level::Debug, target, std::forward<Message>(message));
}
template <class Message>
void trace(std::string_view target, Message&& message) {
    record(Level::Trace, target, std::forward<Message>(message));
}

}  // namespace tessaly::log
