// palomire-tool: the data tool. "palomire-tool <group> <command> ARGS"; each group lives in its
// own <Group>Commands.cpp and is one line of the table below. Exit status 0 on success, 1 with
// one line on stderr on failure.

#include <cstdio>
#include <cstring>

#include "base/log/MessageManager.h"
#include "files/File.h"

// Picks a command in two steps: the first word selects a row of the group table, and that row's
// function receives the remaining words and chooses the command itself. The same table supplies
// the help text, for the whole tool or for one group. An engine exception that leaves a group's
// function is caught in main and becomes its error line.
int runPackCommand(int argc, char** argv);
int runImageCommand(int argc, char** argv);
int runModelCommand(int argc, char** argv);

#include "Visible.h"

namespace {

struct Group {
    const char* name;
    int (*run)(int argc, char** argv); // argv[0] is the command word
    const char* commands;              // one command per line, for --help
};

// Names are compared exactly, in table order. A group called "help" could not be reached, because
// main tests for the help words first.
const Group groups[] = {
    {"pack", runPackCommand,
     "create OUT.pak DIR [--depfile FILE]  pack every file under DIR, names relative to DIR\n"
     "list PAK                             name and size of each entry\n"
     "extract PAK DIR                      write every entry under DIR\n"
     "verify PAK                           check the pack and that every entry reads back\n"},
    {"image", runImageCommand,
     "convert IN OUT   picture IN to OUT, formats by extension (igf, tga, jpg)\n"
     "info FILE        width, height and bits per pixel of a picture\n"},
    {"model", runModelCommand, "info FILE               counts, flags, meshes, bounds and the shader file's descriptions\nimport IN.obj OUT.mlf   a Wavefront OBJ and its MTL texture names as a model and its shader file\n"},
};

void printCommands(FILE* out, const Group& group)
{
    const char* line = group.commands;
    while (*line) {
        const char* end = std::strchr(line, '\n');
        // The last line may lack its newline; its length then runs to the terminating zero. The
        // precision in the format below stops the print at this length, since the text goes on
        // with the next command.
        int length = end ? int(end - line) : int(std::strlen(line));
        std::fprintf(out, "  palomire-tool %s %.*s\n", group.name, length, line);
        // Without a newline this lands on the terminating zero, which ends the loop.
        line = end ? end + 1 : line + length;
    }
}

void printHelp(FILE* out)
{
    std::fprintf(out, "usage: palomire-tool <group> <command> ARGS\n       palomire-tool --help\n\ngroups:\n");
    for (const Group& group : groups) {
        std::fprintf(out, "%s\n", group.name);
        printCommands(out, group);
    }
}

bool isHelp(const char* word)
{
    return std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0 || std::strcmp(word, "help") == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "palomire-tool: no group given (palomire-tool --help lists them)\n");
        return 1;
    }
    if (isHelp(argv[1])) {
        printHelp(stdout);
        return 0;
    }
    for (const Group& group : groups) {
        if (std::strcmp(group.name, argv[1]) != 0)
            continue;
        // Must come before argv[2] is read, here and in the error messages below.
        if (argc < 3) {
            std::fprintf(stderr, "palomire-tool: %s: no command given (palomire-tool --help lists them)\n", group.name);
            return 1;
        }
        if (isHelp(argv[2])) {
            std::printf("%s\n", group.name);
            printCommands(stdout, group);
            return 0;
        }
        // The engine's own failures end a command with their text, like any other failure.
        try {
            // Drops the program and group words: "palomire-tool pack list a.pak" has argc 4 and
            // arrives as argc 2 with argv[0] "list". Any nonzero result becomes exit status 1.
            return group.run(argc - 2, argv + 2) == 0 ? 0 : 1;
        } catch (const SFatalErrorExceptionStruct& failure) {
            std::fprintf(stderr, "palomire-tool: %s %s: %s\n", group.name, argv[2], visible(failure.text).c_str());
        } catch (const SFileErrorExceptionStruct& failure) {
            std::fprintf(stderr, "palomire-tool: %s %s: %s\n", group.name, argv[2], visible(failure.text).c_str());
        }
        // Reached only after a catch, since the try block itself returns.
        return 1;
    }
    std::fprintf(stderr, "palomire-tool: unknown group \"%s\" (palomire-tool --help lists them)\n", argv[1]);
    return 1;
}
