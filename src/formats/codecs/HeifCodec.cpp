// The HEIF family (HEIC, AVIF...) through libheif, with the decoders it was
// built with. The primary image is the picture, with its transformations
// (rotation, mirror, clean aperture) applied by libheif. The EXIF
// orientation only repeats them for readers that know no HEIF boxes, so it
// is never applied: the picture would turn twice. An image sequence without
// a primary image (frame tracks alone, which libheif 1.15 does not read) is
// its first frame, decoded by FFmpeg.
#include <libheif/heif.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CicpProfile.h"
#include "Codecs.h"
#include "ColorProfiles.h"
#include "InterleavedRows.h"
#include "Metadata.h"
#include "PageSupport.h"
#include "Shrink.h"
#include "SizeGuard.h"

namespace {

using Context = std::unique_ptr<heif_context, decltype(&heif_context_free)>;
using Handle = std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)>;
using Image = std::unique_ptr<heif_image, decltype(&heif_image_release)>;
using Options = std::unique_ptr<heif_decoding_options, decltype(&heif_decoding_options_free)>;

constexpr int kUpright = 1;
// Bytes before the TIFF header of an EXIF item: a 32-bit offset to it.
constexpr std::size_t kExifOffsetBytes = 4;

// The flag is shared by the reader and the signature check, so whichever comes first starts
// libheif, and threads arriving meanwhile wait until that is done.
void InitialiseLibheif() {
  static std::once_flag once;
  std::call_once(once, [] { heif_init(nullptr); });
}

bool IsLittleEndian() {
  const std::uint16_t probe = 1;
  return *reinterpret_cast<const std::uint8_t*>(&probe) == 1;
}

// StoreRow16 reads wide samples as native 16-bit integers, so the byte order asked for must be the
// machine's own. The alpha flag must match the channel count Decode uses to step through a row: 4
// with it, 3 without.
heif_chroma ChromaFor(bool wide, bool alpha) {
  if (!wide) return alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB;
  if (IsLittleEndian()) return alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE;
  return alpha ? heif_chroma_interleaved_RRGGBBAA_BE : heif_chroma_interleaved_RRGGBB_BE;
}

// Serves one file for one Read call. It keeps only a reference to the file's bytes, and the
// libheif context reads them in place, so they must outlive the reader.
class HeifReader {
 public:
  explicit HeifReader(const FileBytes& file) : file_(file) {}

  // The primary image, or with a preview box the smallest of the file's own
  // thumbnails that still holds it fitted into the box.
  TPicturePage Read(const PreviewBox* box) {
    Open();
    Handle primary = PrimaryImage();
    const int width = heif_image_handle_get_width(primary.get());
    const int height = heif_image_handle_get_height(primary.get());
    // The primary image must pass the size check even if only a thumbnail is decoded later, since
    // its dimensions are the ones reported.
    CheckHeaderSize(file_.fileName, width, height);
    // libheif gives a negative depth when it does not know it; this and anything else below 8
    // counts as 8.
    const int bits = std::max(8, heif_image_handle_get_luma_bits_per_pixel(primary.get()));
    const bool alpha = heif_image_handle_has_alpha_channel(primary.get()) != 0;

    TPicturePage page;
    // The handle stays empty without a box or when no thumbnail qualifies, and the primary image
    // is decoded instead.
    Handle thumbnail = box ? ThumbnailCovering(primary.get(), LeastLoadSize(width, height, box->width, box->height))
                           : Handle(nullptr, heif_image_handle_release);
    const heif_image_handle* decoded = thumbnail ? thumbnail.get() : primary.get();
    // Depth and alpha are asked of the image really decoded, since a thumbnail may differ from its
    // primary: an 8-bit thumbnail of a 10-bit picture gives a 24-bit bitmap.
    const int decodedBits = thumbnail ? std::max(8, heif_image_handle_get_luma_bits_per_pixel(decoded)) : bits;
    Decode(decoded, decodedBits > 8, heif_image_handle_has_alpha_channel(decoded) != 0, page.Bitmap);

    DescribePage(page, ioHEIF, 0, 1);
    TIOParams& params = page.Params;
    // The parameters describe the primary image, not the bitmap: a 4000 x 3000 picture previewed
    // from a 320 x 240 thumbnail still reports 4000 x 3000.
    params.Width = width;
    params.Height = height;
    // Depths between 8 and 16, such as 10 or 12, are reported as 16 because Decode widens their
    // samples to 16 bits.
    params.BitsPerSample = bits > 8 ? 16 : 8;
    params.SamplesPerPixel = alpha ? 4 : 3;
    params.Orientation = kUpright;
    params.Metadata = ReadMetadataBlocks(primary.get());
    AttachColorProfile(page, ReadProfile(primary.get()));
    return page;
  }

