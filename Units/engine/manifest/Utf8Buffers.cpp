/*
 * Converts whole strings first, then warns, then cuts, so the warning from either direction shows
 * the text at its full length.
 */
#include "Units/engine/manifest/Utf8Buffers.h"

#include "Units/engine/texts/MessageTexts.h"

namespace {

void WarnTooLong(const String& input, BoxTeller& boxes)
{
    boxes.Tell({MsgTextTooLong + (u"\"" + input + u"\""), u"Warning", MsgIcon::Warning});
}

bool IsUtf8Continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

String FromUtf8(std::string_view utf8, BoxTeller& boxes)
{
    if (utf8.empty())
        return String();
    String out = Utf8ToUtf16(utf8);
    constexpr size_t room = FromUtf8Capacity - 1;
    // At exactly 8191 units the text is told but kept whole; at 8192 it is also cut.
    if (out.size() >= room) {
        WarnTooLong(out, boxes);
        if (out.size() > room) {
            size_t cut = room;
            // Never split a surrogate pair.
            if (out[cut - 1] >= 0xD800 && out[cut - 1] <= 0xDBFF)
                --cut;
            out.resize(cut);
        }
    }
    return out;
}

std::string ToUtf8(const String& text, BoxTeller& boxes)
{
    if (text.empty())
        return std::string();
    std::string out = Utf16ToUtf8(text);
    constexpr size_t room = ToUtf8Capacity - 1;
    if (out.size() >= room) {
        WarnTooLong(text, boxes);
        if (out.size() > room) {
            size_t cut = room;
            // out[cut] is the first byte dropped: while it continues a character, the cut moves
            // back to the lead byte. A three-byte character starting at 4094 moves it from 4095 to
            // 4094.
            while (cut > 0 && IsUtf8Continuation(out[cut]))
                --cut;
            out.resize(cut);
        }
    }
    return out;
}
