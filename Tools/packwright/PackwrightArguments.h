#pragma once
// What one packwright call asks for, read from its arguments. Any of the settings, the
// trusted key and the website may be written in one call: packwright checks them all
// before it touches the executable, and writes them together.
#include "Units/engine/run/Settings.h"

#include <optional>
#include <string>
#include <vector>

// Wrong arguments: packwright prints the message and its usage, and exits with 2.
struct UsageError {
    std::string message;
};

struct PackwrightArguments {
    bool show = false;
    // The settings record (--server, --game and the options that go with them); nullopt
    // when the call leaves the stored record as it is.
    std::optional<Settings> settings;
    std::optional<std::string> server;
    std::optional<std::string> game;
    // --trust KEY: the public key's PEM file, and --product NAME beside it.
    std::optional<std::string> trustKey;
    std::optional<std::string> product;
    // --website URL: the address the window's Website button opens.
    std::optional<std::string> website;
    // --channel NAME: the release channel the updater follows ("" for the default one).
    std::optional<std::string> channel;
};

// Reads the arguments after EXE; throws UsageError when they do not make one request.
PackwrightArguments ReadPackwrightArguments(const std::vector<std::string>& args);
