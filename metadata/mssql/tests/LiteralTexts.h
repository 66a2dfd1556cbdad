#pragma once
// The generated table of texts every writer of a T-SQL text literal is checked with.
#include <random>
#include <string>
#include <vector>

namespace orvex::testing {

// The generated table: every text of up to three characters over an alphabet of the characters
// the rule treats apart and their neighbours; every place of a quote and of a line break or NUL
// (before or after it) in texts of 0 to 70 bytes, around the steps of eight and sixteen bytes,
// with and without a byte beyond ASCII; random texts of up to 40 characters, and long ones
// around the 4,000 characters where a joined literal becomes nvarchar(max).
inline std::vector<std::string> GeneratedLiteralTexts()
{
    const std::vector<std::string> alphabet{"a", "'", "\r", "\n", std::string(1, '\0'), "\\", "\xC3\xA9", "\xF0\x9F\x9A\x80",
                                            "G", "O", ":", "!", "$", "(", " "};
    std::vector<std::string> texts{""};
    for (std::size_t from = 0, length = 1; length <= 3; ++length) {
        const std::size_t to = texts.size();
        for (std::size_t i = from; i < to; ++i)
            for (const std::string& c : alphabet)
                texts.push_back(texts[i] + c);
        from = to;
    }
    for (const std::string& brk : {std::string("\r"), std::string("\n"), std::string("\r\n"), std::string(1, '\0')})
        for (std::size_t length = 0; length <= 70; ++length)
            for (const char* lead : {"", "\xC3\xA9"})
                for (std::size_t b = 0; b + brk.size() <= length; ++b)
                    for (std::size_t q = 0; q < length; ++q) {
                        if (q >= b && q < b + brk.size())
                            continue;
                        std::string text(length, 'x');
                        text.replace(b, brk.size(), brk);
                        text[q] = '\'';
                        if (*lead && b >= 2 && q >= 2)
                            text.replace(0, 2, lead);
                        texts.push_back(std::move(text));
                    }
    std::mt19937 random(20261216);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (std::size_t n = random() % 41; n > 0; --n)
            text += alphabet[random() % alphabet.size()];
        texts.push_back(std::move(text));
    }
    for (std::size_t length : {3999, 4000, 4001, 4096, 9000}) {
        for (int i = 0; i < 20; ++i) {
            std::string text;
            while (text.size() < length)
                text += random() % 8 == 0 ? alphabet[random() % alphabet.size()] : std::string(1, 'a' + random() % 26);
            texts.push_back(std::move(text));
        }
    }
    return texts;
}

} // namespace orvex::testing
