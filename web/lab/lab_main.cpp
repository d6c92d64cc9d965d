// The network side of the lab server (see lab_main.h).
#include "web/lab/lab_main.h"

#include <signal.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <cstdio>

#include "web/lab/helper_client.h"
#include "web/lab/lab_config.h"
#include "web/lab/lab_front.h"
#include "web/server/server.h"

namespace qv::lab {

// Reads the settings, builds the lab's network side on one io_context and runs it until it is
// stopped. The objects refer to each other and to config, so they are made in order of need and
// live on this stack frame until io.run returns. The gate and the server need each other: the
// server takes the gate when made, and gate.serve closes the circle before listening begins. The
// exit status is 2 for bad arguments, bad settings or a start as root, 1 if listening fails, and 0
// after a normal end.
int run_lab(const std::vector<std::string>& args, const std::string& page_dir,
            const std::function<void(const std::string&)>& log) {
  if (args.size() > 2) {
    std::fprintf(stderr, "qv5-web: --lab takes one settings file at most\n");
    return 2;
  }
  // args[0] is "--lab" itself, so a given path is args[1].
  const std::string path = args.size() == 2 ? args[1] : kLabConfigPath;
  std::string error;
  const std::optional<LabConfig> config = read_lab_config(path, error);
  if (!config) {
    std::fprintf(stderr, "qv5-web: %s\n", error.c_str());
    return 2;
  }
  // As OpenSSH keeps its network side: without privileges; only the helper has them.
  if (geteuid() == 0) {
    std::fprintf(stderr, "qv5-web: the lab's network side runs as its own system user (%s), not as root\n",
                 config->server_user.c_str());
    return 2;
  }
  // Writing to a connection the other side has closed would otherwise kill the whole process; now
  // the write just fails.
  signal(SIGPIPE, SIG_IGN);
  web::WebSettings settings;
  settings.host = config->host;
  settings.port = config->port;
  settings.origins = config->origins;
  settings.linger = config->linger;
  settings.idle = config->idle;
  settings.handshake = config->handshake;

  boost::asio::io_context io;
  HelperClient helper(io, config->helper_socket);
  LabSpawner spawner;
  LabGate gate(io, *config, helper, spawner, page_dir, log);
  web::Server server(io, settings, gate, spawner, page_dir, log);
  gate.serve(server);
  if (!server.listen(error)) {
    std::fprintf(stderr, "qv5-web: %s\n", error.c_str());
    return 1;
  }
  boost::asio::signal_set stops(io, SIGINT, SIGTERM, SIGHUP);
  stops.async_wait([&server](const boost::system::error_code& e, int) {
    if (!e) server.shut_down();
  });
  log("serving the lab on " + settings.host + ":" + std::to_string(server.port()) + ", logins through " +
      (config->login == LabConfig::Login::pam ? "PAM" : "the password file") + ", the helper at " +
      config->helper_socket);
  std::printf("The lab listens on %s:%d\n", settings.host.c_str(), server.port());
  // Stdout into a pipe or file is buffered, and io.run blocks, so without this the line could stay
  // unseen until the end.
  std::fflush(stdout);
  io.run();
  return 0;
}

}  // namespace qv::lab
