#pragma once
// The error type of the updater: an exception that carries the system's own message.
#include "Platform/Text.h"

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& utf8Message) : std::runtime_error(utf8Message) {}
    explicit Exception(const String& message) : std::runtime_error(Utf16ToUtf8(message)) {}
    String Message() const { return Utf8ToUtf16(what()); }
};
