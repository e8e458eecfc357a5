/*
 * Turns hex colour text into a Color, working in a local value so that bad text never touches the
 * caller's.
 */
#include "kit/color.h"

namespace kit {

bool ParseColor(std::string_view text, Color& out) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6 && text.size() != 8) return false;
  Color v = 0;
  for (char ch : text) {
    int d;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    else return false;
    v = (v << 4) | Color(d);
  }
  // Six digits leave the alpha byte zero.
  if (text.size() == 6) v |= 0xFF000000u;
  out = v;
  return true;
}

}  // namespace kit
