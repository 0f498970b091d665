#pragma once
// The pack file layout shared by the reader (PackFile) and the writer (PackWriter).
//
//   0  total size (u32, equals the file's size)   4  magic "VNPAK"   9  version (i32, 100)
//   13 to the end, every byte exclusive-or'ed with packMask:
//      file count N (i32), N name records (length byte L, then L bytes ending with the name's
//      zero), N entry records (offset u32 from the start of the pack, size u32), file data.

#include <cstdint>

constexpr uint8_t packMask = 0x5C;
constexpr char packMagic[5] = {'V', 'N', 'P', 'A', 'K'};
constexpr int32_t packVersion = 100;
constexpr int32_t packHeaderSize = 13;
constexpr int32_t packEntrySize = 8;
// A name record's length byte counts the terminating zero, so a stored name has at most 254
// characters.
constexpr int32_t packNameLimit = 254;
