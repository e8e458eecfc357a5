/*
 * Decodes picture bytes into Cairo surfaces and caches the results by normalised name.
 * ImageCache::Get runs the loader on a miss, hands the bytes to Image::Decode and stores the
 * outcome, null included. An Image holds one reference to its surface, and callers share the
 * Image, so a picture dropped from the cache lives on while someone still holds it. One mutex
 * guards both the map and the loader.
 */
#include "kit/image.h"

#include <cairo.h>
#include <stb_image.h>

#include <cstring>

namespace kit {

std::shared_ptr<Image> Image::Decode(const uint8_t* data, size_t size) {
  if (!data || size == 0 || size > size_t(INT32_MAX)) return nullptr;
  int w = 0, h = 0, n = 0;
  // Check the dimensions before decoding, so a forged header cannot ask for gigabytes.
  if (!stbi_info_from_memory(data, int(size), &w, &h, &n)) return nullptr;
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return nullptr;
  // The side limit alone is not enough: 16384 by 16384 is 268435456 pixels, twice kMaxPixels. The
  // product is taken in 64 bits.
  if (int64_t(w) * h > kMaxPixels) return nullptr;
  unsigned char* rgba = stbi_load_from_memory(data, int(size), &w, &h, &n, 4);
  if (!rgba) return nullptr;
  // Turned into Cairo's premultiplied ARGB in place, so a large photo needs one
  // buffer rather than two; ARGB32 rows of w pixels are exactly w * 4 bytes.
  bool alpha = false;
  uint32_t* px = reinterpret_cast<uint32_t*>(rgba);
  for (size_t i = 0, count = size_t(w) * size_t(h); i < count; ++i) {
    const uint8_t* in = rgba + i * 4;
    uint32_t a = in[3];
    if (a != 255) alpha = true;
    auto pm = [a](uint32_t v) { return (v * a + 127) / 255; };
    // All four bytes are read before this write replaces them, which makes the in-place conversion
    // work. Alpha 128 turns channel 200 into (25600 + 127) / 255 = 100.
    px[i] = (a << 24) | (pm(in[0]) << 16) | (pm(in[1]) << 8) | pm(in[2]);
  }
  cairo_surface_t* s =
      cairo_image_surface_create_for_data(rgba, CAIRO_FORMAT_ARGB32, w, h, w * 4);
  // Cairo identifies user data by the address of the key, so it has to be static.
  static cairo_user_data_key_t pixels_key;
  // Cairo does not own memory passed to create_for_data. Attaching it as user data has
  // stbi_image_free run when the surface is destroyed; if that fails, ownership has not moved and
  // both are released here.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(s, &pixels_key, rgba, stbi_image_free) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    stbi_image_free(rgba);
    return nullptr;
  }
  return std::shared_ptr<Image>(new Image(s, w, h, alpha));
}

std::shared_ptr<Image> Image::FromSurface(cairo_surface_t* surface) {
  if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
    return nullptr;
  int w = cairo_image_surface_get_width(surface);
  int h = cairo_image_surface_get_height(surface);
  if (w <= 0 || h <= 0) return nullptr;
  // Pending drawing must reach memory before the pixels are read directly.
  cairo_surface_flush(surface);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  bool alpha = false;
  for (int y = 0; y < h && !alpha; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
    for (int x = 0; x < w; ++x)
      if ((row[x] >> 24) != 255) {
        alpha = true;
        break;
      }
  }
  // The surface is shared, not copied, and the alpha flag is not updated if someone draws on it
  // later.
  return std::shared_ptr<Image>(new Image(cairo_surface_reference(surface), w, h, alpha));
}

Image::~Image() { cairo_surface_destroy(surface_); }

// "Icons\A.PNG" becomes "icons/a.png"; only ASCII letters are lowered.
std::string ImageCache::Key(std::string_view name) {
  std::string k;
  k.reserve(name.size());
  for (char ch : name) {
    if (ch == '\\') ch = '/';
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    k.push_back(ch);
  }
  return k;
}

void ImageCache::SetLoader(Loader loader) {
  std::lock_guard lock(mutex_);
  loader_ = std::move(loader);
  // Drops pictures and remembered misses from the old loader, and also those added with Put.
  images_.clear();
}

std::shared_ptr<Image> ImageCache::Get(std::string_view name) {
  if (name.empty()) return nullptr;
  std::string key = Key(name);
  std::lock_guard lock(mutex_);
  if (auto it = images_.find(key); it != images_.end()) return it->second;
  std::shared_ptr<Image> img;
  std::vector<uint8_t> bytes;
  // The loader gets the name as the caller wrote it, not the key. It runs under the lock, so it
  // must not call back into this cache.
  if (loader_ && loader_(std::string(name), bytes)) img = Image::Decode(bytes);
  images_.emplace(key, img);
  return img;
}

// Replaces an existing entry; a null image makes Get report the name as missing without trying the
// loader.
void ImageCache::Put(std::string_view name, std::shared_ptr<Image> image) {
  std::lock_guard lock(mutex_);
  images_[Key(name)] = std::move(image);
}

void ImageCache::Remove(std::string_view name) {
  std::lock_guard lock(mutex_);
  images_.erase(Key(name));
}

void ImageCache::Clear() {
  std::lock_guard lock(mutex_);
  images_.clear();
}

}  // namespace kit
