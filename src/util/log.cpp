/*
 * Holds the process-wide sink and level limit; set_sink stores the sink first, and a null sink
 * forces Off.
 */
#include "util/log.hpp"

namespace tessaly::log {

namespace detail {
std::atomic<Level> max_level{Level::Off};
std::atomic<Sink*> sink{nullptr};
}  // namespace detail

void set_sink(Sink* sink, Level max_level) {
    detail::sink.store(sink, std::memory_order_release);
    detail::max_level.store(sink ? max_level : Level::Off, std::memory_order_relaxed);
}

}  // namespace tessaly::log
