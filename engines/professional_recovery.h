#pragma once
// The deep engine: the only engine the user interface holds. One pass over a
// range runs the fast engine of the same range, then sweeps every sector (only
// the free ones when the fast engine has a bitmap), 64 KiB at a time, handing
// each sector to exactly one rebuilder: an NTFS file record to the deep NTFS
// engine, a FAT directory sector to the deep FAT engine, anything else to the
// carver. Four catalogues; the sweep can be resumed. Afterwards it answers for
// its members as one engine.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "carving/file_type_recovery.h"
#include "catalogue/scan_session.h"
#include "common/sector_reader.h"
#include "engines/professional_fat_recovery.h"
#include "engines/professional_ntfs_recovery.h"
#include "engines/core/recovery_parse.h"

namespace halvo {

class CProfessionalRecovery : public IFileRecoveryParse {
 public:
  // Sweep reads: 64 KiB.
  static constexpr uint32_t kChunkBytes = 65536;
  // The longest step over a bad zone, in chunks (64 MiB): the steps grow from one
  // chunk to this while the zone lasts.
  static constexpr uint32_t kZoneStepChunks = 1024;
  // The name of our fingerprint of the range in the session folder.
  static constexpr const char* kRangeIdFile = "range_id";
  // Bytes at the start of the range that the fingerprint hashes.
  static constexpr uint32_t kRangeIdBytes = 65536;

  CProfessionalRecovery();
  ~CProfessionalRecovery() override;
  CProfessionalRecovery(const CProfessionalRecovery&) = delete;
  CProfessionalRecovery& operator=(const CProfessionalRecovery&) = delete;

  int OpenImage(const std::string& image_path, uint16_t source_key) override;
  int OpenDisk(int32_t disk_number, uint64_t start_sector, uint64_t sector_count,
               uint16_t source_key) override;
  // The caller's weight is not used: the sweep reports with 90, the fast pass with 9.
  int SetCallbacks(ScanProgressCallback scan, RecoverProgressCallback recover, void* context,
                   int32_t weight) override;
  // 0, the callback's non-zero answer (RECOVERY_CANCELLED), the fast pass's error,
  // the error of a catalogue that could not be opened, or the read error of a medium
  // that has gone (MediumGone; the position is then saved for a resume). A bad zone
  // on a medium that is still there is stepped over and counted (UnreadableSectors).
  int Scan(const char* name) override;
  int GetFolderItems(const FoundFileRecord* folder, int32_t depth, FoundFileList& out) override;
  int GetFolderFileCount(const FoundFileRecord* folder, int32_t depth, int32_t& count) override;
  uint64_t GetRecordCount() override;
  int GetParentPath(const FoundFileRecord* record, std::string& out) override;
  int Recover(const FoundFileRecord* record, const std::string& output_path,
              int32_t base_separator_count) override;
  int SetSearchCallback(SearchProgressCallback callback, void* context) override;
  // The members' finds, carved files that a file-system engine found at the same
  // first sector left out. 0 or RECOVERY_CANCELLED.
  int SearchByExtension(const std::string& pattern, FoundFileList& out) override;
  int Preview(const FoundFileRecord* record, std::string& temp_path, uint8_t* buffer,
              int32_t& length, PreviewProgressCallback callback, void* context) override;

  // True once the last Scan found the medium gone (removed, or an image cut short):
  // the scan stopped there with the read error, saved to be continued.
  bool MediumGone() const { return medium_gone_; }
  // Sectors the last Scan could not read and stepped over (bad sectors and zones).
  uint64_t UnreadableSectors() const { return unreadable_sectors_; }

  // Non-zero when the open found a resumable saved scan of this very medium.
  int HasSavedSession() const { return saved_flag_; }
  // Forgets the saved scan and deletes its folder; the next Scan starts anew.
  int DropSavedSession();
  // Files the absolute first data sector of a file-system record under its extension.
  int GetRecordStartSector(const FoundFileRecord& record, std::map<uint64_t, std::string>& map);
  // The absolute first data sector of a file-system record; false when it has none.
  bool RecordStartSector(const FoundFileRecord& record, uint64_t& start);

  // The per-sector dispatch of one chunk read at absolute `first_sector`. overflow is
  // set to the sectors a skip reaches past the chunk's end (negative after a cancel
  // or a find the carver could not keep: minus the sectors not yet classified). 0, RECOVERY_CANCELLED,
  // or the carver's 6/8 when its catalogue cannot take a find.
  int ClassifySectors(uint8_t* bytes, int32_t length, uint64_t first_sector, uint64_t sectors_done,
                      uint64_t sectors_to_sweep, int32_t remaining_seconds, int64_t& overflow,
                      uint64_t& files_found);

  // How often a running sweep saves its position (with a flush of the members'
  // catalogues), so that a killed scan resumes near where it stopped.
  void SetPositionSaveInterval(std::chrono::milliseconds interval) { save_interval_ = interval; }
  // The sweep's clock (its time estimate and position saves); tests drive one by hand.
  using SweepClock = std::function<std::chrono::steady_clock::time_point()>;
  void SetClock(SweepClock clock) { clock_ = std::move(clock); }

