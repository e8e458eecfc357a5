#pragma once
// A list row with its own text style, icon and check box per column; a click
// on a check box and a double click are reported as notifications of its own.
#include <string>
#include <vector>

#include "kit/list_text_element_ui.h"

class CListImageTextElementUI : public CListTextElementUI {
 public:
  static constexpr int kUnchecked = 0;
  static constexpr int kChecked = 2;
  // HitTestColumn flags.
  static constexpr unsigned kHitColumn = 2;
  static constexpr unsigned kHitCheckBox = 4;

  ~CListImageTextElementUI() override;
  const char* GetClass() const override { return "ListImageTextElementUI"; }
  void* GetInterface(const std::string& name) override;

  // Setters do nothing until the row is in a list, for a column outside it,
  // or when the value is unchanged.
  void SetColumnText(int column, const char* text, int style = -1);
  void SetColumnImage(int column, const std::string& image);
  void SetColumnSelectedImage(int column, const std::string& image);
  void SetColumnUncheckedImage(int column, const std::string& image);
  void SetColumnCheckedImage(int column, const std::string& image);
  void SetColumnCheckable(int column, bool checkable);
  bool IsColumnCheckable(int column) const;
  void SetColumnCheckState(int column, int state);
  int GetColumnCheckState(int column) const;
  void SetRowTextColor(Color color);
  Color GetRowTextColor() const { return m_dwRowTextColor; }

  std::string GetColumnText(int column) const;
  int GetColumnStyle(int column) const;

  RECT GetColumnRect(int column) const;
  RECT GetColumnContentRect(int column) const;
  RECT GetColumnCheckRect(int column) const;
  RECT GetColumnIconRect(int column) const;
  RECT GetColumnTextRect(int column) const;
  // The column under pt (-1 for none) and kHitColumn / kHitCheckBox in flags.
  int HitTestColumn(POINT pt, unsigned* flags = nullptr) const;

  void DoEvent(TEventUI& event) override;
  void PaintText(kit::Canvas& canvas) override { DrawColumns(canvas); }
  virtual void DrawColumns(kit::Canvas& canvas);

 private:
  // A picture string, kept once for every row that names the same one: a
  // list may hold a hundred thousand rows with the same few pictures.
  class Picture {
   public:
    Picture& operator=(const std::string& image);
    bool empty() const { return !m_text; }
    operator const std::string&() const;
    bool operator==(const std::string& image) const { return static_cast<const std::string&>(*this) == image; }

   private:
    const std::string* m_text = nullptr;
  };
  // The column's text lives in the base's texts, once.
  struct Column {
    bool hasText = false;
    bool checkable = false;
    int style = -1;
    int checkState = kChecked;
    Picture image;
    Picture selectedImage;
    Picture uncheckedImage;
    Picture checkedImage;
  };
  TListInfoUI* Info() const;
  int ColumnCount() const;
  // The column's place, grown on first use; null when the column is outside the list.
  Column* Place(int column);
  const Column* Find(int column) const;
  // A box of size sz at from.x, centred vertically in within, cut to it.
  static RECT PlaceBox(const RECT& within, int left, SIZE sz);
  bool SetImage(int column, Picture Column::*field, const std::string& image);

  std::vector<Column> m_columns;
  Color m_dwRowTextColor = 0;
};
