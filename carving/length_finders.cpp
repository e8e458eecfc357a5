#include "carving/length_finders.h"

namespace halvo {

// Placeholders until the read-ahead loop and the format end tests exist: each says
// plainly that it cannot measure, so nothing is carved with an invented length.

uint64_t MeasureMpeg(const uint8_t*, int32_t) { return kLengthNotMeasurable; }
uint64_t MeasureMp4(const uint8_t*, int32_t) { return kLengthNotMeasurable; }
uint64_t MeasureRealMedia(const uint8_t*, int32_t) { return kLengthNotMeasurable; }
uint64_t MeasureAsf(const uint8_t*, int32_t) { return kLengthNotMeasurable; }
uint64_t MeasureSwf(const uint8_t*, int32_t) { return kLengthNotMeasurable; }
uint64_t MeasureAvi(const uint8_t*, int32_t) { return kLengthNotMeasurable; }
uint64_t MeasureStream(const uint8_t*, int32_t) { return kLengthNotMeasurable; }
uint64_t MeasureMkv(const uint8_t*, int32_t) { return kLengthNotMeasurable; }
uint64_t MeasureTs(const uint8_t*, int32_t) { return kLengthNotMeasurable; }
uint64_t MeasureMp3(const uint8_t*, int32_t) { return kLengthNotMeasurable; }
uint64_t MeasureMidi(const uint8_t*, int32_t) { return kLengthNotMeasurable; }
uint64_t MeasureApe(const uint8_t*, int32_t) { return kLengthNotMeasurable; }
uint64_t MeasureWav(const uint8_t*, int32_t) { return kLengthNotMeasurable; }
uint64_t MeasureMmf(const uint8_t*, int32_t) { return kLengthNotMeasurable; }
uint64_t MeasureFla(const uint8_t*, int32_t) { return kLengthNotMeasurable; }
uint64_t MeasureGif(const uint8_t*, int32_t) { return kLengthNotMeasurable; }
uint64_t MeasureBmp(const uint8_t*, int32_t) { return kLengthNotMeasurable; }
uint64_t MeasureJpeg(const uint8_t*, int32_t) { return kLengthNotMeasurable; }
uint64_t MeasurePng(const uint8_t*, int32_t) { return kLengthNotMeasurable; }
uint64_t MeasureUntilNextFile(const uint8_t*, int32_t) { return kLengthNotMeasurable; }
uint64_t MeasureIco(const uint8_t*, int32_t) { return kLengthNotMeasurable; }

}  // namespace halvo
