// A frame of a JPEG 2000 DICOM file is the code stream in its fragments of
// the pixel sequence (one or several; the last ends with the EOC marker).
// Its size, components and precision are checked against the file's own
// attributes before OpenJPEG allocates them, and its samples are written
// in DICOM's native layout (8 or 16 bits as allocated, signed when the
// file says so, colour by pixel or by plane as the file says), which DCMTK
// then renders like any uncompressed frame.
#include "DicomJpeg2000.h"

#include <dcmtk/dcmdata/dccodec.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "ProcessorCount.h"

namespace {

// OpenJPEG's threads for one frame: large frames decode faster, while the
// files read side by side keep the other processors.
constexpr int kMaxDecoderThreads = 4;
// The code stream's last marker (EOC).
constexpr std::uint8_t kEndOfCodeStream[] = {0xFF, 0xD9};
// The start of a JP2 file, which some writers store instead of a bare code stream.
constexpr std::uint8_t kJp2Signature[] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' '};

thread_local std::string lastFrameError;

OFCondition FrameError(const std::string& reason) {
  lastFrameError = reason;
  return OFCondition(OFM_dcmdata, 0x7a0, OF_error, "the JPEG 2000 frame cannot be decoded");
}

bool IsJpeg2000(E_TransferSyntax syntax) {
  return syntax == EXS_JPEG2000LosslessOnly || syntax == EXS_JPEG2000;
}

// --- the frame's code stream ------------------------------------------------------

// A fragment's bytes without the zero that pads an odd code stream to even length.
bool EndsCodeStream(DcmPixelItem& fragment) {
  Uint8* bytes = nullptr;
  Uint32 length = fragment.getLength();
  if (fragment.getUint8Array(bytes).bad() || !bytes) return false;
  if (length > 0 && bytes[length - 1] == 0) --length;
  return length >= 2 && std::memcmp(bytes + length - 2, kEndOfCodeStream, 2) == 0;
}

// The index of the frame's first fragment (item 0 is the offset table):
// from the offset table or one fragment a frame where DCMTK can tell,
// else by counting the code streams that end before it.
bool FirstFragment(Uint32 frame, Sint32 frames, DcmPixelSequence& sequence, Uint32& first) {
  if (frame == 0) {
    first = 1;
    return true;
  }
  if (DcmCodec::determineStartFragment(frame, frames, &sequence, first).good()) return true;
  Uint32 index = 1;
  for (Uint32 ended = 0; ended < frame; ++index) {
    DcmPixelItem* fragment = nullptr;
    if (index >= sequence.card() || sequence.getItem(fragment, index).bad()) return false;
    if (EndsCodeStream(*fragment)) ++ended;
  }
  first = index;
  return true;
}

// The frame's code stream, from its first fragment to the one that ends it
// (to the last fragment in a file of one frame); next becomes the index of
// the next frame's first fragment.
bool CodeStream(DcmPixelSequence& sequence, Uint32 first, bool onlyFrame, std::vector<std::uint8_t>& stream,
                Uint32& next) {
  for (Uint32 index = first; index < sequence.card(); ++index) {
    DcmPixelItem* fragment = nullptr;
    Uint8* bytes = nullptr;
    if (sequence.getItem(fragment, index).bad() || fragment->getUint8Array(bytes).bad()) return false;
    if (bytes) stream.insert(stream.end(), bytes, bytes + fragment->getLength());
    if (!onlyFrame && EndsCodeStream(*fragment)) {
      next = index + 1;
      return true;
    }
  }
  next = sequence.card();
  return !stream.empty();
}

// --- OpenJPEG on memory ------------------------------------------------------------

struct Input {
  const std::vector<std::uint8_t>& bytes;
  std::size_t at = 0;
};

OPJ_SIZE_T ReadInput(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* in = static_cast<Input*>(user);
  const std::size_t n = std::min<std::size_t>(count, in->bytes.size() - in->at);
  if (n == 0) return OPJ_SIZE_T(-1);
  std::memcpy(buffer, in->bytes.data() + in->at, n);
  in->at += n;
  return n;
}

