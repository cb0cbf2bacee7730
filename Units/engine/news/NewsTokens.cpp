#include "Units/engine/news/NewsTokens.h"

#include <algorithm>
#include <initializer_list>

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

std::string LowerCase(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
    return lower;
}

bool OneOf(std::string_view name, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements whose content is text up to their end tag, never markup.
bool RawText(std::string_view name)
{
    return OneOf(name, {"script", "style", "title", "textarea", "xmp", "iframe", "noembed", "noframes", "noscript"});
}

// Where the end tag "</name" (any case, followed by a blank, "/" or ">") starts from at on;
// html.size() when there is none.
size_t EndTagOf(std::string_view html, size_t at, std::string_view name)
{
    for (; (at = html.find("</", at)) != std::string_view::npos; at += 2) {
        const size_t after = at + 2 + name.size();
        if (after > html.size())
            break;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = Lower(html[at + 2 + i]) == name[i];
        if (same && (after == html.size() || Blank(html[after]) || html[after] == '/' || html[after] == '>'))
            return at;
    }
    return html.size();
}

// Reads a tag's attributes from at on, up to and including its ">". False when the page
// ends first: then the tag is no tag.
bool ReadAttributes(std::string_view html, size_t& at, NewsToken& token)
{
    while (at < html.size()) {
        const char c = html[at];
        if (Blank(c)) {
            ++at;
            continue;
        }
        if (c == '>') {
            ++at;
            return true;
        }
        if (c == '/') {
            ++at;
            token.selfClosing = at < html.size() && html[at] == '>';
            continue;
        }
        // A name runs to a blank, "/", ">" or "=" (an "=" first is part of it).
        const size_t nameStart = at++;
        while (at < html.size() && !Blank(html[at]) && html[at] != '/' && html[at] != '>' && html[at] != '=')
            ++at;
        std::string name = LowerCase(html.substr(nameStart, at - nameStart));
        size_t next = at;
        while (next < html.size() && Blank(html[next]))
            ++next;
        std::string_view value;
        if (next < html.size() && html[next] == '=') {
            ++next;
            while (next < html.size() && Blank(html[next]))
                ++next;
            if (next < html.size() && (html[next] == '"' || html[next] == '\'')) {
                const size_t end = html.find(html[next], next + 1);
                if (end == std::string_view::npos)
                    return false;
                value = html.substr(next + 1, end - next - 1);
                next = end + 1;
            } else {
                const size_t valueStart = next;
                while (next < html.size() && !Blank(html[next]) && html[next] != '>')
                    ++next;
                value = html.substr(valueStart, next - valueStart);
            }
            at = next;
        }
        token.selfClosing = false;
        if (std::none_of(token.attributes.begin(), token.attributes.end(), [&](const auto& a) { return a.first == name; }))
            token.attributes.emplace_back(std::move(name), value);
    }
    return false;
}

} // namespace

void ReadNewsTokens(std::string_view html, const std::function<bool(const NewsToken&)>& take)
{
    size_t text = 0; // where the text not yet handed over starts
    size_t at = 0;
    const auto flushText = [&](size_t end) {
        if (end <= text)
            return true;
        NewsToken token;
        token.text = html.substr(text, end - text);
        return take(token);
    };
    while ((at = html.find('<', at)) != std::string_view::npos) {
        const size_t open = at;
        const std::string_view rest = html.substr(open + 1);
        if (rest.starts_with("!--")) {
            if (!flushText(open))
                return;
            // "<!-->" and "<!--->" end at once, as browsers read them.
            size_t end = html.find("-->", open + 2);
            const size_t bang = html.find("--!>", open + 4);
            if (bang != std::string_view::npos && (end == std::string_view::npos || bang < end))
                end = bang + 1;
            at = text = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        if (rest.starts_with("!") || rest.starts_with("?") || (rest.starts_with("/") && rest.size() > 1 && !Letter(rest[1]))) {
            if (!flushText(open))
                return;
            // A declaration, an instruction or "</" before no name: skipped to its ">".
            const size_t end = html.find('>', open + 1);
            at = text = end == std::string_view::npos ? html.size() : end + 1;
            continue;
        }
        const bool endTag = rest.starts_with("/");
        const size_t nameStart = open + (endTag ? 2 : 1);
        if (nameStart >= html.size() || !Letter(html[nameStart])) {
            ++at; // a "<" of the text
            continue;
        }
        size_t nameEnd = nameStart;
        while (nameEnd < html.size() && !Blank(html[nameEnd]) && html[nameEnd] != '/' && html[nameEnd] != '>')
            ++nameEnd;
        const std::string name = LowerCase(html.substr(nameStart, nameEnd - nameStart));
        NewsToken token;
        token.kind = endTag ? NewsToken::Kind::EndTag : NewsToken::Kind::StartTag;
        token.text = name;
        size_t after = nameEnd;
        if (!ReadAttributes(html, after, token)) {
            // Unended at the page's end: neither a tag nor text.
            flushText(open);
            return;
        }
        if (!flushText(open))
            return;
        if (endTag)
            token.attributes.clear();
        at = text = after;
        if (!endTag && RawText(name)) {
            // The element and its text go; so does its end tag.
            const size_t end = EndTagOf(html, after, name);
            at = text = end;
            if (end < html.size()) {
                NewsToken closing;
                closing.kind = NewsToken::Kind::EndTag;
                ReadAttributes(html, at = end + 2 + name.size(), closing);
                text = at;
            }
            continue;
        }
        if (!take(token))
            return;
    }
    flushText(html.size());
}
