#pragma once
// Windows with no display: what was presented is kept for tests to look at,
// input is posted by tests as the messages a display would produce.
#include <map>
#include <string>
#include <vector>

#include "kit/backend.h"
#include "kit/color.h"

namespace kit {

class HeadlessBackend : public Backend {
 public:
  struct Window {
    NativeWindowSpec spec;
    RECT rect;
    bool visible = false;
    bool enabled = true;
    int width = 0;
    int height = 0;
    int presents = 0;
    int iconWidth = 0;  // of the icon last set, 0 for none
    int iconHeight = 0;
    std::vector<std::uint32_t> pixels;  // premultiplied ARGB32 as presented
  };

  void CreateNative(HWND hwnd, const NativeWindowSpec& spec) override;
  void DestroyNative(HWND hwnd) override;
  void ShowNative(HWND hwnd, bool show, bool activate) override;
  void MoveNative(HWND hwnd, const RECT& rect) override;
  void EnableNative(HWND hwnd, bool enable) override;
  void Present(HWND hwnd, const std::uint8_t* pixels, int width, int height, int stride) override;
  void SetIcon(HWND hwnd, const std::uint8_t* pixels, int width, int height, int stride) override;
  bool ShapeCorners(HWND, int, int) override { return shapes_corners_; }
  // A display without window shapes, as a plain X server without SHAPE is.
  void SetShapesCorners(bool shapes) { shapes_corners_ = shapes; }
  RECT WorkArea(const RECT& near) const override { return work_area_; }
  // A clipboard of its own, for tests to fill and read.
  void SetClipboardText(const std::string& text) override { clipboard_ = text; }
  std::string GetClipboardText() override { return clipboard_; }
  void SetWorkArea(const RECT& rc) { work_area_ = rc; }

  std::uintptr_t CreateChildSurface(HWND hwnd, const RECT& rect) override;
  void MoveChildSurface(HWND hwnd, std::uintptr_t surface, const RECT& rect) override;
  void DestroyChildSurface(HWND hwnd, std::uintptr_t surface) override;
  // A display that gives no child windows (as one without X).
  void SetGivesChildSurfaces(bool gives) { gives_surfaces_ = gives; }
  struct Surface {
    HWND owner = 0;
    RECT rect;  // client coordinates of the owner
  };
  // The child surfaces alive, by id.
  const std::map<std::uintptr_t, Surface>& Surfaces() const { return surfaces_; }

  const Window* Find(HWND hwnd) const;
  // The presented pixel at client x, y, not premultiplied; 0 outside.
  Color PixelAt(HWND hwnd, int x, int y) const;
  // The last presented picture as a PNG file.
  bool DumpPng(HWND hwnd, const std::string& path) const;

  // Input as a display would deliver it (posted; run the loop to deliver).
  static void MouseMove(HWND hwnd, int x, int y);
  static void Click(HWND hwnd, int x, int y);
  static void DoubleClick(HWND hwnd, int x, int y);
  static void RightClick(HWND hwnd, int x, int y);
  // positive: away from the user; keyState: MK_SHIFT and the like
  static void Wheel(HWND hwnd, int x, int y, int notches, WPARAM keyState = 0);
  // keyState: MK_SHIFT, MK_CONTROL, as the display passes the keys held.
  static void Key(HWND hwnd, WPARAM vk, WPARAM keyState = 0);
  // The window manager's close (its title-bar button), as the display backend passes it on.
  void WindowManagerClose(HWND hwnd) const;
  // Each character of UTF-8 text as typed (WM_CHAR with its code point).
  static void Type(HWND hwnd, const std::string& text);

 private:
  std::map<HWND, Window> windows_;
  RECT work_area_{0, 0, 1920, 1040};
  bool shapes_corners_ = true;
  bool gives_surfaces_ = true;
  std::map<std::uintptr_t, Surface> surfaces_;
  std::uintptr_t next_surface_ = 0x400001;
  std::string clipboard_;
};

}  // namespace kit
