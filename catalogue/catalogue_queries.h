#pragma once
// The interface's queries as every file-system engine answers them from its
// catalogue (null when it has none).
#include <cstdint>
#include <string>

#include "catalogue/scan_log.h"
#include "platform/win_errors.h"

namespace halvo {

// The children of (depth, folder's ObjectId); a null folder (or id 0) stands for
// `null_id` and may only be asked at depth 0. 0 with nothing without a catalogue.
inline int CatalogueFolderItems(CScanLog* log, const FoundFileRecord* folder, int32_t depth,
                                uint32_t null_id, FoundFileList& out) {
  if (!folder && depth != 0) return ERROR_INVALID_PARAMETER;
  if (!log) return 0;
  log->Flush();
  const uint32_t id = folder && folder->ObjectId ? folder->ObjectId : null_id;
  return log->ListChildren(MakeFolderKey(static_cast<uint32_t>(depth), id), out);
}

// The files below (depth, folder's ObjectId), a null folder or id 0 counting under `root_id`.
inline int CatalogueFolderFileCount(CScanLog* log, const FoundFileRecord* folder, int32_t depth,
                                    uint32_t root_id, int32_t& count) {
  if (!folder && depth != 0) return ERROR_INVALID_PARAMETER;
  count = 0;
  if (!log) return 0;
  log->Flush();
  const uint32_t id = folder && folder->ObjectId ? folder->ObjectId : root_id;
  return log->CountFiles(MakeFolderKey(static_cast<uint32_t>(depth), id), count);
}

inline int CatalogueParentPath(CScanLog* log, const FoundFileRecord* record, std::string& out) {
  if (!record || !log) return ERROR_INVALID_PARAMETER;
  log->Flush();
  return log->GetFullPath(record, out);
}

inline int CatalogueSearch(CScanLog* log, const std::string& pattern, FoundFileList& out) {
  return log ? log->SearchByExtension(pattern, out) : 0;
}

}  // namespace halvo
