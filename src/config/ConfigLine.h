#pragma once
// The grammar of one configuration line, "name value", read alike by the registry that carries
// the line out and by the settings writers that look for the lines of their names in a file.

#include <string_view>

// The two words of a line, as views into it.
struct ConfigLineWords {
    // After any white space and backslashes (so "\exit" names exit), up to the next white space
    // or backslash; empty when the line holds nothing else.
    std::string_view name;
    // After the name and any white space, up to the next white space. A doubled backslash counts
    // as white space there, while a single one belongs to the value (so paths with backslashes
    // are values, paths with spaces are not). Empty when the line has no value.
    std::string_view value;
};

// Space, tab, line feed, vertical tab, form feed and carriage return.
bool isConfigSpace(char c);

ConfigLineWords splitConfigLine(std::string_view line);

// A line of a configuration file's bytes (its line feed taken off) as the file reader hands it
// on: up to its first zero byte, and nothing from its first "//" on, which starts a comment.
std::string_view configLineAsRead(std::string_view fileLine);
