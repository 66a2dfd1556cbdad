/*
 * Reads and replaces whole files through POSIX descriptors. Both functions hold their descriptor
 * in an Fd, which closes it when an exception leaves them. CreateFailed and OpenFailed never
 * return; they take errno as an argument, so cleanup made before the message is built cannot
 * change the reason reported.
 */
#include "platform/registry/SafeFile.h"

#include "platform/base/PlatformText.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvex {

namespace {
std::string ErrorText(int err) { return std::strerror(err); }

[[noreturn]] void CreateFailed(const std::filesystem::path& path, int err)
{
    throw EFileError(
        FormatPlatformText("sFileCannotCreate", "Cannot create file \"{}\". {}", path.string(), ErrorText(err)),
        path.string(), ErrorText(err));
}

[[noreturn]] void OpenFailed(const std::filesystem::path& path, int err)
{
    throw EFileError(
        FormatPlatformText("sFileCannotOpen", "Cannot open file \"{}\". {}", path.string(), ErrorText(err)),
        path.string(), ErrorText(err));
}

struct Fd {
    int fd = -1;
    ~Fd() { if (fd >= 0) ::close(fd); }
};
} // namespace

void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes)
{
    // The process id and this counter keep names apart between processes and threads; O_EXCL makes
    // the open fail if the name exists all the same.
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path temp =
        path.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    Fd out;
    out.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out.fd < 0) CreateFailed(path, errno);
    auto fail = [&](int err) {
        ::unlink(temp.c_str());
        CreateFailed(path, err);
    };
    struct stat st {};
    // Without this the replacement would carry the temporary file's mode, 0666 less the umask,
    // after the rename.
    if (::stat(path.c_str(), &st) == 0 && ::fchmod(out.fd, st.st_mode & 07777) != 0) fail(errno);
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(out.fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(out.fd) != 0) fail(errno);
    // out.fd becomes -1 on either outcome; otherwise ~Fd would close a number that another thread
    // may have been given since.
    if (::close(out.fd) != 0) {
        out.fd = -1;
        fail(errno);
    }
    out.fd = -1;
    if (::rename(temp.c_str(), path.c_str()) != 0) fail(errno);
    // Make the rename itself durable.
    std::filesystem::path dir = path.parent_path().empty() ? "." : path.parent_path();
    Fd d;
    d.fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new content is already in place, so a failure here is not reported.
    if (d.fd >= 0) ::fsync(d.fd);
}

std::string ReadWholeFile(const std::filesystem::path& path)
{
    Fd in;
    in.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) {
        OpenFailed(path, errno);
    }
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(in.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            OpenFailed(path, errno);
        }
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    return data;
}

} // namespace orvex
