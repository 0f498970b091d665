// The "pack" group: build, list, unpack and check pack files. Reading goes through the engine's
// own PackFile, so a pack the tool accepts is one the program accepts.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>
#include <system_error>
#include <vector>

#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "files/PackFile.h"
#include "files/PackWriter.h"
#include "platform/system/OpenFiles.h"

#include "Visible.h"

namespace fs = std::filesystem;

namespace {

int failed(const char* command, const std::string& reason)
{
    std::fprintf(stderr, "palomire-tool: pack %s: %s\n", command, visible(reason).c_str());
    return 1;
}

// The engine's services for reading a pack. The tool keeps no log: a message manager that was
// never initialised writes nothing, and the reason for a refusal comes from PackFile::failure.
struct Reader {
    MessageManager messages;
    MemoryManager memory;
    PackFile pack;

    bool open(const char* path)
    {
        memory.init(messages);
        std::error_code ec;
        std::string full = fs::absolute(path, ec).string();
        if (ec)
            full = path;
        // PackFile takes engine names; a full disk path is one.
        return pack.open(messages, memory, full.c_str());
    }
};

std::string quoted(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == ' ' || c == '\\' || c == '#' || c == '$')
            out += c == '$' ? "$" : "\\";
        out += c;
    }
    return out;
}

struct Source {
    std::string name; // engine form: relative path with backslashes
    std::string path;
};

// Every regular file under root, named by its path relative to root, sorted by name so that a
// tree always gives the same pack. The folders are collected for the dependency file.
bool collect(const fs::path& root, const fs::path& skip, std::vector<Source>& sources,
             std::vector<std::string>& folders, std::string& reason)
{
    std::error_code ec;
    folders.push_back(root.string());
    fs::recursive_directory_iterator it(root, ec), end;
    if (ec) {
        reason = "cannot read folder " + root.string() + ": " + ec.message();
        return false;
    }
    for (; it != end; it.increment(ec)) {
        if (ec) {
            reason = "cannot read folder " + root.string() + ": " + ec.message();
            return false;
        }
        const fs::directory_entry& entry = *it;
        if (entry.is_directory(ec)) {
            folders.push_back(entry.path().string());
            continue;
        }
        if (!entry.is_regular_file(ec))
            continue;
        if (!skip.empty() && fs::equivalent(entry.path(), skip, ec))
            continue;
        std::string relative = entry.path().lexically_relative(root).generic_string();
        if (relative.find('\\') != std::string::npos) {
            reason = "a file name holds a backslash, which separates folders in pack names: " + relative;
            return false;
        }
        std::replace(relative.begin(), relative.end(), '/', '\\');
        sources.push_back({relative, entry.path().string()});
    }
    std::sort(sources.begin(), sources.end(), [](const Source& a, const Source& b) { return a.name < b.name; });
    std::sort(folders.begin(), folders.end());
    // The engine looks names up without regard to case: the second of two such names could
    // never be read.
    std::vector<const std::string*> byFolded;
    for (const Source& source : sources)
        byFolded.push_back(&source.name);
    std::sort(byFolded.begin(), byFolded.end(),
              [](const std::string* a, const std::string* b) { return strcasecmp(a->c_str(), b->c_str()) < 0; });
    for (size_t i = 1; i < byFolded.size(); ++i)
        if (strcasecmp(byFolded[i - 1]->c_str(), byFolded[i]->c_str()) == 0) {
            reason = *byFolded[i - 1] + " and " + *byFolded[i] + " differ only in letter case";
            return false;
        }
    return true;
}

int create(int argc, char** argv)
{
    std::vector<const char*> positional;
    const char* depfile = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--depfile") == 0 && i + 1 < argc)
            depfile = argv[++i];
        else
            positional.push_back(argv[i]);
    }
    if (positional.size() != 2)
        return failed("create", "usage: pack create OUT.pak DIR [--depfile FILE]");
    fs::path out = positional[0];
    fs::path root = positional[1];
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        return failed("create", "not a folder: " + root.string());

    std::vector<Source> sources;
    std::vector<std::string> folders;
    std::string reason;
    fs::path skip = fs::exists(out, ec) ? out : fs::path();
    if (!collect(root, skip, sources, folders, reason))
        return failed("create", reason);

    if (out.has_parent_path())
        fs::create_directories(out.parent_path(), ec);
    PackWriter writer;
    for (const Source& source : sources)
        if (!writer.addFile(source.name, source.path))
            return failed("create", writer.error());
    if (!writer.write(out.string()))
        return failed("create", writer.error());

    if (depfile) {
        // For the build: the pack is remade when a packed file or the set of files changes.
        FILE* d = std::fopen(depfile, "w");
        if (!d)
            return failed("create", std::string("cannot write ") + depfile);
        std::fprintf(d, "%s:", quoted(fs::absolute(out, ec).string()).c_str());
        for (const std::string& folder : folders)
            std::fprintf(d, " \\\n  %s", quoted(fs::absolute(folder, ec).string()).c_str());
        for (const Source& source : sources)
            std::fprintf(d, " \\\n  %s", quoted(fs::absolute(source.path, ec).string()).c_str());
        std::fprintf(d, "\n");
        std::fclose(d);
    }
    std::printf("%s: %d files\n", out.string().c_str(), writer.entryCount());
    return 0;
}

