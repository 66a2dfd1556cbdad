/*
 * Joins the provider's error records into the message of an EOleException, and cuts the bracketed
 * tags from the front of a driver message.
 */
#include "platform/ado/AdoErrors.h"

#include "platform/base/PlatformText.h"

namespace orvex {

namespace {

std::string Compose(const std::vector<TAdoError>& errors, const std::string& context)
{
    std::string text;
    for (const TAdoError& e : errors) {
        // A record without text adds no line, yet it stays in errors_.
        if (e.Description.empty())
            continue;
        if (!text.empty())
            text += "\r\n";
        text += e.Description;
    }
    if (text.empty())
        text = PlatformText("sAdoUnknownError", "Unknown error.");
    return context.empty() ? text : context + ": " + text;
}

} // namespace

// The base is initialised first, so Compose reads errors before the move empties it.
EOleException::EOleException(std::vector<TAdoError> errors, const std::string& context)
    : Exception(Compose(errors, context)), errors_(std::move(errors))
{
}

std::string StripDriverTags(const std::string& message)
{
    std::size_t pos = 0;
    while (pos < message.size() && message[pos] == '[') {
        std::size_t close = message.find(']', pos);
        // A bracket that never closes is message text and stays.
        if (close == std::string::npos)
            break;
        pos = close + 1;
    }
    std::string out = message.substr(pos);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

} // namespace orvex
