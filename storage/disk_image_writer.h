#pragma once
// Copies a range of sectors of a physical drive (a partition, a region or the
// whole disk) into a raw image file: the sectors one after the other from the
// file's first byte, no header.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/file.h"

namespace halvo {

// (context, percent, sectors done, sectors total, seconds left or -1 while not
// yet estimated). A non-zero result stops the copy and becomes its result.
using ImageProgressCallback = int (*)(void* context, int32_t percent, uint64_t sectors_done,
                                      uint64_t sectors_total, int32_t seconds_left);

// Where the sectors come from. The writer only ever reads it.
class IImageSource {
 public:
  virtual ~IImageSource() = default;
  // One positioned read: 0 with `got` bytes (fewer than asked, or 0 at the end),
  // or a Windows error number.
  virtual int ReadAt(uint64_t offset, void* buffer, size_t length, size_t& got) = 0;
  // The medium's length now; a device that went away answers 0 or fails.
  virtual int Length(uint64_t& bytes) = 0;
};

// A device or file opened read-only.
class FileImageSource : public IImageSource {
 public:
  int Open(const std::string& path) { return file_.OpenReadOnly(path); }
  int ReadAt(uint64_t offset, void* buffer, size_t length, size_t& got) override {
    return file_.ReadAt(offset, buffer, length, got);
  }
  int Length(uint64_t& bytes) override { return file_.Size(bytes); }
  const PlatformFile& file() const { return file_; }

 private:
  PlatformFile file_;
};

class CDiskImageWriter {
 public:
  static constexpr uint32_t kChunkBytes = 65536;

  CDiskImageWriter();
  ~CDiskImageWriter();
  CDiskImageWriter(const CDiskImageWriter&) = delete;
  CDiskImageWriter& operator=(const CDiskImageWriter&) = delete;

  // Opens drive `disk` read-only and creates the image file (an existing file of
  // that name is replaced). sector_count 0 means from start_sector to the disk's
  // end. 0, or an error number: the drive cannot be opened or has no medium, the
  // range passes its end (87), the image cannot be created, or the image would be
  // written onto the medium being copied (5). The handles opened so far stay open
  // for Close. No image file is created when the drive fails.
  int Open(int32_t disk_number, uint64_t start_sector, uint64_t sector_count, const std::string& image_path,
           ImageProgressCallback callback, void* context);

  // Whether an image of that range may be written at image_path, without
  // creating anything: 0, 5 when it would land on the medium being copied, or
  // the error of opening the drive.
  int CheckImagePath(int32_t disk_number, uint64_t start_sector, uint64_t sector_count,
                     const std::string& image_path);

  // Opens, copies and closes. 0 only once every sector is in the image and the
  // image has reached the disk (synced and closed without error); otherwise an
  // error number (112 for a full destination) or the callback's non-zero result.
  // A sector that cannot be read is written as zeros and counted
  // (UnreadableSectors); a medium that went away ends the copy with 30. After an
  // error or a cancel the file holds SectorsCopied() sectors.
  int CreateImage(int32_t disk_number, uint64_t start_sector, uint64_t sector_count,
                  const std::string& image_path, ImageProgressCallback callback, void* context);

  // The same copy from a source the caller opened, whose sectors are
  // bytes_per_sector long; sector_count must not be 0.
  int CreateImageFromSource(std::unique_ptr<IImageSource> source, uint32_t bytes_per_sector,
                            uint64_t start_sector, uint64_t sector_count, const std::string& image_path,
                            ImageProgressCallback callback, void* context);

  // Reads count sectors at byte `offset` in pieces of at most 64 KiB. 0, or 30 when
  // a piece fails or returns no bytes, with the whole sectors read before it.
  int ReadChunk(IImageSource& source, uint64_t offset, void* buffer, uint32_t count, int32_t bytes_per_sector,
                uint32_t& sectors_read);
  // Writes count sectors at byte `offset`. 0, or the system's error.
  int WriteChunk(PlatformFile& image, uint64_t offset, const void* buffer, uint32_t count,
                 int32_t bytes_per_sector, uint32_t& sectors_written);
  // Closes whichever handles are open (the image without waiting for its data).
  void Close();

  bool IsSourceOpen() const { return source_ != nullptr; }
  bool IsImageOpen() const { return image_.IsOpen(); }
  int32_t BytesPerSector() const { return bytes_per_sector_; }
  uint64_t SectorCount() const { return sector_count_; }
  // Of the last CreateImage: sectors in the image file, and those of them that
  // could not be read and were written as zeros.
  uint64_t SectorsCopied() const { return sectors_copied_; }
  uint64_t UnreadableSectors() const { return unreadable_sectors_; }

  // Milliseconds of a steady clock, for the time estimate (tests drive their own).
  void SetClock(std::function<uint64_t()> now_ms) { clock_ = std::move(now_ms); }

 private:
  int OpenSource(int32_t disk_number, uint64_t start_sector, uint64_t sector_count);
  int OpenImageFile(const std::string& image_path);
  int CheckDestination(const std::string& image_path) const;
  int Copy();
  bool SourceStillThere();
  // One sector at a byte offset: 0, or the source's own error.
  int ReadSector(uint64_t offset, unsigned char* out);
  bool PartitionOverlapsCopy(const std::string& disk, const std::string& partition) const;

  int32_t bytes_per_sector_ = 512;
  uint64_t start_sector_ = 0;
  uint64_t sector_count_ = 0;
  std::unique_ptr<IImageSource> source_;
  PlatformFile image_;
  ImageProgressCallback callback_ = nullptr;
  void* context_ = nullptr;

  std::string source_node_;  // what the source was opened from, for the destination check
  uint64_t sectors_copied_ = 0;
  uint64_t unreadable_sectors_ = 0;
  std::function<uint64_t()> clock_;
};

}  // namespace halvo
