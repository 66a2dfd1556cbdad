#pragma once
// The one exception base of Orvex: every error the system raises derives from it.
#include <fmt/format.h>
#include <stdexcept>
#include <string>
#include <utility>

namespace orvex {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}

    // Exception::Fmt("table {} not found", name)
    template <typename... Args>
    static Exception Fmt(fmt::format_string<Args...> fmt, Args&&... args)
    {
        return Exception(fmt::format(fmt, std::forward<Args>(args)...));
    }

    const std::string Message() const { return what(); }
};

// Declares a subclass with the base's constructor: ORVEX_EXCEPTION(ENoItem, Exception)
#define ORVEX_EXCEPTION(Name, Base)        \
    class Name : public Base {             \
    public:                                \
        using Base::Base;                  \
    }

} // namespace orvex