OPJ_OFF_T SkipInput(OPJ_OFF_T count, void* user) {
  auto* in = static_cast<Input*>(user);
  const OPJ_OFF_T target = OPJ_OFF_T(in->at) + count;
  if (target < 0 || target > OPJ_OFF_T(in->bytes.size())) return -1;
  in->at = std::size_t(target);
  return count;
}

OPJ_BOOL SeekInput(OPJ_OFF_T offset, void* user) {
  auto* in = static_cast<Input*>(user);
  if (offset < 0 || offset > OPJ_OFF_T(in->bytes.size())) return OPJ_FALSE;
  in->at = std::size_t(offset);
  return OPJ_TRUE;
}

// OpenJPEG's first error, kept for the message; its default handlers would print on standard error.
void OnError(const char* text, void* user) {
  auto* error = static_cast<std::string*>(user);
  if (!error->empty() || !text) return;
  *error = text;
  while (!error->empty() && (error->back() == '\n' || error->back() == '.' || error->back() == ' ')) error->pop_back();
}
void Ignore(const char*, void*) {}

// OpenJPEG hands out its codec and stream as pointers to opaque handles.
using CodecPtr = std::unique_ptr<opj_codec_t, decltype(&opj_destroy_codec)>;
using StreamPtr = std::unique_ptr<opj_stream_t, decltype(&opj_stream_destroy)>;
using ImagePtr = std::unique_ptr<opj_image_t, decltype(&opj_image_destroy)>;

// What the file's attributes say the frame holds.
struct FrameLayout {
  Uint16 rows = 0, columns = 0, samples = 0, bitsAllocated = 0, signedSamples = 0, planar = 0;
  std::size_t Bytes() const { return std::size_t(rows) * columns * samples * (bitsAllocated / 8u); }
};

bool ReadLayout(DcmItem& dataset, FrameLayout& layout) {
  dataset.findAndGetUint16(DCM_PlanarConfiguration, layout.planar);
  dataset.findAndGetUint16(DCM_PixelRepresentation, layout.signedSamples);
  return dataset.findAndGetUint16(DCM_Rows, layout.rows).good() &&
         dataset.findAndGetUint16(DCM_Columns, layout.columns).good() &&
         dataset.findAndGetUint16(DCM_SamplesPerPixel, layout.samples).good() &&
         dataset.findAndGetUint16(DCM_BitsAllocated, layout.bitsAllocated).good() &&
         (layout.bitsAllocated == 8 || layout.bitsAllocated == 16) && (layout.samples == 1 || layout.samples == 3);
}

// The code stream's header against the file's attributes, before any sample is allocated.
std::string HeaderMismatch(const opj_image_t& image, const FrameLayout& layout) {
  if (image.x1 <= image.x0 || image.y1 <= image.y0 || image.x1 - image.x0 != layout.columns ||
      image.y1 - image.y0 != layout.rows)
    return "its code stream's size is not the file's " + std::to_string(layout.columns) + " x " +
           std::to_string(layout.rows);
  if (image.numcomps != layout.samples)
    return "its code stream has " + std::to_string(image.numcomps) + " components for " +
           std::to_string(layout.samples) + " samples a pixel";
  for (OPJ_UINT32 c = 0; c < image.numcomps; ++c) {
    const opj_image_comp_t& comp = image.comps[c];
    if (comp.dx != 1 || comp.dy != 1) return "its code stream has subsampled components";
    if (comp.prec == 0 || comp.prec > layout.bitsAllocated)
      return "its code stream has " + std::to_string(comp.prec) + "-bit samples for " +
             std::to_string(layout.bitsAllocated) + " bits allocated";
  }
  return {};
}

template <typename Sample>
void StoreSamples(const opj_image_t& image, const FrameLayout& layout, void* buffer) {
  using Limits = std::numeric_limits<Sample>;
  const std::int64_t low = layout.signedSamples ? -(std::int64_t(Limits::max()) / 2) - 1 : 0;
  const std::int64_t high = layout.signedSamples ? std::int64_t(Limits::max()) / 2 : std::int64_t(Limits::max());
  const std::size_t pixels = std::size_t(layout.rows) * layout.columns;
  auto* out = static_cast<Sample*>(buffer);
  for (std::size_t c = 0; c < layout.samples; ++c) {
    const OPJ_INT32* in = image.comps[c].data;
    // Colour by plane puts each component after the one before; by pixel, side by side.
    const std::size_t start = layout.planar ? c * pixels : c;
    const std::size_t step = layout.planar ? 1 : layout.samples;
    for (std::size_t i = 0; i < pixels; ++i)
      out[start + i * step] = Sample(std::clamp<std::int64_t>(in[i], low, high));
  }
}

