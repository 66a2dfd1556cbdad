#pragma once
// Passwords kept in project files, option files and connection strings are never stored in the
// clear. Three stored forms are read:
//   plain text                      - older files and hand-written projects
//   "ciphertext1_" + XX text        - the legacy coding (an encoding only, no secret)
//   "protected1_" + Base64          - sealed with this machine's key; what new files get
// A value that does not decode is kept exactly as read; connecting with it then fails with a
// message asking the user to re-enter the password (CheckPasswordUsable).
#include "platform/base/Exception.h"

#include <string>
#include <string_view>
#include <vector>

namespace orvex {

ORVEX_EXCEPTION(EMachineKeyError, Exception);
ORVEX_EXCEPTION(EPasswordNotDecoded, Exception);

// Markers of the stored forms.
inline constexpr std::string_view LegacyPasswordMarker = "ciphertext1_";
inline constexpr std::string_view ProtectedPasswordMarker = "protected1_";

// Where the machine key lives. The key file is created on first use, readable by root and by the
// group that runs projects (the scheduler service included).
inline constexpr std::string_view DefaultMachineKeyFile = "/etc/orvex/machine.key";
inline constexpr std::string_view DefaultMachineKeyGroup = "orvex";
// Environment variable that names another key file (services, tests).
inline constexpr std::string_view MachineKeyFileVariable = "ORVEX_MACHINE_KEY_FILE";

// Settings of the machine key. KeyFile, when set (or named by the environment variable), is the
// only key used. Otherwise the machine-wide SystemKeyFile is used, and an account that cannot
// create it keeps a key of its own in UserKeyFile (empty: "orvex/machine.key" under the user's
// configuration folder), readable by that account only.
struct TMachineKeySettings {
    std::string KeyFile;
    std::string Group = std::string(DefaultMachineKeyGroup);
    std::string SystemKeyFile = std::string(DefaultMachineKeyFile);
    std::string UserKeyFile;

    // Settings that use this one key file only.
    static TMachineKeySettings ForFile(std::string keyFile)
    {
        TMachineKeySettings s;
        s.KeyFile = std::move(keyFile);
        return s;
    }
};
void SetMachineKeySettings(const TMachineKeySettings& settings);
TMachineKeySettings GetMachineKeySettings();
// The key file in use: the explicit one, else the readable system file, else an existing
// personal one, else the system file (not created yet). Creates nothing.
std::string GetMachineKeyFile();

// Legacy coding: "ciphertext1_" + XX text; an empty text stays empty.
std::string EncodePassword(std::string_view text);
// A text without the legacy marker is returned unchanged; an empty rest gives an empty text; a
// rest that is not valid XX text returns the whole stored text unchanged.
std::string DecodePassword(std::string_view stored);

// The form written into new files: "protected1_" + Base64(nonce, sealed text). An empty text
// stays empty; a text that already carries a marker (kept as read because it did not decode) is
// returned unchanged so that it is not sealed twice. Raises EMachineKeyError when no key can be
// read or created.
std::string ProtectPassword(std::string_view text);
// Accepts all three forms; a value that does not decode is returned unchanged.
std::string UnprotectPassword(std::string_view stored);

// The key files a password is unsealed with, in the order they are tried: the explicit one, or
// the machine-wide and the personal one. Whether they exist is not checked.
std::vector<std::string> MachineKeyFiles();
// Why the last unsealing found no key that opens a value: each key file that could not be used
// and what is wrong with it, or that the value was sealed with another key. Empty when no
// value failed to unseal yet.
std::string MachineKeyProblem();
// Warnings about key files met since the last call (one that every user can read), each once;
// also written to the trace log.
std::vector<std::string> TakeMachineKeyWarnings();

// True when the text still carries a stored-form marker, i.e. it could not be decoded here.
bool IsUndecodedPassword(std::string_view text);
// Raises EPasswordNotDecoded ("... re-enter the password ...") for an undecoded value; `what`
// names the connection ("source database", "destination server"). For a sealed value the
// message says which key file is at fault and how (MachineKeyProblem).
void CheckPasswordUsable(std::string_view password, std::string_view what);
// The same for every password attribute of a connection string.
void CheckConnectionStringUsable(std::string_view connectionString, std::string_view what);

// Connection strings: every password attribute (IsConnectionPasswordKey, any letter case, blanks
// around the key allowed), at every nesting depth (ReplaceConnectionPasswords), has its value
// protected (encode) or decoded; other attributes, separators and quoting stay as they are.
// An empty value stays empty.
std::string ProtectConnectionStringPasswords(std::string_view connectionString);
std::string UnprotectConnectionStringPasswords(std::string_view connectionString);
// For logs and messages: every password value replaced by "***".
std::string MaskConnectionStringPasswords(std::string_view connectionString);
// A masked text as edited (the "***" values of MaskConnectionStringPasswords) with the passwords
// of full put back, in order; returned as it is when it holds another number of passwords. A
// value the user typed in place of "***" is kept.
std::string UnmaskConnectionStringPasswords(std::string_view shown, std::string_view full);
// For settings that must not keep a secret: every password value emptied, its key kept.
std::string RemoveConnectionStringPasswords(std::string_view connectionString);

// Value hooks of stored objects: by property name, "AccessPwd", "Password" and "SSHPassword"
// are coded as a whole, "DBName" has the passwords of its connection string coded. Other names
// pass unchanged.
std::string EncodeStoredValue(std::string_view propertyName, std::string_view text);
std::string DecodeStoredValue(std::string_view propertyName, std::string_view text);

// True when the stored value carries at least one password and every one is in the sealed form.
bool IsSealedStoredValue(std::string_view propertyName, std::string_view stored);

// XX text (uuencode layout with the XX character set): the legacy coding's body.
std::string XXEncode(std::string_view bytes);
// False when the text is not valid XX text.
bool XXDecode(std::string_view text, std::string& bytes);

} // namespace orvex
