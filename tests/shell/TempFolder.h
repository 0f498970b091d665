/*
 * Creates a uniquely named directory in the constructor, deletes it with its contents in the
 * destructor, and reads or writes whole files as byte strings in between. path() stays empty when
 * the directory could not be made.
 */
#pragma once
// A private folder under $TMPDIR (or /tmp) for one test, removed with everything in it.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class TempFolder {
public:
    TempFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/palomire-shell-XXXXXX";
        // mkdtemp replaces the X's in place, so it gets a writable, zero-terminated copy of the
        // pattern.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()))
            folder = name.data();
    }
    ~TempFolder()
    {
        // Passing an error_code keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    }
    const std::string& path() const { return folder; }
    std::string operator/(const std::string& name) const { return folder + "/" + name; }

private:
    std::string folder;
};

inline std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeAll(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline bool exists(const std::string& path)
{
    return std::filesystem::exists(path);
}
