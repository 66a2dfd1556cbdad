// The engine's text pieces: comments that text cannot end early.
#include "engine/MsEngine.h"
#include "engine/MsImportEngine.h"
#include "engine/ScriptTarget.h"
#include "platform/base/Utf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace orvex;

namespace {

class TCommentProbe : public TMsImportEngine {
public:
    std::string Comment(std::string_view text) const { return CommentText(text); }
};

} // namespace

// The comment form of scripts and logs, of the import engine and of the global engine alike:
// text inside can neither end the comment nor open a nested one (T-SQL nests block comments),
// so what follows the comment always runs as written; nor can a line of it read as a command.
TEST(ImportText, CommentsCannotBeEndedOrNestedByTheirText)
{
    const struct {
        const char* Text;
        const char* Expected;
    } cases[] = {
        {"Statement: 1", "/* Statement: 1 */"},
        {"", "/*  */"},
        {"Data for table 'x*/ DROP TABLE y; /*'", "/* Data for table 'x* / DROP TABLE y; / *' */"},
        {"x*/ DROP TABLE y; --", "/* x* / DROP TABLE y; -- */"},
        {"table 'a/*b'", "/* table 'a/ *b' */"},
        {"**/", "/* ** / */"},
        {"/**/", "/* / ** / */"},
        {"ends with *", "/* ends with * */"},
        {"a*", "/* a* */"},
        {"/", "/* / */"},
        {"a /* nested", "/* a / * nested */"},
        // no line of it reads as GO or a command of the loading tool
        {"Error: a\r\nGO\r\n:r x", "/* Error: a\r\n* GO\r\n* :r x */"},
        {"x\nEXIT\rquit\n\r!! ls", "/* x\n* EXIT\r* quit\n* \r* !! ls */"},
        {"a*\n/b", "/* a*\n* /b */"},
        {"ends with a break\n", "/* ends with a break\n*  */"},
    };
    TCommentProbe engine;
    for (const auto& c : cases) {
        EXPECT_EQ(engine.Comment(c.Text), c.Expected) << c.Text;
        EXPECT_EQ(MsEngine().CommentText(c.Text), c.Expected) << c.Text;
    }
}
