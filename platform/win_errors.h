#pragma once
// Error values keep the Windows numbers that the engines and callers compare
// against; errno values are mapped to them here and only here.
#include <string>

constexpr int ERROR_SUCCESS = 0;
constexpr int ERROR_FILE_NOT_FOUND = 2;
constexpr int ERROR_PATH_NOT_FOUND = 3;
constexpr int ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr int ERROR_ACCESS_DENIED = 5;
constexpr int ERROR_INVALID_HANDLE = 6;
constexpr int ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr int ERROR_WRITE_PROTECT = 19;
constexpr int ERROR_NOT_READY = 21;
constexpr int ERROR_CRC = 23;
constexpr int ERROR_SEEK = 25;
constexpr int ERROR_SECTOR_NOT_FOUND = 27;
constexpr int ERROR_WRITE_FAULT = 29;
constexpr int ERROR_READ_FAULT = 30;
constexpr int ERROR_GEN_FAILURE = 31;
constexpr int ERROR_SHARING_VIOLATION = 32;
constexpr int ERROR_HANDLE_EOF = 38;
constexpr int ERROR_NOT_SUPPORTED = 50;
constexpr int ERROR_FILE_EXISTS = 80;
constexpr int ERROR_INVALID_PARAMETER = 87;
constexpr int ERROR_BROKEN_PIPE = 109;
constexpr int ERROR_DISK_FULL = 112;
constexpr int ERROR_INSUFFICIENT_BUFFER = 122;
constexpr int ERROR_INVALID_NAME = 123;
constexpr int ERROR_DIR_NOT_EMPTY = 145;
constexpr int ERROR_BUSY = 170;
constexpr int ERROR_ALREADY_EXISTS = 183;
constexpr int ERROR_FILENAME_EXCED_RANGE = 206;
constexpr int ERROR_FILE_TOO_LARGE = 223;
constexpr int ERROR_DIRECTORY = 267;
constexpr int ERROR_COMPRESSED_FILE_NOT_SUPPORTED = 335;
constexpr int ERROR_UNRECOGNIZED_VOLUME = 1005;
constexpr int ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr int ERROR_IO_DEVICE = 1117;
constexpr int ERROR_DEVICE_NOT_CONNECTED = 1167;
constexpr int ERROR_FILE_CORRUPT = 1392;
constexpr int ERROR_CANT_RESOLVE_FILENAME = 1921;
constexpr int ERROR_FILE_ENCRYPTED = 6002;

// Returned by every engine operation once a progress callback asked to stop.
constexpr int RECOVERY_CANCELLED = -9527;

namespace halvo {

// The Windows number nearest to an errno value (0 stays 0).
int WinErrorFromErrno(int err);
// WinErrorFromErrno(errno), never 0: a failed call with errno unset is a general failure.
int LastWinError();
// The English text of a Windows error number (and of RECOVERY_CANCELLED).
std::string WinErrorText(int code);

}  // namespace halvo
