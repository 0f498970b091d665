#include "config/ConfigLine.h"

namespace {

bool endsValue(std::string_view text, size_t at)
{
    return isConfigSpace(text[at]) || (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == '\\');
}

} // namespace

bool isConfigSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Read in place: shortening the runs of white space first would give the same two words, as
// neither holds white space and a run never stands between the two backslashes of a pair.
ConfigLineWords splitConfigLine(std::string_view line)
{
    size_t at = 0;
    while (at < line.size() && (isConfigSpace(line[at]) || line[at] == '\\'))
        ++at;
    const size_t nameStart = at;
    while (at < line.size() && !isConfigSpace(line[at]) && line[at] != '\\')
        ++at;
    ConfigLineWords words;
    words.name = line.substr(nameStart, at - nameStart);

    while (at < line.size() && endsValue(line, at))
        ++at;
    const size_t valueStart = at;
    while (at < line.size() && !endsValue(line, at))
        ++at;
    words.value = line.substr(valueStart, at - valueStart);
    return words;
}

std::string_view configLineAsRead(std::string_view fileLine)
{
    std::string_view text = fileLine.substr(0, fileLine.find('\0'));
    return text.substr(0, text.find("//"));
}
