#pragma once
// Trace file for failures that must not interrupt the user: one file per process, created anew
// at the first line. Each line: the calling thread's id in upper-case hexadecimal, the local
// time "yyyy-mm-dd hh:nn:ss", ": " and the text, ended by CR LF.
#include <fmt/format.h>

#include <string>
#include <string_view>

namespace orvex {

class TLog {
public:
    static void Write(std::string_view text);
    template <typename... Args>
    static void WriteFmt(fmt::format_string<Args...> format, Args&&... args)
    {
        Write(fmt::format(format, std::forward<Args>(args)...));
    }
    // The file used from the next first line on; by default the program's file name with
    // ".txt" in the user's documents folder. Setting it closes an open file.
    static void SetFileName(const std::string& fileName);
    static std::string FileName();
    // The line as written (without the line end), for a given thread id and local time.
    static std::string FormatLine(unsigned long threadId, int year, int month, int day, int hour, int minute,
                                  int second, std::string_view text);
};

} // namespace orvex
