// Whether another user could change what a path names, judged as the launcher
// qv5 judges a user's installation (and as ssh judges the path to a user's
// keys): qvdat --model copies a program from where a configuration points
// into the student's history, and Load later runs it as the student.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qv::qvdat {

// Who may own a path besides root: the user, or no one (the package's files).
enum class Keeper { user, root };

// The advice for a path of another user's that the user cannot move out of
// the way, ending in the command that gives them a place of their own.
using Elsewhere = std::function<std::string(const std::string& path)>;

// Nothing when the path, and every directory above it, both as named and as
// they really are, belong to the user or root (root alone for Keeper::root)
// and are writable by no one else, and every link on the way is the user's or
// root's. A directory above may be writable by all where it is sticky (/tmp):
// no one else can move or replace what the user made in it. Else one line:
// which path is wrong, how, and (after the last ": ") the command that mends
// it. A relative path is taken from the current directory.
std::optional<std::string> unsafe_place(const std::string& path, Keeper keeper, const Elsewhere& elsewhere);

// The path as one shell word, for a command to be copied from a message.
std::string shell_word(const std::string& path);

}  // namespace qv::qvdat
