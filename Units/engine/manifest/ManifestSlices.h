#pragma once
// files.xml parsed in slices, so that a list of many entries never has its whole tree in
// memory beside its text: the head (the root's start tag, the release element and the one
// after it, which may be the self entry) is a document of its own, and the entries after it
// are parsed a few thousand at a time while they are taken.
//
// The result is ParseManifest's and TakeEntries' to the byte: the list is cut only where its
// shape is the plain one (elements without content between the root's tags, blanks and
// comments between them) and every slice is parsed by the same parser with the same
// options, each checked to hold exactly the elements the cut found. Anything else (a parse
// error included) is parsed whole by ParseManifest, which reports what it reports. What the
// list's reading finds wrong is told to the boxes given (the run's report).
#include "Units/engine/manifest/Manifest.h"

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class ManifestSlices {
public:
    // body must stay unchanged and alive until TakeEntries has returned; so must boxes.
    ManifestSlices(const std::string& body, BoxTeller& boxes, size_t entriesPerSlice = 4096);

    // The document the run reads the release and self elements from: the head, or the
    // whole list when it was not cut. Empty after a parse error.
    const pugi::xml_document& Head() const { return FHead; }

    // TakeEntries(element, entrySet) over the whole list: element is a child of Head()'s
    // root element, or null after its last one.
    std::vector<File> TakeEntries(pugi::xml_node element, int32_t entrySet) const;

    // How many slices follow the head; 0 when the list was parsed whole.
    size_t Slices() const { return FSlices.size(); }

    // Lets the head go (the entries have been taken).
    void Reset();

private:
    struct Slice {
        size_t begin = 0;
        size_t end = 0;
        size_t elements = 0;
        size_t critical = 0;
    };

    bool Cut(size_t entriesPerSlice);
    bool ParseSlice(const Slice& slice, std::string& text, pugi::xml_document& document) const;

    std::string_view FBody;
    BoxTeller& FBoxes;
    std::string FRootName;
    pugi::xml_document FHead;
    std::vector<Slice> FSlices;
};
