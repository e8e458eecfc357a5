/*
 * Finds and reads skin files by cleaned, case-blind name, from a zip held in memory or from a
 * folder on disk. An Open call picks the source and puts it in place of the one before, so at most
 * one of zip_ and folder_ is set. Opening a zip walks its directory once into an index that later
 * lookups use; a folder is searched anew at each call. The mutex guards both sources and the zip
 * handle's current position, which a read moves.
 */
#include "kit/skin.h"

#include <unzip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

// Written by the build (skin_pack): the packed skin.
extern const unsigned char halvo_skin_zip[];
extern const unsigned long halvo_skin_zip_size;

namespace kit {

namespace {

// Larger entries are refused: nothing in a skin comes near it.
constexpr uLong kMaxEntry = 64u << 20;

// '\' -> '/', no leading "./" or '/' allowed, no ".." segment; empty when unsafe.
std::string CleanName(std::string_view name) {
  // Backslashes are turned before the checks, so "..\x" is caught as a ".." segment.
  // ".\xml\skin.xml" gives "xml/skin.xml"; "a/../b" and "a//b" give an empty string.
  std::string s;
  for (char c : name) s.push_back(c == '\\' ? '/' : c);
  while (s.rfind("./", 0) == 0) s.erase(0, 2);
  if (s.empty() || s.front() == '/') return {};
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find('/', start);
    if (end == std::string::npos) end = s.size();
    std::string_view seg(s.data() + start, end - start);
    // An empty segment is let through at the very end: "xml/" keeps its slash, by which OpenZip
    // knows a folder entry.
    if (seg == ".." || (seg.empty() && end != s.size())) return {};
    start = end + 1;
  }
  return s;
}

// Folds A-Z alone, whatever the locale; other bytes, UTF-8 ones included, must match exactly.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// minizip reading from a byte vector.
struct MemStream {
  // Borrowed from Skin::Zip, which must keep the vector alive and in place until the stream is
  // closed.
  const std::vector<uint8_t>* bytes;
  uLong pos = 0;
};

voidpf ZCALLBACK MemOpen(voidpf opaque, const char*, int mode) {
  if (mode & ZLIB_FILEFUNC_MODE_WRITE) return nullptr;
  return new MemStream{static_cast<const std::vector<uint8_t>*>(opaque)};
}
uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buf, uLong size) {
  auto* m = static_cast<MemStream*>(stream);
  // A read past the end is cut short: with 100 bytes and pos 90, asking for 16 gives 10 and leaves
  // pos at 100.
  uLong avail = m->bytes->size() > m->pos ? uLong(m->bytes->size() - m->pos) : 0;
  uLong n = std::min(size, avail);
  if (n) std::memcpy(buf, m->bytes->data() + m->pos, n);
  m->pos += n;
  return n;
}
uLong ZCALLBACK MemWrite(voidpf, voidpf, const void*, uLong) { return 0; }
long ZCALLBACK MemTell(voidpf, voidpf stream) { return long(static_cast<MemStream*>(stream)->pos); }
long ZCALLBACK MemSeek(voidpf, voidpf stream, uLong offset, int origin) {
  auto* m = static_cast<MemStream*>(stream);
  uLong base = origin == ZLIB_FILEFUNC_SEEK_SET   ? 0
               : origin == ZLIB_FILEFUNC_SEEK_CUR ? m->pos
                                                  : uLong(m->bytes->size());
  uLong to = base + offset;
  // Landing exactly on the end is allowed, since minizip seeks there and asks MemTell for the
  // length. A refused seek leaves pos as it was.
  if (to > m->bytes->size()) return -1;
  m->pos = to;
  return 0;
}
int ZCALLBACK MemClose(voidpf, voidpf stream) {
  delete static_cast<MemStream*>(stream);
  return 0;
}
int ZCALLBACK MemError(voidpf, voidpf) { return 0; }

}  // namespace

// An open archive with the bytes it reads from. The destructor closes the handle while bytes still
// exists, and that close frees the MemStream through MemClose.
struct Skin::Zip {
  std::vector<uint8_t> bytes;
  unzFile file = nullptr;
  std::map<std::string, std::pair<std::string, unz_file_pos>> index;  // lower name -> name, place
  ~Zip() {
    if (file) unzClose(file);
  }
};

// Defined here, where Zip is complete, because unique_ptr needs the full type to delete it.
Skin::Skin() = default;
Skin::~Skin() = default;

const std::vector<uint8_t>& Skin::EmbeddedZip() {
  static const std::vector<uint8_t> bytes(halvo_skin_zip, halvo_skin_zip + halvo_skin_zip_size);
  return bytes;
}

bool Skin::OpenDefault() {
  // A folder that is set but can't be opened makes this fail; the built-in zip is not tried in its
  // place.
  if (const char* dir = std::getenv("HALVO_SKIN_DIR"); dir && *dir) return OpenFolder(dir);
  return OpenEmbedded();
}

// OpenZip takes its vector by value, so the skin works on a copy and Close leaves the shared bytes
// alone.
bool Skin::OpenEmbedded() { return OpenZip(EmbeddedZip()); }

