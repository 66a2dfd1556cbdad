#include "framework/XMLWriter.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sstream>

namespace orvex {
namespace {

// Parses and frees a document nested `depth` elements deep on a thread with a small stack.
void* ParseDeep(void* arg)
{
    const int depth = *static_cast<int*>(arg);
    std::string doc = "<Root>";
    doc.reserve(6 + 3 * static_cast<std::size_t>(depth));
    for (int i = 0; i < depth; ++i) doc += "<a>";
    auto* found = new bool(false);
    {
        std::istringstream is(doc);
        TXMLReader reader(is);
        try {
            reader.Parse();
        } catch (const EXMLReaderTruncated&) {
            // refused, and the tree read so far is still freed with the reader
        }
        const TXMLNode* node = &reader.Root();
        int levels = 0;
        while (node->Count() == 1) {
            node = &node->ChildAt(0);
            ++levels;
        }
        *found = levels == depth - 1; // the last tag is cut off by the end of the data
    }
    return found;
}

TEST(XMLReaderReview, DeeplyNestedDamagedFileIsFreedWithoutExhaustingTheStack)
{
    // A truncated document is refused; freeing the tree read so far once recursed per level.
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
    int depth = 200000;
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, ParseDeep, &depth), 0);
    void* result = nullptr;
    ASSERT_EQ(pthread_join(thread, &result), 0);
    pthread_attr_destroy(&attr);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(*static_cast<bool*>(result));
    delete static_cast<bool*>(result);
}

} // namespace
} // namespace orvex
