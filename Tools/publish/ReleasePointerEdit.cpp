/*
 * Reads and changes attributes of the release element in a list on disk, and signs the changed
 * list anew. ReleaseElement parses the text and finds the element for all of the functions that
 * need it. Signatures stand behind the XML text, so EditReleaseList cuts the old ones off, applies
 * the changes, saves the document to a string, and appends signatures made over exactly that
 * string.
 */
#include "ReleasePointerEdit.h"

#include "Platform/Exception.h"
#include "Platform/Files.h"
#include "Units/engine/manifest/Manifest.h"
#include "Units/engine/manifest/ReleaseSignature.h"

#include <pugixml.hpp>

#include <sstream>

namespace {

pugi::xml_node ReleaseElement(pugi::xml_document& document, const std::string& list, const std::string& path)
{
    // The default flags drop the XML declaration; keeping it in the document lets EditReleaseList
    // save it with its encoding attribute.
    if (!document.load_buffer(list.data(), list.size(), pugi::parse_default | pugi::parse_declaration, pugi::encoding_utf8))
        throw Exception(path + ": not a release list");
    const pugi::xml_node release = document.document_element().first_child();
    if (!release || !release.attribute("timestamp"))
        throw Exception(path + ": not a release list");
    return release;
}

} // namespace

std::string UnsignedList(std::string_view list)
{
    // Each turn cuts one signature off the end, so a list with two takes two turns and a third to
    // find none. Trailing white space is passed over only to find the closing text; without a
    // signature there, the list is returned with that white space intact.
    for (;;) {
        const size_t last = list.find_last_not_of(" \t\r\n");
        if (last == std::string_view::npos)
            return std::string(list);
        const std::string_view before = list.substr(0, last + 1);
        const size_t opening = before.rfind(SignatureOpening);
        if (!before.ends_with(SignatureClosing) || opening == std::string_view::npos)
            return std::string(list);
        list = list.substr(0, opening);
    }
}

bool ListIsSigned(std::string_view list)
{
    return UnsignedList(list).size() != list.size();
}

int64_t ReleaseListTime(const std::string& path)
{
    const std::string list = ReadWholeFile(path);
    pugi::xml_document document;
    return ParseTimestamp(ReleaseElement(document, list, path).attribute("timestamp").value());
}

std::string ReleaseAttribute(const std::string& path, const char* name)
{
    const std::string list = ReadWholeFile(path);
    pugi::xml_document document;
    // The value points into the document, so it is copied into the returned string before the
    // document goes away.
    return ReleaseElement(document, list, path).attribute(name).value();
}

void EditReleaseList(const std::string& path, const std::vector<std::pair<std::string, std::string>>& attributes,
                     const std::vector<std::unique_ptr<ReleaseSigner>>& signers)
{
    const std::string list = ReadWholeFile(path);
    // This is checked before anything is changed, because the old signatures are dropped below and
    // would not fit the edited text. An unsigned list may be edited without signers and stays
    // unsigned.
    if (ListIsSigned(list) && signers.empty())
        throw Exception(path + " is signed: give --sign KEY, or updaters that check the signature refuse it");
    pugi::xml_document document;
    pugi::xml_node release = ReleaseElement(document, UnsignedList(list), path);
    for (const auto& [name, value] : attributes) {
        // An empty value means the attribute is removed; removing one that is not there does
        // nothing.
        if (value.empty()) {
            release.remove_attribute(name.c_str());
            continue;
        }
        pugi::xml_attribute attribute = release.attribute(name.c_str());
        if (!attribute)
            attribute = release.append_attribute(name.c_str());
        attribute = value.c_str();
    }
    // Saved as publish writes a list.
    std::ostringstream out;
    document.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    const std::string edited = out.str();
    std::string signatures;
    // Each signer signs the edited text alone, not the signatures before it, so none depends on
    // another or on their order.
    for (const auto& signer : signers)
        signatures += signer->Sign(edited);
    WriteFileAtomically(path, edited + signatures);
}
