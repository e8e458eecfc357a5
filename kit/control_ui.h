#pragma once
// The base of every control: a rectangle in its window, the common attributes,
// one event entry point and the notification hooks.
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "kit/color.h"
#include "kit/ui_event.h"
#include "kit/win_types.h"

namespace kit {
class Canvas;
}
class CPaintManagerUI;

// Colours of the controls are 0xAARRGGBB.
using kit::Color;

// Flags of FindControl.
constexpr unsigned UIFIND_ALL = 0x0;
constexpr unsigned UIFIND_VISIBLE = 0x1;
constexpr unsigned UIFIND_ENABLED = 0x2;
constexpr unsigned UIFIND_HITTEST = 0x4;
constexpr unsigned UIFIND_TOP_FIRST = 0x8;
constexpr unsigned UIFIND_ME_FIRST = 0x8000;

// States of state images.
constexpr unsigned UISTATE_FOCUSED = 0x01;
constexpr unsigned UISTATE_SELECTED = 0x02;
constexpr unsigned UISTATE_DISABLED = 0x04;
constexpr unsigned UISTATE_HOT = 0x08;
constexpr unsigned UISTATE_PUSHED = 0x10;
constexpr unsigned UISTATE_CAPTURED = 0x40;

using UINT_PTR = std::uintptr_t;

class CControlUI {
 public:
  using FindPredicate = std::function<bool(CControlUI*)>;
  using NotifyHook = std::function<bool(TNotifyUI&)>;
  using EventHook = std::function<bool(TEventUI&)>;

  CControlUI();
  virtual ~CControlUI();
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;

  virtual const char* GetClass() const { return "ControlUI"; }
  // This control as the named interface ("Control", "Button", ...), or null.
  virtual void* GetInterface(const std::string& name);

  const std::string& GetName() const { return m_sName; }
  void SetName(const std::string& name) { m_sName = name; }
  virtual std::string GetText() const { return m_sText; }
  virtual void SetText(const std::string& text);
  const std::string& GetToolTip() const { return m_sToolTip; }
  void SetToolTip(const std::string& tip) { m_sToolTip = tip; }
  const std::string& GetUserData() const { return m_sUserData; }
  void SetUserData(const std::string& data) { m_sUserData = data; }
  UINT_PTR GetTag() const { return m_pTag; }
  void SetTag(UINT_PTR tag) { m_pTag = tag; }

