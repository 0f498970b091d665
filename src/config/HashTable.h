#pragma once
// Names to 32-bit values with case-blind keys: open addressing over a fixed slot array from the
// MemoryManager, linear probing with wrap-around, no removal. The Config keeps its entry
// indices here.

#include <cstdint>

class MessageManager;
class MemoryManager;

class HashTable {
public:
    static constexpr int32_t keySize = 259; // longer keys are cut to 258 characters

    HashTable();
    ~HashTable();
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;

    // Allocates slotCount empty slots (not reusable).
    void init(MessageManager& messages, MemoryManager& memory, int32_t slotCount);
    // Gives the slots back; safe before init and twice.
    void release();

    // Takes the first free slot from the key's home slot on. An equal key already present is not
    // looked for. A full table reports "Hash Table (size is %d): buffer buffer is overflowed".
    void insert(const char* key, int32_t value);
    // Slot holding key (any case), or -1.
    int32_t findIndex(const char* key) const;
    // The value stored with key; false, with value untouched, when key is absent.
    bool lookup(const char* key, int32_t& value) const;

    // Home slot of key: lower-case bytes times the weights of their position, summed over the
    // first 32 characters, modulo the slot count.
    static uint32_t hashOf(const char* key, int32_t slotCount);
    int32_t size() const { return slotCount; }

private:
    struct Slot {
        uint8_t empty;
        char key[keySize];
        int32_t value;
    };

    MessageManager* messages;
    MemoryManager* memory;
    int32_t slotCount;
    Slot* slots;
};
