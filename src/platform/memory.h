#pragma once
// How the process keeps the memory it frees.

namespace platform {

// Keeps freed memory in the process for reuse instead of handing large
// blocks back to the system at once. Generating the run configuration of a
// large subscription allocates and frees tens of megabytes at every connect,
// and on virtual machines touching pages fresh from the system costs more
// than the generation itself. Call once at start-up, before other threads.
void keepFreedMemoryForReuse();

}  // namespace platform
