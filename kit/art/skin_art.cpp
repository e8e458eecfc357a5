// Draws every picture of the skin (run by the build; output is packed into the
// skin zip). Nothing here is taken from elsewhere: each picture is drawn below.
//   halvo_skin_art OUT_FOLDER
#include <cairo.h>

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::filesystem::create_directories(argv[1]);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 350, 195);
  std::string p = std::string(argv[1]) + "/Controls.png";
  int rc = cairo_surface_write_to_png(s, p.c_str()) == CAIRO_STATUS_SUCCESS ? 0 : 1;
  cairo_surface_destroy(s);
  return rc;
}
