#include "Units/engine/news/NewsBounds.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool Blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool Letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool OneOf(std::string_view name, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements that never hold others.
bool Empty(std::string_view name)
{
    return OneOf(name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source",
                        "track", "wbr"});
}

// Elements whose end tag a page may leave out: counting them as open would make a page of
// unclosed paragraphs or list items look deep.
bool OptionalEnd(std::string_view name)
{
    return OneOf(name, {"p", "li", "dt", "dd", "tr", "td", "th", "thead", "tbody", "tfoot", "colgroup", "option",
                        "optgroup", "caption"});
}

// Elements whose text is not markup.
bool RawText(std::string_view name)
{
    return OneOf(name, {"script", "style", "title", "textarea"});
}

// Finds word from at on, ignoring case (word is lower case); npos when absent.
size_t FindNoCase(std::string_view text, size_t at, std::string_view word)
{
    for (; at + word.size() <= text.size(); ++at) {
        if (Lower(text[at]) != word[0])
            continue;
        size_t i = 1;
        while (i < word.size() && Lower(text[at + i]) == word[i])
            ++i;
        if (i == word.size())
            return at;
    }
    return std::string_view::npos;
}

// The position after the '>' that ends the tag whose attributes start at at (a quoted value
// may hold '>'); sets selfClosing when the tag ends in "/>". html.size() when it never ends.
size_t EndOfTag(std::string_view html, size_t at, bool& selfClosing)
{
    selfClosing = false;
    while (at < html.size()) {
        const char c = html[at];
        if (c == '>')
            return at + 1;
        if (c == '"' || c == '\'') {
            const size_t end = html.find(c, at + 1);
            if (end == std::string_view::npos)
                return html.size();
            at = end + 1;
            selfClosing = false;
            continue;
        }
        selfClosing = c == '/';
        ++at;
    }
    return html.size();
}

// The tag's name, lower case, from at on; leaves at after it. Names longer than any
// element's are cut: they are counted all the same.
std::string TagName(std::string_view html, size_t& at)
{
    std::string name;
    while (at < html.size() && !Blank(html[at]) && html[at] != '>' && html[at] != '/') {
        if (name.size() < 16)
            name += Lower(html[at]);
        ++at;
    }
    return name;
}

} // namespace

bool NewsPageWithinBounds(std::string_view html)
{
    size_t elements = 0;
    size_t tables = 0;
    // The open elements, innermost last: never more than NewsMaxDepth of them.
    std::vector<std::string> open;
    for (size_t at = 0; (at = html.find('<', at)) != std::string_view::npos;) {
        ++at;
        if (html.substr(at).starts_with("!--")) {
            const size_t end = html.find("-->", at + 3);
            at = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        if (at < html.size() && (html[at] == '!' || html[at] == '?')) {
            const size_t end = html.find('>', at);
            at = end == std::string_view::npos ? html.size() : end + 1;
            continue;
        }
        const bool endTag = at < html.size() && html[at] == '/';
        if (endTag)
            ++at;
        if (at >= html.size() || !Letter(html[at]))
            continue; // a "<" of the text
        const std::string name = TagName(html, at);
        bool selfClosing = false;
        at = EndOfTag(html, at, selfClosing);
        if (endTag) {
            const auto match = std::find(open.rbegin(), open.rend(), name);
            if (match == open.rend())
                continue;
            for (auto closed = open.rbegin(); closed != std::next(match); ++closed)
                tables -= *closed == "table" ? 1 : 0;
            open.erase(std::next(match).base(), open.end());
            continue;
        }
        if (++elements > NewsMaxElements)
            return false;
        if (RawText(name) && !selfClosing) {
            const size_t end = FindNoCase(html, at, "</" + name);
            at = end == std::string_view::npos ? html.size() : end;
            continue;
        }
        if (selfClosing || Empty(name) || OptionalEnd(name))
            continue;
        if (name == "table" && ++tables > NewsMaxTableDepth)
            return false;
        open.push_back(name);
        if (open.size() > NewsMaxDepth)
            return false;
    }
    return true;
}
