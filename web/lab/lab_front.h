// The lab's front door on the web server: the login page and its files for
// whoever has not logged in, the login itself (checked by the privileged
// helper, slowed and limited), the session cookie that admits a browser to
// its student's workbench and page, and the logout. Also the spawner that
// hands the server the workbench the helper started at a login.
#pragma once

#include <boost/asio/io_context.hpp>
#include <functional>
#include <map>
#include <string>

#include "web/lab/helper_client.h"
#include "web/lab/lab_config.h"
#include "web/lab/logins.h"
#include "web/server/server.h"

namespace qv::lab {

// The workbenches the helper started, each waiting for the server to take it.
class LabSpawner : public web::Spawner {
 public:
  ~LabSpawner() override;
  void hand_over(const std::string& who, web::Started started);
  std::optional<web::Started> start(const std::string& who, const web::WinSize& size, std::string& why) override;

 private:
  std::map<std::string, web::Started> waiting_;
};

// A page request's path without the leading "/" and its query; none for a
// target that does not start with "/", or holds a NUL, a backslash or a "%"
// (no file of the page needs one, so every path is taken as it is read).
struct PageTarget {
  std::string rest;
  std::string query;
};
std::optional<PageTarget> page_target(std::string_view target);

class LabGate : public web::Gate {
 public:
  // The files of the login page, served before a login.
  static constexpr const char* kLoginFiles[] = {"login.html", "login.js", "login.css"};

  LabGate(boost::asio::io_context& io, const LabConfig& config, HelperClient& helper, LabSpawner& spawner,
          std::string page_dir, std::function<void(const std::string&)> log);
  // The server, once it is made (it takes this gate).
  void serve(web::Server& server) { server_ = &server; }

  std::optional<web::Admitted> admit(const web::Request& request) const override;
  bool answers(const web::Request& request, const std::function<void(web::Reply)>& answer) override;

  Logins& logins() { return logins_; }

 private:
  std::optional<std::string> logged_in(const web::Request& request) const;
  void login(const web::Request& request, const std::function<void(web::Reply)>& answer);
  void logout(const web::Request& request, const std::string& who, const std::function<void(web::Reply)>& answer);
  void login_answered(const std::string& name, const std::string& address, bool started, int master,
                      HelperReply reply, const std::function<void(web::Reply)>& answer);
  web::Reply login_file(const std::string& name) const;
  bool secure() const;

  boost::asio::io_context& io_;
  const LabConfig& config_;
  HelperClient& helper_;
  LabSpawner& spawner_;
  std::string page_dir_;
  std::function<void(const std::string&)> log_;
  web::Server* server_ = nullptr;
  Logins logins_;
};

// What stands in a log line for a name a client sent: the name itself when
// it is a login name, else a mark of what it was.
std::string name_for_log(const std::string& name);

}  // namespace qv::lab