int list(int argc, char** argv)
{
    if (argc != 2)
        return failed("list", "usage: pack list PAK");
    Reader reader;
    if (!reader.open(argv[1]))
        return failed("list", reader.pack.failure());
    for (int32_t i = 0; i < reader.pack.fileCount(); ++i)
        std::printf("%s\t%d\n", visible(reader.pack.entryName(i)).c_str(), reader.pack.entrySize(i));
    return 0;
}

// A pack name as a path under the target folder. Names that could leave it (a ".." part, a
// part with '/') are refused; empty parts from doubled backslashes are dropped, as the engine's
// lookup treats them as one.
bool safeRelativePath(const std::string& name, fs::path& relative)
{
    relative.clear();
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('\\', start);
        if (end == std::string::npos)
            end = name.size();
        std::string part = name.substr(start, end - start);
        if (part == "." || part == ".." || part.find('/') != std::string::npos)
            return false;
        if (!part.empty())
            relative /= part;
        start = end + 1;
    }
    return !relative.empty();
}

int extract(int argc, char** argv)
{
    if (argc != 3)
        return failed("extract", "usage: pack extract PAK DIR");
    Reader reader;
    if (!reader.open(argv[1]))
        return failed("extract", reader.pack.failure());
    fs::path root = argv[2];
    PackFile& pack = reader.pack;

    std::vector<fs::path> targets(size_t(pack.fileCount()));
    for (int32_t i = 0; i < pack.fileCount(); ++i)
        if (!safeRelativePath(pack.entryName(i), targets[size_t(i)]))
            return failed("extract", std::string("entry name would leave the folder: ") + pack.entryName(i));

    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < pack.fileCount(); ++i) {
        fs::path target = root / targets[size_t(i)];
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        bytes.resize(size_t(pack.entrySize(i)));
        try {
            pack.readEntry(i, bytes.data());
        } catch (const SFileErrorExceptionStruct& failure) {
            return failed("extract", failure.text);
        }
        // A link standing at a file's name is not written through.
        FILE* f = platform::openWritableStream(target.string().c_str(), false);
        bool ok = f && (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
        if (f && std::fclose(f) != 0)
            ok = false;
        if (!ok)
            return failed("extract", "cannot write " + target.string());
    }
    std::printf("%s: %d files extracted to %s\n", argv[1], pack.fileCount(), root.string().c_str());
    return 0;
}

int verify(int argc, char** argv)
{
    if (argc != 2)
        return failed("verify", "usage: pack verify PAK");
    Reader reader;
    if (!reader.open(argv[1]))
        return failed("verify", reader.pack.failure());
    PackFile& pack = reader.pack;
    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < pack.fileCount(); ++i) {
        bytes.resize(size_t(pack.entrySize(i)));
        try {
            if (!pack.readEntry(i, bytes.data()))
                return failed("verify", std::string("cannot read ") + pack.entryName(i));
        } catch (const SFileErrorExceptionStruct& failure) {
            return failed("verify", std::string(pack.entryName(i)) + ": " + failure.text);
        }
    }
    std::printf("%s: %d files, all readable\n", argv[1], pack.fileCount());
    return 0;
}

} // namespace

int runPackCommand(int argc, char** argv)
{
    const char* command = argv[0];
    if (std::strcmp(command, "create") == 0)
        return create(argc, argv);
    if (std::strcmp(command, "list") == 0)
        return list(argc, argv);
    if (std::strcmp(command, "extract") == 0)
        return extract(argc, argv);
    if (std::strcmp(command, "verify") == 0)
        return verify(argc, argv);
    std::fprintf(stderr, "palomire-tool: pack: unknown command \"%s\" (palomire-tool --help lists them)\n", command);
    return 1;
}
