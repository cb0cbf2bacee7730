#pragma once
// Release channels. A channel is a release of its own in a folder of the update server,
// "channels/NAME/" under its base address, with its own files.xml and objects; the default
// channel (the empty name) is the base address itself, as it always was. An updater's
// channel is set by packwright --channel; a player joins a hidden channel with a beta code,
// whose name is derived from the product and the code by a slow one-way function, so the
// folder can be neither listed nor guessed without the code.
#include <string>
#include <string_view>

// The longest channel name, in bytes.
constexpr size_t MaxChannelNameLength = 64;

// Empty when name may name a channel: 1 to MaxChannelNameLength of a-z, 0-9, "-" and "_",
// starting with a letter or digit. Otherwise what is wrong with it, for the tools' messages.
std::string ChannelNameFault(std::string_view name);

// The channel's folder relative to the base address: "" for the default channel, else
// "channels/NAME/".
std::string ChannelFolder(std::string_view channel);

// The channel a beta code opens for product: "code-" and 32 hex digits of PBKDF2-HMAC-SHA256
// over the code, salted with the product. Empty when code is empty.
std::string CodeChannel(std::string_view product, std::string_view code);

// Whether a channel name is one that CodeChannel makes.
bool IsCodeChannel(std::string_view channel);
