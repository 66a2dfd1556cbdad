#pragma once
// For tests: sets environment variables and puts the old values back when the guard goes.
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace orvex::testing {

class TEnvGuard {
public:
    TEnvGuard() = default;
    TEnvGuard(const TEnvGuard&) = delete;
    TEnvGuard& operator=(const TEnvGuard&) = delete;

    // No value unsets the variable. The value before the first Set of a name is the one restored.
    void Set(const std::string& name, const std::optional<std::string>& value)
    {
        if (!FSaved.count(name)) {
            const char* old = std::getenv(name.c_str());
            FSaved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        Put(name, value);
    }
    ~TEnvGuard()
    {
        for (const auto& [name, value] : FSaved)
            Put(name, value);
    }

private:
    static void Put(const std::string& name, const std::optional<std::string>& value)
    {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }

    std::map<std::string, std::optional<std::string>> FSaved;
};

} // namespace orvex::testing
