#pragma once
// Layout tags to the controls they make. The stock tags are registered from
// the start; a program adds its own (or answers them in CreateControl).
#include <functional>
#include <map>
#include <mutex>
#include <string>

class CControlUI;

namespace kit {

class ControlFactory {
 public:
  using Maker = std::function<CControlUI*()>;
  static ControlFactory& Instance();
  // Tags compare without case.
  void Register(const std::string& tag, Maker maker);
  // Null for a tag nobody registered.
  CControlUI* Create(const std::string& tag) const;
  bool Knows(const std::string& tag) const;

 private:
  ControlFactory();
  static std::string Key(const std::string& tag);
  void RegisterLists();  // lists, trees, menus, rich text
  mutable std::mutex mu_;
  std::map<std::string, Maker> makers_;
};

}  // namespace kit
