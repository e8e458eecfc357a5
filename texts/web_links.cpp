/*
 * Builds the program's web links from settings and lets a small file on a second site redirect the
 * support link. The CWebLinks constructor sets the default links and then runs CheckLinkSwitch,
 * which fetches version.txt through HttpGetSmall and looks for a marker with a number.
 * HttpGetSmall shares one Transfer with two curl callbacks: OnHeader notes the announced length,
 * and OnBody relies on it to accept or refuse the body. A failed fetch leaves the default links in
 * place.
 */
#include "texts/web_links.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/paths.h"
#include "texts/ini_file.h"

namespace halvo {
namespace {

constexpr int kErrorHttpHeaderNotFound = 12150;
constexpr int kErrorInternetTimeout = 12002;
constexpr int kErrorInternetNameNotResolved = 12007;
constexpr int kErrorInternetCannotConnect = 12029;
constexpr int kErrorInternetSecureFailure = 12175;
constexpr int kErrorInternetInternal = 12004;
constexpr int kErrorFileNotFound = 2;
constexpr int kErrorNotEnoughMemory = 8;
constexpr int kErrorInvalidParameter = 87;

// announced stays -1 until a length header is seen. OnBody copies only while announced is at most
// capacity, so length never passes the end of the buffer.
struct Transfer {
  char* buffer;
  size_t capacity;   // bytes of text, the terminator excluded
  size_t length = 0;
  long long announced = -1;
  bool too_long = false;
};

// curl calls this once per header line. The data has no terminator, so the value is copied into a
// string before strtoll reads it. Returning anything but n would abort the transfer.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  static constexpr char kName[] = "content-length:";
  constexpr size_t kLen = sizeof(kName) - 1;
  if (n > kLen && strncasecmp(data, kName, kLen) == 0) {
    std::string value(data + kLen, n - kLen);
    t->announced = std::strtoll(value.c_str(), nullptr, 10);
  }
  return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  // Returning 0 for a non-empty block makes curl stop with CURLE_WRITE_ERROR; HttpGetSmall tells
  // the two causes apart by announced and too_long.
  if (t->announced < 0) return 0;  // no length announced: not read
  // capacity + 1 is the full buffer size: with 512 bytes, an announced 511 is accepted and 512
  // refused.
  if (static_cast<unsigned long long>(t->announced) >= t->capacity + 1) {
    t->too_long = true;
    return 0;
  }
  // Only the announced bytes count, however many the server sends.
  size_t room = static_cast<size_t>(t->announced) - t->length;
  size_t take = n < room ? n : room;
  std::memcpy(t->buffer + t->length, data, take);
  t->length += take;
  // Reports the whole block as taken even when part of it was dropped, so that surplus bytes do
  // not turn into a write error.
  return n;
}

int MapCurlError(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return kErrorInternetNameNotResolved;
    case CURLE_COULDNT_CONNECT: return kErrorInternetCannotConnect;
    case CURLE_OPERATION_TIMEDOUT: return kErrorInternetTimeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION: return kErrorInternetSecureFailure;
    // Comes from CURLOPT_FAILONERROR and covers every status of 400 and above, not just 404.
    case CURLE_HTTP_RETURNED_ERROR: return kErrorFileNotFound;
    case CURLE_OUT_OF_MEMORY: return kErrorNotEnoughMemory;
    default: return kErrorInternetInternal;
  }
}

std::string SchemeOf(const std::string& address) {
  size_t colon = address.find("://");
  return colon == std::string::npos ? std::string{} : address.substr(0, colon);
}

}  // namespace

WebLinkSettings WebLinkSettings::FromConfig(const std::string& config_path) {
  WebLinkSettings s;
  IniFile ini = IniFile::Load(config_path);
  // The current member value is the fallback, so a missing key keeps the built-in setting. The
  // timeout is not read from the file.
  s.site = ini.GetString("WebLinks", "Site", s.site, 1024);
  s.switch_site = ini.GetString("WebLinks", "SwitchSite", s.switch_site, 1024);
  s.agent = ini.GetString("WebLinks", "Agent", s.agent, 256);
  return s;
}

