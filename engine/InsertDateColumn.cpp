#include "engine/InsertDateColumn.h"

#include "metadata/DateTimeText.h"

#include <cstring>

namespace orvex {

char* PutPlainDateText(std::string_view text, TTimestamp& day, char* p)
{
    day = TTimestamp{};
    // The reading the general path makes first, at fixed places: the same day, or nothing.
    if (text.size() != 10 || !ReadPlainDateTime(text, day))
        return nullptr;
    p[0] = '\'';
    std::memcpy(p + 1, text.data(), 4);
    std::memcpy(p + 5, text.data() + 5, 2);
    std::memcpy(p + 7, text.data() + 8, 2);
    p[9] = '\'';
    return p + 10;
}

} // namespace orvex