bool Skin::OpenZip(std::vector<uint8_t> bytes) {
  auto zip = std::make_unique<Zip>();
  zip->bytes = std::move(bytes);
  // The callbacks get the address of bytes inside the heap-allocated Zip, which stays the same
  // when the unique_ptr is moved into zip_.
  zlib_filefunc_def io{MemOpen, MemRead, MemWrite, MemTell, MemSeek, MemClose, MemError,
                       &zip->bytes};
  zip->file = unzOpen2("skin", &io);
  if (!zip->file) return false;
  for (int rc = unzGoToFirstFile(zip->file); rc == UNZ_OK; rc = unzGoToNextFile(zip->file)) {
    char name[512];
    unz_file_info info;
    if (unzGetCurrentFileInfo(zip->file, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
        UNZ_OK)
      return false;
    std::string n = CleanName(name);
    if (n.empty() || n.back() == '/') continue;  // folders and unsafe names
    unz_file_pos pos;
    if (unzGetFilePos(zip->file, &pos) != UNZ_OK) return false;
    // emplace keeps the first of two entries whose names differ at most in case.
    zip->index.emplace(Lower(n), std::make_pair(n, pos));
  }
  // The new archive is built without the lock, as no other thread can reach it yet. A failure
  // above therefore leaves the skin that was open in use.
  std::lock_guard lock(mutex_);
  zip_ = std::move(zip);
  folder_.clear();
  return true;
}

bool Skin::OpenFolder(const std::string& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return false;
  std::lock_guard lock(mutex_);
  zip_.reset();
  folder_ = folder;
  return true;
}

void Skin::Close() {
  std::lock_guard lock(mutex_);
  zip_.reset();
  folder_.clear();
}

bool Skin::IsOpen() const {
  std::lock_guard lock(mutex_);
  return zip_ || !folder_.empty();
}

namespace {

// The file under `folder` whose path equals `name` without regard to case.
bool FindInFolder(const std::filesystem::path& folder, const std::string& name,
                  std::filesystem::path& out) {
  // Walks down one segment at a time. An exact match wins; otherwise the directory is scanned and
  // the first entry equal but for case is taken.
  std::filesystem::path p = folder;
  size_t start = 0;
  while (start < name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string seg = name.substr(start, end - start);
    std::error_code ec;
    if (std::filesystem::exists(p / seg, ec)) {
      p /= seg;
    } else {
      bool found = false;
      for (auto it = std::filesystem::directory_iterator(p, ec);
           !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (Lower(it->path().filename().string()) == Lower(seg)) {
          p = it->path();
          found = true;
          break;
        }
      }
      if (!found) return false;
    }
    start = end + 1;
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(p, ec)) return false;
  out = p;
  return true;
}

}  // namespace

bool Skin::Read(std::string_view name, std::vector<uint8_t>& out) const {
  std::string n = CleanName(name);
  if (n.empty()) return false;
  // Held until the data is out: going to an entry, opening, reading and closing it all work on the
  // one handle, and another thread in between would move it.
  std::lock_guard lock(mutex_);
  if (zip_) {
    auto it = zip_->index.find(Lower(n));
    if (it == zip_->index.end()) return false;
    unz_file_pos pos = it->second.second;
    if (unzGoToFilePos(zip_->file, &pos) != UNZ_OK) return false;
    // The size is checked before the buffer is allocated, and the limit of 67108864 bytes also
    // keeps the casts to unsigned and int below exact.
    unz_file_info info;
    if (unzGetCurrentFileInfo(zip_->file, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        info.uncompressed_size > kMaxEntry)
      return false;
    if (unzOpenCurrentFile(zip_->file) != UNZ_OK) return false;
    std::vector<uint8_t> data(info.uncompressed_size);
    int got = data.empty() ? 0 : unzReadCurrentFile(zip_->file, data.data(), unsigned(data.size()));
    // unzCloseCurrentFile checks the CRC once everything has been read.
    int crc = unzCloseCurrentFile(zip_->file);
    // A short read, a read error (negative) or a bad CRC all fail here, before out is touched.
    if (got != int(data.size()) || crc != UNZ_OK) return false;
    out = std::move(data);
    return true;
  }
  if (folder_.empty()) return false;
  std::filesystem::path p;
  if (!FindInFolder(folder_, n, p)) return false;
  std::ifstream f(p, std::ios::binary);
  if (!f) return false;
  std::error_code ec;
  auto size = std::filesystem::file_size(p, ec);
  if (ec || size > kMaxEntry) return false;
  std::vector<uint8_t> data(size);
  if (size && !f.read(reinterpret_cast<char*>(data.data()), std::streamsize(size))) return false;
  out = std::move(data);
  return true;
}

bool Skin::ReadText(std::string_view name, std::string& out) const {
  std::vector<uint8_t> bytes;
  // Takes no lock itself, since Read does and the mutex is not recursive. The bytes are passed on
  // with no change of encoding or line ends.
  if (!Read(name, bytes)) return false;
  out.assign(bytes.begin(), bytes.end());
  return true;
}

bool Skin::Exists(std::string_view name) const {
  std::string n = CleanName(name);
  if (n.empty()) return false;
  std::lock_guard lock(mutex_);
  if (zip_) return zip_->index.count(Lower(n)) != 0;
  std::filesystem::path p;
  return !folder_.empty() && FindInFolder(folder_, n, p);
}

std::vector<std::string> Skin::List() const {
  std::vector<std::string> names;
  std::lock_guard lock(mutex_);
  if (zip_) {
    // Gives names as spelled in the zip but in order of their lowered keys: "a.png" before
    // "B.png". The folder branch sorts the real spelling, which puts "B.png" first.
    for (const auto& [key, entry] : zip_->index) names.push_back(entry.first);
  } else if (!folder_.empty()) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec))
        names.push_back(std::filesystem::relative(it->path(), folder_, ec).generic_string());
    }
    std::sort(names.begin(), names.end());
  }
  return names;
}

std::function<bool(const std::string&, std::vector<uint8_t>&)> Skin::ImageLoader() const {
  // Holds a bare pointer to this Skin, which must outlive the loader. Each call reads from
  // whichever source is open at that moment.
  return [this](const std::string& name, std::vector<uint8_t>& bytes) { return Read(name, bytes); };
}

}  // namespace kit
