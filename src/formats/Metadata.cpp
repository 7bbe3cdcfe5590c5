#include "Metadata.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <string>

namespace {

// The XMP toolkit inside exiv2 keeps its state (namespaces, parser and
// result buffers) in globals without a lock of its own; exiv2 takes the lock
// given to it only around registering namespaces, not around parsing or
// serialising a packet. So every call that may reach the toolkit (decoding
// or encoding XMP, and reading a file's metadata, which decodes its XMP)
// holds this lock; exiv2's own registering nests in it.
std::recursive_mutex& XmpToolkitMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

void LockXmp(void* data, bool lock) {
  auto* mutex = static_cast<std::recursive_mutex*>(data);
  if (lock)
    mutex->lock();
  else
    mutex->unlock();
}

// Before any thread uses exiv2: its XMP toolkit must be set up once, with
// its lock, and its messages are not ours to print.
void InitialiseExiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize(LockXmp, &XmpToolkitMutex());
  });
}

std::unique_lock<std::recursive_mutex> LockXmpToolkit() {
  InitialiseExiv2();
  return std::unique_lock<std::recursive_mutex>(XmpToolkitMutex());
}

// Tags of the first directory that tell how a file stores its picture (or
// that the TIFF writer sets for its own picture: resolution, profile, the
// software mark that makes the file this program's own). They come from the
// file being written, never from the source.
const std::set<std::uint16_t>& StorageTags() {
  static const std::set<std::uint16_t> tags = {
      0x00fe, 0x00ff,                          // NewSubfileType, SubfileType
      0x0100, 0x0101, 0x0102, 0x0103,          // ImageWidth, ImageLength, BitsPerSample, Compression
      0x0106, 0x0107, 0x0108, 0x0109, 0x010a,  // PhotometricInterpretation, Thresholding, CellWidth, CellLength, FillOrder
      0x0111, 0x0112, 0x0115, 0x0116, 0x0117,  // StripOffsets, Orientation, SamplesPerPixel, RowsPerStrip, StripByteCounts
      0x0118, 0x0119,                          // MinSampleValue, MaxSampleValue
      0x011a, 0x011b, 0x011c, 0x011d,          // XResolution, YResolution, PlanarConfiguration, PageName
      0x0128, 0x0129, 0x0131, 0x013d, 0x0140,  // ResolutionUnit, PageNumber, Software, Predictor, ColorMap
      0x0142, 0x0143, 0x0144, 0x0145,          // TileWidth, TileLength, TileOffsets, TileByteCounts
      0x014a, 0x014c, 0x0152, 0x0153,          // SubIFDs, InkSet, ExtraSamples, SampleFormat
      0x015b, 0x0200, 0x0201, 0x0202,          // JPEGTables, JPEGProc, JPEGInterchangeFormat(Length)
      0x0211, 0x0212, 0x0213, 0x0214,          // YCbCrCoefficients, YCbCrSubSampling, YCbCrPositioning, ReferenceBlackWhite
      0x02bc, 0x83bb, 0x8649, 0x8773,          // XMLPacket, IPTCNAA, ImageResources, InterColorProfile
  };
  return tags;
}

// Directories of a source's other pictures (its embedded preview, further
// pages, raw sub-images): they do not describe the picture being written.
bool IsOtherPicturesGroup(const std::string& group) {
  if (group == "Image") return false;
  return group == "Thumbnail" || group.rfind("Image", 0) == 0 || group.rfind("SubImage", 0) == 0 ||
         group.rfind("SubThumb", 0) == 0;
}

void RemoveStorageTags(Exiv2::ExifData& exif) {
  for (auto it = exif.begin(); it != exif.end();) {
    const bool storage = it->groupName() == "Image" && StorageTags().count(it->tag()) != 0;
    if (storage || IsOtherPicturesGroup(it->groupName()))
      it = exif.erase(it);
    else
      ++it;
  }
}

std::vector<std::uint8_t> EncodedExif(const Exiv2::ExifData& exif) {
  if (exif.empty()) return {};
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
  return std::vector<std::uint8_t>(blob.begin(), blob.end());
}

std::vector<std::uint8_t> EncodedIptc(const Exiv2::IptcData& iptc) {
  if (iptc.empty()) return {};
  const Exiv2::DataBuf buffer = Exiv2::IptcParser::encode(iptc);
  return std::vector<std::uint8_t>(buffer.pData_, buffer.pData_ + buffer.size_);
}

// The XMP keys that describe the picture's orientation and size, set for the picture written.
void UpdateXmp(Exiv2::XmpData& xmp, int width, int height) {
  const auto setIfPresent = [&](const char* key, const std::string& value) {
    if (xmp.findKey(Exiv2::XmpKey(key)) != xmp.end()) xmp[key] = value;
  };
  setIfPresent("Xmp.tiff.Orientation", "1");
  setIfPresent("Xmp.tiff.ImageWidth", std::to_string(width));
  setIfPresent("Xmp.tiff.ImageLength", std::to_string(height));
  setIfPresent("Xmp.exif.PixelXDimension", std::to_string(width));
  setIfPresent("Xmp.exif.PixelYDimension", std::to_string(height));
}

// exiv2's video parsers (AVI, ASF, Matroska, QuickTime) loop without end on a
// truncated file, and a video's tags are none the TIFF keeps. Their type
// numbers, as exiv2's video headers give them (those headers do not compile
// on their own).
bool IsVideo(int imageType) {
  constexpr int kRiff = 20, kMatroska = 21, kQuickTime = 22, kAsf = 24;
  return imageType == kRiff || imageType == kMatroska || imageType == kQuickTime || imageType == kAsf;
}

}  // namespace

