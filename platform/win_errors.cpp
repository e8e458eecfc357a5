#include "platform/win_errors.h"

#include <cerrno>
#include <cstdio>

namespace halvo {

// Only 0 maps to success. An errno without a case becomes ERROR_GEN_FAILURE, so an unfamiliar
// failure is still seen as one.
int WinErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    // A part in the middle of the path exists but is not a folder. A missing parent folder gives
    // ENOENT instead and so comes out as ERROR_FILE_NOT_FOUND.
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    // EMFILE is the limit of this process and ENFILE that of the whole system; callers see no
    // difference.
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EROFS: return ERROR_WRITE_PROTECT;
    // The drive is present but holds no medium, unlike ENXIO and ENODEV below, where the device
    // itself cannot be reached.
    case ENOMEDIUM: return ERROR_NOT_READY;
    // errno does not tell whether a read or a write failed, so EIO gives this code for both.
    case EIO: return ERROR_READ_FAULT;
    // Seeking was tried on something without positions, such as a pipe.
    case ESPIPE: return ERROR_SEEK;
    case ETXTBSY:
    case EBUSY: return ERROR_BUSY;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EINVAL:
    case EOVERFLOW: return ERROR_INVALID_PARAMETER;
    // A recovered file larger than the destination's file system takes (4 GiB on FAT32).
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case EPIPE: return ERROR_BROKEN_PIPE;
    // A used-up quota is reported like a full disk, since either way there is no room for the
    // data.
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EISDIR: return ERROR_DIRECTORY;
    case EILSEQ: return ERROR_NO_UNICODE_TRANSLATION;
    case ENXIO:
    case ENODEV: return ERROR_DEVICE_NOT_CONNECTED;
    // Too many links were met while resolving the path, or a final link was met by an open that
    // refuses to follow one.
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    // On Linux ENOTSUP has the same value, so it is covered here, and a case of its own would not
    // compile.
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    default: return ERROR_GEN_FAILURE;
  }
}

int LastWinError() {
  int code = WinErrorFromErrno(errno);
  // Meant to be called after a failure, so an errno of 0 must not come out as success: callers
  // return this value directly, and 0 would tell theirs that all went well.
  return code == 0 ? ERROR_GEN_FAILURE : code;
}

std::string WinErrorText(int code) {
  switch (code) {
    case ERROR_SUCCESS: return "The operation completed successfully.";
    case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified.";
    case ERROR_TOO_MANY_OPEN_FILES: return "The system cannot open the file.";
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_INVALID_HANDLE: return "The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY: return "Not enough memory resources are available to process this command.";
    case ERROR_WRITE_PROTECT: return "The media is write protected.";
    case ERROR_NOT_READY: return "The device is not ready.";
    case ERROR_CRC: return "Data error (cyclic redundancy check).";
    case ERROR_SEEK: return "The drive cannot locate a specific area or track on the disk.";
    case ERROR_SECTOR_NOT_FOUND: return "The drive cannot find the sector requested.";
    case ERROR_WRITE_FAULT: return "The system cannot write to the specified device.";
    case ERROR_READ_FAULT: return "The system cannot read from the specified device.";
    case ERROR_GEN_FAILURE: return "A device attached to the system is not functioning.";
    case ERROR_SHARING_VIOLATION: return "The process cannot access the file because it is being used by another process.";
    case ERROR_HANDLE_EOF: return "Reached the end of the file.";
    case ERROR_NOT_SUPPORTED: return "The request is not supported.";
    case ERROR_FILE_EXISTS: return "The file exists.";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_BROKEN_PIPE: return "The pipe has been ended.";
    case ERROR_DISK_FULL: return "There is not enough space on the disk.";
    case ERROR_INSUFFICIENT_BUFFER: return "The data area passed to a system call is too small.";
    case ERROR_INVALID_NAME: return "The filename, directory name, or volume label syntax is incorrect.";
    case ERROR_FILE_TOO_LARGE: return "The file size exceeds the limit allowed and cannot be saved.";
    case ERROR_DIR_NOT_EMPTY: return "The directory is not empty.";
    case ERROR_BUSY: return "The requested resource is in use.";
    case ERROR_ALREADY_EXISTS: return "Cannot create a file when that file already exists.";
    case ERROR_FILENAME_EXCED_RANGE: return "The filename or extension is too long.";
    case ERROR_DIRECTORY: return "The directory name is invalid.";
    case ERROR_UNRECOGNIZED_VOLUME: return "The volume does not contain a recognized file system.";
    case ERROR_NO_UNICODE_TRANSLATION: return "No mapping for the Unicode character exists in the target multi-byte code page.";
    case ERROR_IO_DEVICE: return "The request could not be performed because of an I/O device error.";
    case ERROR_DEVICE_NOT_CONNECTED: return "The device is not connected.";
    case ERROR_FILE_CORRUPT: return "The file or directory is corrupted and unreadable.";
    case ERROR_CANT_RESOLVE_FILENAME: return "The name of the file cannot be resolved by the system.";
    case ERROR_COMPRESSED_FILE_NOT_SUPPORTED: return "An attempt was made to operate on a compressed file that is not supported.";
    case ERROR_FILE_ENCRYPTED: return "The specified file is encrypted and the user does not have the ability to decrypt it.";
    case RECOVERY_CANCELLED: return "The operation was cancelled by the user.";
    default: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "Unknown error (%d).", code);
      return buf;
    }
  }
}

}  // namespace halvo
