/*
 * Picks out of a news page the picture names it may ask for. ImageSources finds each img tag and
 * hands the rest of it to SourceOfTag, which walks the attributes and moves the shared position
 * forward, so the page is scanned once from front to back. NewsPictureNames then passes the
 * sources through SafePictureName and caps the list. IsPictureData is separate and looks at
 * picture bytes instead of names.
 */
#include "Units/engine/news/NewsPage.h"

#include <algorithm>
#include <optional>

namespace {

bool Blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares from at on without regard to ASCII case. The word must already be lower case, and at
// must not exceed the text's size, or the unsigned subtraction wraps.
bool StartsWithNoCase(std::string_view text, size_t at, std::string_view word)
{
    if (text.size() - at < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (Lower(text[at + i]) != word[i])
            return false;
    return true;
}

// Reads the attributes of the tag whose name ends before at; returns the src value, if
// any, and leaves at after the tag.
std::optional<std::string> SourceOfTag(std::string_view html, size_t& at)
{
    std::optional<std::string> source;
    while (at < html.size()) {
        while (at < html.size() && (Blank(html[at]) || html[at] == '/'))
            ++at;
        if (at >= html.size() || html[at] == '>')
            break;
        const size_t nameStart = at;
        while (at < html.size() && !Blank(html[at]) && html[at] != '=' && html[at] != '>' && html[at] != '/')
            ++at;
        std::string name(html.substr(nameStart, at - nameStart));
        std::transform(name.begin(), name.end(), name.begin(), Lower);
        while (at < html.size() && Blank(html[at]))
            ++at;
        // An attribute without a value ends here, and the character that stopped the scan is left
        // for the next round.
        if (at >= html.size() || html[at] != '=')
            continue;
        ++at;
        while (at < html.size() && Blank(html[at]))
            ++at;
        std::string value;
        if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
            const char quote = html[at++];
            const size_t end = html.find(quote, at);
            value = std::string(html.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
            // A quote that is never closed takes the rest of the page as its value, which also
            // ends the scan.
            at = end == std::string_view::npos ? html.size() : end + 1;
        } else {
            const size_t valueStart = at;
            // A slash does not end an unquoted value, so src=img/a.png gives img/a.png.
            while (at < html.size() && !Blank(html[at]) && html[at] != '>')
                ++at;
            value = std::string(html.substr(valueStart, at - valueStart));
        }
        // When src is repeated the first one counts.
        if (name == "src" && !source)
            source = std::move(value);
    }
    return source;
}

} // namespace

bool SafePictureName(std::string_view name)
{
    if (name.empty() || name.front() == '/' || name.find("//") != std::string_view::npos)
        return false;
    // The cast keeps bytes from 0x80 on, as in UTF-8 names, from comparing as negative where char
    // is signed and being refused as control characters.
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == ':' || c == '\\' || c == '?' || c == '#' || c == '%'
            || c == '&')
            return false;
    // Whole segments are compared, so "a/../b" is refused at its second segment while "a..b/c.png"
    // passes.
    for (size_t start = 0;;) {
        const size_t end = name.find('/', start);
        const std::string_view segment = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (segment == ".." || segment == ".")
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

std::vector<std::string> ImageSources(std::string_view html)
{
    std::vector<std::string> sources;
    for (size_t at = 0; (at = html.find('<', at)) != std::string_view::npos;) {
        ++at;
        // The name must end right after img: "<IMG src=" is taken, "<imgs " is not.
        if (!StartsWithNoCase(html, at, "img") || at + 3 >= html.size() || !(Blank(html[at + 3]) || html[at + 3] == '/'))
            continue;
        at += 3;
        std::optional<std::string> source = SourceOfTag(html, at);
        if (source && std::find(sources.begin(), sources.end(), *source) == sources.end())
            sources.push_back(std::move(*source));
    }
    return sources;
}

std::vector<std::string> NewsPictureNames(std::string_view html)
{
    std::vector<std::string> names;
    // Only accepted names count towards the limit; refused ones use up no place.
    for (std::string& source : ImageSources(html))
        if (SafePictureName(source) && names.size() < NewsPictureMaxCount)
            names.push_back(std::move(source));
    return names;
}

bool IsPictureData(std::string_view bytes)
{
    return bytes.starts_with("\x89PNG\r\n\x1A\n") || bytes.starts_with("\xFF\xD8\xFF");
}