TMetadata ReadMetadata(const std::uint8_t* data, std::size_t size) {
  if (!data || size == 0 || size > std::size_t(std::numeric_limits<long>::max())) return nullptr;
  const auto lock = LockXmpToolkit();  // readMetadata decodes the XMP
  try {
    if (IsVideo(Exiv2::ImageFactory::getType(data, long(size)))) return nullptr;
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(data, long(size));
    if (!image.get()) return nullptr;
    image->readMetadata();
    Exiv2::ExifData exif = image->exifData();
    RemoveStorageTags(exif);
    auto metadata = std::make_shared<TPictureMetadata>();
    metadata->Exif = EncodedExif(exif);
    metadata->Xmp = image->xmpPacket();
    metadata->Iptc = EncodedIptc(image->iptcData());
    if (metadata->Exif.empty() && metadata->Xmp.empty() && metadata->Iptc.empty()) return nullptr;
    return metadata;
  } catch (const std::exception&) {
    return nullptr;  // a format exiv2 does not know, or damaged metadata: the picture reads without it
  }
}

TMetadata MetadataFromBlocks(const std::uint8_t* exif, std::size_t exifSize, const std::string& xmp) {
  InitialiseExiv2();
  auto metadata = std::make_shared<TPictureMetadata>();
  if (exif && exifSize > 0 && exifSize <= std::numeric_limits<std::uint32_t>::max()) {
    try {
      Exiv2::ExifData data;
      Exiv2::ExifParser::decode(data, exif, std::uint32_t(exifSize));
      RemoveStorageTags(data);
      metadata->Exif = EncodedExif(data);
    } catch (const std::exception&) {
      // damaged EXIF: the picture reads without it
    }
  }
  try {
    const auto lock = LockXmpToolkit();
    Exiv2::XmpData parsed;
    if (!xmp.empty() && Exiv2::XmpParser::decode(parsed, xmp) == 0) metadata->Xmp = xmp;
  } catch (const std::exception&) {
    // damaged XMP: left out
  }
  if (metadata->Exif.empty() && metadata->Xmp.empty()) return nullptr;
  return metadata;
}

int ExifOrientation(const std::uint8_t* segment, std::size_t length) {
  static const char kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};
  constexpr int kUpright = 1;
  if (!segment || length <= sizeof kExifId || std::memcmp(segment, kExifId, sizeof kExifId) != 0) return kUpright;
  InitialiseExiv2();
  try {
    Exiv2::ExifData exif;
    Exiv2::ExifParser::decode(exif, segment + sizeof kExifId, std::uint32_t(length - sizeof kExifId));
    const auto found = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (found == exif.end() || found->count() < 1) return kUpright;
    const long value = found->toLong(0);
    return value >= 1 && value <= 8 ? int(value) : kUpright;
  } catch (const std::exception&) {
    return kUpright;
  }
}

bool WriteTiffWithMetadata(const std::vector<std::uint8_t>& tiff, const TPictureMetadata& metadata, int width,
                           int height, const std::function<void(const std::uint8_t*, std::size_t)>& write) {
  // exiv2 takes sizes as long, 32 bits on Windows.
  if (tiff.size() > std::size_t(std::numeric_limits<long>::max())) return false;
  InitialiseExiv2();
  // exiv2 encodes the XMP as it writes the file, so with XMP the whole rewrite
  // holds the toolkit's lock. Our own TIFF carries no XMP: without the
  // source's, the toolkit is not used.
  std::unique_lock<std::recursive_mutex> xmpLock(XmpToolkitMutex(), std::defer_lock);
  if (!metadata.Xmp.empty()) xmpLock.lock();
  Exiv2::Image::AutoPtr image;
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  try {
    // exiv2 reads the bytes in place and writes its result into its own memory.
    image = Exiv2::ImageFactory::open(tiff.data(), long(tiff.size()));
    if (!image.get()) return false;
    image->readMetadata();  // the TIFF's own tags stay as written

    Exiv2::ExifData& exif = image->exifData();
    if (!metadata.Exif.empty()) {
      Exiv2::ExifData source;
      Exiv2::ExifParser::decode(source, metadata.Exif.data(), std::uint32_t(metadata.Exif.size()));
      RemoveStorageTags(source);
      for (const Exiv2::Exifdatum& datum : source) exif[datum.key()].setValue(&datum.value());
      exif["Exif.Photo.PixelXDimension"] = std::uint32_t(width);
      exif["Exif.Photo.PixelYDimension"] = std::uint32_t(height);
    }
    exif["Exif.Image.Orientation"] = std::uint16_t(1);  // the pixels are upright

    if (!metadata.Xmp.empty()) {
      Exiv2::XmpData xmp;
      if (Exiv2::XmpParser::decode(xmp, metadata.Xmp) == 0) {
        UpdateXmp(xmp, width, height);
        image->setXmpData(xmp);
      }
    }
    if (!metadata.Iptc.empty()) {
      Exiv2::IptcData iptc;
      if (Exiv2::IptcParser::decode(iptc, metadata.Iptc.data(), std::uint32_t(metadata.Iptc.size())) == 0)
        image->setIptcData(iptc);
    }
    image->writeMetadata();

    Exiv2::BasicIo& io = image->io();
    if (io.open() != 0) return false;
    size = std::size_t(io.size());
    bytes = io.mmap();
    if (!bytes || size == 0) return false;
  } catch (const std::exception&) {
    return false;
  }
  if (xmpLock.owns_lock()) xmpLock.unlock();
  // Outside the guard: the writer's own errors are the caller's.
  write(bytes, size);
  return true;
}
