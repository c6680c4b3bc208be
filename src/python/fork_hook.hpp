#pragma once
// Ends the module's kept worker threads before the process forks.

#include "python/binding.hpp"

namespace tessaly::py {

// Registers with os.register_at_fork a function that, before each fork, ends
// and joins the threads that page sets keep for their work (they start again
// when next needed), so that a process that used a page set forks as a
// process of one thread, as fork wants, and without Python's warning about
// forking a multi-threaded process. False with the exception set on failure.
bool register_fork_hook();

}  // namespace tessaly::py
