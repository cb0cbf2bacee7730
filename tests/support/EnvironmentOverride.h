#pragma once
// An environment variable set for the lifetime of the object (and so for every program a
// test starts meanwhile), restored afterwards:
//
//   EnvironmentOverride state("XDG_STATE_HOME", dir / "state");
//   EnvironmentOverride relative("XDG_STATE_HOME", std::nullopt);   // unset
#include <cstdlib>
#include <optional>
#include <string>

class EnvironmentOverride {
public:
    EnvironmentOverride(std::string name, const std::optional<std::string>& value) : FName(std::move(name))
    {
        if (const char* previous = std::getenv(FName.c_str()))
            FPrevious = previous;
        Apply(value);
    }
    ~EnvironmentOverride() { Apply(FPrevious); }
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

private:
    void Apply(const std::optional<std::string>& value)
    {
        if (value)
            setenv(FName.c_str(), value->c_str(), 1);
        else
            unsetenv(FName.c_str());
    }

    std::string FName;
    std::optional<std::string> FPrevious;
};
