// The lab's own password file, which the teacher writes with qv5-lab-passwd:
// one "name:hash" line a student, the hash crypt(3)'s yescrypt ("$y$..."), as
// /etc/shadow keeps them; never a password in the clear.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qv::lab {

// A new salted yescrypt hash of the password; empty when the system cannot make one.
std::string hash_password(std::string_view password);

// Whether the password is the one the hash was made of. A missing or broken
// hash costs as long as a real one and is never a match, so that a name that
// is not there cannot be told by the time its refusal takes.
bool verify_password(std::string_view password, const std::string& hash);

using PasswordEntries = std::map<std::string, std::string>;

// The entries of the file's text; none with "line N: ..." in error for a
// line that is not a login name and a crypt hash.
std::optional<PasswordEntries> parse_password_file(std::string_view text, std::string& error);
std::string format_password_file(const PasswordEntries& entries);

// The file's entries (none and the reason for an unreadable or broken file;
// a file that is not there holds no entries).
std::optional<PasswordEntries> read_password_file(const std::string& path, std::string& error);
// Writes the entries whole in place of the file (a new file renamed over it,
// readable by its owner only); false with the reason in error.
bool write_password_file(const std::string& path, const PasswordEntries& entries, std::string& error);

}  // namespace qv::lab
