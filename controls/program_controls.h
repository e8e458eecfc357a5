#pragma once
// The program's own controls for the layout tags that name them.
#include <string>

class CControlUI;

// "DiskList", "FileTree", "ButtonEx" and "Pagination" make their controls;
// any other tag gives null, so the kit builds its own control for it.
CControlUI* CreateProgramControl(const std::string& tag);
