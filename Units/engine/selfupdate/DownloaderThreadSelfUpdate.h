#pragma once
// The self-update step: the running updater against the manifest's "self" element.
#include <pugixml.hpp>

class Transfer;

enum class SelfCheck {
    UpToDate,   // the updater matches the self entry (or the entry is unusable): go on
    Refused,    // the entry is a new copy that could not start here before: go on without it
    Failed,     // the self-update failed; its status is published: go to the final step
    HandedOver, // the self-update script runs and the application was asked to end:
                // the run returns at once, without the final step
};
// Compares the running updater with the manifest's "self" element and replaces it when
// they differ, downloading the new copy on the transfer.
SelfCheck CheckSelfUpdate(Transfer& transfer, const pugi::xml_node& self);
