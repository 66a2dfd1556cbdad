/*
 * Turns stored passwords, alone or inside connection strings, into a sealed text and back. Sealing
 * uses a libsodium secret box under a key kept in a file on this computer, which is created on
 * first need; the older XX text form needs no key. Each stored form starts with a marker, and a
 * value that cannot be decoded comes back unchanged with its marker, so a marker left after
 * decoding is how later checks recognise failure. Settings, cached keys, problems and warnings are
 * shared state under one mutex. Connection strings are walked by the ADO layer's replacer, with a
 * callback per password.
 */
#include "metadata/PasswordCoding.h"

#include "framework/NamedStrings.h"
#include "framework/TraceLog.h"
#include "platform/ado/AdoConnectionString.h"
#include "platform/base/Blanks.h"
#include "platform/base/Utf.h"

#include <sodium.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvex {

namespace {

// The position of a character is its 6-bit value: '+' is 0, '0' is 2, 'A' is 12, 'a' is 38 and 'z'
// is 63. Changing the order would make texts already stored unreadable.
constexpr std::string_view XXTable = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// Bytes per encoded line. The count is written as one table character, so it has to stay at 63 or
// below; a full line of 45 starts with 'h'.
constexpr size_t XXLineBytes = 45;

// Answers -1 for a character outside the table, which XXDecode takes as a damaged text.
int XXIndex(char c)
{
    auto pos = XXTable.find(c);
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// ---- machine key -------------------------------------------------------------------------

using TKey = std::vector<unsigned char>;

// Guards the settings, the key cache, the warnings and the problems. It is not recursive: the
// helpers that read this state expect the caller to hold it, and a function that locks it must not
// be called while it is held.
std::mutex gKeyMutex;
TMachineKeySettings gSettings;
// Keys by file path, kept until SetMachineKeySettings clears them. A key file replaced on disk is
// therefore not noticed before that.
std::map<std::string, TKey> gKeyCache;

void InitSodium()
{
    // Runs once per process, and the result is remembered: after a failed initialisation each
    // later call raises too.
    static const int rc = sodium_init();
    if (rc < 0)
        throw EMachineKeyError("The cryptographic library could not be initialised");
}

// The account's own key file: the configured one, else under XDG_CONFIG_HOME, else under HOME.
// With HOME=/home/u alone it is /home/u/.config/orvex/machine.key. Empty when neither variable is
// set, so callers must be ready to have no user file.
std::string UserKeyFile(const TMachineKeySettings& s)
{
    if (!s.UserKeyFile.empty())
        return s.UserKeyFile;
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".config";
    else
        return {};
    return (base / "orvex" / "machine.key").string();
}

// The configured file, or empty when the defaults apply.
std::string ExplicitKeyFile(const TMachineKeySettings& s)
{
    if (!s.KeyFile.empty())
        return s.KeyFile;
    // A variable that is set but empty counts as not set.
    if (const char* env = std::getenv(std::string(MachineKeyFileVariable).c_str()); env && *env)
        return env;
    return {};
}

// Warnings about key files not yet handed to the user (TakeMachineKeyWarnings), and why each key
// file could not be used at its last reading.
std::vector<std::string> gKeyWarnings;
std::map<std::string, std::string> gKeyProblems;

[[noreturn]] void KeyFileError(std::string_view key, std::string_view format, const std::string& path)
{
    throw EMachineKeyError(FormatNamedString(key, format, path));
}

// Answers false only when the file does not exist, which lets the caller create it; a file that
// exists but cannot be used raises instead, so it is never taken for a missing one. Call with
// gKeyMutex held.
bool ReadKeyFile(const std::string& path, TKey& key)
{
    // A cached key skips the checks below, so the permission warning is given once per caching and
    // not at each use.
    if (auto it = gKeyCache.find(path); it != gKeyCache.end()) {
        key = it->second;
        return true;
    }
    // Non-blocking: a FIFO put in the key's place must not stop the run waiting for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT)
            return false;
        throw EMachineKeyError(FormatNamedString("SMachineKeyReadError", "Cannot read the machine key file \"%s\". %s", path, std::strerror(errno)));
    }
    // Zeroed so that after a failed fstat none of the type tests below match and the general "not
    // a regular file" error is raised. The open descriptor is examined, not the path, so the
    // checks concern the very file that is read.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        if (S_ISDIR(info.st_mode))
            KeyFileError("SMachineKeyIsFolder", "The machine key file \"%s\" is a folder, not a file", path);
        if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))
            KeyFileError("SMachineKeyIsPipe", "The machine key file \"%s\" is a pipe or socket, not a file", path);
        if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
            KeyFileError("SMachineKeyIsDevice", "The machine key file \"%s\" is a device, not a file", path);
        KeyFileError("SMachineKeyNotAFile", "The machine key file \"%s\" is not a regular file", path);
    }
    // A key that every user could replace would let anyone read what is sealed next: refused.
    // One that every user can read unseals every stored password: the user is warned (a
    // checked-out test key cannot carry a narrower mode).
    if ((info.st_mode & S_IWOTH) != 0) {
        ::close(fd);
        KeyFileError("SMachineKeyOpen",
                     "The machine key file \"%s\" can be written by every user; allow only its owner (chmod o-w)", path);
    }
    // One byte more than a key, so that a longer file is noticed without reading it whole: a
    // 40-byte file stops at 33 bytes read, and the message then takes its real size from fstat.
    TKey buf(crypto_secretbox_KEYBYTES + 1);
    ssize_t got = 0, n;
    // A read may deliver less than asked, so it is repeated until the end of the file or a full
    // buffer; a full buffer makes the requested size 0, which ends the loop as well.
    while ((n = ::read(fd, buf.data() + got, buf.size() - got)) > 0)
        got += n;
    ::close(fd);
    if (got != static_cast<ssize_t>(crypto_secretbox_KEYBYTES))
        throw EMachineKeyError(FormatNamedString(
            "SMachineKeySize", "The machine key file \"%s\" is damaged: it holds %s bytes instead of %d", path,
            got > static_cast<ssize_t>(crypto_secretbox_KEYBYTES) ? std::to_string(static_cast<long long>(info.st_size))
                                                                   : std::to_string(got),
            static_cast<int>(crypto_secretbox_KEYBYTES)));
    buf.resize(crypto_secretbox_KEYBYTES);
    if ((info.st_mode & S_IROTH) != 0) {
        std::string warning = FormatNamedString(
            "SMachineKeyReadable", "Warning: the machine key file \"%s\" can be read by every user (chmod o-r)", path);
        TLog::Write(warning);
        gKeyWarnings.push_back(std::move(warning));
    }
    // Reached only after every check has passed, so the cache holds no key from a refused file.
    gKeyCache[path] = buf;
    key = std::move(buf);
    return true;
}

