#pragma once
// Builds a pack file (layout in files/PackFormat.h) from named pieces: bytes in memory or files
// on disk. The data tool packs the generated data tree with it; tests build fixtures with it.

#include <cstdint>
#include <string>
#include <vector>

class PackWriter {
public:
    // Adds bytes under name (engine form with backslashes, at most 254 characters). Entries are
    // written in the order they were added. False, with error() set, for an unusable name.
    bool addBytes(const std::string& name, const std::vector<uint8_t>& bytes);
    // Adds the file at diskPath under name; its bytes are read when the pack is written.
    bool addFile(const std::string& name, const std::string& diskPath);

    // Writes the pack to diskPath (through a temporary file, renamed at the end, so a failed run
    // leaves no half pack). False, with error() set, when it cannot.
    bool write(const std::string& diskPath);

    int32_t entryCount() const { return int32_t(pieces.size()); }
    const std::string& error() const { return failure; }

private:
    struct Piece {
        std::string name;
        std::string diskPath; // empty: the bytes are in data
        std::vector<uint8_t> data;
        uint64_t size = 0;
    };

    bool checkName(const std::string& name);
    bool writeTo(FILE* out);

    std::vector<Piece> pieces;
    std::string failure;
};
