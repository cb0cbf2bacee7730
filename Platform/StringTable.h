#pragma once
// The text of a string table as the project writes it (Resources/strings/lang*.txt): line k
// is offset k from the language's base; a line "@N text" puts text at offset N, and the
// lines after it count on from N + 1.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TableText {
    int32_t offset;
    std::string text;
};

// The table's texts in the order written. Throws Exception for an "@" line without a
// number and a space.
std::vector<TableText> ParseStringTable(std::string_view content);