  const ScanSessionRecord& SavedRecord() const { return saved_; }
  int32_t BytesPerSector() const { return bytes_per_sector_; }
  uint64_t SectorCount() const { return sector_count_; }
  IFileRecoveryParse* FastMember() { return fast_.get(); }
  CFileTypeRecovery& CarvingMember() { return carving_; }
  CProfessionalFatRecovery& FatMember() { return fat_; }
  CProfessionalNtfsRecovery& NtfsMember() { return ntfs_; }

  // The fingerprint of a range: a hash of its first kRangeIdBytes and its size.
  static int RangeFingerprint(CSectorReader& reader, uint64_t start, uint64_t count,
                              int32_t bytes_per_sector, std::string& out);

 private:
  struct SweepPosition {
    uint64_t extent_start = 0;
    uint64_t extent_length = 0;
    uint64_t offset = 0;
    uint64_t sectors_done = 0;
    uint64_t files_found = 0;
  };

  // Checks a saved scan found by the open against this medium: its figures must lie
  // inside the range and our fingerprint in its folder must match. A record that
  // fails is dropped with its folder.
  void ValidateSavedSession();
  // The member engine that made a record (engine codes 0 to 4), or null.
  IFileRecoveryParse* MemberFor(const FoundFileRecord& record);
  // Reads one chunk; a failed read is repeated sector by sector (a cancel is
  // answered in between: `answer`), an unreadable sector left as zeros. The sectors
  // that could be read; 0 at once when the medium has gone.
  uint32_t ReadChunk(uint8_t* buffer, uint32_t count, uint64_t sector, int& last_error, int& answer);
  // After a wholly unreadable chunk at absolute `sector`: the sectors to step over,
  // up to the first readable chunk within `remaining` (probes in growing steps, then
  // halving back to the zone's end). 0 with `answer` set after a cancel, 0 with
  // medium_gone_ set when the medium goes.
  uint64_t StepOverBadZone(uint8_t* buffer, uint64_t sector, uint64_t remaining, int& answer);
  int OpenMembersForScan(bool resumed, const std::string& folder);
  void FlushMemberCatalogues();
  void SavePosition(const SweepPosition& at, const std::string& folder);
  void WriteRangeId(const std::string& folder);
  // The rebuilders' state with the position it belongs to, after a flush of the
  // sweep's catalogues (engines/deep_scan_state.cpp); nothing is written when a
  // catalogue cannot flush (the state before stays). `finished`: the end of the
  // scan was done, nothing of the rebuilders is kept. 0 or the error.
  int SaveScanState(const SweepPosition& at, const std::string& folder, bool finished);
  // On a resume, after the members are open: the sweep's catalogues go back to
  // the counts of the saved state, the rebuilders take it and the saved record
  // its position. False, and nothing changed, when there is none or it does not fit.
  bool LoadScanState(const std::string& folder);
  int ReportSweep(uint64_t done, uint64_t total, int32_t remaining, uint64_t& files_found);
  std::chrono::steady_clock::time_point Now() const;
  // Recomputes the remaining time, at most every 5 s.
  void UpdateEstimate(std::chrono::steady_clock::time_point now);
  // The length finders' progress: they read ahead while the sweep's position
  // stays at the file's start, so the sweep reports that position (and a fresh
  // estimate) instead of theirs; a cancel answered here ends the measure.
  static int OnMeasureStep(void* context, int32_t percent, int32_t weight, int32_t remaining,
                           uint64_t done, uint64_t total, uint64_t files, int32_t reserved);

  // What the sweep shows while it runs: the sector it has really reached.
  struct SweepProgress {
    uint64_t done = 0;
    uint64_t total = 0;
    int32_t remaining_seconds = -1;
    std::chrono::steady_clock::time_point started{};
    std::chrono::steady_clock::time_point estimated{};
    uint64_t bytes_at_start = 0;  // the reader's count when the sweep began
    uint64_t done_at_start = 0;   // what a resumed scan had swept before
  };

  // The folder of the last Scan's catalogues, held until they are closed (first
  // member: destroyed after every catalogue).
  SessionFolderHold folder_hold_;
  uint16_t source_key_ = 0;
  int32_t bytes_per_sector_ = 512;
  int32_t disk_number_ = 0;
  uint64_t start_sector_ = 0;
  uint64_t sector_count_ = 0;    // what can be swept: the range, clipped to the medium
  uint64_t identity_count_ = 0;  // the range as the caller gave it: the saved scan's identity
  CSectorReader reader_;
  CProfessionalFatRecovery fat_;
  CProfessionalNtfsRecovery ntfs_;
  CFileTypeRecovery carving_;
  std::unique_ptr<IFileRecoveryParse> fast_;
  int32_t weight_ = 90;
  ScanProgressCallback scan_callback_ = nullptr;
  RecoverProgressCallback recover_callback_ = nullptr;
  SearchProgressCallback search_callback_ = nullptr;
  void* search_context_ = nullptr;
  void* context_ = nullptr;
  int saved_flag_ = 0;
  ScanSessionRecord saved_{};
  std::string image_path_;
  std::chrono::milliseconds save_interval_{60000};
  SweepClock clock_;
  SweepProgress progress_;
  // The medium went away under the sweep (it reports itself gone): the end of
  // the scan is left for the resume.
  bool medium_gone_ = false;
  uint64_t unreadable_sectors_ = 0;
};

}  // namespace halvo
