#include "platform/free_memory.h"

#include <malloc.h>

namespace platform {

// glibc releases the free pages of every arena, also those between chunks still in use.
void returnFreeMemory() { (void)malloc_trim(0); }

}  // namespace platform