// Creates the key file atomically: a temporary file is filled and then linked to the final name,
// so two processes starting at once end up with the same key. Answers errno on failure, 0 on
// success (also when another process created the file first).
int CreateKeyFile(const std::string& path, const std::string& group, bool groupReadable)
{
    std::error_code ec;
    auto folder = std::filesystem::path(path).parent_path();
    if (!folder.empty())
        std::filesystem::create_directories(folder, ec);
    if (ec)
        return ec.value();

    // The temporary file lies in the same folder because a hard link cannot cross file systems.
    // The process id and a random number keep concurrent creators apart, and O_EXCL refuses a name
    // that is already taken.
    std::string tmp = fmt::format("{}.new-{}-{}", path, ::getpid(), randombytes_random());
    // Starts readable by the owner alone; the mode is widened below only once the group has been
    // set.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    TKey key(crypto_secretbox_KEYBYTES);
    crypto_secretbox_keygen(key.data());
    int err = 0;
    if (::write(fd, key.data(), key.size()) != static_cast<ssize_t>(key.size()))
        err = errno ? errno : EIO;
    // Sharing with the group is optional: when the group is unknown or the change of group is
    // refused, the file keeps mode 0600 and creation still succeeds.
    if (!err && groupReadable && !group.empty()) {
        if (struct group* gr = ::getgrnam(group.c_str())) {
            // Root can hand the file to the group; a member may move it to its own group.
            if (::fchown(fd, geteuid() == 0 ? 0 : static_cast<uid_t>(-1), gr->gr_gid) == 0)
                ::fchmod(fd, 0640);
        }
    }
    // The content must be on disk before the final name appears, or a crash could leave a short
    // key file under that name.
    if (!err && ::fsync(fd) != 0)
        err = errno;
    ::close(fd);
    // Unlike a rename, link never replaces an existing file. EEXIST means another process won; the
    // key generated here is then dropped with the temporary file, so the caller must read the
    // final file to learn the key in force.
    if (!err && ::link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST)
        err = errno;
    ::unlink(tmp.c_str());
    return err;
}

