#pragma once
// The results page's grouping of finds by extension and the order of its file list.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engines/core/found_file.h"

namespace halvo {

// Lower-cased text after the last '.' of a found name (empty without one),
// with jpeg, tiff, scr, midi and m4p folded into jpg, tif, pcx, mid and m4a.
std::string GroupKeyOfName(const char* name);

// Indexes into `files`, grouped by GroupKeyOfName, in file order.
void GroupByExtension(const std::vector<FoundFileRecord>& files, std::map<std::string, std::vector<size_t>>& out);

enum class SortColumn { kName, kSize, kModified, kCreated, kPath, kType };

// The order of a list's rows by a column: element i is the index into `rows`
// of the record that goes to place i. Names and types without regard to A-Z
// case; times by their value, a missing time before every other; sizes with
// folders before files. Descending is the reverse; equal rows keep their order,
// and rows without a record go first.
std::vector<int> SortedRowOrder(const std::vector<const FoundFileRecord*>& rows, SortColumn column, bool ascending);

// The type column's text: "folder", the name's extension as spelled, or "file".
std::string TypeTextOf(const FoundFileRecord& record);

}  // namespace halvo