 private:
  void Check(const heif_error& error) const {
    if (error.code == heif_error_Ok) return;
    std::string message = error.message ? error.message : "unknown error";
    // For a text of nothing but blanks the search returns npos, and npos + 1 wraps to 0, so the
    // whole text is erased.
    message.erase(message.find_last_not_of(" \n") + 1);  // libheif ends some of its texts with a line break
    ThrowReadError(file_.fileName, "the HEIF data cannot be decoded (" + message + ")");
  }

  // Must run before any handle is requested. The size limit is set before the data is read so that
  // it already holds during parsing.
  void Open() {
    CheckNotEmpty(file_);
    InitialiseLibheif();
    // libheif's own limit is left to the size guard, whose message names the size.
    heif_context_set_maximum_image_size_limit(context_.get(), int(std::min<std::int64_t>(kMaxPictureSide, INT_MAX)));
    // The context goes on pointing into the file's bytes after this call; later decoding and
    // metadata reads depend on them.
    Check(heif_context_read_from_memory_without_copy(context_.get(), file_.data, file_.size, nullptr));
  }

  Handle PrimaryImage() {
    heif_image_handle* handle = nullptr;
    // A failure throws before the raw pointer gets an owner; on success the returned Handle
    // releases it.
    Check(heif_context_get_primary_image_handle(context_.get(), &handle));
    return Handle(handle, heif_image_handle_release);
  }

