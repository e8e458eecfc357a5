// The results page (type tree, file list, selection) and the start of a recovery;
// preview, image creation and the help menu.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/main_wnd.h"
#include "app/message_box.h"
#include "app/recover_process_wnd.h"
#include "app/results_grouping.h"
#include "common/text.h"
#include "controls/file_tree_ui.h"
#include "controls/list_image_text_element_ui.h"
#include "kit/button_ui.h"
#include "kit/check_box_ui.h"
#include "kit/label_ui.h"
#include "kit/list_header_item_ui.h"
#include "kit/list_header_ui.h"
#include "kit/list_ui.h"
#include "kit/option_ui.h"
#include "kit/rich_edit_ui.h"
#include "kit/tree_node_ui.h"

namespace halvo {

namespace {

// Groups the found files by extension, shows the groups as a tree, lists the files of the chosen
// node and keeps the ticks of rows, list header and tree in step. Groups hold indexes into
// m_foundFiles, tree nodes point at groups inside m_filesByExtension, and rows point at records,
// so these containers must not change while tree and list still refer to them. OnSearchFinished
// therefore empties the list, regroups and rebuilds the tree in that order. The selection is kept
// apart, as record copies in m_selectedFiles, and recovery starts from a chosen folder.
constexpr int kStyleEllipsis = 32804;
constexpr const char* kNoTime = "    ----    ";
constexpr const char* kHeaderBg = "file='list_header_bg.png' corner='0,1,0,1'";
constexpr const char* kRowUnchecked = "file='Controls.png' source='0,106,15,121' dest='0,1,15,16'";
constexpr const char* kRowChecked = "file='Controls.png' source='30,106,45,121' dest='0,1,15,16'";
constexpr const char* kNodeBoxUnchecked = "file='Controls.png' source='0,106,15,121'";
constexpr const char* kNodeBoxHalf = "file='Controls.png' source='15,106,30,121'";
constexpr const char* kNodeBoxChecked = "file='Controls.png' source='30,106,45,121'";

using Group = std::vector<size_t>;

// Changes only ASCII letters, so the result does not depend on the locale and other bytes pass
// through as they are.
char LowerAZ(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The length is bounded by the field's size because a name that fills the field has no terminating
// zero.
std::string NameOf(const FoundFileRecord& r) { return std::string(r.Name, ::strnlen(r.Name, sizeof r.Name)); }

// The view points into the record and is good only as long as the record stays in place.
std::string_view NameView(const FoundFileRecord& r) { return {r.Name, ::strnlen(r.Name, sizeof r.Name)}; }

// The type column's text without a copy ("folder" and "file" as they show).
std::string_view TypeView(const FoundFileRecord& r) {
  if (r.IsFolder) return "folder";
  const std::string_view n = NameView(r);
  // Only the last dot counts: "a.tar.gz" gives "gz", "README" gives "file", and a name ending in a
  // dot gives an empty text.
  const size_t dot = n.rfind('.');
  return dot == std::string_view::npos ? std::string_view("file") : n.substr(dot + 1);
}

std::string LowerAZ(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAZ(c);
  return out;
}

template <typename T>
int Three(T a, T b) {
  // Compares instead of subtracting, since a difference of two 64-bit unsigned values could wrap.
  return a < b ? -1 : (b < a ? 1 : 0);
}

// A row's place in one column's order, worked out once per sort rather than
// at every comparison.
struct SortKey {
  bool missing = true;  // no record
  int group = 0;        // sizes: folders (0) before files (1)
  uint64_t number = 0;
  std::string text;     // lower-cased A-Z; compared bytewise as unsigned
};

// Fields a column does not use keep their defaults and so compare equal. That lets CompareKeys
// test the same three fields for every column.
SortKey SortKeyOf(const FoundFileRecord* r, SortColumn column) {
  SortKey k;
  if (!r) return k;
  k.missing = false;
  switch (column) {
    case SortColumn::kSize:
      // With the top bit flipped, -1 becomes 0x7FFFFFFFFFFFFFFF and 0 becomes 0x8000000000000000,
      // so -1 still comes first.
      k.group = r->IsFolder ? 0 : 1;
      // Sizes are ordered as signed; flipping the top bit keeps that order unsigned.
      k.number = static_cast<uint64_t>(r->FileSize) ^ (1ull << 63);
      break;
    case SortColumn::kModified: k.number = r->LastWriteTime; break;
    case SortColumn::kCreated: k.number = r->CreationTime; break;
    case SortColumn::kPath: break;  // every row shows the same placeholder
    case SortColumn::kType: k.text = LowerAZ(TypeView(*r)); break;
    case SortColumn::kName: k.text = LowerAZ(NameView(*r)); break;
  }
  return k;
}

int CompareKeys(const SortKey& a, const SortKey& b) {
  if (int c = Three(a.group, b.group)) return c;
  if (int c = Three(a.number, b.number)) return c;
  return a.text.compare(b.text);
}

// A time of 0 counts as not known and shows the placeholder.
std::string TimeText(uint64_t t) { return t ? FormatFileTime(t) : std::string(kNoTime); }

// The option's text up to its first "(", trailing blanks dropped.
std::string TypeName(const std::string& optionText) {
  // "Photo (raw)" gives "Photo". Without a "(" find returns npos and substr takes the whole text.
  std::string s = optionText.substr(0, optionText.find('('));
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

std::string WithCount(const std::string& text, long long count) {
  char buf[64];
  std::snprintf(buf, sizeof buf, " (%lld)", count);
  return text + buf;
}

// A type node's caption: its filter option's type name and how many files it holds.
std::string LeafCaption(const CControlUI& option, size_t count) {
  return WithCount(TypeName(option.GetText()), static_cast<long long>(count));
}

// A leaf's tag is the address of its vector inside m_filesByExtension. A tag of 0 gives null,
// which callers take as a node without files of its own.
Group* GroupOf(CControlUI* node) { return node ? reinterpret_cast<Group*>(node->GetTag()) : nullptr; }

// The cast is unchecked, so this is only for the file list, whose rows FillFileList creates as
// this type.
CListImageTextElementUI* RowAt(CListUI* list, int i) {
  return static_cast<CListImageTextElementUI*>(list->GetItemAt(i));
}

SortColumn ColumnOfHeader(const std::string& name) {
  if (name == "Size") return SortColumn::kSize;
  if (name == "ModifiedTime") return SortColumn::kModified;
  if (name == "CreatedTime") return SortColumn::kCreated;
  if (name == "Path") return SortColumn::kPath;
  if (name == "Type") return SortColumn::kType;
  return SortColumn::kName;
}

}  // namespace

// ---- grouping ----

std::string GroupKeyOfName(const char* name) {
  // "PHOTO.JPEG" becomes "jpeg" and then, through the synonyms, "jpg". A name without a dot gets
  // the empty key.
  const std::string n(name, ::strnlen(name, kFoundNameSize));
  const size_t dot = n.rfind('.');
  std::string key = dot == std::string::npos ? std::string() : n.substr(dot + 1);
  for (char& c : key) c = LowerAZ(c);
  // Different spellings of one format share a group. BuildTypeTree looks the resulting key up in
  // g_typeFilterExtensions, so the spelling on the right is the one the filter must contain.
  static const std::pair<const char*, const char*> kSynonyms[] = {
      {"jpeg", "jpg"}, {"tiff", "tif"}, {"scr", "pcx"}, {"midi", "mid"}, {"m4p", "m4a"}};
  for (const auto& [found, group] : kSynonyms)
    if (key == found) return group;
  return key;
}

// Stores indexes in the order the files were found. Files of types outside the filter are grouped
// too; BuildTypeTree leaves them out.
void GroupByExtension(const std::vector<FoundFileRecord>& files, std::map<std::string, Group>& out) {
  out.clear();
  for (size_t i = 0; i < files.size(); ++i) out[GroupKeyOfName(files[i].Name)].push_back(i);
}

std::string TypeTextOf(const FoundFileRecord& r) { return std::string(TypeView(r)); }

// The result lists, for each new place, the row that goes there: sizes 30, 10, 20 in ascending
// order give 1, 2, 0. The rows themselves are not moved.
std::vector<int> SortedRowOrder(const std::vector<const FoundFileRecord*>& rows, SortColumn column, bool ascending) {
  std::vector<SortKey> keys;
  keys.reserve(rows.size());
  for (const FoundFileRecord* r : rows) keys.push_back(SortKeyOf(r, column));
  std::vector<int> order(rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // The stable sort keeps equal rows in their present order, so sorting by name and then by type
  // leaves the names ordered within each type.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const SortKey& x = keys[static_cast<size_t>(a)];
    const SortKey& y = keys[static_cast<size_t>(b)];
    // Rows without a record come first in both directions. Two of them count as equal, which the
    // sort needs for a consistent order.
    if (x.missing || y.missing) return x.missing && !y.missing;
    const int c = CompareKeys(x, y);
    // Descending order turns the comparison round instead of reversing the result, so ties keep
    // their order here too.
    return ascending ? c < 0 : c > 0;
  });
  return order;
}

// ---- type tree ----

void CMainWnd::OnSearchFinished(WPARAM, LPARAM) {
  if (m_fileList) {
    m_fileList->RemoveAll();
    m_fileList->SetTag(0);
  }
  m_checkedRowCount = 0;
  ClearPreview();
  GroupByExtension(m_foundFiles, m_filesByExtension);
  if (m_tabRecover) {
    m_tabRecover->SetEnabled(true);
    m_tabRecover->Selected(true);
  }
  BuildTypeTree();
  // Already on the results page the tab does not change: its texts are renewed here.
  if (CurrentPage() == kRecoverPage) SetRecoverPageTexts();
}

namespace {
const char* const kTopTexts[] = {"MSG0807", "MSG0808", "MSG0809"};
}  // namespace

void CMainWnd::RetitleTypeTree() {
  CTreeNodeUI* tops[] = {m_nodePhoto, m_nodeAudio, m_nodeVideo};
  for (int t = 0; t < 3; ++t) {
    CTreeNodeUI* top = tops[t];
    if (!top) continue;
    long long total = 0;
    for (int i = 0; i < top->GetCountChild(); ++i) {
      CTreeNodeUI* node = top->GetChildNode(i);
      for (auto& [key, files] : m_filesByExtension) {
        if (!node || node->GetTag() != reinterpret_cast<UINT_PTR>(&files)) continue;
        auto filter = g_typeFilterExtensions.find(key);
        if (filter != g_typeFilterExtensions.end() && filter->second)
          node->SetItemText(LeafCaption(*filter->second, files.size()));
        total += static_cast<long long>(files.size());
      }
    }
    top->SetItemText(top->IsHasChild() ? WithCount(Msg(kTopTexts[t]), total) : Msg(kTopTexts[t]));
  }
}

void CMainWnd::ClearFinds() {
  // The rows and the type tree's nodes point into the finds: they go first.
  if (m_fileList) {
    m_fileList->RemoveAll();
    m_fileList->SetTag(0);
  }
  m_checkedRowCount = 0;
  SetSelectAllState(0);
  m_foundFiles.clear();
  m_selectedFiles.clear();
  m_filesByExtension.clear();
  m_scannedSources.clear();
  BuildTypeTree();  // with no groups: an empty tree
  if (m_tabRecover) m_tabRecover->SetEnabled(false);
  UpdateSelectionInfo();
}

void CMainWnd::BuildTypeTree() {
  CTreeNodeUI* tops[] = {m_nodePhoto, m_nodeAudio, m_nodeVideo};
  const char* groups[] = {"FileTypePhoto", "FileTypeAudio", "FileTypeVideo"};
  if (!m_typeTree) return;
  for (int t = 0; t < 3; ++t) {
    CTreeNodeUI* top = tops[t];
    if (!top) continue;
    while (top->GetCountChild() > 0) m_typeTree->Remove(top->GetChildNode(top->GetCountChild() - 1));
    top->SetVisible(false);
    top->GetCheckBox()->SetHalf(false);
    top->GetCheckBox()->Selected(false, false);
    top->SetItemText(Msg(kTopTexts[t]));
  }
  long long totals[3] = {0, 0, 0};
  for (auto& [key, files] : m_filesByExtension) {
    if (files.empty()) continue;
    auto filter = g_typeFilterExtensions.find(key);
    if (filter == g_typeFilterExtensions.end() || !filter->second) continue;
    CControlUI* option = filter->second;
    CControlUI* group = option->GetParent() ? option->GetParent()->GetParent() : nullptr;
    int t = -1;
    for (int g = 0; g < 3 && group; ++g)
      if (group->GetName() == groups[g]) t = g;
    if (t < 0 || !tops[t]) continue;
    auto* node = new CTreeNodeUI;
    tops[t]->SetVisible(true);
    tops[t]->AddChildNode(node);
    node->ApplyAttributeList(m_PaintManager.GetStyle("filetype"));
    CCheckBoxUI* box = node->GetCheckBox();
    box->SetNormalImage(kNodeBoxUnchecked);
    box->SetAttribute("halfimage", kNodeBoxHalf);
    box->SetSelectedImage(kNodeBoxChecked);
    node->SetItemText(LeafCaption(*option, files.size()));
    std::string bk = option->GetBkImage();
    const size_t blank = bk.find(' ');
    if (blank != std::string::npos) bk.resize(blank);
    CCheckBoxUI* folder = node->GetFolderButton();
    folder->SetVisible(true);  // a leaf shows its type icon there
    folder->SetNormalImage(bk);
    folder->SetHotImage(bk);
    folder->SetSelectedImage(bk);
    folder->SetAttribute("selectedhotimage", bk);
    node->SetUserData(option->GetUserData());
    node->SetTag(reinterpret_cast<UINT_PTR>(&files));
    totals[t] += static_cast<long long>(files.size());
  }
  for (int t = 0; t < 3; ++t) {
    if (!tops[t] || !tops[t]->IsHasChild()) continue;
    tops[t]->SetItemText(WithCount(tops[t]->GetItemText(), totals[t]));
    tops[t]->GetFolderButton()->Selected(true, false);
  }
  for (CTreeNodeUI* top : tops)
    if (top && top->IsHasChild()) {
      m_typeTree->SelectItem(m_typeTree->GetItemIndex(top->GetChildNode(0)), false, true);
      if (m_fileList && m_fileList->GetCount() > 0) m_fileList->SelectItem(0, false, true);
      break;
    }
  UpdateSelectionInfo();
}

void CMainWnd::OnTypeTreeCheckChanged(TNotifyUI& msg) {
  CControlUI* box = msg.pSender;
  if (!box || !box->GetParent()) return;
  // The check box lies two levels below its node. The test of the tree view keeps out boxes that
  // belong to another tree.
  auto* node = dynamic_cast<CTreeNodeUI*>(box->GetParent()->GetParent());
  if (!node || !m_typeTree || node->GetTreeView() != m_typeTree) return;
  CheckTypeNode(node, node->GetCheckBox()->GetCheck());
}

// Applies the tick to the selected files first, for a leaf's own group or for the groups of all
// children of a top node. The visible rows follow only if the list shows that node or one below
// it.
void CMainWnd::CheckTypeNode(CTreeNodeUI* node, bool checked) {
  if (!node) return;
  auto selectGroup = [&](CControlUI* n) {
    if (Group* g = GroupOf(n))
      for (size_t i : *g)
        if (i < m_foundFiles.size()) SetFileSelected(m_foundFiles[i], checked);
  };
  const bool top = node == m_nodePhoto || node == m_nodeAudio || node == m_nodeVideo;
  if (top)
    for (int i = 0; i < node->GetCountChild(); ++i) selectGroup(node->GetChildNode(i));
  else
    selectGroup(node);
  auto* shown = m_fileList ? reinterpret_cast<CTreeNodeUI*>(m_fileList->GetTag()) : nullptr;
  bool below = false;
  // Climbs from the shown node to the root. With a photo leaf on show, ticking that leaf matches
  // at once and ticking m_nodePhoto matches one step up; ticking m_nodeAudio does not match.
  for (CTreeNodeUI* up = shown; up && !below; up = up->GetParentNode()) below = up == node;
  if (below) {
    SetSelectAllState(checked ? 2 : 0);
    const int n = m_fileList->GetCount();
    for (int i = 0; i < n; ++i) {
      RowAt(m_fileList, i)->SetColumnCheckState(0, checked ? 2 : 0);
      RowAt(m_fileList, i)->Invalidate();
    }
    // Kept equal to the ticked rows, because the next single click works out the header state from
    // it.
    m_checkedRowCount = checked ? n : 0;
  }
  UpdateSelectionInfo();
}

// ---- file list ----

void CMainWnd::FillFileList(TNotifyUI&) {
  if (!m_typeTree || !m_fileList) return;
  auto* node = dynamic_cast<CTreeNodeUI*>(m_typeTree->GetItemAt(m_typeTree->GetCurSel()));
  Group* files = GroupOf(node);
  if (!files) return;
  // What the pane showed belonged to the other node's rows.
  ClearPreview();
  m_fileList->RemoveAll();
  m_fileList->SetTag(reinterpret_cast<UINT_PTR>(node));
  CCheckBoxUI* nodeBox = node->GetCheckBox();
  SetSelectAllState(nodeBox->IsHalf() ? 1 : nodeBox->GetCheck() ? 2 : 0);
  m_checkedRowCount = 0;
  const std::string icon = node->GetFolderButton()->GetNormalImage();
  // Made once, not once a row: a node may list a hundred thousand rows.
  const std::string unchecked = kRowUnchecked, checked = kRowChecked;
  for (size_t index : *files) {
    if (index >= m_foundFiles.size()) continue;
    FoundFileRecord& r = m_foundFiles[index];
    auto* row = new CListImageTextElementUI;
    m_fileList->Add(row);
    row->SetFixedHeight(20);
    row->SetColumnCheckable(0, true);
    row->SetColumnUncheckedImage(0, unchecked);
    row->SetColumnCheckedImage(0, checked);
    const bool selected = m_selectedFiles.count(MakeFileKey(r)) != 0;
    row->SetColumnCheckState(0, selected ? 2 : 0);
    if (selected) ++m_checkedRowCount;
    row->SetColumnText(1, NameOf(r).c_str(), kStyleEllipsis);
    row->SetColumnImage(1, icon);
    row->SetColumnSelectedImage(1, icon);
    if (!r.IsFolder) row->SetColumnText(2, FormatSize(static_cast<int64_t>(r.FileSize)).c_str());
    row->SetColumnText(3, TimeText(r.LastWriteTime).c_str());
    row->SetColumnText(4, TimeText(r.CreationTime).c_str());
    row->SetColumnText(5, kNoTime, kStyleEllipsis);
    row->SetColumnText(6, TypeTextOf(r).c_str());
    row->SetTag(reinterpret_cast<UINT_PTR>(&r));
  }
  m_fileList->Invalidate();
}

void CMainWnd::OnUpdatePage(TNotifyUI&) {}

// The sort arrow's strip at the right of a header (the picture's fixed right corner).
constexpr int kSortArrowWidth = 13;

void CMainWnd::OnHeaderClick(TNotifyUI& msg) {
  auto* item = dynamic_cast<CListHeaderItemUI*>(msg.pSender);
  if (!item || !m_fileList) return;
  CControlUI* header = item->GetParent();
  if (!header || header->GetName() == "DiskListHeader" || item->GetName() == "CheckAll") return;
  if (header != m_fileList->GetHeader()) return;
  auto* items = static_cast<CContainerUI*>(header->GetInterface("Container"));
  for (int i = 0; items && i < items->GetCount(); ++i) {
    items->GetItemAt(i)->SetBkImage(kHeaderBg);
    if (auto* other = dynamic_cast<CListHeaderItemUI*>(items->GetItemAt(i))) other->SetCaptionInsetRight(0);
  }
  const std::string& name = item->GetName();
  const auto dir = static_cast<intptr_t>(item->GetTag());
  intptr_t next = dir;
  if (name == "FileName" || name == "Type") next = dir == 1 ? -1 : 1;
  else if (name == "Size" || name == "ModifiedTime" || name == "CreatedTime") next = dir == -1 ? 1 : -1;
  item->SetTag(static_cast<UINT_PTR>(next));
  item->SetBkImage(next == 1 ? "file='list_header_asc.png' corner='0,1,13,1'"
                             : "file='list_header_desc.png' corner='0,1,13,1'");
  item->SetCaptionInsetRight(kSortArrowWidth);  // a right-aligned caption stays clear of the arrow
  const SortColumn column = ColumnOfHeader(name);
  const bool ascending = next == 1;
  std::vector<const FoundFileRecord*> rows(static_cast<size_t>(m_fileList->GetCount()));
  for (size_t i = 0; i < rows.size(); ++i)
    rows[i] = reinterpret_cast<const FoundFileRecord*>(m_fileList->GetItemAt(static_cast<int>(i))->GetTag());
  m_fileList->ReorderItems(SortedRowOrder(rows, column, ascending));
}

// ---- selection ----

void CMainWnd::SetFileSelected(const FoundFileRecord& record, bool selected) {
  // Keeps a copy of the record under its key. Selecting twice leaves the first copy in place, and
  // deselecting an absent key does nothing, so callers need not test first.
  const uint64_t key = MakeFileKey(record);
  if (selected) m_selectedFiles.emplace(key, record);
  else m_selectedFiles.erase(key);
}

// The states are 0 for no ticks, 1 for some and 2 for all. State 1 sets the box selected and half
// at once.
void CMainWnd::SetSelectAllState(int state) {
  if (!m_chkSelAll) return;
  m_chkSelAll->Selected(state != 0, false);
  m_chkSelAll->SetHalf(state == 1);
  m_chkSelAll->Invalidate();
}

bool CMainWnd::OnSelectAllChanged(TNotifyUI&) {
  if (!m_fileList || !m_chkSelAll) return false;
  const bool checked = m_chkSelAll->GetCheck();
  if (auto* node = reinterpret_cast<CTreeNodeUI*>(m_fileList->GetTag())) {
    CCheckBoxUI* box = node->GetCheckBox();
    // Set to the opposite first so that the second call is a real change even if the node already
    // had this state. The files are not touched here; they follow from the node's box.
    box->Selected(!checked, false);
    box->Selected(checked, true);
  }
  return true;
}

void CMainWnd::OnListCheckClick(TNotifyUI& msg) {
  CControlUI* row = msg.pSender;
  // The sender is the row itself, and its list is two parents up. The name keeps out clicks in
  // other lists.
  CControlUI* list = row && row->GetParent() ? row->GetParent()->GetParent() : nullptr;
  if (list && list->GetName() == "FileList") OnFileCheckChanged(row);
}

void CMainWnd::OnFileCheckChanged(CControlUI* control) {
  auto* row = dynamic_cast<CListImageTextElementUI*>(control);
  auto* record = row ? reinterpret_cast<const FoundFileRecord*>(row->GetTag()) : nullptr;
  if (!record) return;
  const bool ticked = row->GetColumnCheckState(0) != 0;
  SetFileSelected(*record, ticked);
  UpdateSelectionInfo();
  auto* node = m_fileList ? reinterpret_cast<CTreeNodeUI*>(m_fileList->GetTag()) : nullptr;
  if (!node) return;
  m_checkedRowCount += ticked ? 1 : -1;
  const int n = m_fileList->GetCount();
  // The clamp keeps the count within the rows present. With 5 rows, a count of 5 gives state 2, a
  // count of 3 gives 1 and a count of 0 gives 0.
  m_checkedRowCount = std::clamp(m_checkedRowCount, 0, n);
  const int state = m_checkedRowCount == n && n > 0 ? 2 : (m_checkedRowCount > 0 ? 1 : 0);
  SetSelectAllState(state);
  CCheckBoxUI* box = node->GetCheckBox();
  box->Selected(state != 0, false);
  box->SetHalf(state == 1);
  box->Invalidate();
  // Comes last, after the node's own box has its final state, so that the parents are brought up
  // to date from it.
  if (m_typeTree) m_typeTree->UpdateParentCheck(node);
}

void CMainWnd::UpdateSelectionInfo() {
  if (m_selectedFiles.empty()) {
    if (m_btnRecover) m_btnRecover->SetEnabled(false);
    if (m_selectedFileInfo) m_selectedFileInfo->SetText(Msg("MSG0803"));
    return;
  }
  if (m_btnRecover) m_btnRecover->SetEnabled(true);
  int64_t total = 0;
  // Sums the whole selection and not just the rows on show, so each call costs time in proportion
  // to the number of selected files.
  for (const auto& entry : m_selectedFiles) total += static_cast<int64_t>(entry.second.FileSize);
  char buf[128];
  // The text of MSG0804 is the format string, so a translation must keep one string placeholder
  // followed by one integer placeholder.
  std::snprintf(buf, sizeof buf, Msg("MSG0804").c_str(), FormatSize(total).c_str(),
                static_cast<int>(m_selectedFiles.size()));
  if (m_selectedFileInfo) m_selectedFileInfo->SetText(buf);
}

// ---- recovery ----

void CMainWnd::OnRecover() {
  if (!g_pickRecoveryFolder) return;
  std::string folder = g_pickRecoveryFolder(m_hWnd, "Select location for recovery");
  if (folder.empty()) return;
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  // Trailing separators have been stripped, but a path of a single character such as "/" is left
  // whole.
  m_destination = folder;
  for (const ScanTarget* target : m_scanTargets) {
    if (!target || !target->Engine) continue;
    // The question is asked once, for the first scanned target whose disk holds the folder. Any
    // answer but OK gives up the recovery; OK ends the loop without asking for further targets.
    if (!FolderOnTargetDisk(m_destination, *target)) continue;
    if (CMessageBox::Show(m_hWnd, MB_TYPE_CONFIRM, nullptr, Msg("MSG0805"), 450, 160) != IDOK) return;
    break;
  }
  auto* wnd = new CRecoverProcessWnd;
  wnd->SetMainWnd(this);
  wnd->CreateCentered(m_hWnd, 500, 240);
  ShowModalHoldingTargets(wnd);
  wnd->Destroy();
}

}  // namespace halvo
