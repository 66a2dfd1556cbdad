// The global engine's comment form: text inside can neither end the comment nor open a nested
// one (T-SQL nests block comments), so what follows the comment always runs as written.
#include "engine/MsEngine.h"

#include <gtest/gtest.h>

using namespace orvex;

TEST(ReviewEngineComment, TextCannotEndOrNestTheComment)
{
    const struct {
        const char* Text;
        const char* Expected;
    } cases[] = {
        {"Statement: 1", "/* Statement: 1 */"},
        {"", "/*  */"},
        {"x*/ DROP TABLE y; --", "/* x* / DROP TABLE y; -- */"},
        {"table 'a/*b'", "/* table 'a/ *b' */"},
        {"/**/", "/* / ** / */"},
        {"a*", "/* a* */"},
        {"/", "/* / */"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MsEngine().CommentText(c.Text), c.Expected) << c.Text;
}
