// A session with a page of the test's own and a link of the test's own: no
// workbench runs, the terminal is a fresh pseudo-terminal.
#include "web/server/session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/asio/io_context.hpp>

namespace qv::web {
namespace {

class Page : public Viewer {
 public:
  void output(std::string_view) override {}
  void notice(const std::string& line) override { notices.push_back(line); }
  size_t backlog() const override { return unread; }
  void close() override {}
  std::vector<std::string> notices;
  size_t unread = 0;
};

class Link : public ProcessLink {
 public:
  void signal(pid_t, int) override {}
  void on_picture(std::function<void(const std::string&)> said) override { saved = std::move(said); }
  std::function<void(const std::string&)> saved;
};

TEST(Session, PicturesAreAnnouncedOnlyWhileThePageReads) {
  boost::asio::io_context io;
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  auto link = std::make_shared<Link>();
  auto session = std::make_shared<Session>(io, "anna", Started{99999, master, "", link}, SessionTimes{},
                                           [](Session&) {});
  session->begin();
  auto page = std::make_shared<Page>();
  session->attach(page, WinSize{});
  ASSERT_TRUE(link->saved);
  link->saved("qv5-0001.png");
  // A page that reads nothing while a program saves the same name for ever.
  page->unread = Session::kMostBacklog + 1;
  for (int i = 0; i < 1000; ++i) link->saved("qv5-0002.png");
  page->unread = 0;
  link->saved("qv5-0003.png");
  link->saved("not-a-picture.png");
  EXPECT_EQ(page->notices, (std::vector<std::string>{"picture qv5-0001.png", "picture qv5-0003.png"}));
}

}  // namespace
}  // namespace qv::web
