#pragma once
// What a list asks of its rows.
class IListOwnerUI;

class IListItemUI {
 public:
  virtual ~IListItemUI() = default;
  virtual int GetIndex() const = 0;
  virtual void SetIndex(int index) = 0;
  virtual IListOwnerUI* GetOwner() = 0;
  virtual void SetOwner(IListOwnerUI* owner) = 0;
  virtual bool IsSelected() const = 0;
  // Changes only the row's look; the list keeps which one is selected.
  virtual bool Select(bool select = true) = 0;
  virtual bool IsHot() const = 0;
};
