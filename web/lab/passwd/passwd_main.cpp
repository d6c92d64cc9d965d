// qv5-lab-passwd: the teacher's command for the lab's password file.
//   qv5-lab-passwd [--config FILE] add NAME [--stdin]     a new student
//   qv5-lab-passwd [--config FILE] reset NAME [--stdin]   a new password
//   qv5-lab-passwd [--config FILE] remove NAME
//   qv5-lab-passwd [--config FILE] list
// The password is asked twice on the terminal without echo, or read as one
// line from standard input with --stdin (for a list of a class).
#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "web/lab/helper/accounts.h"
#include "web/lab/helper_protocol.h"
#include "web/lab/lab_config.h"
#include "web/lab/password_file.h"

namespace {

// Changes or lists the lab's password file from the command line. main settles the arguments
// first, reads the configuration for the file's path, then takes a lock that it holds until it
// exits, over reading, changing and writing the entries. A password comes in through read_hidden
// or a single getline, is checked and hashed, and only the hash goes into the entries. Bad usage
// exits with 2 and other failures with 1 through fail.
constexpr const char* kUsage =
    "usage: qv5-lab-passwd [--config FILE] add|reset NAME [--stdin]\n"
    "       qv5-lab-passwd [--config FILE] remove NAME\n"
    "       qv5-lab-passwd [--config FILE] list\n"
    "Writes the lab's password file (password_file in /etc/qv5/lab.conf), where a lab\n"
    "with login = file keeps its students. add: a new student; reset: a new password;\n"
    "remove: no more logins (the workspace stays). The password is asked twice, or with\n"
    "--stdin read as one line. Names: lower case letters, digits, _ and -.\n";

// One line from the terminal without echo; none at its end.
bool read_hidden(const char* prompt, std::string& out) {
  std::fputs(prompt, stderr);
  termios old{};
  // tcgetattr fails where standard input is no terminal, such as a pipe; the line is then read
  // with no settings to change or put back.
  const bool tty = tcgetattr(0, &old) == 0;
  if (tty) {
    termios quiet = old;
    // Only the echo goes off; line editing stays, so backspace still works while typing.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(0, TCSAFLUSH, &quiet);
  }
  const bool got = static_cast<bool>(std::getline(std::cin, out));
  if (tty) {
    // Put back whether or not a line came, or the teacher's shell would be left without echo. The
    // Enter key was not echoed either, hence the newline written by hand.
    tcsetattr(0, TCSAFLUSH, &old);
    std::fputs("\n", stderr);
  }
  return got;
}

int fail(const std::string& why) {
  std::fprintf(stderr, "qv5-lab-passwd: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string config_path = "/etc/qv5/lab.conf";
  // The option counts only in first place. A lone --config is taken for a command and ends in the
  // usage text.
  if (args.size() >= 2 && args[0] == "--config") {
    config_path = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty() || args[0] == "-h" || args[0] == "--help") {
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  const std::string what = args[0];
  const bool with_name = what == "add" || what == "reset" || what == "remove";
  const bool from_stdin = args.size() == 3 && args[2] == "--stdin" && what != "remove";
  // From here on args[1] exists for every command but list. "remove anna --stdin" is refused, as
  // from_stdin is false for remove and three words are then one too many.
  if ((what == "list" && args.size() != 1) || (with_name && args.size() != 2 && !from_stdin) ||
      (!with_name && what != "list")) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string error;
  const std::optional<qv::lab::LabConfig> config = qv::lab::read_lab_config(config_path, error);
  if (!config) return fail(error);
  const std::string& file = config->password_file;
  // One writer at a time, on the file's own lock.
  const int lock = open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // The lock is on a file of its own because the write renames a new file over the old one, and a
  // lock on the replaced file would keep nobody out. LOCK_EX waits for another holder, and the
  // kernel lets go when the process ends.
  if (lock < 0 || flock(lock, LOCK_EX) != 0) return fail("cannot lock " + file + ".lock: " + std::strerror(errno));
  std::optional<qv::lab::PasswordEntries> entries = qv::lab::read_password_file(file, error);
  if (!entries) return fail(error);
  if (what == "list") {
    for (const auto& [name, hash] : *entries) std::printf("%s\n", name.c_str());
    return 0;
  }
  const std::string& name = args[1];
  // Checked before any change, since a single line that the parser refuses makes the whole file
  // unreadable.
  if (!qv::lab::student_user(config->student_prefix, name)) {
    return fail("a student's name is lower case letters, digits, _ or -, starting with a letter, short enough for a system user (" + config->student_prefix + "NAME, 32 at most): " + name);
  }
  const bool there = entries->count(name) != 0;
  if (what == "add" && there) return fail(name + " is there already (reset gives a new password)");
  if (what != "add" && !there) return fail("no student " + name + " in " + file);
  if (what == "remove") {
    entries->erase(name);
  } else {
    std::string password, again;
    if (from_stdin) {
      if (!std::getline(std::cin, password)) return fail("no password on standard input");
    } else if (!read_hidden("Password: ", password) || !read_hidden("Again: ", again)) {
      return fail("no password given");
    } else if (password != again) {
      qv::lab::wipe(password);
      qv::lab::wipe(again);
      return fail("the two passwords differ");
    }
    qv::lab::wipe(again);
    // getline takes off only the \n, so a line from a CRLF file, "secret1\r\n", would keep its \r
    // and the hash would not match what the student types.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.size() < 6 || password.size() > qv::lab::kMostPassword) {
      qv::lab::wipe(password);
      return fail("a password is 6 to 1024 characters");
    }
    const std::string hash = qv::lab::hash_password(password);
    qv::lab::wipe(password);
    // An empty hash must not be stored: the next read would refuse the line "name:" and with it
    // the file.
    if (hash.empty()) return fail("the system made no password hash");
    (*entries)[name] = hash;
  }
  if (!qv::lab::write_password_file(file, *entries, error)) return fail(error);
  std::printf("%s: %s\n", name.c_str(), what == "add" ? "added" : what == "reset" ? "new password set" : "removed");
  return 0;
}
