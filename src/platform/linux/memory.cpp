#include "platform/memory.h"

#include <malloc.h>

namespace platform {

void keepFreedMemoryForReuse() {
  // Blocks up to 32 MiB (glibc's ceiling) come from the heap, and up to
  // 128 MiB of free heap stays mapped, so a connect reuses the pages of the
  // one before instead of faulting in new ones.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
}

}  // namespace platform