// Decodes the code stream into buffer, in the layout the file's attributes give.
bool DecodeCodeStream(const std::vector<std::uint8_t>& bytes, const FrameLayout& layout, void* buffer,
                      std::string& error) {
  const bool jp2 = bytes.size() >= sizeof kJp2Signature && std::memcmp(bytes.data(), kJp2Signature, 8) == 0;
  const CodecPtr codec(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K), opj_destroy_codec);
  const StreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE), opj_stream_destroy);
  if (!codec || !stream) return false;
  opj_set_error_handler(codec.get(), OnError, &error);
  opj_set_warning_handler(codec.get(), Ignore, nullptr);
  opj_set_info_handler(codec.get(), Ignore, nullptr);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(codec.get(), &parameters)) return false;
  opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE);  // a cut-off code stream is an error, not half a frame
  opj_codec_set_threads(codec.get(), std::clamp(AvailableProcessorCount(), 1, kMaxDecoderThreads));
  Input input{bytes};
  opj_stream_set_user_data(stream.get(), &input, nullptr);
  opj_stream_set_user_data_length(stream.get(), bytes.size());
  opj_stream_set_read_function(stream.get(), ReadInput);
  opj_stream_set_skip_function(stream.get(), SkipInput);
  opj_stream_set_seek_function(stream.get(), SeekInput);
  opj_image_t* header = nullptr;
  const bool headerRead = opj_read_header(stream.get(), codec.get(), &header);
  const ImagePtr image(header, opj_image_destroy);
  if (!headerRead || !image) return false;
  if (const std::string mismatch = HeaderMismatch(*image, layout); !mismatch.empty()) {
    error = mismatch;
    return false;
  }
  if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
    return false;
  for (OPJ_UINT32 c = 0; c < image->numcomps; ++c)
    if (!image->comps[c].data || image->comps[c].w != layout.columns || image->comps[c].h != layout.rows) return false;
  if (layout.bitsAllocated == 8) StoreSamples<Uint8>(*image, layout, buffer);
  else StoreSamples<Uint16>(*image, layout, buffer);
  return true;
}

// The colours the decoded samples are in: OpenJPEG undoes the code
// stream's colour transform, which the two YBR_ interpretations name.
OFString DecodedColorModel(DcmItem& dataset) {
  OFString photometric;
  dataset.findAndGetOFString(DCM_PhotometricInterpretation, photometric);
  return photometric == "YBR_ICT" || photometric == "YBR_RCT" ? OFString("RGB") : photometric;
}

class Jpeg2000Codec final : public DcmCodec {
 public:
  // Frames are decoded one at a time (DicomImage's partial access); the
  // whole pixel data is never converted, nor anything encoded.
  OFCondition decode(const DcmRepresentationParameter*, DcmPixelSequence*, DcmPolymorphOBOW&,
                     const DcmCodecParameter*, const DcmStack&, OFBool&) const override {
    return EC_IllegalCall;
  }
  OFCondition encode(const Uint16*, const Uint32, const DcmRepresentationParameter*, DcmPixelSequence*&,
                     const DcmCodecParameter*, DcmStack&, OFBool&) const override {
    return EC_IllegalCall;
  }
  OFCondition encode(const E_TransferSyntax, const DcmRepresentationParameter*, DcmPixelSequence*,
                     const DcmRepresentationParameter*, DcmPixelSequence*&, const DcmCodecParameter*, DcmStack&,
                     OFBool&) const override {
    return EC_IllegalCall;
  }

  OFBool canChangeCoding(const E_TransferSyntax from, const E_TransferSyntax to) const override {
    return IsJpeg2000(from) && !DcmXfer(to).isEncapsulated();
  }

