/*
 * Creates the control for one of four exact, case-sensitive tag names and returns null for any
 * other tag.
 */
#include "controls/program_controls.h"

#include "controls/button_ex_ui.h"
#include "controls/file_tree_ui.h"
#include "controls/list_ex_ui.h"
#include "controls/pagination_ui.h"

CControlUI* CreateProgramControl(const std::string& tag) {
  if (tag == "Pagination") return new CPaginationUI;
  if (tag == "FileTree") return new CFileTreeUI;
  if (tag == "DiskList") return new CDiskListUI;
  if (tag == "ButtonEx") return new CButtonExUI;
  return nullptr;
}
