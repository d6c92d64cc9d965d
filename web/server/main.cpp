// qv5-web: serves the workbench to a web browser (see server.h).
#include <langinfo.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "web/lab/lab_main.h"
#include "web/server/access.h"
#include "web/server/server.h"
#include "web/server/settings.h"
#include "web/server/spawner.h"

extern char** environ;

namespace {

// The running program's path from the kernel's link, or "" when it cannot be read. readlink writes
// no closing NUL, so the string is made from the length it returns.
std::string own_path() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// A user id without a passwd entry still gets a name, such as "uid 1234", because the sessions and
// the log go by it.
std::string user_name() {
  const passwd* pw = getpwuid(getuid());
  return pw != nullptr ? pw->pw_name : "uid " + std::to_string(getuid());
}

void log_line(const std::string& line) {
  char when[32];
  const std::time_t now = std::time(nullptr);
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
  std::fprintf(stderr, "%s qv5-web: %s\n", when, line.c_str());
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
    std::fputs(qv::web::usage().c_str(), stdout);
    return 0;
  }
  // Taken before parse_arguments, so the lab reads its own arguments; it gets them all, "--lab"
  // included.
  if (!args.empty() && args[0] == "--lab") {
    std::setlocale(LC_CTYPE, "");
    return qv::lab::run_lab(args, qv::web::own_installation(own_path(), QV_LAUNCHER_PATH).page_dir, log_line);
  }
  std::string error;
  std::optional<qv::web::WebSettings> settings = qv::web::parse_arguments(args, error);
  if (!settings) {
    std::fprintf(stderr, "qv5-web: %s (see qv5-web --help)\n", error.c_str());
    return 2;
  }
  const std::string token = qv::web::new_token();
  if (token.empty()) {
    std::fprintf(stderr, "qv5-web: the system gives no random numbers for the secret token\n");
    return 1;
  }
  // Writing to a peer that has gone would otherwise end the whole process; with the signal
  // ignored, that one write fails with an error instead.
  signal(SIGPIPE, SIG_IGN);
  // Until this call the locale is "C", and nl_langinfo would not report the character set of the
  // user's environment.
  std::setlocale(LC_CTYPE, "");
  const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);

  const qv::web::OwnInstallation where = qv::web::own_installation(own_path(), QV_LAUNCHER_PATH);
  qv::web::OwnWorkbench spawner(where, qv::web::browser_environment(env, utf8));
  const std::string user = user_name();
  qv::web::TokenGate gate(token, user);

  boost::asio::io_context io;
  qv::web::Server server(io, *settings, gate, spawner, where.page_dir, log_line);
  // The address is printed only after this succeeds, since port() is known from then on.
  if (!server.listen(error)) {
    std::fprintf(stderr, "qv5-web: %s\n", error.c_str());
    return 1;
  }
  boost::asio::signal_set stops(io, SIGINT, SIGTERM, SIGHUP);
  // The signal arrives as an event of the loop, so shut_down runs between other handlers and not
  // inside a signal handler.
  stops.async_wait([&server](const boost::system::error_code& e, int) {
    if (!e) server.shut_down();
  });
  const bool v6 = settings->host.find(':') != std::string::npos;
  std::printf("Open the workbench in your browser (only you should have this address):\n"
              "http://%s%s%s:%d/%s/\n",
              v6 ? "[" : "", settings->host.c_str(), v6 ? "]" : "", server.port(), token.c_str());
  std::fflush(stdout);
  // The log gets the host and port but not the token, which is printed to stdout alone.
  log_line("serving " + user + "'s workbench on " + settings->host + ":" + std::to_string(server.port()));
  io.run();
  return 0;
}
