#pragma once
// The length finders of the rule table's carvable formats. Each takes the file's
// first sector (buffer, length) and returns its length in bytes, reading ahead
// through the library state when the format needs it. Not yet able to measure:
// each returns kLengthNotMeasurable, which IdentifyAndMeasure reports as
// ERROR_NOT_SUPPORTED rather than inventing a length.
#include "carving/file_types.h"

namespace halvo {

uint64_t MeasureMpeg(const uint8_t* b, int32_t n);
uint64_t MeasureMp4(const uint8_t* b, int32_t n);
uint64_t MeasureRealMedia(const uint8_t* b, int32_t n);
uint64_t MeasureAsf(const uint8_t* b, int32_t n);
uint64_t MeasureSwf(const uint8_t* b, int32_t n);
uint64_t MeasureAvi(const uint8_t* b, int32_t n);
uint64_t MeasureStream(const uint8_t* b, int32_t n);
uint64_t MeasureMkv(const uint8_t* b, int32_t n);
uint64_t MeasureTs(const uint8_t* b, int32_t n);
uint64_t MeasureMp3(const uint8_t* b, int32_t n);
uint64_t MeasureMidi(const uint8_t* b, int32_t n);
uint64_t MeasureApe(const uint8_t* b, int32_t n);
uint64_t MeasureWav(const uint8_t* b, int32_t n);
uint64_t MeasureMmf(const uint8_t* b, int32_t n);
uint64_t MeasureFla(const uint8_t* b, int32_t n);
uint64_t MeasureGif(const uint8_t* b, int32_t n);
uint64_t MeasureBmp(const uint8_t* b, int32_t n);
uint64_t MeasureJpeg(const uint8_t* b, int32_t n);
uint64_t MeasurePng(const uint8_t* b, int32_t n);
uint64_t MeasureUntilNextFile(const uint8_t* b, int32_t n);
uint64_t MeasureIco(const uint8_t* b, int32_t n);

}  // namespace halvo
