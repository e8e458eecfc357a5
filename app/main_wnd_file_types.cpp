// The advanced-scan page: which file types a search looks for.
#include <sstream>

#include "app/main_wnd.h"
#include "kit/container_ui.h"
#include "kit/option_ui.h"

namespace halvo {

// Keeps the set of extensions a search looks for in step with the option controls of the page. The
// map leads from an extension to the option that brought it in: its keys become the search
// pattern, and the results tree reads the option pointers for text, icon and group.
// InitFileTypePage rebuilds the map from the selected options, and OnFileTypeOptionChanged then
// edits it one option at a time. The map does not own the controls, so its pointers hold only
// while those controls exist.
std::map<std::string, CControlUI*> g_typeFilterExtensions;

namespace {

constexpr const char* kGroups[] = {"FileTypePhoto", "FileTypeAudio", "FileTypeVideo"};

// The pieces are split at '|' and empty ones are skipped, so "jpg||jpeg|" calls fn for jpg and
// jpeg only.
template <typename Fn>
void ForEachExtension(const std::string& userData, Fn fn) {
  std::string piece;
  std::istringstream in(userData);
  while (std::getline(in, piece, '|'))
    if (!piece.empty()) fn(piece);
}

// Every control in the rows after a group's heading row.
template <typename Fn>
void ForEachTypeOption(CControlUI* group, Fn fn) {
  // A null group gives null rows, so callers can pass the result of FindControl without testing
  // it.
  auto* rows = group ? static_cast<CContainerUI*>(group->GetInterface("Container")) : nullptr;
  if (!rows) return;
  for (int r = 1; r < rows->GetCount(); ++r) {
    auto* row = static_cast<CContainerUI*>(rows->GetItemAt(r)->GetInterface("Container"));
    if (!row) continue;
    for (int i = 0; i < row->GetCount(); ++i) fn(row->GetItemAt(i));
  }
}

}  // namespace

// An extension has one option at a time; adding it again replaces the pointer.
void AddFilterExtensions(const std::string& userData, CControlUI* option) {
  ForEachExtension(userData, [&](const std::string& ext) { g_typeFilterExtensions[ext] = option; });
}

void RemoveFilterExtensions(const std::string& userData) {
  ForEachExtension(userData, [](const std::string& ext) { g_typeFilterExtensions.erase(ext); });
}

// The map is sorted, so jpg and png give "*.jpg|*.png" whatever the order of the clicks. An empty
// map gives an empty string.
std::string BuildFilterString() {
  std::string pattern;
  for (const auto& entry : g_typeFilterExtensions) {
    pattern += pattern.empty() ? "*." : "|*.";
    pattern += entry.first;
  }
  return pattern;
}

void CMainWnd::InitFileTypePage() {
  g_typeFilterExtensions.clear();
  for (const char* name : kGroups)
    ForEachTypeOption(m_PaintManager.FindControl(name), [](CControlUI* c) {
      auto* option = static_cast<COptionUI*>(c->GetInterface("Option"));
      if (option && option->IsSelected()) AddFilterExtensions(c->GetUserData(), c);
    });
}

void CMainWnd::OnFileTypeOptionChanged(TNotifyUI& msg) {
  CControlUI* sender = msg.pSender;
  if (!sender) return;
  auto* option = static_cast<COptionUI*>(sender->GetInterface("Option"));
  if (!option) return;
  static const std::pair<const char*, const char*> kHeads[] = {
      {"OptPhotoFile", "FileTypePhoto"}, {"OptAudioFile", "FileTypeAudio"}, {"OptVideoFile", "FileTypeVideo"}};
  for (const auto& [head, group] : kHeads) {
    // A heading option only passes its own state on to the options of its group; the map is edited
    // in the single-option branch below.
    if (sender->GetName() != head) continue;
    const bool on = option->IsSelected();
    ForEachTypeOption(m_PaintManager.FindControl(group), [on](CControlUI* c) {
      if (auto* o = static_cast<COptionUI*>(c->GetInterface("Option"))) o->Selected(on);
    });
    return;
  }
  // Option, row, group: the same nesting that ForEachTypeOption walks downwards.
  CControlUI* row = sender->GetParent();
  CControlUI* group = row ? row->GetParent() : nullptr;
  if (!group) return;
  for (const char* name : kGroups) {
    if (group->GetName() != name) continue;
    if (option->IsSelected()) AddFilterExtensions(sender->GetUserData(), sender);
    else RemoveFilterExtensions(sender->GetUserData());
    return;
  }
}

static bool FlipGroup(CPaintManagerUI& pm, const char* head) {
  if (auto* o = dynamic_cast<COptionUI*>(pm.FindControl(head))) o->Selected(!o->IsSelected());
  return true;
}

bool CMainWnd::OnPhotoTypesClick(TNotifyUI&) { return FlipGroup(m_PaintManager, "OptPhotoFile"); }
bool CMainWnd::OnAudioTypesClick(TNotifyUI&) { return FlipGroup(m_PaintManager, "OptAudioFile"); }
bool CMainWnd::OnVideoTypesClick(TNotifyUI&) { return FlipGroup(m_PaintManager, "OptVideoFile"); }

}  // namespace halvo