// The key used for sealing; created when missing.
TKey SealingKey()
{
    // Held across reading and creating, so threads of this process cannot both try to create the
    // key.
    std::lock_guard lock(gKeyMutex);
    InitSodium();
    TKey key;
    const std::string explicitFile = ExplicitKeyFile(gSettings);
    const std::string firstFile = explicitFile.empty() ? gSettings.SystemKeyFile : explicitFile;
    int err = 0;
    try {
        if (ReadKeyFile(firstFile, key))
            return key;
        err = CreateKeyFile(firstFile, gSettings.Group, true);
        // Read back rather than taken from CreateKeyFile, since the file may hold the key of
        // another process.
        if (err == 0 && ReadKeyFile(firstFile, key))
            return key;
    } catch (const EMachineKeyError& e) {
        // A key file that was named explicitly is binding: its error goes to the caller. A problem
        // with the system file is only logged, and the user's own file is tried next.
        if (!explicitFile.empty())
            throw;
        TLog::Write(e.what());
    }
    // Left empty for an explicit file, so that a failure to create it ends in the error below and
    // never in a key from another place.
    const std::string userFile = explicitFile.empty() ? UserKeyFile(gSettings) : std::string();
    if (userFile.empty())
        throw EMachineKeyError(FormatNamedString("SMachineKeyCreateError", "Cannot create the machine key file \"%s\". %s",
                                                 firstFile, std::strerror(err ? err : EIO)));
    // An account that cannot use the machine's key keeps one of its own.
    if (ReadKeyFile(userFile, key))
        return key;
    // No group and no group access: this key belongs to one account.
    const int userErr = CreateKeyFile(userFile, {}, false);
    if (userErr == 0 && ReadKeyFile(userFile, key))
        return key;
    throw EMachineKeyError(FormatNamedString("SMachineKeyCreateError", "Cannot create the machine key file \"%s\". %s",
                                             userFile, std::strerror(userErr ? userErr : EIO)));
}

// The key files tried when unsealing, in order.
std::vector<std::string> KeyFilesToTry()
{
    // An explicit file is the only one tried. Otherwise the system file comes first and the user's
    // second, the same order as in SealingKey, so a value sealed under either key can be opened.
    const std::string explicitFile = ExplicitKeyFile(gSettings);
    if (!explicitFile.empty())
        return {explicitFile};
    std::vector<std::string> files{gSettings.SystemKeyFile};
    if (auto user = UserKeyFile(gSettings); !user.empty())
        files.push_back(user);
    return files;
}

// The keys tried when unsealing, in order; a file that cannot be used is skipped, and why is
// kept for the message that asks to re-enter the password.
std::vector<TKey> OpeningKeys()
{
    std::lock_guard lock(gKeyMutex);
    InitSodium();
    std::vector<TKey> keys;
    for (const auto& f : KeyFilesToTry()) {
        TKey key;
        try {
            if (ReadKeyFile(f, key)) {
                keys.push_back(std::move(key));
                // The file works now, so an earlier complaint about it must not show up in
                // MachineKeyProblem.
                gKeyProblems.erase(f);
            } else {
                gKeyProblems[f] = FormatNamedString("SMachineKeyMissing", "The machine key file \"%s\" does not exist", f);
            }
        } catch (const EMachineKeyError& e) {
            gKeyProblems[f] = e.what();
        }
    }
    return keys;
}

