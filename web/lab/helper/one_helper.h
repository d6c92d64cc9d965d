// One helper a lab: a second one started beside it (by hand, or by a boot
// script as well as its unit) would take over the socket's name and remove
// it when it ends, leaving the first serving no one.
#pragma once

#include <string>

namespace qv::lab {

// Holds the lab's lock, `socket_path` with ".lock", for as long as the
// returned descriptor stays open (close it in every child), with this
// process's number in it. -1 and why not: another helper holds it (its
// number said), or the file cannot be made.
int hold_helper_lock(const std::string& socket_path, std::string& why);

}  // namespace qv::lab
