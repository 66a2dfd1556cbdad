#pragma once
// Helpers of the dialects' deep-text tests: texts nested to a depth, and the live-path peak
// that shows whether a parse stays linear as the nesting grows.
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/SyntaxProvider.h"

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orvex::test {

// The stack of a process's main thread here; the sanitizers' larger frames need more of it for
// the same depth, so a depth a normal build reaches there is tried on a larger one under them.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kMainThreadStack = std::size_t{64} << 20;
#else
inline constexpr std::size_t kMainThreadStack = std::size_t{8} << 20;
#endif

// Runs the body on a thread of the given stack size and waits for it; false when no such thread
// could be started.
inline bool OnStackOf(std::size_t bytes, const std::function<void()>& body)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t thread;
    auto trampoline = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    const bool started =
        pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&body)) == 0;
    if (started)
        pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    return started;
}

inline std::u16string Repeated(std::u16string_view text, int count)
{
    std::u16string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

// The smallest live-path limit under which the condition still parses; -1 when none under 1000 does.
inline int PeakLivePaths(TtlBaseSyntaxProvider& provider, std::u16string_view text)
{
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    for (int limit = 1; limit < 1000; ++limit) {
        std::unique_ptr<TtlBaseScanner> scanner = provider.CreateScanner();
        scanner->SetText(text);
        std::unique_ptr<TtlBaseParser> parser = provider.CreateParser(scanner.get(), &context);
        parser->MaxLivePaths = limit;
        TtlPooledList paths;
        paths->Add(WayPointsCache().NewWayPoint(nullptr, 0));
        try {
            parser->Recognise(TtlParseEntry::SearchCondition, *paths);
            parser->Expect(*paths, 0);
            if (!paths->Empty())
                return limit;
        } catch (const EtlSQLError&) {
        }
    }
    return -1;
}

// The tokens all paths read while recognising the condition (whether or not it parses).
inline long long ConditionReads(TtlBaseSyntaxProvider& provider, std::u16string_view text)
{
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    std::unique_ptr<TtlBaseScanner> scanner = provider.CreateScanner();
    scanner->SetText(text);
    std::unique_ptr<TtlBaseParser> parser = provider.CreateParser(scanner.get(), &context);
    TtlPooledList paths;
    paths->Add(WayPointsCache().NewWayPoint(nullptr, 0));
    parser->Recognise(TtlParseEntry::SearchCondition, *paths);
    parser->Expect(*paths, 0);
    return parser->TokenReads;
}

template <class TProvider>
int PeakLivePaths(std::u16string_view text)
{
    TProvider provider;
    return PeakLivePaths(provider, text);
}

} // namespace orvex::test
