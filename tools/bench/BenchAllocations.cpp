// The counting allocator of a bench build (PALOMIRE_COUNT_ALLOCATIONS): the C allocation entry
// points and operator new are replaced in the program itself, so every library's allocations
// pass here and are counted, for the whole process and per thread, before they go on to the C
// library's own allocator. An allocation whose caller lies in the program's own code (the engine
// is linked in statically) is counted once more as the engine's; one made inside a shared library
// (Xlib, Mesa, GStreamer) is not, even when engine code called that library. free is not
// replaced: the blocks are the C library's. Only palomire-bench links this file, and only when
// the option is on.

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "bench/Bench.h"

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
__attribute__((tls_model("initial-exec"))) thread_local uint64_t ownThisThread = 0;

extern "C" char __executable_start;
extern "C" char etext;

// Always inlined, so that the return address is that of the replaced entry point's caller.
__attribute__((always_inline)) inline void countFrom(const void* caller)
{
    total.fetch_add(1, std::memory_order_relaxed);
    ++thisThread;
    const char* at = static_cast<const char*>(caller);
    if (at >= &__executable_start && at < &etext)
        ++ownThisThread;
}
#define count() countFrom(__builtin_return_address(0))

void* allocateOrThrow(size_t size, const void* caller)
{
    countFrom(caller);
    if (void* block = __libc_malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow(size_t size, std::align_val_t alignment, const void* caller)
{
    countFrom(caller);
    if (void* block = __libc_memalign(size_t(alignment), size ? size : 1))
        return block;
    throw std::bad_alloc();
}
} // namespace

uint64_t heapAllocationsTotal() { return total.load(std::memory_order_relaxed); }
uint64_t heapAllocationsThisThread() { return thisThread; }
uint64_t heapAllocationsOwnThisThread() { return ownThisThread; }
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

// operator new: the caller's address is taken here, since libstdc++'s own operator new would
// make every C++ allocation look like one of the library.
void* operator new(size_t size) { return allocateOrThrow(size, __builtin_return_address(0)); }
void* operator new[](size_t size) { return allocateOrThrow(size, __builtin_return_address(0)); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    countFrom(__builtin_return_address(0));
    return __libc_malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    countFrom(__builtin_return_address(0));
    return __libc_malloc(size ? size : 1);
}
void* operator new(size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow(size, alignment, __builtin_return_address(0));
}
void* operator new[](size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow(size, alignment, __builtin_return_address(0));
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { std::free(block); }
