/*
 * Cuts a manifest into runs of entries, so that besides the head only one run's tree is held at a
 * time. The constructor scans the text for one plain shape: a root whose children are self-closing
 * elements, at least three of them. The first two stay parsed as the head; the others become
 * slices, which TakeEntries parses in turn, wrapped in the root's tags. Any other shape goes to
 * ParseManifest as a whole, and an empty slice list is the sign of that. Slices are kept only
 * after a trial parse, on which TakeEntries relies.
 */
#include "Units/engine/manifest/ManifestSlices.h"

#include "Platform/Assert.h"

#include <algorithm>
#include <cstring>

namespace {

// The elements of the head: the release element and the one after it.
constexpr size_t HeadElements = 2;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Turns away "<!", "<?" and "</", so a DOCTYPE, a CDATA section or a processing instruction sends
// the manifest to the whole parse; bytes from 0x80 up belong to UTF-8 letters.
bool StartsName(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || c == '_' || c == ':' || u >= 0x80;
}

size_t SkipBlanks(std::string_view text, size_t at)
{
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    return at;
}

// Needs at <= text.size(), since substr throws beyond that; near the end the shorter piece simply
// compares unequal.
bool At(std::string_view text, size_t at, std::string_view what)
{
    return text.substr(at, what.size()) == what;
}

// After the tag that opens at text[at] ('<'): the index past its '>', and whether it closed
// itself ("/>"). npos when it has no end, or a '<' comes first outside its quotes.
size_t TagEnd(std::string_view text, size_t at, bool& selfClosing)
{
    char quote = 0;
    for (size_t k = at + 1; k < text.size(); ++k) {
        const char c = text[k];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '<') {
            return std::string_view::npos;
        } else if (c == '>') {
            selfClosing = text[k - 1] == '/';
            return k + 1;
        }
    }
    return std::string_view::npos;
}

// After the comment that opens at text[at]: the index past its "-->", npos when none.
size_t CommentEnd(std::string_view text, size_t at)
{
    // The search starts behind the four opening characters, so their dashes cannot serve as the
    // end.
    const size_t end = text.find("-->", at + 4);
    return end == std::string_view::npos ? end : end + 3;
}

// Whether the element is exactly `count` elements, each without content.
bool HoldsLeaves(const pugi::xml_node& element, size_t count)
{
    // pugixml's default options drop comments and blank text, so elements alone are counted, and
    // their number must equal what the scan found.
    size_t seen = 0;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || child.first_child())
            return false;
        ++seen;
    }
    return seen == count;
}

} // namespace

ManifestSlices::ManifestSlices(const std::string& body, BoxTeller& boxes, size_t entriesPerSlice)
    : FBody(body.c_str(), std::strlen(body.c_str())), FBoxes(boxes)
{
    if (!Cut(std::max<size_t>(entriesPerSlice, 1))) {
        FSlices.clear();
        ParseManifest(body, FHead, FBoxes);
    }
}

