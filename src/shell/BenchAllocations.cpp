// The counting allocator of a bench build (PALOMIRE_COUNT_ALLOCATIONS): the C allocation entry
// points are replaced in the program itself, so every library's allocations (operator new goes
// through malloc too) pass here and are counted, for the whole process and per thread, before
// they go on to the C library's own allocator. free is not replaced: the blocks are the C
// library's. Only palomire links this file, and only when the option is on.

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "shell/Bench.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {
std::atomic<uint64_t> total{0};
// Initial-exec: reading it must not allocate (dynamic TLS would, from inside malloc).
__attribute__((tls_model("initial-exec"))) thread_local uint64_t thisThread = 0;

inline void count()
{
    total.fetch_add(1, std::memory_order_relaxed);
    ++thisThread;
}
} // namespace

uint64_t heapAllocationsTotal() { return total.load(std::memory_order_relaxed); }
uint64_t heapAllocationsThisThread() { return thisThread; }
bool heapAllocationsCounted() { return true; }

extern "C" {

void* malloc(size_t size)
{
    count();
    return __libc_malloc(size);
}

void* calloc(size_t count_, size_t size)
{
    count();
    return __libc_calloc(count_, size);
}

void* realloc(void* block, size_t size)
{
    count();
    return __libc_realloc(block, size);
}

void* memalign(size_t alignment, size_t size)
{
    count();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    count();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size)
{
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    count();
    void* block = __libc_memalign(alignment, size);
    if (!block && size)
        return ENOMEM;
    *result = block;
    return 0;
}

void* valloc(size_t size)
{
    count();
    return __libc_memalign(4096, size);
}

} // extern "C"