  OFCondition determineDecompressedColorModel(const DcmRepresentationParameter*, DcmPixelSequence*,
                                              const DcmCodecParameter*, DcmItem* dataset,
                                              OFString& model) const override {
    if (!dataset) return EC_IllegalParameter;
    model = DecodedColorModel(*dataset);
    return EC_Normal;
  }

  OFCondition decodeFrame(const DcmRepresentationParameter*, DcmPixelSequence* sequence, const DcmCodecParameter*,
                          DcmItem* dataset, Uint32 frame, Uint32& startFragment, void* buffer, Uint32 bufferSize,
                          OFString& model) const override {
    if (!sequence || !dataset || !buffer) return EC_IllegalParameter;
    FrameLayout layout;
    if (!ReadLayout(*dataset, layout)) return FrameError("its rows, columns, samples or bits are missing or unusable");
    if (layout.Bytes() > bufferSize) return FrameError("the frame is larger than DCMTK's buffer");
    Sint32 frames = 1;
    if (dataset->findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1) frames = 1;
    if (frame >= Uint32(frames)) return FrameError("it has no such frame");
    Uint32 first = startFragment;
    if (first == 0 && !FirstFragment(frame, frames, *sequence, first))
      return FrameError("the fragments of the frame cannot be found");
    std::vector<std::uint8_t> stream;
    if (!CodeStream(*sequence, first, frames == 1, stream, startFragment))
      return FrameError("the frame has no code stream");
    std::string error;
    try {
      if (!DecodeCodeStream(stream, layout, buffer, error)) return FrameError(error.empty() ? "damaged data" : error);
    } catch (const std::bad_alloc&) {
      return FrameError("not enough memory");
    }
    model = DecodedColorModel(*dataset);
    return EC_Normal;
  }
};

// The codec's settings: it has none, but DCMTK wants an object.
class NoParameters final : public DcmCodecParameter {
 public:
  DcmCodecParameter* clone() const override { return new NoParameters; }
  const char* className() const override { return "NoParameters"; }
};

// The High-Throughput JPEG 2000 syntaxes: lossless, lossless with RPCL, and either.
constexpr const char* kHighThroughputLossless[] = {"1.2.840.10008.1.2.4.201", "1.2.840.10008.1.2.4.202"};
constexpr const char* kHighThroughput = "1.2.840.10008.1.2.4.203";

}  // namespace

void RegisterDicomJpeg2000Codec() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const Jpeg2000Codec codec;
    static const NoParameters parameters;
    DcmCodecList::registerCodec(&codec, nullptr, &parameters);
  });
}

E_TransferSyntax AdoptHighThroughputJpeg2000(DcmFileFormat& file) {
  OFString uid;
  if (!file.getMetaInfo() || file.getMetaInfo()->findAndGetOFString(DCM_TransferSyntaxUID, uid).bad())
    return EXS_Unknown;
  const bool lossless = uid == kHighThroughputLossless[0] || uid == kHighThroughputLossless[1];
  if (!lossless && uid != kHighThroughput) return EXS_Unknown;
  DcmElement* element = nullptr;
  DcmDataset* dataset = file.getDataset();
  if (!dataset || dataset->findAndGetElement(DCM_PixelData, element).bad()) return EXS_Unknown;
  auto* pixels = OFdynamic_cast(DcmPixelData*, element);
  E_TransferSyntax read = EXS_Unknown;
  const DcmRepresentationParameter* parameter = nullptr;
  DcmPixelSequence* sequence = nullptr;
  if (!pixels) return EXS_Unknown;
  pixels->getOriginalRepresentationKey(read, parameter);
  if (pixels->getEncapsulatedRepresentation(read, parameter, sequence).bad() || !sequence) return EXS_Unknown;
  const E_TransferSyntax adopted = lossless ? EXS_JPEG2000LosslessOnly : EXS_JPEG2000;
  // The pixel data deletes its old representations: it takes a copy.
  pixels->putOriginalRepresentation(adopted, nullptr, new DcmPixelSequence(*sequence));
  return adopted;
}

std::string TakeJpeg2000FrameError() { return std::exchange(lastFrameError, std::string()); }
