#include "Units/engine/news/NewsBounds.h"

#include "Units/engine/news/NewsTokens.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace {

bool OneOf(std::string_view name, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool Digits(std::string_view text, size_t most)
{
    return !text.empty() && text.size() <= most && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool NumberUpTo(std::string_view text, unsigned most)
{
    return Digits(text, 4) && std::stoul(std::string(text)) <= most;
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameNoCase(std::string_view text, std::initializer_list<std::string_view> words)
{
    for (const std::string_view word : words)
        if (text.size() == word.size() && std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) { return Lower(a) == b; }))
            return true;
    return false;
}

// Whether value is of the form the attribute takes. Sizes and spans are bounded: a cell
// spanning thousands of columns makes the layout build thousands.
bool AttributeValueFits(std::string_view name, std::string_view value)
{
    if (name == "align")
        return SameNoCase(value, {"left", "right", "center", "justify"});
    if (name == "valign")
        return SameNoCase(value, {"top", "middle", "bottom", "baseline"});
    if (name == "dir")
        return SameNoCase(value, {"ltr", "rtl"});
    if (name == "width" || name == "height")
        return NumberUpTo(value, 2000) || (value.size() > 1 && value.back() == '%' && NumberUpTo(value.substr(0, value.size() - 1), 100));
    if (name == "colspan" || name == "rowspan")
        return NumberUpTo(value, 50) && value != "0";
    if (name == "border" || name == "cellpadding" || name == "cellspacing")
        return NumberUpTo(value, 20);
    if (name == "size") {
        const std::string_view digit = !value.empty() && (value[0] == '+' || value[0] == '-') ? value.substr(1) : value;
        return digit.size() == 1 && digit[0] >= '1' && digit[0] <= '7';
    }
    if (name == "start" || name == "value")
        return Digits(value, 6);
    if (name == "type")
        return value.size() == 1 ? OneOf(value, {"1", "a", "A", "i", "I"}) : SameNoCase(value, {"disc", "circle", "square"});
    if (name == "color" || name == "bgcolor")
        return !value.empty() && value.size() <= 20
               && std::all_of(value.begin(), value.end(), [](char c) {
                      return c == '#' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
                  });
    return value.size() <= 2048; // a text: href, src, alt, title, face
}

struct ElementKind {
    std::string_view name;
    bool empty = false; // holds nothing: written without an end tag
    std::initializer_list<std::string_view> attributes = {};
};

// The elements the page keeps, with their attributes; align and dir are every element's.
const ElementKind Kept[] = {
    {"p"}, {"div"}, {"center"}, {"blockquote"}, {"pre"},
    {"h1"}, {"h2"}, {"h3"}, {"h4"}, {"h5"}, {"h6"},
    {"ul", false, {"type"}}, {"ol", false, {"type", "start"}}, {"li", false, {"type", "value"}},
    {"dl"}, {"dt"}, {"dd"},
    {"table", false, {"border", "cellpadding", "cellspacing", "width", "bgcolor"}}, {"caption"},
    {"thead"}, {"tbody"}, {"tfoot"}, {"tr", false, {"valign", "bgcolor"}},
    {"td", false, {"colspan", "rowspan", "width", "valign", "bgcolor"}},
    {"th", false, {"colspan", "rowspan", "width", "valign", "bgcolor"}},
    {"a", false, {"href", "title"}}, {"b"}, {"i"}, {"u"}, {"s"}, {"strike"}, {"em"}, {"strong"}, {"small"},
    {"big"}, {"sub"}, {"sup"}, {"code"}, {"tt"}, {"kbd"}, {"samp"}, {"var"}, {"cite"}, {"q"}, {"del"},
    {"ins"}, {"span"}, {"font", false, {"color", "size", "face"}},
    {"br", true}, {"hr", true, {"width"}}, {"img", true, {"src", "alt", "title", "width", "height"}},
};

const ElementKind* KindOf(std::string_view name)
{
    for (const ElementKind& kind : Kept)
        if (kind.name == name)
            return &kind;
    return nullptr;
}

bool TableSection(std::string_view name)
{
    return OneOf(name, {"thead", "tbody", "tfoot"});
}

bool TablePart(std::string_view name)
{
    return name == "table" || TableSection(name) || OneOf(name, {"tr", "td", "th", "caption"});
}

// Elements that end an open paragraph when they start.
bool EndsParagraph(std::string_view name)
{
    return OneOf(name, {"p", "div", "center", "blockquote", "pre", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li",
                        "dl", "dt", "dd", "table", "hr"});
}

bool EntityAt(std::string_view text, size_t at)
{
    size_t i = at + 1;
    if (i < text.size() && text[i] == '#') {
        ++i;
        const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        i += hex ? 1 : 0;
        const size_t start = i;
        while (i < text.size() && i - start < 7
               && ((text[i] >= '0' && text[i] <= '9') || (hex && ((text[i] >= 'a' && text[i] <= 'f') || (text[i] >= 'A' && text[i] <= 'F')))))
            ++i;
        return i > start && i < text.size() && text[i] == ';';
    }
    const size_t start = i;
    while (i < text.size() && i - start < 32 && ((text[i] >= 'a' && text[i] <= 'z') || (text[i] >= 'A' && text[i] <= 'Z') || (i > start && text[i] >= '0' && text[i] <= '9')))
        ++i;
    return i > start && i < text.size() && text[i] == ';';
}

// Text or a quoted value as markup: character references stay, every other "&" and every
// "<", ">" and '"' is escaped, NUL goes.
void AppendEscaped(std::string& out, std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '&': out += EntityAt(text, i) ? "&" : "&amp;"; break;
        case '\0': break;
        default: out += text[i];
        }
    }
}