  // Picks the thumbnail with the smallest area among those covering the needed size, or returns an
  // empty handle when there is none.
  static Handle ThumbnailCovering(const heif_image_handle* primary, const TLoadSize& need) {
    Handle best(nullptr, heif_image_handle_release);
    const int count = heif_image_handle_get_number_of_thumbnails(primary);
    if (count <= 0) return best;
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    const int listed = heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), count);
    for (int i = 0; i < listed; ++i) {
      heif_image_handle* candidate = nullptr;
      // An unreadable thumbnail is passed over rather than failing the read, as the primary image
      // can still serve.
      if (heif_image_handle_get_thumbnail(primary, ids[std::size_t(i)], &candidate).code != heif_error_Ok) continue;
      // Owned at once, so that each later way out of this round releases it.
      Handle thumbnail(candidate, heif_image_handle_release);
      const int w = heif_image_handle_get_width(candidate), h = heif_image_handle_get_height(candidate);
      if (!need.CoveredBy(w, h) || !PictureSizeAllowed(w, h) || std::int64_t(w) * h > ReadPixelLimit()) continue;
      // Areas are compared in 64 bits. With 640 x 480 (307200) held and 320 x 240 (76800) next,
      // the second replaces the first; on equal areas the earlier one stays.
      if (!best || std::int64_t(w) * h < std::int64_t(heif_image_handle_get_width(best.get())) *
                                             heif_image_handle_get_height(best.get()))
        best = std::move(thumbnail);
    }
    return best;
  }

  // Has libheif convert to interleaved RGB or RGBA, then copies row by row into a bitmap of its
  // own, so nothing refers to the libheif image once this returns.
  void Decode(const heif_image_handle* handle, bool wide, bool alpha, TIEBitmap& bitmap) const {
    Options options(heif_decoding_options_alloc(), heif_decoding_options_free);
    heif_image* decoded = nullptr;
    Check(heif_decode_image(handle, &decoded, heif_colorspace_RGB, ChromaFor(wide, alpha), options.get()));
    const Image image(decoded, heif_image_release);
    // The size comes from the decoded image, which need not agree with the handle, so it is
    // checked again before the bitmap is allocated from it.
    const int width = heif_image_get_width(decoded, heif_channel_interleaved);
    const int height = heif_image_get_height(decoded, heif_channel_interleaved);
    CheckHeaderSize(file_.fileName, width, height);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    const int channels = alpha ? 4 : 3;
    // A row may be padded but never shorter than its samples: 100 wide RGBA pixels need 100 * 4 *
    // 2 = 800 bytes.
    if (!plane || stride < width * channels * (wide ? 2 : 1))
      ThrowReadError(file_.fileName, "the HEIF data cannot be decoded (no picture came out)");
    bitmap.Allocate(width, height, wide ? ie48RGB : ie24RGB);
    // The alpha channel has to exist before the rows are stored, because the row functions drop
    // alpha when the bitmap has none.
    if (alpha) bitmap.AddAlphaChannel();
    // The scale needs the bits really used in each 16-bit sample, for example 10. Narrow rows
    // never use it.
    const TSampleScale scale(wide ? heif_image_get_bits_per_pixel_range(decoded, heif_channel_interleaved) : 16);
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* row = plane + std::size_t(y) * std::size_t(stride);
      if (wide)
        StoreRow16(bitmap, y, reinterpret_cast<const std::uint16_t*>(row), channels, scale);
      else
        StoreRow8(bitmap, y, row, channels);
    }
    if (alpha && heif_image_is_premultiplied_alpha(decoded)) UnpremultiplyAlpha(bitmap);
  }

  // The file's ICC profile, else one made from its colour description.
  static TICCProfile ReadProfile(const heif_image_handle* handle) {
    // An embedded ICC profile wins. If it is empty or cannot be read the result is null, without
    // turning to the colour description.
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
      std::vector<std::uint8_t> bytes(heif_image_handle_get_raw_color_profile_size(handle));
      if (bytes.empty() || heif_image_handle_get_raw_color_profile(handle, bytes.data()).code != heif_error_Ok)
        return nullptr;
      return CheckedICCProfile(bytes.data(), bytes.size());
    }
    if (type != heif_color_profile_type_nclx) return nullptr;
    heif_color_profile_nclx* nclx = nullptr;
    const heif_error error = heif_image_handle_get_nclx_color_profile(handle, &nclx);
    // libheif may hand out the description also with an error: it is freed either way.
    const std::unique_ptr<heif_color_profile_nclx, decltype(&heif_nclx_color_profile_free)> owned(
        nclx, heif_nclx_color_profile_free);
    if (error.code != heif_error_Ok || !nclx) return nullptr;
    const TPrimaries primaries{nclx->color_primary_red_x,   nclx->color_primary_red_y,
                               nclx->color_primary_green_x, nclx->color_primary_green_y,
                               nclx->color_primary_blue_x,  nclx->color_primary_blue_y,
                               nclx->color_primary_white_x, nclx->color_primary_white_y};
    // Unspecified primaries are treated like BT.709, whose primaries sRGB shares.
    const bool srgbPrimaries = nclx->color_primaries == heif_color_primaries_ITU_R_BT_709_5 ||
                               nclx->color_primaries == heif_color_primaries_unspecified;
    return ProfileFromCicp(primaries, srgbPrimaries, int(nclx->transfer_characteristics));
  }

  // Returns an empty block for an empty or unreadable item, which the callers treat as no
  // metadata.
  static std::vector<std::uint8_t> MetadataBlock(const heif_image_handle* handle, heif_item_id id) {
    std::vector<std::uint8_t> bytes(heif_image_handle_get_metadata_size(handle, id));
    if (bytes.empty() || heif_image_handle_get_metadata(handle, id, bytes.data()).code != heif_error_Ok) return {};
    return bytes;
  }

  static std::vector<heif_item_id> MetadataIds(const heif_image_handle* handle, const char* type) {
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, type);
    std::vector<heif_item_id> ids(std::size_t(std::max(count, 0)));
    // Cut to the number of IDs libheif really wrote, so that no unfilled entry is looked up.
    if (count > 0) ids.resize(std::size_t(heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids.data(), count)));
    return ids;
  }

  // The first EXIF item (past its offset to the TIFF header) and XMP packet.
  static TMetadata ReadMetadataBlocks(const heif_image_handle* handle) {
    std::vector<std::uint8_t> exif;
    for (heif_item_id id : MetadataIds(handle, "Exif")) {
      const std::vector<std::uint8_t> block = MetadataBlock(handle, id);
      if (block.size() <= kExifOffsetBytes) continue;
      // The stored offset is big-endian and counts from after its own four bytes: 0, 0, 0, 6 gives
      // 4 + 6 = 10, past a six-byte "Exif" prefix.
      const std::size_t offset = kExifOffsetBytes + (std::size_t(block[0]) << 24 | std::size_t(block[1]) << 16 |
                                                     std::size_t(block[2]) << 8 | block[3]);
      // An offset that leaves no data makes the loop try the next item.
      if (offset >= block.size()) continue;
      exif.assign(block.begin() + std::ptrdiff_t(offset), block.end());
      break;
    }
    std::string xmp;
    for (heif_item_id id : MetadataIds(handle, "mime")) {
      const char* contentType = heif_image_handle_get_metadata_content_type(handle, id);
      // Items of type "mime" can hold anything, so only the content type of XMP is accepted.
      if (!contentType || std::string(contentType) != "application/rdf+xml") continue;
      const std::vector<std::uint8_t> block = MetadataBlock(handle, id);
      xmp.assign(block.begin(), block.end());
      break;
    }
    return MetadataFromBlocks(exif.data(), exif.size(), xmp);
  }

  const FileBytes& file_;
  Context context_{heif_context_alloc(), heif_context_free};
};

