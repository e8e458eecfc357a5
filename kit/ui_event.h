/*
 * Defines the two records that carry information through the controls: TEventUI takes input to a
 * control, and TNotifyUI takes a control's report to an INotifyUI listener. Events are told apart
 * by number, notifications by text, using the names at the end.
 */
#pragma once
// What controls receive (events) and what they report (notifications).
#include <cstdint>
#include <string>

#include "kit/win_types.h"

class CControlUI;

// Values run on from 1 up to 17 for UIEVENT_LAST, so the 0 that a fresh TEventUI holds matches no
// kind.
enum UIEventType {
  UIEVENT_FIRST = 1,
  UIEVENT_KEYDOWN,
  UIEVENT_KEYUP,
  UIEVENT_CHAR,
  UIEVENT_MOUSEMOVE,
  UIEVENT_MOUSELEAVE,
  UIEVENT_MOUSEENTER,
  UIEVENT_BUTTONDOWN,
  UIEVENT_BUTTONUP,
  UIEVENT_RBUTTONDOWN,
  UIEVENT_DBLCLICK,
  UIEVENT_CONTEXTMENU,
  UIEVENT_SCROLLWHEEL,
  UIEVENT_KILLFOCUS,
  UIEVENT_SETFOCUS,
  UIEVENT_TIMER,
  UIEVENT_LAST,
};

// Input kinds that never reach a disabled control.
inline bool IsInputEvent(int type) {
  // Mouse leave, focus changes and timers are left out, so a disabled control can still drop its
  // hover look or lose the focus.
  return type == UIEVENT_KEYDOWN || type == UIEVENT_KEYUP || type == UIEVENT_CHAR || type == UIEVENT_BUTTONDOWN ||
         type == UIEVENT_BUTTONUP || type == UIEVENT_RBUTTONDOWN || type == UIEVENT_DBLCLICK ||
         type == UIEVENT_CONTEXTMENU || type == UIEVENT_SCROLLWHEEL || type == UIEVENT_MOUSEMOVE ||
         type == UIEVENT_MOUSEENTER;
}

struct TEventUI {
  int Type = 0;
  CControlUI* pSender = nullptr;
  std::uint64_t dwTimestamp = 0;
  POINT ptMouse;
  int chKey = 0;
  WPARAM wKeyState = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// The texts are held by value, so the record does not depend on the strings it was filled from.
struct TNotifyUI {
  std::string sType;
  std::string sVirtualWnd;
  CControlUI* pSender = nullptr;
  std::uint64_t dwTimestamp = 0;
  POINT ptMouse;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// Listeners get the record by plain reference, so changes they make to it are seen by the caller.
class INotifyUI {
 public:
  virtual ~INotifyUI() = default;
  virtual void Notify(TNotifyUI& msg) = 0;
};

// Notification names.
inline constexpr const char* DUI_MSGTYPE_CLICK = "click";
// Compare these with a std::string such as sType, which compares the text; comparing two plain
// pointers would compare addresses.
inline constexpr const char* DUI_MSGTYPE_SELECTCHANGED = "selectchanged";
inline constexpr const char* DUI_MSGTYPE_ITEMSELECT = "itemselect";
inline constexpr const char* DUI_MSGTYPE_ITEMACTIVATE = "itemactivate";
inline constexpr const char* DUI_MSGTYPE_ITEMCLICK = "itemclick";
inline constexpr const char* DUI_MSGTYPE_HEADERCLICK = "headerclick";
inline constexpr const char* DUI_MSGTYPE_WINDOWINIT = "windowinit";
inline constexpr const char* DUI_MSGTYPE_TIMER = "timer";
inline constexpr const char* DUI_MSGTYPE_SETFOCUS = "setfocus";
inline constexpr const char* DUI_MSGTYPE_KILLFOCUS = "killfocus";
inline constexpr const char* DUI_MSGTYPE_MOUSEENTER = "mouseenter";
inline constexpr const char* DUI_MSGTYPE_MOUSELEAVE = "mouseleave";
inline constexpr const char* DUI_MSGTYPE_MENU = "menu";
inline constexpr const char* DUI_MSGTYPE_ITEMDBCLICK = "itemdbclick";
inline constexpr const char* DUI_MSGTYPE_SCROLL = "scroll";
inline constexpr const char* DUI_MSGTYPE_VALUECHANGED = "valuechanged";
