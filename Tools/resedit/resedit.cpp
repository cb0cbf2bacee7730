// resedit: puts resources into an executable's appended resource archive.
//
//   resedit EXE [--raw ID|NAME FILE]... [--strings BASE FILE]...
//
// --raw stores FILE as raw data under an integer identifier or a name; --strings stores
// line k of the UTF-8 text FILE (counted from 0) as string BASE + k. A line "@N text"
// stores text as string BASE + N and the lines after it count on from there, so a table
// keeps its run of positional texts and adds blocks of its own further on.
#include "Platform/Digits.h"
#include "Platform/Exception.h"
#include "Platform/Files.h"
#include "Platform/ResourceArchive.h"

#include <optional>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool ParseInt(const std::string& text, int32_t& value)
{
    const std::optional<int32_t> number = ParseDecimal<int32_t>(text);
    value = number.value_or(value);
    return number.has_value();
}

int Usage()
{
    std::fprintf(stderr, "usage: resedit EXE [--raw ID|NAME FILE]... [--strings BASE FILE]...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    try {
        const std::string exe = argv[1];
        ResourceArchive archive = ResourceArchive::ReadFrom(exe);
        for (int i = 2; i < argc; i += 3) {
            if (i + 2 >= argc)
                return Usage();
            const std::string option = argv[i];
            const std::string key = argv[i + 1];
            const std::string content = ReadWholeFile(argv[i + 2]);
            int32_t id = 0;
            if (option == "--raw") {
                archive.Put(ParseInt(key, id) ? ResourceKey::Raw(id) : ResourceKey::Raw(key), content);
            } else if (option == "--strings") {
                if (!ParseInt(key, id))
                    return Usage();
                const int32_t base = id;
                size_t start = 0;
                for (int32_t line = id; start < content.size(); ++line) {
                    size_t end = content.find('\n', start);
                    if (end == std::string::npos)
                        end = content.size();
                    std::string text = content.substr(start, end - start);
                    start = end + 1;
                    if (text.starts_with('@')) {
                        const size_t space = text.find(' ');
                        int32_t offset = 0;
                        if (space == std::string::npos || !ParseInt(text.substr(1, space - 1), offset))
                            throw Exception("a line \"@N text\" needs a number and a space: " + text);
                        line = base + offset;
                        text.erase(0, space + 1);
                    }
                    archive.Put(ResourceKey::Str(line), text);
                }
            } else {
                return Usage();
            }
        }
        archive.WriteTo(exe);
    } catch (const Exception& e) {
        std::fprintf(stderr, "resedit: %s\n", e.what());
        return 1;
    }
    return 0;
}
