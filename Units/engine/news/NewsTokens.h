#pragma once
// The news page read as a browser reads HTML: text, start tags with their attributes and end
// tags, in order. Comments, declarations and processing instructions are skipped; a "<" that
// does not open a tag (a blank, a digit, a line end after it) is text; a quoted attribute
// value runs to its closing quote, ">" included; a tag the page leaves unended at its end is
// no tag. The text of script, style, title, textarea, xmp, iframe, noembed, noframes and
// noscript runs to its end tag (to the page's end without one) and is not markup:
// ReadNewsTokens skips it with its element. Linear in the page's size.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct NewsToken {
    enum class Kind { Text, StartTag, EndTag };
    Kind kind = Kind::Text;
    // The text as written (character references left as they are), or the tag's name in
    // lower case.
    std::string_view text;
    // A start tag's attributes: names in lower case, values as written between the quotes.
    std::vector<std::pair<std::string, std::string_view>> attributes;
    bool selfClosing = false;
};

// Hands each token of html to take, in order, until take returns false. A token's views
// last until take returns.
void ReadNewsTokens(std::string_view html, const std::function<bool(const NewsToken&)>& take);
