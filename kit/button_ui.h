/*
 * Declares the button as a label plus a word of state bits and a set of optional pictures and
 * colours. Events change the bits and the two paint overrides read them, so a state change needs
 * an Invalidate to become visible.
 */
#pragma once
// A label that can be pressed: normal, hot, pushed, focused and disabled
// pictures, a fore picture over them, "click" on release inside.
#include "kit/label_ui.h"

class CButtonUI : public CLabelUI {
 public:
  CButtonUI();
  const char* GetClass() const override { return "ButtonUI"; }
  void* GetInterface(const std::string& name) override;

  // Acts as if clicked: "click" goes out.
  virtual bool Activate();
  void SetHotState(bool hot);
  bool IsHotState() const { return (m_uButtonState & UISTATE_HOT) != 0; }
  unsigned GetButtonState() const { return m_uButtonState; }

  void SetNormalImage(const std::string& s) { m_sNormalImage = s; Invalidate(); }
  const std::string& GetNormalImage() const { return m_sNormalImage; }
  void SetHotImage(const std::string& s) { m_sHotImage = s; Invalidate(); }
  void SetPushedImage(const std::string& s) { m_sPushedImage = s; Invalidate(); }
  void SetDisabledImage(const std::string& s) { m_sDisabledImage = s; Invalidate(); }
  void SetForeImage(const std::string& s) { m_sForeImage = s; Invalidate(); }
  const std::string& GetForeImage() const { return m_sForeImage; }
  void SetHotTextColor(Color c) { m_dwHotTextColor = c; Invalidate(); }

  void SetEnabled(bool enable = true) override;
  bool SetAttribute(const std::string& name, const std::string& value) override;
  void DoEvent(TEventUI& event) override;
  void PaintStatusImage(kit::Canvas& canvas) override;
  void PaintText(kit::Canvas& canvas) override;

 protected:
  // Combines the UISTATE_HOT, UISTATE_PUSHED and UISTATE_CAPTURED bits. Focus and enabling are not
  // tracked here; painting asks m_bFocused and IsEnabled for them.
  unsigned m_uButtonState = 0;
  // Stands in whenever the picture for the current state is unset or cannot be drawn.
  std::string m_sNormalImage;
  std::string m_sHotImage;
  std::string m_sPushedImage;
  std::string m_sFocusedImage;
  std::string m_sDisabledImage;
  std::string m_sForeImage;
  std::string m_sHotForeImage;
  // For the text colours, 0 means unset and the next choice applies.
  Color m_dwHotTextColor = 0;
  Color m_dwPushedTextColor = 0;
  Color m_dwFocusedTextColor = 0;
  // Filled beneath the hot picture; with zero alpha the fill is skipped.
  Color m_dwHotBkColor = 0;
};
