#pragma once
// How much page the window is asked to lay out. The news browser lays a page out on the
// window thread, at a cost that grows with the number of elements and, for tables inside
// tables, doubles with each level: 16 nested tables take seconds, 30 would take hours, and
// once the layout runs nothing stops it. So the browser never reads the page as the server
// sent it: the page is read here as a browser reads HTML (NewsTokens.h) and written anew,
// from a fixed set of elements and attributes, every element closed, every value quoted,
// every "<", ">" and stray "&" of the text escaped. The browser then finds in it exactly the
// elements counted here. A page beyond these bounds is not shown at all, as if the release
// had none.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

constexpr size_t NewsMaxElements = 5000; // elements, those a browser would add included
constexpr size_t NewsMaxDepth = 32;      // elements open inside one another
constexpr size_t NewsMaxTableDepth = 4;  // tables open inside one another

// The page as the news frame is handed it; nullopt when it goes beyond the bounds.
//   kept:     headings, paragraphs, lists, tables, links, pictures, line breaks, rules and
//             the inline elements of text (b, i, u, em, strong, span, font, code...), with
//             the attributes that place or colour them (align, dir, href, src, alt, sizes
//             and spans of a few digits...)
//   dropped:  every other element's tags (html, head, body, forms...) with their text kept;
//             script, style, title, textarea and the like with their text; comments;
//             style attributes and any value that is not of its attribute's form
// Where a browser would close or open an element the page leaves out (a paragraph before a
// list, a list item before the next, a cell of a table without a row, an end tag that
// closes what was opened inside it), the page written says so itself.
std::optional<std::string> ShownNewsPage(std::string_view html);
