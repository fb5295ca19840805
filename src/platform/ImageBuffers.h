#pragma once
// What every decoder shares about the pixel buffer it fills: the largest image decoded, the
// check that one fits the limits and the free memory, large pages for the buffer, the depth a
// load keeps.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <cstddef>
#include <cstdint>

namespace Brightloom {

// The largest image the program will decode. Bigger claims are refused before any allocation.
inline constexpr int64_t MaxImagePixels = 300'000'000;
inline constexpr int MaxImageSide = 65535;

// Refuses, with EImageIOError, an image of the given size beyond MaxImagePixels or
// MaxImageSide, or one whose decoding needs more bytes than the memory now free.
void CheckDecodable(const QSize& size, int64_t bytesNeeded);
// The "MemAvailable" figure of /proc/meminfo text, in bytes; -1 when it is missing.
int64_t MemAvailableOf(const QByteArray& meminfo);
// Memory the system can give without swapping, in bytes; -1 when unknown (then not checked).
int64_t AvailableMemory();

// How much of a file's pixel depth a load keeps.
enum TLoadDepth {
  ldRGB24, // 24-bit BGR (Format_BGR888), alpha dropped
  ldKeep   // the depth and alpha the file holds, in its working format (ImageIO: WorkingFormatOf)
};

// More than 8 bits per channel.
bool IsDeepFormat(QImage::Format format);
// A large buffer about to be written whole: its pages are faulted in 2 MB at a time rather than
// 4 KB where the system leaves that to the program, which spares the kernel most of its work
// (and a dab's rows, each in a page of its own otherwise, their address lookups).
void AskForLargePages(uint8_t* data, size_t size);

} // namespace Brightloom
