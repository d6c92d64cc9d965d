// Checking a student's password: through PAM (the lab's service file, so
// that the machine's accounts, local or from a directory, work as at any
// login) or against the lab's own password file. Both take about as long
// for a wrong name as for a wrong password.
#pragma once

#include <optional>
#include <string>

namespace qv::lab {

// pam_authenticate and pam_acct_mgmt of the service for that name; a
// failure waits at least two seconds (PAM's own delay).
bool pam_password_ok(const std::string& service, const std::string& name, const std::string& password);

// The hash the file holds for that name, "" when it holds none (a check
// against "" costs as long as against a real hash, and fails); none when
// the file cannot be read as a password file (not there, unreadable, broken).
std::optional<std::string> file_password_hash(const std::string& path, const std::string& name);

}  // namespace qv::lab
