/*
 * Cuts the content at line feeds and gives each line the running offset, which an "@" line sets
 * anew.
 */
#include "Platform/StringTable.h"

#include "Platform/Digits.h"
#include "Platform/Exception.h"

#include <optional>

std::vector<TableText> ParseStringTable(std::string_view content)
{
    std::vector<TableText> texts;
    int32_t offset = 0;
    for (size_t start = 0; start < content.size(); ++offset) {
        size_t end = content.find('\n', start);
        if (end == std::string_view::npos)
            end = content.size();
        std::string_view text = content.substr(start, end - start);
        // Without a last line feed this lands past the end, which also ends the loop; a final line
        // feed adds no empty text.
        start = end + 1;
        if (text.starts_with('@')) {
            const size_t space = text.find(' ');
            // In "@12 Play" space is 3, so the digits are substr(1, 2) and "Play" remains; the
            // next line gets 13.
            const std::optional<int32_t> number =
                space == std::string_view::npos ? std::nullopt : ParseDecimal<int32_t>(text.substr(1, space - 1));
            if (!number)
                throw Exception("a line \"@N text\" needs a number and a space: " + std::string(text));
            offset = *number;
            text.remove_prefix(space + 1);
        }
        texts.push_back({offset, std::string(text)});
    }
    return texts;
}
