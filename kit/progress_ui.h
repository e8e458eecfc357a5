#pragma once
// A bar filled in proportion to value between min and max.
#include "kit/label_ui.h"

class CProgressUI : public CLabelUI {
 public:
  CProgressUI();
  const char* GetClass() const override { return "ProgressUI"; }
  void* GetInterface(const std::string& name) override;

  int GetMinValue() const { return m_nMin; }
  void SetMinValue(int v);
  int GetMaxValue() const { return m_nMax; }
  void SetMaxValue(int v);
  int GetValue() const { return m_nValue; }
  // Kept within min..max.
  void SetValue(int v);
  void SetForeImage(const std::string& s) { m_sForeImage = s; Invalidate(); }
  // The filled part of the bar.
  RECT GetFillRect() const;

  bool SetAttribute(const std::string& name, const std::string& value) override;
  void PaintStatusImage(kit::Canvas& canvas) override;

 private:
  bool m_bHorizontal = true;
  int m_nMin = 0;
  int m_nMax = 100;
  int m_nValue = 0;
  std::string m_sForeImage;
  Color m_dwForeColor = 0xFF2F7FD0;
};
