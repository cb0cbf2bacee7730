// resedit: puts resources into an executable's appended resource archive.
//
//   resedit EXE [--raw ID|NAME FILE]... [--strings BASE FILE]...
//
// --raw stores FILE as raw data under an integer identifier or a name; --strings stores
// the UTF-8 string table FILE as the language of base BASE (Platform/StringTable.h): its
// positional run, and the project's own texts in "@N" blocks from offset 1000 on.
#include "Platform/Digits.h"
#include "Platform/Exception.h"
#include "Platform/Files.h"
#include "Platform/ResourceArchive.h"
#include "Platform/StringTable.h"
#include "Platform/Strings.h"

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
                for (const TableText& text : ParseStringTable(content)) {
                    const int32_t stringId = StringId(id, text.offset);
                    if (stringId < 0)
                        throw Exception("offset " + std::to_string(text.offset) + " of " + argv[i + 2] + " lies outside the language's run (0 to " +
                                        std::to_string(LanguageRun - 1) + ") and its own texts (" + std::to_string(OwnTextsStart) +
                                        " to " + std::to_string(LanguageSpan - 1) + ")");
                    archive.Put(ResourceKey::Str(stringId), text.text);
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
