#pragma once
// The skin: a zip of XML layouts and pictures built into the program, read from
// memory. A folder may stand in for it (HALVO_SKIN_DIR) while layouts are edited.
// Names are paths inside the skin ("xml/skin.xml", "FileIcon/bmp.png"); '\' is
// taken as '/' and case is ignored.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

class ImageCache;

class Skin {
 public:
  Skin();
  ~Skin();
  Skin(const Skin&) = delete;
  Skin& operator=(const Skin&) = delete;

  // The folder named by HALVO_SKIN_DIR when set, else the built-in zip.
  bool OpenDefault();
  bool OpenEmbedded();
  bool OpenZip(std::vector<uint8_t> bytes);  // false when not a readable zip
  bool OpenFolder(const std::string& folder);
  void Close();
  bool IsOpen() const;

  // False when the name is missing, unsafe ("..", absolute) or unreadable.
  bool Read(std::string_view name, std::vector<uint8_t>& out) const;
  bool ReadText(std::string_view name, std::string& out) const;
  bool Exists(std::string_view name) const;
  // Files of the skin (zip entries or folder files), '/'-separated.
  std::vector<std::string> List() const;

  // A loader for ImageCache that reads pictures from this skin.
  std::function<bool(const std::string&, std::vector<uint8_t>&)> ImageLoader() const;

  // The bytes of the zip built into the program.
  static const std::vector<uint8_t>& EmbeddedZip();

 private:
  struct Zip;
  mutable std::mutex mutex_;
  std::unique_ptr<Zip> zip_;
  std::string folder_;
};

}  // namespace kit