std::string ToBase64(const std::vector<unsigned char>& bytes)
{
    // The length given by libsodium includes the terminating zero, which the resize below cuts off
    // again.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

bool FromBase64(std::string_view text, std::vector<unsigned char>& bytes)
{
    // Base64 text is longer than what it encodes, so its own length is room enough; the vector is
    // cut to the real length afterwards.
    bytes.resize(text.size());
    size_t len = 0;
    // With no characters to ignore and no end pointer, libsodium refuses the text unless all of it
    // is valid, so a blank or trailing text makes it fail.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    bytes.resize(len);
    return true;
}

// The body is base64 of nonce (24 bytes), authentication tag (16) and encrypted text. An
// 8-character password gives 48 bytes, or 64 base64 characters. Anything under 40 bytes is refused
// before the lengths are subtracted, which would otherwise wrap around.
bool Unseal(std::string_view body, std::string& plain)
{
    std::vector<unsigned char> blob;
    if (!FromBase64(body, blob) || blob.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return false;
    const unsigned char* nonce = blob.data();
    const unsigned char* sealed = blob.data() + crypto_secretbox_NONCEBYTES;
    const size_t sealedLen = blob.size() - crypto_secretbox_NONCEBYTES;
    std::vector<unsigned char> out(sealedLen - crypto_secretbox_MACBYTES);
    for (const auto& key : OpeningKeys()) {
        // The tag is verified before anything is decrypted, so a wrong key or a damaged value
        // fails here and the next key is tried.
        if (crypto_secretbox_open_easy(out.data(), sealed, sealedLen, nonce, key.data()) == 0) {
            plain.assign(reinterpret_cast<const char*>(out.data()), out.size());
            sodium_memzero(out.data(), out.size());
            return true;
        }
    }
    return false;
}

// ---- connection strings: read and blanked by the ADO layer's one reader ---------------------

bool IsWholePasswordProperty(std::string_view name)
{
    return name == "AccessPwd" || name == "Password" || name == "SSHPassword";
}

} // namespace

// Dropping the cache makes the next use read the key files again under the new settings.
void SetMachineKeySettings(const TMachineKeySettings& settings)
{
    std::lock_guard lock(gKeyMutex);
    gSettings = settings;
    gKeyCache.clear();
}

TMachineKeySettings GetMachineKeySettings()
{
    std::lock_guard lock(gKeyMutex);
    return gSettings;
}

// Reports which file applies without creating one: the explicit file, else the system file when it
// can be read, else an existing user file. With none of these it names the system file, the first
// that SealingKey would try to create.
std::string GetMachineKeyFile()
{
    std::lock_guard lock(gKeyMutex);
    if (std::string f = ExplicitKeyFile(gSettings); !f.empty())
        return f;
    const std::string system = gSettings.SystemKeyFile;
    if (::access(system.c_str(), R_OK) == 0)
        return system;
    std::error_code ec;
    if (auto user = UserKeyFile(gSettings); !user.empty() && std::filesystem::exists(user, ec))
        return user;
    return system;
}

// Each line is a length character followed by groups of 4 characters for 3 bytes, with no line
// breaks between lines. "abc" becomes "1MK7X": '1' stands for 3 bytes, and the 24 bits split into
// 24, 22, 9 and 35.
std::string XXEncode(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() * 4 / 3 + bytes.size() / XXLineBytes + 8);
    size_t pos = 0;
    while (pos < bytes.size()) {
        const size_t len = std::min(XXLineBytes, bytes.size() - pos);
        out += XXTable[len];
        for (size_t k = 0; k < len; k += 3) {
            std::uint32_t b = 0;
            for (size_t m = 0; m < 3; ++m) {
                b <<= 8;
                // Bytes missing from the last group count as zero, so "A" becomes "-EE++"; the
                // length character tells the decoder to keep one byte only.
                if (k + m < len)
                    b |= static_cast<unsigned char>(bytes[pos + k + m]);
            }
            out += XXTable[(b >> 18) & 0x3F];
            out += XXTable[(b >> 12) & 0x3F];
            out += XXTable[(b >> 6) & 0x3F];
            out += XXTable[b & 0x3F];
        }
        pos += len;
    }
    return out;
}

// Accepts blanks and line breaks anywhere, also inside a group. On false, the output may already
// hold the part decoded before the bad character or the early end, so callers must not use it.
bool XXDecode(std::string_view text, std::string& bytes)
{
    bytes.clear();
    size_t i = 0;
    auto next = [&](int& value) {
        while (i < text.size() && IsSpaceOrLineBreak(text[i]))
            ++i;
        if (i >= text.size())
            return false;
        value = XXIndex(text[i++]);
        return value >= 0;
    };
    for (;;) {
        while (i < text.size() && IsSpaceOrLineBreak(text[i]))
            ++i;
        // The text may end only between lines; running out inside a line makes next fail.
        if (i >= text.size())
            return true;
        int len = 0;
        if (!next(len))
            return false;
        if (len == 0) // closing line of the uuencode layout
            return true;
        for (int k = 0; k < len; k += 3) {
            std::uint32_t b = 0;
            for (int m = 0; m < 4; ++m) {
                int v = 0;
                if (!next(v))
                    return false;
                b = (b << 6) | static_cast<std::uint32_t>(v);
            }
            const char three[3] = {static_cast<char>((b >> 16) & 0xFF), static_cast<char>((b >> 8) & 0xFF),
                                   static_cast<char>(b & 0xFF)};
            // Drops the padding of the last group: with a length of 4, the second group starts at
            // 3 and gives min(3, 1) = 1 byte.
            bytes.append(three, static_cast<size_t>(std::min(3, len - k)));
        }
    }
}

