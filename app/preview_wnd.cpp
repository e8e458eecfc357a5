// The preview-extraction window and the result of one preview.
#include "app/preview_wnd.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/text.h"
#include "engines/core/media_lists.h"
#include "engines/core/recovery_parse.h"
#include "kit/progress_ui.h"
#include "platform/win_errors.h"

namespace halvo {

namespace {

// The 0 close code leaves the ending to the worker: after a confirmed cancel the window closes
// with what RunWork returned, carried by the worker's own close.
const ProgressKind kPreviewKind{"PreviewProcessWnd", "MSG0903", true, 0, 0};

}  // namespace

// A name without an extension leaves both flags false. Audio counts as media too, so isMedia alone
// does not tell a video from a sound.
MediaKind ClassifyPreviewName(const char* name, size_t size) {
  MediaKind kind;
  std::string ext;
  if (!GetFileExt(FieldToString(name, size), ext)) return kind;
  ext = ToLowerAscii(ext);
  kind.isAudio = kAudioExtensionList.find(ext) != std::string_view::npos;
  kind.isMedia = kind.isAudio || kVideoExtensionList.find(ext) != std::string_view::npos;
  return kind;
}

CPreviewWnd::CPreviewWnd() : Buffer(new uint8_t[Capacity]()) {}

CPreviewWnd::~CPreviewWnd() {
  // A picture is shown from memory once inserted; audio and video stay for the player.
  if (!TempPath.empty() && !IsMedia) {
    // The error_code form keeps a failed removal from throwing out of the destructor, which would
    // end the program.
    std::error_code ec;
    std::filesystem::remove(TempPath, ec);
  }
}

CPreviewProcessWnd::CPreviewProcessWnd() : CProgressWnd(kPreviewKind) { SetSkinXml("PreviewProcessWnd.xml"); }

void CPreviewProcessWnd::SetFirstTexts() {
  const std::string name = m_record ? FieldToString(m_record->Name, sizeof(m_record->Name)) : std::string();
  if (CControlUI* c = m_PaintManager.FindControl("FileName")) c->SetText(name);
  if (CControlUI* c = m_PaintManager.FindControl("stage")) c->SetText(Message("MSG0902") + " " + name);
}

void CPreviewProcessWnd::ShowFigures() {
  char text[256];
  std::snprintf(text, sizeof(text), "%s %d%%", Message("MSG0901").c_str(), m_percent);
  if (CControlUI* c = m_PaintManager.FindControl("percent")) c->SetText(text);
  if (auto* bar = dynamic_cast<CProgressUI*>(m_PaintManager.FindControl("progress"))) bar->SetValue(m_percent);
}

// Tells the engine of a confirmed cancel through its return value, RECOVERY_CANCELLED. The percent
// is stored under the same lock that is held while ShowFigures reads it.
int CPreviewProcessWnd::OnPreviewProgress(void* context, int32_t percent, int32_t) {
  auto* self = static_cast<CPreviewProcessWnd*>(context);
  return self->ReportProgress([&] { self->m_percent = percent; });
}

UINT CPreviewProcessWnd::RunWork() {
  if (!m_record || !m_result) return 2;
  // Preview is given the result's own copy, not the caller's record.
  m_result->Record = *m_record;
  m_result->Length = CPreviewWnd::Capacity;
  const MediaKind kind = ClassifyPreviewName(m_record->Name, sizeof(m_record->Name));
  m_result->IsMedia = kind.isMedia ? 1 : 0;
  m_result->IsAudio = kind.isAudio ? 1 : 0;
  m_result->TempPath.clear();
  if (!m_engine) return 2;
  int result = RECOVERY_CANCELLED;
  try {
    result = m_engine->Preview(&m_result->Record, m_result->TempPath, m_result->Buffer.get(), m_result->Length,
                               &CPreviewProcessWnd::OnPreviewProgress, this);
  } catch (...) {
    // An exception leaving the worker's thread function would end the program, so it becomes a
    // cancelled preview.
    result = RECOVERY_CANCELLED;
  }
  // 1 says only that the preview was not cancelled: any other engine result gives it too.
  return result == RECOVERY_CANCELLED ? 2 : 1;
}

}  // namespace halvo
