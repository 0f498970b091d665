#include "config/HashTable.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"

namespace {
// 1 followed by the odd primes up to 131: one weight per character position.
const uint32_t weights[32] = {
    1,  3,  5,  7,  11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53,
    59, 61, 67, 71, 73, 79, 83, 89, 97, 101, 103, 107, 109, 113, 127, 131,
};

// Byte to lower case as the C locale has it (only 'A' to 'Z' change). The program never switches
// locale, so this gives what std::tolower gives, without a call and a locale lookup per byte.
struct LowerTable {
    uint8_t map[256];
    constexpr LowerTable() : map()
    {
        for (int c = 0; c < 256; ++c)
            map[c] = uint8_t(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
};
constexpr LowerTable lowerTable;
} // namespace

HashTable::HashTable() : messages(nullptr), memory(nullptr), slotCount(0), slots(nullptr) {}

HashTable::~HashTable()
{
    // The slots belong to the MemoryManager, which gives them back at its own release.
}

void HashTable::init(MessageManager& messageManager, MemoryManager& memoryManager, int32_t count)
{
    release();
    messages = &messageManager;
    memory = &memoryManager;
    slotCount = count > 0 ? count : 1;
    slots = static_cast<Slot*>(memory->allocate(int32_t(sizeof(Slot)) * slotCount, false));
    for (int32_t i = 0; i < slotCount; ++i)
        slots[i].empty = 1;
}

void HashTable::release()
{
    if (slots && memory)
        memory->free(slots);
    slots = nullptr;
    slotCount = 0;
}

uint32_t HashTable::hashOf(const char* key, int32_t count)
{
    uint32_t sum = 0;
    for (int32_t i = 0; i < 32 && key[i]; ++i)
        sum += uint32_t(lowerTable.map[static_cast<unsigned char>(key[i])]) * weights[i];
    return count > 0 ? sum % uint32_t(count) : 0;
}

void HashTable::insert(const char* key, int32_t value)
{
    if (!slots || !key)
        return;
    int32_t home = int32_t(hashOf(key, slotCount));
    int32_t i = home;
    while (!slots[i].empty) {
        i = (i + 1) % slotCount;
        if (i == home) {
            messages->error("Hash Table (size is %d): buffer buffer is overflowed", slotCount);
            return;
        }
    }
    Slot& slot = slots[i];
    slot.empty = 0;
    std::snprintf(slot.key, sizeof(slot.key), "%s", key);
    slot.value = value;
}

int32_t HashTable::findIndex(const char* key) const
{
    if (!slots || !key)
        return -1;
    int32_t home = int32_t(hashOf(key, slotCount));
    int32_t i = home;
    do {
        const Slot& slot = slots[i];
        if (slot.empty)
            return -1;
        // Stored keys are cut to keySize - 1 characters; a longer key never matches one.
        if (strncasecmp(slot.key, key, keySize) == 0)
            return i;
        i = (i + 1) % slotCount;
    } while (i != home);
    return -1;
}

bool HashTable::lookup(const char* key, int32_t& value) const
{
    int32_t i = findIndex(key);
    if (i < 0)
        return false;
    value = slots[i].value;
    return true;
}
