#pragma once
// Decoded pictures (PNG, JPEG, BMP, GIF through stb_image) held as Cairo surfaces,
// and a cache of them by name.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace kit {

class Image {
 public:
  // Null when the bytes are no picture stb_image can read, or larger than
  // kMaxSide on a side or kMaxPixels in all (a forged header cannot ask for
  // gigabytes; the largest camera photos fit).
  static std::shared_ptr<Image> Decode(const uint8_t* data, size_t size);
  static std::shared_ptr<Image> Decode(const std::vector<uint8_t>& bytes) {
    return Decode(bytes.data(), bytes.size());
  }
  // Takes a reference to an ARGB32 image surface.
  static std::shared_ptr<Image> FromSurface(cairo_surface_t* surface);
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool HasAlpha() const { return has_alpha_; }  // some pixel is not opaque
  cairo_surface_t* Surface() const { return surface_; }

  static constexpr int kMaxSide = 16384;
  static constexpr int64_t kMaxPixels = int64_t(128) << 20;

 private:
  Image(cairo_surface_t* s, int w, int h, bool alpha)
      : surface_(s), width_(w), height_(h), has_alpha_(alpha) {}
  cairo_surface_t* surface_;
  int width_;
  int height_;
  bool has_alpha_;
};

// Images by name ("Controls.png", "FileIcon/bmp.png"); names compare without case
// and with '\' taken as '/'. A name that failed to load is remembered as missing
// until Clear or Remove.
class ImageCache {
 public:
  using Loader = std::function<bool(const std::string& name, std::vector<uint8_t>& bytes)>;
  explicit ImageCache(Loader loader = {}) : loader_(std::move(loader)) {}

  void SetLoader(Loader loader);
  std::shared_ptr<Image> Get(std::string_view name);
  void Put(std::string_view name, std::shared_ptr<Image> image);
  void Remove(std::string_view name);
  void Clear();

  static std::string Key(std::string_view name);

 private:
  std::mutex mutex_;
  Loader loader_;
  std::unordered_map<std::string, std::shared_ptr<Image>> images_;
};

}  // namespace kit
