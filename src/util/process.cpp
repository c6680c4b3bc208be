/*
 * Asks the platform on each call, so a forked child gets its own id.
 */
#include "util/process.hpp"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace tessaly::process {

long id() {
#ifdef _WIN32
    return static_cast<long>(::_getpid());
#else
    return static_cast<long>(::getpid());
#endif
}

}  // namespace tessaly::process