// The first byte is the most significant: 0, 0, 1, 0 gives 256. At most 8 bytes fit the result.
std::uint64_t BigEndian(const std::uint8_t* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

// A file of tracks (a moov box) without items (no meta box): the frames of
// a sequence alone, with no primary image.
bool IsSequenceWithoutPicture(const FileBytes& file) {
  bool tracks = false;
  // Walks the top-level boxes only; the condition guarantees that size and type, 8 bytes, can be
  // read.
  for (std::uint64_t at = 0; at + 8 <= file.size;) {
    const std::uint8_t* box = file.data + at;
    std::uint64_t size = BigEndian(box, 4);
    if (size == 1 && at + 16 <= file.size) size = BigEndian(box + 8, 8);  // the 64-bit size after the type
    else if (size == 0) size = file.size - at;                            // to the end of the file
    // A size under 8 would stall the walk or land inside the header, and one past the end would
    // leave the file. The boxes seen so far then decide.
    if (size < 8 || size > file.size - at) break;
    // One top-level meta box settles it, even after a moov box, since the file may then have a
    // primary image.
    if (std::memcmp(box + 4, "meta", 4) == 0) return false;
    tracks = tracks || std::memcmp(box + 4, "moov", 4) == 0;
    at += size;
  }
  return tracks;
}

TPicturePage ReadHeif(const FileBytes& file, const PreviewBox* box) {
  // The box walk needs data, so a null pointer goes straight to the reader, whose Open checks for
  // an empty file.
  if (file.data && IsSequenceWithoutPicture(file)) {
#if CT_WITH_AVI
    // The preview box is not passed on: a sequence gives its first frame for previews too.
    return ReadFirstSequenceFrame(file, ioHEIF);
#else
    ThrowReadError(file.fileName, "it is an image sequence without a primary image, which needs FFmpeg");
#endif
  }
  return HeifReader(file).Read(box);
}

// Holds no state, so the one shared instance can serve many files. Both ways of reading deliver
// exactly one page, or throw before the sink is called.
class HeifCodecImpl final : public PictureCodec {
 public:
  const char* Name() const override { return "HeifCodec"; }

  void Read(const FileBytes& file, int, const PageSink& onPage) const override { onPage(ReadHeif(file, nullptr)); }

  void ReadPreviews(const FileBytes& file, int, PreviewBox box, const PageSink& onPage) const override {
    onPage(ReadHeif(file, &box));
  }
};

}  // namespace

const PictureCodec* HeifCodec() {
  static const HeifCodecImpl codec;
  return &codec;
}

bool IsHeifSignature(const FileBytes& file) {
  // This cheap test comes first, so files of other formats do not start libheif.
  if (!HasBytesAt(file, 4, "ftyp")) return false;
  InitialiseLibheif();
  // The brands stand at the start of the file, so its first 4096 bytes are enough, and the cap
  // keeps a huge size within int.
  const int length = int(std::min<std::size_t>(file.size, 4096));
  // Only a definite yes counts; a "maybe" or an unsupported brand is refused.
  return heif_check_filetype(file.data, length) == heif_filetype_yes_supported;
}