  CPaintManagerUI* GetManager() const { return m_pManager; }
  CControlUI* GetParent() const { return m_pParent; }
  virtual void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true);
  virtual void DoInit() {}

  const RECT& GetPos() const { return m_rcItem; }
  virtual void SetPos(RECT rc, bool needInvalidate = true);
  // Only the rectangle, the inside laid out when it is next painted or hit.
  void MoveTo(const RECT& rc);
  void EnsureLaidOut();
  int GetWidth() const { return m_rcItem.Width(); }
  int GetHeight() const { return m_rcItem.Height(); }
  int GetFixedWidth() const { return m_cxyFixed.cx; }
  void SetFixedWidth(int cx);
  int GetFixedHeight() const { return m_cxyFixed.cy; }
  void SetFixedHeight(int cy);
  int GetMinWidth() const { return m_cxyMin.cx; }
  void SetMinWidth(int cx);
  int GetMaxWidth() const { return m_cxyMax.cx; }
  void SetMaxWidth(int cx);
  int GetMinHeight() const { return m_cxyMin.cy; }
  void SetMinHeight(int cy);
  int GetMaxHeight() const { return m_cxyMax.cy; }
  void SetMaxHeight(int cy);
  RECT GetPadding() const { return m_rcPadding; }
  void SetPadding(const RECT& rc);
  bool IsFloat() const { return m_bFloat; }
  void SetFloat(bool f);
  const RECT& GetFloatPos() const { return m_rcFloat; }
  // The size the control would like inside `available` (0 in a direction: no wish).
  virtual SIZE EstimateSize(SIZE available);

  virtual bool IsVisible() const { return m_bVisible && m_bInternVisible; }
  bool IsOwnVisible() const { return m_bVisible; }
  virtual void SetVisible(bool visible = true);
  // Visibility decided by the container (a tab page not shown).
  virtual void SetInternVisible(bool visible = true);
  virtual bool IsEnabled() const { return m_bEnabled; }
  virtual void SetEnabled(bool enable = true);
  bool IsMouseEnabled() const { return m_bMouseEnabled; }
  void SetMouseEnabled(bool enable = true) { m_bMouseEnabled = enable; }
  bool IsFocused() const { return m_bFocused; }
  virtual void SetFocus();

  Color GetBkColor() const { return m_dwBackColor; }
  void SetBkColor(Color c);
  const std::string& GetBkImage() const { return m_sBkImage; }
  void SetBkImage(const std::string& image);
  Color GetBorderColor() const { return m_dwBorderColor; }
  void SetBorderColor(Color c);
  int GetBorderSize() const { return m_nBorderSize; }
  void SetBorderSize(int size);
  SIZE GetBorderRound() const { return m_cxyBorderRound; }
  void SetBorderRound(SIZE round);

  // An attribute as a layout writes it; false when the name is not one of ours.
  virtual bool SetAttribute(const std::string& name, const std::string& value);
  // 'name="value" name2="value2"' as in styles and per-class defaults. False
  // when any name is unknown (the known ones are still applied).
  bool ApplyAttributeList(const std::string& list);

  virtual CControlUI* FindControl(const FindPredicate& pred, unsigned flags);

  void Invalidate();
  bool IsUpdateNeeded() const { return m_bUpdateNeeded; }
  // My own size changed: my container must lay out again.
  void NeedParentUpdate();
  // My inside changed: lay me out again.
  void NeedUpdate();

  // The one entry point of events: a disabled control gets no input, hooks
  // come first, then DoEvent.
  void Event(TEventUI& event);
  virtual void DoEvent(TEventUI& event);

  virtual void DoPaint(kit::Canvas& canvas, const RECT& rcPaint);
  virtual void PaintBkColor(kit::Canvas& canvas);
  virtual void PaintBkImage(kit::Canvas& canvas);
  virtual void PaintStatusImage(kit::Canvas& canvas) {}
  virtual void PaintText(kit::Canvas& canvas) {}
  virtual void PaintBorder(kit::Canvas& canvas);
  // Draws an image string in this control's rectangle; false if it could not.
  bool DrawImage(kit::Canvas& canvas, const std::string& image);

  // Called before the window's notifiers; a hook returning true ends the
  // notification there.
  std::vector<NotifyHook> OnNotify;
  std::vector<EventHook> OnEvent;

 protected:
  virtual void Layout() {}

  CPaintManagerUI* m_pManager = nullptr;
  CControlUI* m_pParent = nullptr;
  std::string m_sName;
  std::string m_sText;
  std::string m_sToolTip;
  std::string m_sUserData;
  UINT_PTR m_pTag = 0;
  RECT m_rcItem;
  RECT m_rcPadding;
  RECT m_rcFloat;
  SIZE m_cxyFixed;
  SIZE m_cxyMin;
  SIZE m_cxyMax{INT_MAX, INT_MAX};
  SIZE m_cxyBorderRound;
  bool m_bFloat = false;
  bool m_bVisible = true;
  bool m_bInternVisible = true;
  bool m_bEnabled = true;
  bool m_bMouseEnabled = true;
  bool m_bFocused = false;
  bool m_bUpdateNeeded = true;
  bool m_bLayoutStale = false;
  Color m_dwBackColor = 0;
  Color m_dwBorderColor = 0;
  int m_nBorderSize = 0;
  std::string m_sBkImage;
};

// Attribute value readers shared by the controls.
namespace kit {
bool ParseBool(const std::string& v);
int ParseInt(const std::string& v);
RECT ParseRect(const std::string& v);   // "l,t,r,b"
SIZE ParseSize(const std::string& v);   // "cx,cy"
Color ParseColorValue(const std::string& v);  // "#AARRGGBB", 0 when malformed
unsigned ParseAlign(const std::string& v, unsigned style);
}  // namespace kit
