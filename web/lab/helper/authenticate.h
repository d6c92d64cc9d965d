// Checking a student's password: through PAM (the lab's service file, so
// that the machine's accounts, local or from a directory, work as at any
// login) or against the lab's own password file. Both take about as long
// for a wrong name as for a wrong password.
#pragma once

#include <string>

namespace qv::lab {

// pam_authenticate and pam_acct_mgmt of the service for that name; a
// failure waits at least two seconds (PAM's own delay).
bool pam_password_ok(const std::string& service, const std::string& name, const std::string& password);

// The password against the file's hash for that name; false for a name that
// is not there, after the same work.
bool file_password_ok(const std::string& path, const std::string& name, const std::string& password);

}  // namespace qv::lab
