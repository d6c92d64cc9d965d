// The lab's front door (see lab_front.h).
#include "web/lab/lab_front.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <boost/asio/steady_timer.hpp>
#include <fstream>
#include <sstream>

#include "web/server/access.h"

namespace qv::lab {

namespace {

// Answers requests at the lab's root and carries a login from the posted form to a session cookie.
// A login passes the origin, form and failure checks, then goes to the helper, whose reply arrives
// later in login_answered; there it becomes a delayed refusal or an open login. A newly started
// workbench travels with its terminal's master through LabSpawner to the server. The gate must be
// given its server through serve before logins can work. The table of logins is shared by the
// login, the logout and the check of each request's cookie.
web::Reply text_reply(int status, std::string text, std::vector<std::pair<std::string, std::string>> headers = {}) {
  web::Reply r;
  r.status = status;
  r.body = std::move(text);
  r.headers = std::move(headers);
  return r;
}

// Rounds up, so nobody is told to come back too early: 61 s gives (61 + 59) / 60 = 2 minutes, and
// 60 s or less gives "a minute".
std::string minutes_text(std::chrono::seconds s) {
  const long m = (s.count() + 59) / 60;
  return m <= 1 ? "a minute" : std::to_string(m) + " minutes";
}

}  // namespace

// ---- The spawner ----

LabSpawner::~LabSpawner() {
  // Masters nobody took are still owned here; those given out by start have left the map.
  for (auto& [who, s] : waiting_) close(s.master);
}

// Takes over started.master. There is one waiting entry per student, so the master of an earlier
// one is closed before it is replaced, or its descriptor would leak.
void LabSpawner::hand_over(const std::string& who, web::Started started) {
  auto it = waiting_.find(who);
  if (it != waiting_.end()) close(it->second.master);
  waiting_[who] = std::move(started);
}

// Starts no process: it gives out, once, what login_answered left for who. Without a new login a
// second call finds nothing and puts the reason in why.
std::optional<web::Started> LabSpawner::start(const std::string& who, const web::WinSize& size, std::string& why) {
  auto it = waiting_.find(who);
  if (it == waiting_.end()) {
    why = "no workbench was started at a login: log in again";
    return std::nullopt;
  }
  web::Started s = std::move(it->second);
  // With the entry gone the master is the caller's; left in the map, it would be closed here as
  // well.
  waiting_.erase(it);
  winsize ws{size.rows, size.cols, size.px_w, size.px_h};
  ioctl(s.master, TIOCSWINSZ, &ws);
  return s;
}

// ---- Targets and names ----

std::optional<PageTarget> page_target(std::string_view target) {
  // The token gate's rule for what a target may hold, with no token: the
  // page lies at the root.
  if (target.empty() || target[0] != '/') return std::nullopt;
  // The "-" stands where the token gate expects a token: "/login.js" is split as "/-/login.js",
  // which leaves "login.js" as rest.
  const std::optional<web::SplitTarget> split = web::split_target("/-" + std::string(target));
  if (!split) return std::nullopt;
  return PageTarget{split->rest, split->query};
}

// A name from a form may hold line breaks, which would let it write log lines of its own; so
// anything but a login name is shown by its size.
std::string name_for_log(const std::string& name) {
  if (is_login_name(name)) return name;
  return "a name that is no login name (" + std::to_string(name.size()) + " bytes)";
}

// ---- The gate ----

LabGate::LabGate(boost::asio::io_context& io, const LabConfig& config, HelperClient& helper, LabSpawner& spawner,
                 std::string page_dir, std::function<void(const std::string&)> log)
    : io_(io),
      config_(config),
      helper_(helper),
      spawner_(spawner),
      page_dir_(std::move(page_dir)),
      log_(std::move(log)),
      logins_(LoginRules{config.login_lifetime, config.failures_per_account, config.failures_per_address,
                         config.failure_window}) {}

// One https origin is enough to mark the session cookies Secure; with no origins set they are not
// marked.
bool LabGate::secure() const {
  for (const std::string& o : config_.origins)
    if (o.rfind("https://", 0) == 0) return true;
  return false;
}

std::optional<std::string> LabGate::logged_in(const web::Request& request) const {
  const std::string token = cookie_value(request.cookie, "qv5_session");
  if (token.empty()) return std::nullopt;
  return logins_.who(token, Clock::now());
}

std::optional<web::Admitted> LabGate::admit(const web::Request& request) const {
  const std::optional<PageTarget> t = page_target(request.target);
  // A bad target also leaves who empty, so the one test below covers both cases before t is used.
  const std::optional<std::string> who = t ? logged_in(request) : std::nullopt;
  if (!who) return std::nullopt;
  return web::Admitted{*who, t->rest, t->query};
}

// The callers pass fixed names, not text from the request, so the joined path stays within the
// login page's files.
web::Reply LabGate::login_file(const std::string& name) const {
  std::ifstream in(page_dir_ + "/" + name, std::ios::binary);
  if (!in) return text_reply(404, "no such file\n");
  std::ostringstream s;
  s << in.rdbuf();
  web::Reply r;
  r.type = web::content_type(name);
  r.body = s.str();
  return r;
}

// True means the request is answered here, perhaps later, as a login waits for the helper; false
// leaves it to the server. answer must therefore stay callable after this returns.
bool LabGate::answers(const web::Request& request, const std::function<void(web::Reply)>& answer) {
  const std::optional<PageTarget> t = page_target(request.target);
  if (!t) {
    answer(text_reply(404, "nothing here\n"));
    return true;
  }
  const bool get = request.method == "GET" || request.method == "HEAD";
  // Comes before the cookie check, so a browser that is already logged in can log in again.
  if (t->rest == "login" && request.method == "POST") {
    login(request, answer);
    return true;
  }
  const std::optional<std::string> who = logged_in(request);
  if (who) {
    if (t->rest == "logout" && request.method == "POST") {
      logout(request, *who, answer);
      return true;
    }
    if (t->rest == "whoami" && get) {
      answer(text_reply(200, *who));
      return true;
    }
    return false;  // the workbench's page, its files and its session
  }
  const std::string address = client_address(request.peer, request.forwarded_for, config_.trusted_proxies);
  if (request.upgrade) {
    log_("refused a WebSocket without a login from " + address);
    answer(text_reply(403, "log in first\n"));
    return true;
  }
  // The same address shows the login page now and the workbench once the cookie is set, because a
  // logged-in request has already left above with false.
  if (get && (t->rest.empty() || t->rest == "index.html")) {
    answer(login_file("login.html"));
    return true;
  }
  for (const char* name : kLoginFiles) {
    if (get && t->rest == name) {
      answer(login_file(name));
      return true;
    }
  }
  // The page asks here whether it is still logged in (401: no).
  answer(text_reply(401, "log in first\n"));
  return true;
}

// The order matters: the cheap refusals come first, and the helper is asked last. Each way out
// before that wipes the password once it has been read.
void LabGate::login(const web::Request& request, const std::function<void(web::Reply)>& answer) {
  const std::string address = client_address(request.peer, request.forwarded_for, config_.trusted_proxies);
  if (server_ == nullptr || !web::origin_allowed(request.origin, server_->origins())) {
    // The origin is the client's text, so the log takes at most 100 bytes of it.
    log_("refused a login from " + address + ": not from this page (origin '" + request.origin.substr(0, 100) + "')");
    answer(text_reply(403, "Not from this page.\n"));
    return;
  }
  std::optional<std::map<std::string, std::string>> fields = form_fields(request.body);
  std::string name = fields ? (*fields)["name"] : "";
  std::string password = fields ? (*fields)["password"] : "";
  if (fields) wipe((*fields)["password"]);
  // A form that could not be decoded ends here too, since it leaves both strings empty. This is
  // not counted as a failed try.
  if (name.empty() || password.empty() || password.size() > kMostPassword) {
    wipe(password);
    answer(text_reply(400, "Give your name and your password.\n"));
    return;
  }
  const std::string shown = name_for_log(name);
  // One try per name at a time: a failure is counted when the helper's reply arrives, so tries
  // sent side by side would otherwise all pass the limit below.
  if (logins_.trying(name)) {
    wipe(password);
    log_("refused login: " + shown + " from " + address + ": a try for it is being checked");
    answer(text_reply(429, "This name's login is being checked: try again in a moment.\n", {{"Retry-After", "2"}}));
    return;
  }
  // Holds even for the right password. With 5 failures allowed in 15 minutes and the oldest 4
  // minutes old, the wait is 660 s, told as 11 minutes.
  if (const auto wait = logins_.refused_for(name, address, Clock::now())) {
    wipe(password);
    log_("refused login: " + shown + " from " + address + ": too many failed tries, for " +
         std::to_string(wait->count()) + " s more");
    answer(text_reply(429, "Too many failed logins: try again in " + minutes_text(*wait) + ".\n",
                      {{"Retry-After", std::to_string(wait->count())}}));
    return;
  }
  // The helper is not asked about such a name, but it is counted and answered like a wrong
  // password. There is no terminal yet, hence -1.
  if (!is_login_name(name)) {
    wipe(password);
    login_answered(name, address, false, -1, HelperReply{HelperAnswer{false, 0}, nullptr}, answer);
    return;
  }
  std::shared_ptr<web::Session> running = server_->running(name);
  if (running && running->ending()) {
    wipe(password);
    answer(text_reply(503, "Your workbench is just ending: log in again in a moment.\n"));
    return;
  }
  const bool start = !running;
  // A running workbench needs only the password checked; a new one needs its terminal before the
  // helper is asked, as the master goes with the request.
  const int master = start ? new_pseudo_terminal() : -1;
  if (start && master < 0) {
    wipe(password);
    log_("no pseudo-terminal for " + shown);
    answer(text_reply(503, "The lab server has no room for another workbench: tell the teacher.\n"));
    return;
  }
  // Placed after the last early return, so that every try begun is ended by login_answered;
  // otherwise the name would stay blocked.
  logins_.begin_try(name);
  // The callback holds copies of name, address and answer, as the request may be gone when the
  // reply comes.
  helper_.ask(start ? Ask::start : Ask::check, name, std::move(password), master,
              [this, name, address, start, master, answer](HelperReply reply) {
                login_answered(name, address, start, master, std::move(reply), answer);
              });
}

// Owns master until hand_over; each refusal before that closes it, and -1 means there is none.
void LabGate::login_answered(const std::string& name, const std::string& address, bool started, int master,
                             HelperReply reply, const std::function<void(web::Reply)>& answer) {
  logins_.end_try(name);
  const std::string shown = name_for_log(name);
  // No reply says nothing about the password, so it is not counted as a failure; nor is a failed
  // start below.
  if (!reply.answer) {
    if (master >= 0) close(master);
    log_("no answer from the helper for the login of " + shown + " from " + address);
    answer(text_reply(503, "The lab server cannot check logins now: tell the teacher.\n"));
    return;
  }
  if (reply.answer->start_failed) {
    if (master >= 0) close(master);
    log_("no workbench for " + shown + " from " + address + ": the helper could not start it (its log says why)");
    answer(text_reply(503, "Your workbench could not be started: tell the teacher.\n"));
    return;
  }
  if (!reply.answer->yes) {
    if (master >= 0) close(master);
    // Counted before the delay is worked out, so the delay includes this failure.
    logins_.failed(name, address, Clock::now());
    // The answer waits, the longer the more this account failed.
    // A name the helper was not asked about waits as long as the helper makes one wait.
    const auto helpers_own = is_login_name(name) ? std::chrono::milliseconds(0) : std::chrono::milliseconds(2000);
    // A first failure waits 1 s here, or 1 + 2 = 3 s for a name the helper never saw.
    auto timer = std::make_shared<boost::asio::steady_timer>(io_, logins_.delay_after_failure(name) + helpers_own);
    // The handler holds the timer itself, which would otherwise be destroyed on return and its
    // wait cancelled.
    timer->async_wait([this, timer, shown, address, answer](const boost::system::error_code&) {
      log_("refused login: " + shown + " from " + address + ": wrong name or password, or not one of the lab's");
      answer(text_reply(401, "Wrong name or password.\n"));
    });
    return;
  }
  if (started) {
    std::shared_ptr<HelperLink> link = reply.link;
    // When the workbench exits, the student's cookies stop working with it.
    link->also_on_exit([this, name] { logins_.end(name); });
    spawner_.hand_over(name, web::Started{reply.answer->leader, master, "", link});
    std::string why;
    // The session is made now, before any page asks for it, so that a cookie is given only once
    // there is a workbench behind it.
    if (!server_->session_for(name, web::WinSize{}, why)) {
      log_("no workbench for " + shown + ": " + why);
      answer(text_reply(503, "Your workbench could not be started: tell the teacher.\n"));
      return;
    }
  }
  const std::string token = logins_.open(name, Clock::now());
  if (token.empty()) {
    answer(text_reply(503, "The lab server has no randomness for a login now.\n"));
    return;
  }
  log_("login: " + shown + " from " + address + (started ? ", a new workbench" : ", to the running workbench"));
  answer(text_reply(200, "ok\n", {{"Set-Cookie", session_cookie(token, secure())}}));
}

void LabGate::logout(const web::Request& request, const std::string& who,
                     const std::function<void(web::Reply)>& answer) {
  const std::string address = client_address(request.peer, request.forwarded_for, config_.trusted_proxies);
  if (server_ == nullptr || !web::origin_allowed(request.origin, server_->origins())) {
    log_("refused a logout of " + who + " from " + address + ": not from this page");
    answer(text_reply(403, "Not from this page.\n"));
    return;
  }
  // Ends the student's logins in all browsers, not just the one that asked.
  logins_.end(who);
  if (std::shared_ptr<web::Session> s = server_->running(who)) s->hang_up("logged out");
  log_("logout: " + who + " from " + address);
  answer(text_reply(200, "ok\n", {{"Set-Cookie", session_cookie("", secure())}}));
}

}  // namespace qv::lab