// The page written anew as its tokens come, with the elements open at each point.
class PageWriter {
public:
    bool Beyond() const { return FBeyond; }

    void Start(const NewsToken& tag)
    {
        const ElementKind* kind = KindOf(tag.text);
        if (!kind)
            return;
        const std::string_view name = kind->name;
        if (!PlaceTablePart(name))
            return;
        if (EndsParagraph(name))
            CloseWithin("p", {"table", "td", "th", "caption"});
        if (name == "li")
            CloseWithin("li", {"ul", "ol", "table", "td", "th", "caption"});
        if (name == "dt" || name == "dd") {
            CloseWithin("dt", {"dl", "table", "td", "th", "caption"});
            CloseWithin("dd", {"dl", "table", "td", "th", "caption"});
        }
        if (name == "a")
            CloseWithin("a", {"table", "td", "th", "caption"});
        if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6' && !FOpen.empty()
            && FOpen.back().size() == 2 && FOpen.back()[0] == 'h' && FOpen.back()[1] >= '1' && FOpen.back()[1] <= '6')
            Pop();
        Open(*kind, tag);
        // "<div/>" is read as a div that holds nothing, as its author meant.
        if (tag.selfClosing && !kind->empty && !FBeyond)
            Pop();
    }

    void End(std::string_view name)
    {
        const ElementKind* kind = KindOf(name);
        if (!kind || kind->empty)
            return;
        // An end tag closes the innermost open element of its name, and every element opened
        // inside it; not across a table or a cell it does not belong to.
        for (size_t i = FOpen.size(); i-- > 0;) {
            if (FOpen[i] == kind->name) {
                while (FOpen.size() > i)
                    Pop();
                return;
            }
            if (OneOf(FOpen[i], {"table", "td", "th", "caption"}) && !TablePart(name))
                return;
            if (FOpen[i] == "table")
                return;
            if (name == "li" && (FOpen[i] == "ul" || FOpen[i] == "ol"))
                return;
        }
    }

    void Text(std::string_view text)
    {
        if (InTableOutsideCells()) {
            // Blank space between rows and cells is no content; other text gets a cell.
            if (text.find_first_not_of(" \t\r\n\f") == std::string_view::npos)
                return;
            if (!OpenImplied("td"))
                return;
        }
        AppendEscaped(FOut, text);
    }

    std::string Finish()
    {
        while (!FOpen.empty())
            Pop();
        return std::move(FOut);
    }

