#pragma once
// HEIF (HEIC) and AVIF photos through libheif: recognising them, their size from the boxes
// without decoding, the primary image decoded upright with its alpha, depth and colour
// profile, its thumbnail for a quick preview, and writing an image as HEIC or AVIF.
#include "platform/ImageIO.h"
#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QSize>

namespace Brightloom {

// ioHEIF or ioAVIF when the data (its first bytes are enough, 12 at least) is a HEIF file libheif
// reads: "heic", "heix", "mif1" or "avif" among its compatible brands, whatever the major brand;
// ioUnknown otherwise (MP4 videos carry the same box). AVIF when the brands name AV1: the major
// brand "avif" or "avis", or "avif" listed under a generic major brand without "heic" or "heix".
int HeifFileTypeOf(const QByteArray& head);

// The primary image's size as shown (rotation applied), read from the boxes at the device's
// current position without decoding any pixels; the position is restored. Invalid when the
// data is no readable HEIF file.
QSize HeifShownSize(QIODevice& stream);

// Decodes the primary image of HEIF data: turned and mirrored as the file says, the ICC profile
// or the nclx description as the colour space. With ldKeep, alpha stays and more than 8 bits
// per channel become 16; the result is in one of the working formats. Exif, when given, gets
// the camera metadata as a JPEG "Exif" payload, empty when there is none. Raises EImageDamaged
// for data that ends early, EImageIOError for anything else it cannot read. OtherPictures, when
// given, gets the number of the file's pictures besides the one decoded: further top-level
// images (a burst) and the pictures of an image sequence track.
QImage DecodeHeif(const QByteArray& data, TLoadDepth depth, QByteArray* exif = nullptr,
                  int* otherPictures = nullptr);

// The pictures of the file's longest image sequence (or video) track, counted from the sample
// sizes of its boxes; 0 without one. libheif decodes none of them.
int HeifSequencePictures(const QByteArray& data);

// The primary image's thumbnail, upright, as 24-bit BGR; a null image when there is none.
QImage HeifThumbnail(const QByteArray& data);

// The encoder for FileType (ioHEIF: H.265, ioAVIF: AV1) keeps more than 8 bits per channel.
// Asked once per type, by encoding a tiny image.
bool HeifKeepsDepth(int fileType);

// The image encoded as FileType (ioHEIF or ioAVIF) at a quality at which a load-save round trip
// changes a photo about as little as one JPEG pass at quality 95, with its alpha, its colour
// profile, a thumbnail and the Exif payload (a JPEG "Exif" segment's payload, may be empty).
// Raises EImageIOError.
QByteArray EncodeHeif(const QImage& image, int fileType, const QByteArray& exif);

} // namespace Brightloom
