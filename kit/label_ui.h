#pragma once
// Text in a rectangle: colour, font by index, alignment, padding, markup.
#include "kit/control_ui.h"

class CLabelUI : public CControlUI {
 public:
  CLabelUI();
  const char* GetClass() const override { return "LabelUI"; }
  void* GetInterface(const std::string& name) override;

  void SetTextStyle(unsigned style);
  unsigned GetTextStyle() const { return m_uTextStyle; }
  void SetTextColor(Color c);
  Color GetTextColor() const { return m_dwTextColor; }
  void SetDisabledTextColor(Color c);
  Color GetDisabledTextColor() const { return m_dwDisabledTextColor; }
  void SetFont(int index);
  int GetFont() const { return m_iFont; }
  RECT GetTextPadding() const { return m_rcTextPadding; }
  void SetTextPadding(const RECT& rc);
  bool IsShowHtml() const { return m_bShowHtml; }
  void SetShowHtml(bool show = true);

  // A label sized by its text ("autocalcwidth") has its parent laid out again.
  void SetText(const std::string& text) override;
  SIZE EstimateSize(SIZE available) override;
  bool SetAttribute(const std::string& name, const std::string& value) override;
  void PaintText(kit::Canvas& canvas) override;

 protected:
  // Draws `text` in rc with this label's font, style and markup setting.
  void DrawLabelText(kit::Canvas& canvas, const RECT& rc, const std::string& text, Color color);

  unsigned m_uTextStyle;
  Color m_dwTextColor = 0;
  Color m_dwDisabledTextColor = 0;
  int m_iFont = -1;
  RECT m_rcTextPadding;
  bool m_bShowHtml = false;
  bool m_bAutoCalcWidth = false;
};