std::string EncodePassword(std::string_view text)
{
    if (text.empty())
        return {};
    return std::string(LegacyPasswordMarker) + XXEncode(text);
}

// Text without the marker is taken as a plain password. If decoding fails, the stored text is
// returned whole, so that IsUndecodedPassword recognises it and nothing is lost when it is saved
// again.
std::string DecodePassword(std::string_view stored)
{
    if (!StartsWith(stored, LegacyPasswordMarker))
        return std::string(stored);
    std::string_view rest = stored.substr(LegacyPasswordMarker.size());
    if (rest.empty())
        return {};
    std::string plain;
    if (!XXDecode(rest, plain))
        return std::string(stored);
    return plain;
}

// A value that still carries a marker could not be decoded earlier and passes through as it is;
// sealing it again would bury the original under a second layer. Raises EMachineKeyError when no
// key can be read or created.
std::string ProtectPassword(std::string_view text)
{
    if (text.empty() || IsUndecodedPassword(text))
        return std::string(text);
    TKey key = SealingKey();
    std::vector<unsigned char> blob(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + text.size());
    // A fresh random nonce for each call, stored in front of the sealed bytes because opening
    // needs it. Sealing the same password twice thus gives different texts, so stored values
    // cannot be compared for equality.
    randombytes_buf(blob.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(blob.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(text.data()),
                          text.size(), blob.data(), key.data());
    sodium_memzero(key.data(), key.size());
    return std::string(ProtectedPasswordMarker) + ToBase64(blob);
}

// Does not raise for a value that no key opens: it comes back with its marker, and
// CheckPasswordUsable turns that into a message when the password is needed.
std::string UnprotectPassword(std::string_view stored)
{
    if (StartsWith(stored, ProtectedPasswordMarker)) {
        std::string_view rest = stored.substr(ProtectedPasswordMarker.size());
        if (rest.empty())
            return {};
        std::string plain;
        if (Unseal(rest, plain))
            return plain;
        return std::string(stored);
    }
    return DecodePassword(stored);
}

bool IsUndecodedPassword(std::string_view text)
{
    return StartsWith(text, ProtectedPasswordMarker) || StartsWith(text, LegacyPasswordMarker);
}

std::vector<std::string> MachineKeyFiles()
{
    std::lock_guard lock(gKeyMutex);
    return KeyFilesToTry();
}

// Hands over the collected warnings and empties the list, so each is delivered once.
std::vector<std::string> TakeMachineKeyWarnings()
{
    std::lock_guard lock(gKeyMutex);
    std::vector<std::string> warnings;
    warnings.swap(gKeyWarnings);
    return warnings;
}

std::string MachineKeyProblem()
{
    // Must run before the lock below is taken, because OpeningKeys locks the same mutex.
    OpeningKeys(); // the files as they are now, also for a value too short to be tried
    std::lock_guard lock(gKeyMutex);
    std::string problem, usable;
    for (const auto& f : KeyFilesToTry()) {
        auto it = gKeyProblems.find(f);
        // A file that was read without a problem yet did not open the value holds a different key.
        // Such files are gathered apart and named in one closing sentence.
        if (it != gKeyProblems.end())
            problem += (problem.empty() ? "" : ". ") + it->second;
        else if (gKeyCache.count(f))
            usable += (usable.empty() ? "\"" : "\", \"") + f;
    }
    // Each name was added with its opening quote and the separator closes the one before, so only
    // the last quote is missing: "a", "b".
    if (!usable.empty())
        problem += (problem.empty() ? "" : ". ") +
                   FormatNamedString("SMachineKeyOther", "The password was sealed with another key than the one in %s",
                                     usable + "\"");
    return problem;
}

void CheckPasswordUsable(std::string_view password, std::string_view what)
{
    if (!IsUndecodedPassword(password))
        return;
    // A sealed value says which key file is at fault and how; a legacy text that does not decode
    // has no key to blame.
    const std::string problem = StartsWith(password, ProtectedPasswordMarker) ? MachineKeyProblem() : std::string();
    if (!problem.empty())
        throw EPasswordNotDecoded(FormatNamedString(
            "SPasswordNotDecodedWhy",
            "The stored password of the %s cannot be read on this computer. %s. Re-enter the password and save the "
            "project again.",
            what, problem));
    throw EPasswordNotDecoded(FormatNamedString(
        "SPasswordNotDecoded",
        "The stored password of the %s cannot be read on this computer. Re-enter the password and save the project again.",
        what));
}

// Uses the replacer only to visit each password: the text is handed back unchanged and the result
// dropped. The first password that cannot be used raises.
void CheckConnectionStringUsable(std::string_view connectionString, std::string_view what)
{
    ReplaceConnectionPasswords(connectionString, [&](std::string_view raw) {
        CheckPasswordUsable(TrimBlanks(raw), what);
        return std::string(raw);
    });
}

std::string ProtectConnectionStringPasswords(std::string_view connectionString)
{
    return ReplaceConnectionPasswords(connectionString, [](std::string_view v) { return ProtectPassword(v); });
}

std::string UnprotectConnectionStringPasswords(std::string_view connectionString)
{
    return ReplaceConnectionPasswords(connectionString, [](std::string_view v) { return UnprotectPassword(v); });
}

std::string MaskConnectionStringPasswords(std::string_view connectionString)
{
    return MaskConnectionSecrets(connectionString);
}

// Puts the real passwords back into a masked string the user may have edited. They are matched by
// position, not by name: with full passwords p1 and p2 and shown values *** and new, the result
// holds p1 and new.
std::string UnmaskConnectionStringPasswords(std::string_view shown, std::string_view full)
{
    std::vector<std::string> kept;
    ReplaceConnectionPasswords(full, [&](std::string_view raw) { return kept.emplace_back(raw); });
    std::size_t count = 0;
    ReplaceConnectionPasswords(shown, [&](std::string_view raw) {
        ++count;
        return std::string(raw);
    });
    // If a password was added or removed, positions no longer correspond, so the shown text is
    // returned as it stands. This also keeps the index below within the kept list.
    if (count != kept.size())
        return std::string(shown);
    std::size_t i = 0;
    return ReplaceConnectionPasswords(shown, [&](std::string_view raw) {
        const std::string& password = kept[i++];
        return TrimBlanks(raw) == "***" ? password : std::string(raw);
    });
}

std::string RemoveConnectionStringPasswords(std::string_view connectionString)
{
    return ReplaceConnectionPasswords(connectionString, [](std::string_view) { return std::string(); });
}

// The property name decides the treatment: password properties are sealed whole, in DBName only
// the passwords within the connection string are, and other values pass unchanged.
// DecodeStoredValue must make the same choice, or values would not survive saving and loading.
std::string EncodeStoredValue(std::string_view propertyName, std::string_view text)
{
    if (text.empty())
        return {};
    if (IsWholePasswordProperty(propertyName))
        return ProtectPassword(text);
    if (propertyName == "DBName")
        return ProtectConnectionStringPasswords(text);
    return std::string(text);
}

// For DBName the answer is true only if there is at least one password and all are sealed. One
// sealed and one plain gives false, and so does a string without passwords; the older encoded form
// counts as plain.
bool IsSealedStoredValue(std::string_view propertyName, std::string_view stored)
{
    if (IsWholePasswordProperty(propertyName))
        return StartsWith(stored, ProtectedPasswordMarker);
    if (propertyName != "DBName")
        return false;
    int sealed = 0, plain = 0;
    ReplaceConnectionPasswords(stored, [&](std::string_view raw) {
        ++(StartsWith(raw, ProtectedPasswordMarker) ? sealed : plain);
        return std::string(raw);
    });
    return sealed > 0 && plain == 0;
}

std::string DecodeStoredValue(std::string_view propertyName, std::string_view text)
{
    if (text.empty())
        return {};
    if (IsWholePasswordProperty(propertyName))
        return UnprotectPassword(text);
    if (propertyName == "DBName")
        return UnprotectConnectionStringPasswords(text);
    return std::string(text);
}

} // namespace orvex
