#include "files/PackWriter.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "files/PackFormat.h"
#include "platform/system/OpenFiles.h"

namespace {

// Lowest byte first, whatever the machine's order: 300 goes out as 2C 01 00 00 in hex.
void putLittleEndian32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void mask(uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        bytes[i] ^= packMask;
}

// Masks the caller's buffer in place, so its contents are no longer plain afterwards. An empty
// buffer counts as written.
bool writeMasked(FILE* out, std::vector<uint8_t>& bytes)
{
    if (bytes.empty())
        return true;
    mask(bytes.data(), bytes.size());
    return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
}

} // namespace

bool PackWriter::checkName(const std::string& name)
{
    if (name.empty()) {
        failure = "an entry needs a name";
        return false;
    }
    // The length byte also counts the terminating zero: 254 characters give 255, the largest value
    // it can hold.
    if (name.size() > size_t(packNameLimit)) {
        failure = "name longer than " + std::to_string(packNameLimit) + " characters: " + name;
        return false;
    }
    // The reader treats names as zero-terminated strings and would see such a name cut short.
    if (name.find('\0') != std::string::npos) {
        failure = "name with a zero byte";
        return false;
    }
    return true;
}

bool PackWriter::addBytes(const std::string& name, const std::vector<uint8_t>& bytes)
{
    if (!checkName(name))
        return false;
    Piece piece;
    piece.name = name;
    piece.data = bytes;
    // diskPath stays empty, which is how writeTo recognises a piece held in memory.
    piece.size = bytes.size();
    pieces.push_back(std::move(piece));
    return true;
}

bool PackWriter::addFile(const std::string& name, const std::string& diskPath)
{
    if (!checkName(name))
        return false;
    struct stat st;
    // The size measured here goes into the directory, so the file must keep it until the pack is
    // written. An empty path fails stat and so cannot be mistaken for a piece in memory.
    if (stat(diskPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        failure = "cannot read " + diskPath;
        return false;
    }
    Piece piece;
    piece.name = name;
    piece.diskPath = diskPath;
    piece.size = uint64_t(st.st_size);
    pieces.push_back(std::move(piece));
    return true;
}

bool PackWriter::writeTo(FILE* out)
{
    // Directory: count, name records (length byte counting the zero), entry records.
    std::vector<uint8_t> directory;
    putLittleEndian32(directory, uint32_t(pieces.size()));
    for (const Piece& piece : pieces) {
        directory.push_back(uint8_t(piece.name.size() + 1));
        directory.insert(directory.end(), piece.name.begin(), piece.name.end());
        directory.push_back(0);
    }
    // Taken before the entry records are appended, so their 8 bytes each are added separately. One
    // piece "a.txt" of 10 bytes has a directory of 4 + 7 = 11 bytes so far, its data starts at 13
    // + 11 + 8 = 32, and the loop ends with offset 42, the pack's total size.
    uint64_t offset = uint64_t(packHeaderSize) + directory.size() + uint64_t(packEntrySize) * pieces.size();
    for (const Piece& piece : pieces) {
        putLittleEndian32(directory, uint32_t(offset));
        putLittleEndian32(directory, uint32_t(piece.size));
        offset += piece.size;
    }
    // The reader holds sizes and positions in 32-bit signed numbers.
    if (offset > uint64_t(INT32_MAX)) {
        failure = "the pack would exceed " + std::to_string(INT32_MAX) + " bytes";
        return false;
    }

    std::vector<uint8_t> header;
    putLittleEndian32(header, uint32_t(offset));
    header.insert(header.end(), packMagic, packMagic + sizeof(packMagic));
    putLittleEndian32(header, uint32_t(packVersion));
    // The header goes out unmasked because the reader checks it before it starts unmasking.
    if (std::fwrite(header.data(), 1, header.size(), out) != header.size() || !writeMasked(out, directory)) {
        failure = "write failed";
        return false;
    }

    std::vector<uint8_t> chunk;
    for (Piece& piece : pieces) {
        if (piece.diskPath.empty()) {
            // A copy, because writeMasked alters its buffer and the piece should keep its plain
            // bytes for another write.
            chunk = piece.data;
            if (!writeMasked(out, chunk)) {
                failure = "write failed";
                return false;
            }
            continue;
        }
        FILE* in = std::fopen(piece.diskPath.c_str(), "rb");
        if (!in) {
            failure = "cannot read " + piece.diskPath;
            return false;
        }
        uint64_t left = piece.size;
        bool ok = true;
        while (ok && left > 0) {
            // Copies in blocks of at most 65536 bytes: a file of 150000 goes as 65536, 65536 and
            // 18928. The mask is the same for every byte, so block borders do not affect it.
            chunk.resize(size_t(left < 65536 ? left : 65536));
            // A short read means the file no longer supplies its measured size; going on would
            // shift the data behind it away from its offsets.
            ok = std::fread(chunk.data(), 1, chunk.size(), in) == chunk.size();
            if (!ok) {
                failure = piece.diskPath + " changed while the pack was written";
                break;
            }
            left -= chunk.size();
            ok = writeMasked(out, chunk);
            if (!ok)
                failure = "write failed";
        }
        // More bytes than measured also means the file changed under us.
        if (ok && std::fgetc(in) != EOF) {
            failure = piece.diskPath + " changed while the pack was written";
            ok = false;
        }
        std::fclose(in);
        if (!ok)
            return false;
    }
    return true;
}

bool PackWriter::write(const std::string& diskPath)
{
    std::string partial = diskPath + ".partial";
    // Never through a link standing at the partial file's name.
    FILE* out = platform::openWritableStream(partial.c_str(), false);
    if (!out) {
        failure = "cannot create " + partial;
        return false;
    }
    bool ok = writeTo(out);
    // On the disk before it takes the old pack's name, so that a crash leaves one or the other.
    if (ok && (std::fflush(out) != 0 || fsync(fileno(out)) != 0)) {
        failure = "write failed";
        ok = false;
    }
    if (std::fclose(out) != 0 && ok) {
        failure = "write failed";
        ok = false;
    }
    if (ok && std::rename(partial.c_str(), diskPath.c_str()) != 0) {
        failure = "cannot create " + diskPath;
        ok = false;
    }
    if (!ok)
        unlink(partial.c_str());
    return ok;
}