bool ManifestSlices::Cut(size_t entriesPerSlice)
{
    const std::string_view text = FBody;
    // Before the root: the declaration (only at the start), blanks and comments.
    size_t at = 0;
    if (At(text, 0, "<?xml")) {
        at = text.find("?>");
        if (at == std::string_view::npos)
            return false;
        at += 2;
    }
    for (at = SkipBlanks(text, at); At(text, at, "<!--"); at = SkipBlanks(text, at))
        if ((at = CommentEnd(text, at)) == std::string_view::npos)
            return false;
    if (at + 1 >= text.size() || text[at] != '<' || !StartsName(text[at + 1]))
        return false;
    size_t nameEnd = at + 1;
    while (nameEnd < text.size() && !IsBlank(text[nameEnd]) && text[nameEnd] != '/' && text[nameEnd] != '>')
        ++nameEnd;
    FRootName = std::string(text.substr(at + 1, nameEnd - at - 1));
    bool selfClosing = false;
    at = TagEnd(text, at, selfClosing);
    if (at == std::string_view::npos || selfClosing)
        return false;

    // The root's content: elements without content, blanks and comments, up to an end tag.
    std::vector<Slice> slices;
    size_t elements = 0;
    size_t headEnd = 0;
    for (;;) {
        at = SkipBlanks(text, at);
        if (At(text, at, "<!--")) {
            if ((at = CommentEnd(text, at)) == std::string_view::npos)
                return false;
            continue;
        }
        if (At(text, at, "</"))
            break;
        if (at + 1 >= text.size() || text[at] != '<' || !StartsName(text[at + 1]))
            return false;
        const size_t end = TagEnd(text, at, selfClosing);
        if (end == std::string_view::npos || !selfClosing)
            return false;
        if (elements == HeadElements)
            headEnd = at;
        if (elements >= HeadElements) {
            // With 2 entries per slice and 7 elements, numbers 0 and 1 are the head and slices
            // open at 2, 4 and 6, holding 2, 2 and 1.
            if ((elements - HeadElements) % entriesPerSlice == 0) {
                if (!slices.empty())
                    slices.back().end = at;
                slices.push_back(Slice{.begin = at});
            }
            ++slices.back().elements;
            // The name must end here, so that a longer one such as "criticals" is not counted.
            const size_t after = at + 1 + std::strlen("critical");
            if (At(text, at + 1, "critical") && after < text.size() && (IsBlank(text[after]) || text[after] == '/'))
                ++slices.back().critical;
        }
        ++elements;
        at = end;
    }
    if (slices.empty())
        return false;
    // The last slice holds the root's end tag and whatever follows it.
    slices.back().end = text.size();

    // The head is the text up to the third element, closed by hand because the root's real end tag
    // lies in the last slice.
    std::string head(text.substr(0, headEnd));
    head += "</";
    head += FRootName;
    head += '>';
    const pugi::xml_parse_result parsed = FHead.load_buffer(head.data(), head.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed || FRootName != FHead.document_element().name() || !HoldsLeaves(FHead.document_element(), HeadElements)) {
        FHead.reset();
        return false;
    }
    // A slice that fails here turns the whole manifest over to ParseManifest before an entry has
    // been taken.
    std::string sliceText;
    pugi::xml_document document;
    for (const Slice& slice : slices)
        if (!ParseSlice(slice, sliceText, document)) {
            FHead.reset();
            return false;
        }
    FSlices = std::move(slices);
    return true;
}

bool ManifestSlices::ParseSlice(const Slice& slice, std::string& text, pugi::xml_document& document) const
{
    // The last slice already carries the root's own end tag; a second one would make the parse
    // fail.
    const bool last = slice.end == FBody.size();
    text.clear();
    text += '<';
    text += FRootName;
    text += '>';
    text.append(FBody.data() + slice.begin, slice.end - slice.begin);
    if (!last) {
        text += "</";
        text += FRootName;
        text += '>';
    }
    // Parsed in place: the nodes point into text, so text must outlive document and stay unchanged
    // while they are used.
    const pugi::xml_parse_result parsed = document.load_buffer_inplace(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    return parsed && FRootName == document.document_element().name() && HoldsLeaves(document.document_element(), slice.elements);
}

std::vector<File> ManifestSlices::TakeEntries(pugi::xml_node element, int32_t entrySet) const
{
    if (FSlices.empty())
        return ::TakeEntries(element, entrySet, FBoxes);
    // An upper bound: entries that ReadEntry skips leave room unused.
    size_t wanted = HeadElements;
    for (const Slice& slice : FSlices)
        wanted += entrySet == CriticalEntries ? slice.critical : slice.elements - slice.critical;
    std::vector<File> list;
    // Room for the end marker the check adds, so that the list is never copied to grow.
    list.reserve(wanted + 1);
    FolderKinds folders;
    AppendEntries(element, entrySet, list, folders, FBoxes);
    std::string text;
    pugi::xml_document document;
    for (const Slice& slice : FSlices) {
        // Parsed once already, unchanged since.
        ENGINE_ASSERT(ParseSlice(slice, text, document));
        AppendEntries(document.document_element().first_child(), entrySet, list, folders, FBoxes);
    }
    // Run once over the full list, since a path and the folder of the same name can sit in
    // different slices: "data" in one, "data/a.bin" in another.
    DropFolderEntries(list, FBoxes);
    return list;
}

// Nodes taken from the head are invalid after this, and the empty slice list makes TakeEntries
// walk just the element it is given.
void ManifestSlices::Reset()
{
    FHead.reset();
    FSlices.clear();
}
