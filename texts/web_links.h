#pragma once
// The web pages the program opens (user guide, FAQ, company, support), with a
// once-per-run switch of the support page driven by a small remote text file.
#include <cstddef>
#include <cstdint>
#include <string>

namespace halvo {

// Where the links point. The hosts and the agent name are settings (the
// "WebLinks" section of config.ini); these are their defaults.
struct WebLinkSettings {
  std::string site = "http://www.quenmar.com";            // the four pages
  std::string switch_site = "https://update.quenmar.com";  // switch file, alternate support page
  std::string agent = "Halvo Video Recovery";
  long timeout_seconds = 4;  // the request runs on the UI thread: never hang it
  static WebLinkSettings FromConfig(const std::string& config_path);
};

class CWebLinks {
 public:
  // is_chinese_system: whether the system's default language is Chinese (PRC);
  // then no request is ever made.
  CWebLinks(const WebLinkSettings& settings, bool is_chinese_system);

  const std::string& HelpLink() const { return help_; }
  const std::string& FaqLink() const { return faq_; }
  const std::string& AboutLink() const { return about_; }
  const std::string& SupportLink() const { return support_; }

  // One GET of a small text into buffer (NUL-terminated). 0, 8 when the
  // announced length does not fit, or a network error number.
  int HttpGetSmall(const std::string& address, char* buffer, size_t buffer_size) const;

 private:
  void CheckLinkSwitch(bool is_chinese_system);

  WebLinkSettings settings_;
  std::string help_, faq_, about_, support_;
};

// The run-time library's generator as the switch threshold expects it: seed 1,
// state = state * 214013 + 2531011, output bits 16-30. Its first draw is 41.
class CompatRandom {
 public:
  int Next();

 private:
  uint32_t state_ = 1;
};

bool IsChineseSystem();
CWebLinks& GetWebLinks();

}  // namespace halvo
