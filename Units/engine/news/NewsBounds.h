#pragma once
// How much page the window is asked to lay out. The news browser lays a page out on the
// window thread, at a cost that grows with the number of elements and, for tables inside
// tables, doubles with each level: 16 nested tables take seconds, 30 would take hours. A
// page beyond these bounds is not shown at all, as if the release had none.
#include <cstddef>
#include <string_view>

constexpr size_t NewsMaxElements = 5000; // start tags, of any element
constexpr size_t NewsMaxDepth = 32;      // elements open inside one another
constexpr size_t NewsMaxTableDepth = 4;  // tables open inside one another

// True when html stays within the bounds above. A cheap scan of the tags, linear in the
// page's size: comments, declarations and the text of script, style, title and textarea
// elements hold no tags; elements without content (img, br...) and elements whose end tag
// may be left out (p, li, td...) add to the count but not to the depth; an end tag closes
// the innermost open element of its name and every element opened inside it.
bool NewsPageWithinBounds(std::string_view html);
