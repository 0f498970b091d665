#pragma once
// The engine's allocator: every block is registered in one slot table and given back when the
// engine is released; short-lived buffers of a load (file images, decoded pictures) reuse nine
// large blocks made at init instead of going to the heap each time.

#include <cstdint>

class MessageManager;

class MemoryManager {
public:
    static constexpr int32_t slotCount = 65536;
    static constexpr int32_t reusableCount = 9;
    // The block header lies right in front of the address handed out. Its ten bytes of fields
    // are padded to 16 so that every address handed out is 16-byte aligned.
    static constexpr int32_t headerSize = 16;

    MemoryManager();
    ~MemoryManager();

    // Creates the slot table and the nine reusable blocks (4, 4, 4, 2, 2, 1, 1 MiB, 512, 512 KiB).
    void init(MessageManager& messages);
    // Gives every block and the table back; later free calls do nothing. Safe before init.
    void release();

    // At least size usable bytes, not cleared; never returns none: failure is a fatal error.
    // reusable asks for one of the reusable blocks first (for buffers freed again soon).
    void* allocate(int32_t size, bool reusable);
    // Gives a block back; a reusable block is only marked free. None, or after release: no effect.
    void free(void* address);
    // Called by start-up once the scene is loaded: the pages of the free reusable blocks and the
    // heap's free memory go back to the system (a later use of a block finds zero pages, which it
    // overwrites anyway). A program that runs all day keeps only what it still uses.
    void trim();

    // For tests and diagnostics.
    int32_t usedSlots() const;
    bool isReusableBlock(const void* address) const;

private:
    struct Header {
        int32_t slot;
        int32_t capacity;
        uint8_t reusable;
        uint8_t free;
        uint8_t padding[headerSize - 10];
    };
    static_assert(sizeof(Header) == headerSize, "block header must stay 16 bytes");

    Header* makeBlock(int32_t slot, int32_t capacity, bool reusable);
    static Header* headerOf(void* address) { return reinterpret_cast<Header*>(static_cast<char*>(address) - headerSize); }

    MessageManager* messages;
    Header** slots;
    int32_t reusableBlocks;
};
