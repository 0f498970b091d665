/*
 * Hands out memory blocks that each carry a 16-byte header in front and are registered in one slot
 * table. init fills the first nine slots with the reusable blocks; allocate searches those when
 * asked to and otherwise makes a heap block in the lowest empty slot. free steps back from the
 * address to the header to learn which kind it has. Since the table holds both kinds, release can
 * give back whatever is left, and the null table afterwards turns later free and trim calls into
 * no-ops.
 */
#include "base/memory/MemoryManager.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "base/log/MessageManager.h"

namespace {
// Largest first, and allocate takes the first free block that fits: a 100-byte request gets a 4
// MiB block before a 512 KiB one.
const int32_t reusableCapacities[MemoryManager::reusableCount] = {
    4194304, 4194304, 4194304, 2097152, 2097152, 1048576, 1048576, 524288, 524288,
};
} // namespace

MemoryManager::MemoryManager() : messages(nullptr), slots(nullptr), reusableBlocks(0) {}

MemoryManager::~MemoryManager()
{
    release();
}

MemoryManager::Header* MemoryManager::makeBlock(int32_t slot, int32_t capacity, bool reusable)
{
    // The total is rounded up to a multiple of the alignment: for 20 bytes, (20 + 31) / 16 = 3
    // units, so 48 bytes with the header, while capacity still records 20.
    void* raw = std::aligned_alloc(headerSize, ((size_t(capacity) + headerSize + headerSize - 1) / headerSize) * headerSize);
    if (!raw)
        return nullptr;
    Header* h = static_cast<Header*>(raw);
    h->slot = slot;
    h->capacity = capacity;
    h->reusable = reusable ? 1 : 0;
    h->free = reusable ? 1 : 0;
    slots[slot] = h;
    return h;
}

void MemoryManager::init(MessageManager& messageManager)
{
    release();
    messages = &messageManager;
    slots = new (std::nothrow) Header*[slotCount];
    if (!slots)
        messages->fatal("Failed to allocate memory, %d bytes not available", int32_t(sizeof(Header*) * slotCount));
    // Cleared before the first makeBlock, because fatal throws and a later release frees every
    // entry that is not null.
    for (int32_t i = 0; i < slotCount; ++i)
        slots[i] = nullptr;
    reusableBlocks = 0;
    for (int32_t i = 0; i < reusableCount; ++i) {
        if (!makeBlock(i, reusableCapacities[i], true))
            messages->fatal("Failed to allocate memory, %d bytes not available", reusableCapacities[i]);
        ++reusableBlocks;
    }
}

void* MemoryManager::allocate(int32_t size, bool reusable)
{
    if (!slots) { // used before init: nothing to register the block in
        if (messages)
            messages->fatal("Failed to allocate memory, %d bytes not available", size);
        throw std::bad_alloc();
    }
    if (size < 0)
        messages->fatal("Failed to allocate memory, %d bytes not available", size);
    if (reusable) {
        for (int32_t i = 0; i < reusableBlocks; ++i) {
            Header* h = slots[i];
            if (h && h->free && h->capacity >= size) {
                h->free = 0;
                return reinterpret_cast<char*>(h) + headerSize;
            }
        }
    }
    int32_t slot = -1;
    for (int32_t i = 0; i < slotCount; ++i) {
        if (!slots[i]) {
            slot = i;
            break;
        }
    }
    if (slot < 0)
        messages->fatal("Failed to allocate memory, %d bytes not available", size);
    // Marked not reusable even when the caller asked for a reusable block, so free returns it to
    // the heap.
    Header* h = makeBlock(slot, size, false);
    if (!h)
        messages->fatal("Failed to allocate memory, %d bytes not available", size);
    return reinterpret_cast<char*>(h) + headerSize;
}

// The address must come from allocate: its header is read before the slot is checked.
void MemoryManager::free(void* address)
{
    if (!slots || !address)
        return;
    Header* h = headerOf(address);
    if (h->reusable) {
        h->free = 1;
        return;
    }
    int32_t slot = h->slot;
    if (slot >= 0 && slot < slotCount && slots[slot] == h) {
        slots[slot] = nullptr;
        std::free(h);
    }
}

void MemoryManager::trim()
{
    if (!slots)
        return;
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    for (int32_t i = 0; i < reusableBlocks; ++i) {
        Header* h = slots[i];
        if (!h || !h->free)
            continue;
        // Only whole pages after the header: the header stays as it is.
        const uintptr_t from = (reinterpret_cast<uintptr_t>(h) + headerSize + page - 1) & ~(page - 1);
        // Rounded down, so a last page shared with whatever follows the block is left alone.
        const uintptr_t to = (reinterpret_cast<uintptr_t>(h) + headerSize + uintptr_t(h->capacity)) & ~(page - 1);
        if (to > from)
            madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    }
    malloc_trim(0);
}

void MemoryManager::release()
{
    if (!slots)
        return;
    for (int32_t i = 0; i < slotCount; ++i) {
        if (slots[i]) {
            std::free(slots[i]);
            slots[i] = nullptr;
        }
    }
    delete[] slots;
    slots = nullptr;
    reusableBlocks = 0;
}

// Reusable blocks count too, free or in use: 9 right after init.
int32_t MemoryManager::usedSlots() const
{
    int32_t n = 0;
    if (slots)
        for (int32_t i = 0; i < slotCount; ++i)
            n += slots[i] != nullptr;
    return n;
}

bool MemoryManager::isReusableBlock(const void* address) const
{
    if (!slots || !address)
        return false;
    const Header* h = reinterpret_cast<const Header*>(static_cast<const char*>(address) - headerSize);
    return h->reusable != 0;
}
