// What the box's programs may not do to the kernel: make user namespaces.
#pragma once

namespace qv::lab {

// From here on, this process and all it starts can make no user namespace
// (unshare or clone with CLONE_NEWUSER fail with EPERM; clone3, whose flags
// a filter cannot see, fails with ENOSYS, and the C library falls back to
// clone) and use no other system-call convention (32-bit calls on a 64-bit
// kernel kill the process). Needs no_new_privs set first. False where the
// kernel refuses the filter or the machine is one this does not know.
bool forbid_user_namespaces();

}  // namespace qv::lab
