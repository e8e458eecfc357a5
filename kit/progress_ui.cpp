/*
 * Holds a value inside a range and paints the matching share of the bar. Changing either bound
 * passes the current value through SetValue again, where the clamping is done. PaintStatusImage
 * takes the filled part from GetFillRect and covers it with a picture or a plain colour.
 */
#include "kit/progress_ui.h"

#include <algorithm>

#include "kit/canvas.h"
#include "kit/image_string.h"
#include "kit/paint_manager_ui.h"
#include "kit/text.h"

CProgressUI::CProgressUI() { m_uTextStyle = kit::DT_SINGLELINE | kit::DT_CENTER | kit::DT_VCENTER; }

void* CProgressUI::GetInterface(const std::string& name) {
  if (name == "Progress") return this;
  return CLabelUI::GetInterface(name);
}

void CProgressUI::SetMinValue(int v) {
  m_nMin = v;
  SetValue(m_nValue);
  Invalidate();
}

void CProgressUI::SetMaxValue(int v) {
  m_nMax = v;
  SetValue(m_nValue);
  Invalidate();
}

void CProgressUI::SetValue(int v) {
  // With max below min the upper bound becomes min, so min 50 and max 20 give 50.
  int hi = std::max(m_nMin, m_nMax);
  v = std::max(m_nMin, std::min(v, hi));
  if (v == m_nValue) return;
  m_nValue = v;
  Invalidate();
}

RECT CProgressUI::GetFillRect() const {
  RECT rc = m_rcItem;
  // 64 bits keep the difference and the product from overflowing. Value 30 of 0..120 in a bar 200
  // wide fills 30 * 200 / 120 = 50 pixels.
  long long span = static_cast<long long>(m_nMax) - m_nMin;
  long long done = span > 0 ? static_cast<long long>(m_nValue) - m_nMin : 0;
  if (m_bHorizontal)
    rc.right = rc.left + static_cast<int>(span > 0 ? done * rc.Width() / span : 0);
  else
    rc.top = rc.bottom - static_cast<int>(span > 0 ? done * rc.Height() / span : 0);
  return rc;
}

bool CProgressUI::SetAttribute(const std::string& name, const std::string& value) {
  using namespace kit;
  // Each attribute acts at once: value 150 given before max 200 is cut to the default 100.
  if (name == "min") SetMinValue(ParseInt(value));
  else if (name == "max") SetMaxValue(ParseInt(value));
  else if (name == "value") SetValue(ParseInt(value));
  else if (name == "foreimage") SetForeImage(value);
  else if (name == "forecolor") m_dwForeColor = ParseColorValue(value);
  else if (name == "hor") m_bHorizontal = ParseBool(value);
  else return CLabelUI::SetAttribute(name, value);
  return true;
}

void CProgressUI::PaintStatusImage(kit::Canvas& canvas) {
  RECT fill = GetFillRect();
  if (fill.IsEmpty()) return;
  // The picture is stretched over the filled part (its corners keep their shape).
  if (!m_sForeImage.empty() && m_pManager && kit::DrawImageString(canvas, m_pManager->Images(), fill, m_sForeImage))
    return;
  canvas.FillRect(fill, m_dwForeColor);
}