private:
    bool InTableOutsideCells() const
    {
        return !FOpen.empty() && (FOpen.back() == "table" || TableSection(FOpen.back()) || FOpen.back() == "tr");
    }

    // Finds the place of a table's part as a browser would: a cell goes into a row (one is
    // opened inside a table without), a row into a table or its section, closing the cell
    // or row open before it; other elements in a table but outside its cells get a cell.
    // False when the part has no table to go into: its tag is left out.
    bool PlaceTablePart(std::string_view name)
    {
        const auto nearest = [this](std::initializer_list<std::string_view> names) -> std::string_view {
            for (size_t i = FOpen.size(); i-- > 0;)
                if (OneOf(FOpen[i], names))
                    return FOpen[i];
            return {};
        };
        const auto popTo = [this](std::initializer_list<std::string_view> names) {
            while (!FOpen.empty() && !OneOf(FOpen.back(), names))
                Pop();
        };
        if (name == "td" || name == "th") {
            const std::string_view at = nearest({"td", "th", "tr", "table", "thead", "tbody", "tfoot", "caption"});
            if (at.empty() || at == "caption")
                return false;
            if (at == "td" || at == "th") {
                popTo({"td", "th"});
                Pop();
            } else {
                popTo({"tr", "table", "thead", "tbody", "tfoot"});
            }
            return FOpen.back() == "tr" || OpenImplied("tr");
        }
        if (name == "tr" || TableSection(name) || name == "caption") {
            const std::string_view at = nearest({"td", "th", "tr", "table", "thead", "tbody", "tfoot", "caption"});
            if (at.empty() || at == "caption")
                return false;
            if (name == "tr")
                popTo({"table", "thead", "tbody", "tfoot"});
            else
                popTo({"table"});
            return true;
        }
        if (InTableOutsideCells())
            return OpenImplied("td");
        return true;
    }

    // Opens what a browser adds where the page left it out: a row in a table or its section,
    // a cell in a row. False when the bounds are reached.
    bool OpenImplied(std::string_view name)
    {
        if (name == "td" && FOpen.back() != "tr" && !OpenImplied("tr"))
            return false;
        Open(*KindOf(name), NewsToken{});
        return !FBeyond;
    }

    void Open(const ElementKind& kind, const NewsToken& tag)
    {
        if (FBeyond)
            return;
        if (++FElements > NewsMaxElements) {
            FBeyond = true;
            return;
        }
        FOut += '<';
        FOut += kind.name;
        for (const auto& [name, value] : tag.attributes) {
            const bool kept = name == "align" || name == "dir" || OneOf(name, kind.attributes);
            if (!kept || !AttributeValueFits(name, value))
                continue;
            FOut += ' ';
            FOut += name;
            FOut += "=\"";
            AppendEscaped(FOut, value);
            FOut += '"';
        }
        FOut += '>';
        if (kind.empty)
            return;
        FOpen.push_back(kind.name);
        if (kind.name == "table")
            ++FTables;
        if (FOpen.size() > NewsMaxDepth || FTables > NewsMaxTableDepth)
            FBeyond = true;
    }

    void Pop()
    {
        FTables -= FOpen.back() == "table" ? 1 : 0;
        FOut += "</";
        FOut += FOpen.back();
        FOut += '>';
        FOpen.pop_back();
    }

    // Closes the innermost open `name` and what was opened inside it, unless one of `scope`
    // lies between.
    void CloseWithin(std::string_view name, std::initializer_list<std::string_view> scope)
    {
        for (size_t i = FOpen.size(); i-- > 0;) {
            if (FOpen[i] == name) {
                while (FOpen.size() > i)
                    Pop();
                return;
            }
            if (OneOf(FOpen[i], scope))
                return;
        }
    }

    std::string FOut;
    // The open elements, innermost last (names from Kept).
    std::vector<std::string_view> FOpen;
    size_t FElements = 0;
    size_t FTables = 0;
    bool FBeyond = false;
};

} // namespace

std::optional<std::string> ShownNewsPage(std::string_view html)
{
    PageWriter page;
    ReadNewsTokens(html, [&page](const NewsToken& token) {
        switch (token.kind) {
        case NewsToken::Kind::Text:
            page.Text(token.text);
            break;
        case NewsToken::Kind::StartTag:
            page.Start(token);
            break;
        case NewsToken::Kind::EndTag:
            page.End(token.text);
            break;
        }
        return !page.Beyond();
    });
    if (page.Beyond())
        return std::nullopt;
    return page.Finish();
}
