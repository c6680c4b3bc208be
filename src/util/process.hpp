#pragma once
// The running process, as the module's own threads need to know it: a pool or a writer made before a
// fork is not the child's to use.

namespace tessaly::process {

// The id of the calling process.
[[nodiscard]] long id();

}  // namespace tessaly::process
