/*
 * Checks the links CWebLinks hands out and the small HTTP fetch that can change one of them.
 * CannedServer plays the remote side on a loopback port, and its request count shows whether and
 * how often the constructor went out. The default site and the switch site get different
 * addresses, so the support link alone tells which of them won. Tests that want no request from
 * the constructor pass true for is_chinese_system.
 */
#include "texts/web_links.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace halvo {
namespace {

// A loopback HTTP server that answers every request with one canned response
// and counts the requests. Bounded: it stops with the test.
class CannedServer {
 public:
  // Binds with port 0, so the kernel picks a free port and getsockname reads it back for Base().
  // The thread starts last, once the socket is listening, so a client can connect as soon as the
  // constructor returns.
  explicit CannedServer(std::string response) : response_(std::move(response)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(fd_, 4);
    thread_ = std::thread([this] { Serve(); });
  }
  ~CannedServer() {
    // The order matters: the flag ends the loop, join waits for it, and only then is the
    // descriptor closed that the thread polls.
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int Requests() const { return requests_; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 20 ms timeout brings the loop back to stop_ even when no client connects.
      if (poll(&p, 1, 20) <= 0) continue;
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::string req;
      char buf[1024];
      // A request may arrive in several pieces, so reading goes on until the blank line that ends
      // the headers, or until the client closes.
      while (req.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        req.append(buf, static_cast<size_t>(n));
      }
      // Counted before the answer is sent, so a client that has its answer already finds the
      // request in Requests().
      ++requests_;
      // MSG_NOSIGNAL because a client may hang up early, as it does on an answer that is too long;
      // a plain send could then raise SIGPIPE and end the test program.
      send(c, response_.data(), response_.size(), MSG_NOSIGNAL);
      close(c);
    }
  }
  std::string response_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

std::string Answer(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

WebLinkSettings Settings(const std::string& switch_site) {
  WebLinkSettings s;
  // The .invalid domain is reserved and does not resolve, so this address can serve only as text
  // to compare.
  s.site = "http://site.invalid";
  s.switch_site = switch_site;
  s.timeout_seconds = 2;
  return s;
}

TEST(CompatRandom, FirstDrawIs41) {
  CompatRandom r;
  // CheckLinkSwitch uses this first draw as its threshold, so a change in the generator would move
  // the limit for the support link.
  EXPECT_EQ(r.Next(), 41);
  EXPECT_EQ(r.Next(), 18467);
  EXPECT_EQ(r.Next(), 6334);
}

TEST(WebLinks, DefaultsComeFromTheSiteSetting) {
  CWebLinks links(Settings("http://127.0.0.1:1"), /*is_chinese_system=*/true);
  EXPECT_EQ(links.HelpLink(), "http://site.invalid/guide/halvo-video-recovery-pro.html");
  EXPECT_EQ(links.FaqLink(), links.HelpLink());
  EXPECT_EQ(links.AboutLink(), "http://site.invalid/company.html");
  EXPECT_EQ(links.SupportLink(), "http://site.invalid/support.html");
}

TEST(WebLinks, TheSwitchFileDecidesTheSupportLink) {
  struct Case {
    const char* name;
    std::string response;
    bool switched;
  };
  // The threshold is 41, so 41 switches and 40 does not. The 512-byte answer is 14 marker bytes
  // plus 498 blanks, one more than the 511 that fit beside the terminator. The redirect counts as
  // a successful but empty answer and so holds no marker.
  const Case cases[] = {
      {"marker with 1000", Answer("x halvo=yes;1000 y"), true},
      {"marker with exactly the threshold", Answer("halvo=yes;41"), true},
      {"marker with 40", Answer("halvo=yes;40"), false},
      {"marker with 0", Answer("halvo=yes;0"), false},
      {"marker without digits", Answer("halvo=yes;abc"), false},
      {"marker in other case", Answer("HALVO=YES;1000"), false},
      {"answer of 512 bytes", Answer("halvo=yes;1000" + std::string(498, ' ')), false},
      {"no length announced", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nhalvo=yes;1000", false},
      {"missing file", "HTTP/1.1 404 Not Found\r\nContent-Length: 14\r\n\r\nhalvo=yes;1000", false},
      {"redirect is not followed",
       "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/version.txt\r\nContent-Length: 0\r\n\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CannedServer server(c.response);
    CWebLinks links(Settings(server.Base()), false);
    // Exactly one request also shows that a failed answer is not tried again.
    EXPECT_EQ(server.Requests(), 1);
    EXPECT_EQ(links.SupportLink(),
              c.switched ? server.Base() + "/support.html" : "http://site.invalid/support.html");
  }
}

TEST(WebLinks, NoRequestOnAChineseSystem) {
  CannedServer server(Answer("halvo=yes;1000"));
  CWebLinks links(Settings(server.Base()), true);
  EXPECT_EQ(server.Requests(), 0);
  EXPECT_EQ(links.SupportLink(), "http://site.invalid/support.html");
}

TEST(WebLinks, HttpGetSmallReportsWhyItFailed) {
  CannedServer big(Answer(std::string(600, 'a')));
  CWebLinks links(Settings("http://127.0.0.1:1"), true);
  char buf[512];
  // 8 is the out-of-memory number, used here for an answer larger than the buffer; the buffer must
  // come back empty and not hold a cut text.
  EXPECT_EQ(links.HttpGetSmall(big.Base() + "/version.txt", buf, sizeof buf), 8);
  EXPECT_STREQ(buf, "");

  CannedServer small(Answer("hello"));
  ASSERT_EQ(links.HttpGetSmall(small.Base() + "/version.txt", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "hello");

  // Nothing listens on port 1 of the loopback.
  EXPECT_NE(links.HttpGetSmall("http://127.0.0.1:1/version.txt", buf, sizeof buf), 0);
  // Only the scheme the address names is allowed.
  EXPECT_NE(links.HttpGetSmall("file:///etc/hostname", buf, 0), 0);
}

}  // namespace
}  // namespace halvo
