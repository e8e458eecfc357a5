#include "app/scan_process_wnd.h"

#include "app/main_wnd.h"
#include "app/message_box.h"
#include "app/text_format.h"
#include "common/paths.h"
#include "common/text.h"
#include "engines/professional_recovery.h"
#include "engines/recovery_engine_factory.h"
#include "kit/label_ui.h"
#include "kit/progress_ui.h"

namespace halvo {

namespace {

// The workers post their completion themselves: an empty source list or an
// engine that cannot be made ends the window without it.
const ProgressKind kScanKind{"ScanWnd", "MSG0709", false, 0, 0};
// The search's cancel waits for the worker and then closes with 2.
const ProgressKind kSearchKind{"SearchProcessWnd", "MSG1205", false, 2, 0};

// Gives null both for a missing control and for one of another type, so callers need a single
// test.
template <class T>
T* FindAs(CPaintManagerUI& pm, const char* name) {
  return dynamic_cast<T*>(pm.FindControl(name));
}

// A missing key gives an empty text and leaves the table unchanged.
std::string TextOf(const TextTable& t, const char* key) {
  auto it = t.find(key);
  return it == t.end() ? std::string() : it->second;
}

}  // namespace

// A source with an image path or without a volume takes the image text. Otherwise DriveLetter
// holds either a letter or a number: 67 is 'C' and fills the letter text, while 3 fills the number
// text with "3".
std::string SourceStageText(const TextTable& messages, const ScanTarget& source, const char* letterKey,
                            const char* numberKey, const char* imageKey) {
  if (!source.ImagePath.empty() || !source.Volume)
    return FormatArg(TextOf(messages, imageKey), GetPathFileName(source.ImagePath));
  const uint16_t key = source.Volume->DriveLetter;
  const bool letter = (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z');
  return letter ? FormatArg(TextOf(messages, letterKey), std::string(1, static_cast<char>(key)))
                : FormatArg(TextOf(messages, numberKey), std::to_string(key));
}

// ---- scan ----

CScanProcessWnd::CScanProcessWnd() : CProgressWnd(kScanKind) {
  if (!HasUsedMarker()) CreateUsedMarker();
}

void CScanProcessWnd::Init() {
  CProgressWnd::Init();
  CPaintManagerUI& pm = PaintManager();
  m_stage = FindAs<CLabelUI>(pm, "stage");
  m_percent = FindAs<CLabelUI>(pm, "percent");
  m_time = FindAs<CLabelUI>(pm, "time");
  m_sectors = FindAs<CLabelUI>(pm, "sectors");
  m_totalfile = FindAs<CLabelUI>(pm, "totalfile");
  m_progress = FindAs<CProgressUI>(pm, "progress");
  // The figures start from the texts the labels already have, since the first show request copies
  // all of them back and would otherwise blank those not yet reported.
  if (m_stage) m_figures.stage = m_stage->GetText();
  if (m_percent) m_figures.percent = m_percent->GetText();
  if (m_time) m_figures.time = m_time->GetText();
}

std::string CScanProcessWnd::StageText(const ScanTarget& source) const {
  // The image text carries no placeholder: the file name follows it.
  if (!source.ImagePath.empty() || !source.Volume)
    return Message("MSG0703") + " " + GetPathFileName(source.ImagePath);
  // Images have been dealt with above, so this call ends in the letter or the number text.
  return SourceStageText(m_messages, source, "MSG0701", "MSG0702", "MSG0703");
}

UINT CScanProcessWnd::RunWork() {
  for (ScanTarget* source : m_sources) {
    const std::string stage = StageText(*source);
    ReportProgress([&] { m_figures.stage = stage; });
    delete source->Engine;
    source->Engine = nullptr;
    auto& factory = CRecoveryEngineFactory::Instance();
    std::unique_ptr<IFileRecoveryParse> engine;
    if (source->ImagePath.empty() && source->Volume)
      engine = factory.CreateForDisk(source->Volume->DiskNumber, source->Volume->StartSector,
                                     source->Volume->SectorCount, source->Volume->DriveLetter, m_deepScan);
    else
      engine = factory.CreateForImage(source->ImagePath, source->ImageKey, m_deepScan);
    source->Engine = engine.release();
    // The search must not reach a source this scan never got to.
    if (!source->Engine) return 3;
    m_reached.push_back(source);
    if (m_deepScan == 1) {
      if (auto* deep = dynamic_cast<CProfessionalRecovery*>(source->Engine); deep && deep->HasSavedSession()) {
        if (AskUser(MB_TYPE_QUESTION, Message("MSG1206"), 350, 160) != IDOK) deep->DropSavedSession();
      }
    }
    source->Engine->SetCallbacks(&CScanProcessWnd::OnScanProgress, nullptr, this, 100);
    const int rc = source->Engine->Scan(nullptr);
    if (rc == RECOVERY_CANCELLED) break;
    // A scan that ends on a read error or with sectors it could not read says so
    // before its finds are shown; the next source is still scanned.
    if (auto* deep = dynamic_cast<CProfessionalRecovery*>(source->Engine)) {
      if (rc != 0 && (deep->MediumGone() || rc == ERROR_READ_FAULT))
        AskUser(MB_TYPE_WARNING, Message("MSG0710"), 420, 190);
      else if (rc == 0 && deep->UnreadableSectors() != 0)
        AskUser(MB_TYPE_WARNING, FormatArg(Message("MSG0711"), std::to_string(deep->UnreadableSectors())),
                420, 190);
    }
  }
  if (!m_sources.empty() && m_ownerWnd) ::PostMessage(m_ownerWnd, kMsgScanFinished, 0, 0);
  return 1;
}

// Percent 50 at weight 90 shows 45. With 120 remaining, a weight of 80 still gives the MSG0705
// text, while 90 gives MSG0708 with the duration. A negative remaining gives MSG0705 too, except
// at weight 100, where the time is left empty.
int CScanProcessWnd::OnScanProgress(void* context, int32_t percent, int32_t weight, int32_t remaining,
                                    uint64_t done, uint64_t total, uint64_t files, int32_t) {
  auto* self = static_cast<CScanProcessWnd*>(context);
  const int shown = percent * weight / 100;
  const std::string timeText = remaining < 0 || weight < 90
                                   ? self->Message("MSG0705")
                                   : self->Message("MSG0708") + FormatDuration(remaining);
  return self->ReportProgress([&] {
    Figures& f = self->m_figures;
    f.value = shown;
    f.time = remaining < 0 && weight == 100 ? std::string() : timeText;
    f.percent = self->Message("MSG0704") + " " + std::to_string(shown) + "%";
    // With a total of 0 the two count labels are hidden and their last texts stay as they were.
    f.countsShown = total != 0;
    if (total != 0) {
      f.sectors = self->Message("MSG0706") + " " + std::to_string(done) + " / " + std::to_string(total);
      f.totalfile = self->Message("MSG0707") + " " + std::to_string(files);
    }
  });
}

// Called with the lock held. Several reports may share one show request, so this copies the latest
// figures and not every step.
void CScanProcessWnd::ShowFigures() {
  if (m_stage) m_stage->SetText(m_figures.stage);
  if (m_progress) m_progress->SetValue(m_figures.value);
  if (m_time) m_time->SetText(m_figures.time);
  if (m_percent) m_percent->SetText(m_figures.percent);
  if (m_sectors) {
    m_sectors->SetText(m_figures.sectors);
    m_sectors->SetVisible(m_figures.countsShown);
  }
  if (m_totalfile) {
    m_totalfile->SetText(m_figures.totalfile);
    m_totalfile->SetVisible(m_figures.countsShown);
  }
}

// ---- search ----

CSearchProcessWnd::CSearchProcessWnd() : CProgressWnd(kSearchKind) {}

void CSearchProcessWnd::Init() {
  CProgressWnd::Init();
  CPaintManagerUI& pm = PaintManager();
  m_stage = FindAs<CLabelUI>(pm, "stage");
  m_percent = FindAs<CLabelUI>(pm, "percent");
  m_progress = FindAs<CProgressUI>(pm, "progress");
  m_cancelbtn = pm.FindControl("cancelbtn");
  if (m_stage) m_figures.stage = m_stage->GetText();
  if (m_percent) m_figures.percent = m_percent->GetText();
}

// The worker reads the pattern without taking the lock, so it has to be set before the window
// starts its work.
void CSearchProcessWnd::SetPattern(const std::string& pattern) { m_pattern = WildcardToRegex(pattern); }

UINT CSearchProcessWnd::RunWork() {
  if (m_sources.empty() || !m_mainWnd) return 1;
  for (ScanTarget* source : m_sources) {
    // A source has no engine when none was made for it, for example after a scan that ended early.
    if (!source->Engine) continue;
    const std::string stage = SourceStageText(m_messages, *source, "MSG1201", "MSG1202", "MSG1203");
    ReportProgress([&] { m_figures.stage = stage; });
    source->Engine->SetSearchCallback(&CSearchProcessWnd::OnSearchProgress, this);
    // The same list of the main window is passed for every source. A cancel ends the loop, and the
    // owner still gets the finished message.
    if (source->Engine->SearchByExtension(m_pattern, m_mainWnd->m_foundFiles) == RECOVERY_CANCELLED) break;
  }
  if (m_ownerWnd) ::PostMessage(m_ownerWnd, kMsgSearchFinished, 0, 0);
  return 1;
}

// The percentage is shown as it comes, without a weight, and belongs to the source being searched.
int CSearchProcessWnd::OnSearchProgress(void* context, int32_t percent, int32_t) {
  auto* self = static_cast<CSearchProcessWnd*>(context);
  return self->ReportProgress([&] {
    self->m_figures.percent = self->Message("MSG1204") + " " + std::to_string(percent) + "%";
    self->m_figures.value = percent;
  });
}

void CSearchProcessWnd::ShowFigures() {
  if (m_stage) m_stage->SetText(m_figures.stage);
  if (m_percent) m_percent->SetText(m_figures.percent);
  if (m_progress) m_progress->SetValue(m_figures.value);
}

}  // namespace halvo