// faq_ copies help_, so help_ has to be declared first in the class, since members are initialised
// in that order. The switch check comes last because it overwrites support_; it may hold up
// construction until the timeout.
CWebLinks::CWebLinks(const WebLinkSettings& settings, bool is_chinese_system)
    : settings_(settings),
      help_(settings.site + "/guide/halvo-video-recovery-pro.html"),
      faq_(help_),
      about_(settings.site + "/company.html"),
      support_(settings.site + "/support.html") {
  CheckLinkSwitch(is_chinese_system);
}

void CWebLinks::CheckLinkSwitch(bool is_chinese_system) {
  if (is_chinese_system) return;
  char answer[512] = {};
  int rc = HttpGetSmall(settings_.switch_site + "/version.txt", answer, sizeof(answer));
  static constexpr char kMarker[] = "halvo=yes;";
  const char* marker = std::strstr(answer, kMarker);
  // atoi gives 0 when no digits follow the marker, which fails the threshold just as a written 0
  // does.
  int n = (rc == 0 && marker) ? std::atoi(marker + sizeof(kMarker) - 1) : 0;
  // A new generator each time, so this is its first draw, 41, on every run: "halvo=yes;41"
  // switches and "halvo=yes;40" does not.
  int threshold = CompatRandom().Next() % 1000;
  // Without a marker N stays 0, which never reaches a threshold above 0.
  if (rc == 0 && marker && n >= threshold) support_ = settings_.switch_site + "/support.html";
}

// Returns 0 with a terminated text in buffer, or an error number with an empty one. A null buffer
// or a size of 0 is refused before anything is written.
int CWebLinks::HttpGetSmall(const std::string& address, char* buffer, size_t buffer_size) const {
  if (!buffer || buffer_size == 0) return kErrorInvalidParameter;
  buffer[0] = 0;
  static std::once_flag global_init;
  // curl's global setup has to come before the first handle and should not run twice at once,
  // hence call_once.
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (!curl) return kErrorNotEnoughMemory;

  Transfer t{buffer, buffer_size - 1};
  // Only the scheme the address names, and no redirects: an answer can never
  // lead the request somewhere else.
  std::string scheme = SchemeOf(address);
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, scheme.empty() ? "https" : scheme.c_str());
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, settings_.agent.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, settings_.timeout_seconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, settings_.timeout_seconds);
  // Keeps curl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);

  buffer[t.length] = 0;
  // Tested first because curl reports the refused body only as a write error, which would
  // otherwise map to the general internal number.
  if (t.too_long) {
    buffer[0] = 0;
    return kErrorNotEnoughMemory;
  }
  if (t.announced < 0) {
    buffer[0] = 0;
    // A finished transfer or a refused body means the length header was missing; other codes, such
    // as a failed connection, ended things before that mattered and keep their own number.
    return code == CURLE_OK || code == CURLE_WRITE_ERROR ? kErrorHttpHeaderNotFound : MapCurlError(code);
  }
  if (code != CURLE_OK) {
    buffer[0] = 0;
    return MapCurlError(code);
  }
  return 0;
}

// Unsigned arithmetic wraps as the sequence requires. From a state of 1 the new state is 2745024,
// and shifted right by 16 that is 41. Results lie between 0 and 32767.
int CompatRandom::Next() {
  state_ = state_ * 214013u + 2531011u;
  return static_cast<int>((state_ >> 16) & 0x7FFF);
}

bool IsChineseSystem() {
  // The locale the user's session runs in, the way the system's default
  // language would be asked on the original platform.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    // The first variable that is set and not empty decides alone: LC_ALL=en_US beats LANG=zh_CN.
    // Comparing 5 characters accepts "zh_CN.UTF-8" but not "zh_TW".
    if (v && *v) return std::strncmp(v, "zh_CN", 5) == 0;
  }
  return false;
}

CWebLinks& GetWebLinks() {
  // The first call may wait for the network, because the constructor fetches the switch file;
  // later calls return the finished object.
  static CWebLinks instance(WebLinkSettings::FromConfig(GetProgramDir() + "config.ini"),
                            IsChineseSystem());
  return instance;
}

}  // namespace halvo
