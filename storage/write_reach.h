#pragma once
// Whether writing into a folder can change what a scan reads.
#include <string>

namespace halvo {

// True when writing into `folder` (which need not exist yet: its nearest existing
// folder is asked) can change the contents of `source`, a block device or an image
// file. For a device: the folder lies on it or on another partition of its disk.
// For an image file: the folder lies on a file system mounted from that file,
// through a loop device or a file system in user space. Backing files and devices
// are followed down (an image mounted from a file that lies on the scanned disk
// reaches that disk too). Merely sharing a disk with an image file does not count:
// writing beside it cannot touch its contents.
bool WritesReachSource(const std::string& folder, const std::string& source);

}  // namespace halvo
