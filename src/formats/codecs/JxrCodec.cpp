// HD Photo / JPEG XR through jxrlib (jxrhelper/JxrDecoding.cpp). The
// container's transformation is applied; a preview decodes one of the
// file's reduced resolutions. On Linux the decode runs in a process of its
// own (jxrlib is not safe against damaged data: some files make it read or
// write out of bounds, or assert), so that a decode that dies leaves a clear
// error, not a crash: the small helper program ct-jxr-decode, or where it is
// missing a child forked from the program.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#ifdef __linux__
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>
#endif

#include "Codecs.h"
#include "ColorProfiles.h"
#include "InterleavedRows.h"
#include "ModuleFolders.h"
#include "NativePath.h"
#include "PageSupport.h"
#include "PictureErrors.h"
#include "PixelFormats.h"
#include "Shrink.h"
#include "TiffOrientation.h"
#include "jxrhelper/JxrHelperProtocol.h"

#ifdef __linux__
extern char** environ;
#endif

namespace {

TIEPixelFormat BitmapFormatOf(const JxrLayout& layout) {
  if (layout.channels == 1) return layout.bitsPerSample == 16 ? ie16g : ie8g;
  return layout.bitsPerSample == 16 ? ie48RGB : ie24RGB;
}

// One decoded row of colour samples, Step samples a pixel, into RGB (red
// first) and, with Alpha, the fourth sample into the alpha row (its high
// byte for 16 bits). Inlined into each of the functions below, which are
// built for AVX2 too.
template <typename Sample, int Step, bool Bgr, bool Alpha>
inline void ColourRow(const Sample* in, int width, Sample* out, std::uint8_t* alpha) {
  for (int x = 0; x < width; ++x) {
    out[3 * x] = in[Step * x + (Bgr ? 2 : 0)];
    out[3 * x + 1] = in[Step * x + 1];
    out[3 * x + 2] = in[Step * x + (Bgr ? 0 : 2)];
  }
  if (Alpha)
    for (int x = 0; x < width; ++x) alpha[x] = std::uint8_t(in[Step * x + 3] >> (8 * (sizeof(Sample) - 1)));
}

CT_AVX2_CLONES void RowBgr24(const std::uint8_t* in, int width, std::uint8_t* out, std::uint8_t* alpha) {
  ColourRow<std::uint8_t, 3, true, false>(in, width, out, alpha);
}
CT_AVX2_CLONES void RowBgrx32(const std::uint8_t* in, int width, std::uint8_t* out, std::uint8_t* alpha) {
  ColourRow<std::uint8_t, 4, true, false>(in, width, out, alpha);
}
CT_AVX2_CLONES void RowBgra32(const std::uint8_t* in, int width, std::uint8_t* out, std::uint8_t* alpha) {
  ColourRow<std::uint8_t, 4, true, true>(in, width, out, alpha);
}
CT_AVX2_CLONES void RowRgba32(const std::uint8_t* in, int width, std::uint8_t* out, std::uint8_t* alpha) {
  ColourRow<std::uint8_t, 4, false, true>(in, width, out, alpha);
}
CT_AVX2_CLONES void RowRgba64(const std::uint16_t* in, int width, std::uint16_t* out, std::uint8_t* alpha) {
  ColourRow<std::uint16_t, 4, false, true>(in, width, out, alpha);
}

// Whether the decoded rows are stored as the bitmap stores its rows: colour
// samples alone, in RGB order, of the bitmap's depth.
bool StoredAsBitmap(const JxrLayout& layout) {
  return !layout.bgr && !layout.alpha && layout.bytesPerPixel == layout.channels * (layout.bitsPerSample / 8);
}

// One decoded row into the bitmap's row (and its alpha): rows stored as the
// bitmap stores them are copied whole.
void CopyRow(const JxrLayout& layout, const std::uint8_t* in, TIEBitmap& bitmap, int y) {
  const int width = bitmap.Width();
  std::uint8_t* out = bitmap.Scanline(y);
  std::uint8_t* alpha = layout.alpha ? bitmap.AlphaScanline(y) : nullptr;
  const bool sixteen = layout.bitsPerSample == 16;
  if (StoredAsBitmap(layout)) {
    std::memcpy(out, in, bitmap.RowStride());
  } else if (sixteen) {
    RowRgba64(reinterpret_cast<const std::uint16_t*>(in), width, reinterpret_cast<std::uint16_t*>(out), alpha);
  } else if (layout.bytesPerPixel == 3) {
    RowBgr24(in, width, out, alpha);
  } else if (!layout.alpha) {
    RowBgrx32(in, width, out, alpha);
  } else if (layout.bgr) {
    RowBgra32(in, width, out, alpha);
  } else {
    RowRgba32(in, width, out, alpha);
  }
}

// The largest of the codestream's reductions (1, 2, 4, 8, 16) whose
// picture still holds the page fitted into the box.
int ReducedScale(std::int64_t width, std::int64_t height, PreviewBox box) {
  const TLoadSize need = LeastLoadSize(width, height, box.width, box.height);
  constexpr int kLargestReduction = 16;
  int scale = 1;
  while (scale < kLargestReduction &&
         need.CoveredBy((width + 2 * scale - 1) / (2 * scale), (height + 2 * scale - 1) / (2 * scale)))
    scale *= 2;
  return scale;
}

// The size guard on the picture, then the reduction a preview decodes.
int PlanDecode(const FileBytes& file, const PreviewBox* box, const JxrFacts& facts) {
  CheckHeaderSize(file.fileName, facts.width, facts.height);
  if (!box) return 1;
  const bool turned = SwapsSides(facts.orientation);
  return ReducedScale(turned ? facts.height : facts.width, turned ? facts.width : facts.height, *box);
}

// Copies bytes [offset, offset + size) of a decode's region.
using RegionReader = std::function<void(std::size_t offset, std::uint8_t* into, std::size_t size)>;

// The rows of a decode into the bitmap: straight into it where they are
// stored as the bitmap stores them, else a band at a time through CopyRow.
void ReadRows(const JxrDecoded& decoded, const RegionReader& read, TIEBitmap& bitmap) {
  const JxrLayout& layout = JxrLayoutAt(decoded.layout);
  const std::size_t start = decoded.iccSize, stride = decoded.stride;
  if (StoredAsBitmap(layout) && stride == bitmap.RowStride()) return read(start, bitmap.Scanline(0), stride * std::size_t(bitmap.Height()));
  constexpr int kBandRows = 64;
  std::vector<std::uint8_t> band(stride * kBandRows);
  for (int y = 0; y < bitmap.Height(); y += kBandRows) {
    const int rows = std::min(kBandRows, bitmap.Height() - y);
    read(start + std::size_t(y) * stride, band.data(), std::size_t(rows) * stride);
    for (int row = 0; row < rows; ++row) CopyRow(layout, band.data() + std::size_t(row) * stride, bitmap, y + row);
  }
}

// The page of a decode whose region read gives.
TPicturePage PageOf(const JxrDecoded& decoded, const RegionReader& read) {
  const JxrLayout& layout = JxrLayoutAt(decoded.layout);
  TPicturePage page;
  TIEBitmap& bitmap = page.Bitmap;
  bitmap.Allocate(decoded.width, decoded.height, BitmapFormatOf(layout));
  if (layout.alpha) bitmap.AddAlphaChannel();
  ReadRows(decoded, read, bitmap);
  const int orientation = decoded.facts.orientation;
  ApplyOrientation(bitmap, orientation);
  DescribePage(page, ioHDP, 0, 1);
  const bool turned = SwapsSides(orientation);
  page.Params.Width = turned ? decoded.facts.height : decoded.facts.width;
  page.Params.Height = turned ? decoded.facts.width : decoded.facts.height;
  page.Params.Orientation = kUprightOrientation;
  if (decoded.dpiX > 0) {
    page.Params.DpiX = decoded.dpiX;
    page.Params.DpiY = decoded.dpiY;
  }
  std::vector<std::uint8_t> profile(decoded.iccSize);
  if (!profile.empty()) read(0, profile.data(), profile.size());
  AttachColorProfile(page, profile.empty() ? nullptr : CheckedICCProfile(profile.data(), profile.size()));
  return page;
}

// A refusal of the decoder, named after the file.
[[noreturn]] void Refuse(const FileBytes& file, const char* reason, std::size_t length) {
  ThrowReadError(file.fileName, std::string(reason, strnlen(reason, length)));
}

TPicturePage DecodeHere(const FileBytes& file, const PreviewBox* box) {
  JxrDecoded decoded;
  std::vector<std::uint8_t> region;
  try {
    DecodeJxr(
        file.data, file.size, [&](const JxrFacts& facts) { return PlanDecode(file, box, facts); },
        [&](std::size_t size) {
          region.resize(size);
          return region.data();
        },
        decoded);
  } catch (const JxrRefusal& e) {
    ThrowReadError(file.fileName, e.what());
  }
  return PageOf(decoded, [&](std::size_t offset, std::uint8_t* into, std::size_t size) {
    std::memcpy(into, region.data() + offset, size);
  });
}

#ifdef __linux__
[[noreturn]] void ThrowDied(const FileBytes& file) {
  ThrowReadError(file.fileName, "the HD Photo data is damaged (jxrlib failed on it)");
}

// A descriptor closed with its owner.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// The region's bytes from the memory file the decode filled, read into place
// (no mapping: the kernel copies them, without a page table for the file);
// a short file is an error of the file's decode.
RegionReader MemoryFileReader(const FileBytes& file, int fd, std::size_t regionSize) {
  return [&file, fd, regionSize](std::size_t offset, std::uint8_t* into, std::size_t size) {
    if (offset > regionSize || size > regionSize - offset) ThrowReadError(file.fileName, "its decoded picture cannot be read back");
    if (ReadFullyAt(fd, into, size, off_t(offset)) != 0)
      ThrowReadError(file.fileName, "its decoded picture cannot be read back");
  };
}

// Waits for the child to end; its status.
int Reap(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

bool Ended(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// --- the helper program ------------------------------------------------------------------

// Where the helper lies: beside the program (a build), else in the program's
// module folder (installed); empty when it is in neither.
const std::string& HelperPath() {
  static const std::string path = [] {
    for (const std::string& folder : ModuleFolders())
      if (access((folder + kJxrHelperName).c_str(), X_OK) == 0) return folder + kJxrHelperName;
    return std::string();
  }();
  return path;
}

// A descriptor moved above the three the helper is given, so that giving
// them never overwrites another or leaves one marked to close on exec.
int AboveHelperDescriptors(int fd) {
  if (fd < 0) return -1;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kJxrOutputFd + 1);
  close(fd);
  return moved;
}

// A memory file holding the bytes.
int MemoryFileOf(const FileBytes& file) {
  const int fd = AboveHelperDescriptors(memfd_create("hd-photo-file", MFD_CLOEXEC));
  if (fd < 0) return -1;
  const std::uint8_t* p = file.data;
  std::size_t left = file.size;
  while (left > 0) {
    const ssize_t written = write(fd, p, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      close(fd);
      return -1;
    }
    p += written;
    left -= std::size_t(written);
  }
  return fd;
}

// A helper started with its descriptors; killed and reaped when abandoned.
class HelperProcess {
 public:
  ~HelperProcess() {
    control_.Reset();
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Reap(pid_);
    }
  }

  bool Start(int input, int output) {
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return false;
    control_.Reset(AboveHelperDescriptors(sockets[0]));
    const Descriptor theirs(AboveHelperDescriptors(sockets[1]));
    if (control_.get() < 0 || theirs.get() < 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, input, kJxrInputFd);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), kJxrControlFd);
    posix_spawn_file_actions_adddup2(&actions, output, kJxrOutputFd);
    // No signal blocked, and a fault ends the helper alone.
    sigset_t none, faults;
    sigemptyset(&none);
    sigemptyset(&faults);
    for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGPIPE}) sigaddset(&faults, fault);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &faults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const std::string& path = HelperPath();
    char* const arguments[] = {const_cast<char*>(path.c_str()), nullptr};
    const int spawned = posix_spawn(&pid_, path.c_str(), &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) pid_ = -1;
    return spawned == 0;
  }

  // False when the helper ended first (it died, or refused to go on).
  bool Receive(JxrReport& report) {
    auto* p = reinterpret_cast<char*>(&report);
    std::size_t left = sizeof report;
    while (left > 0) {
      const ssize_t got = recv(control_.get(), p, left, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      p += got;
      left -= std::size_t(got);
    }
    return true;
  }

  bool Send(const JxrAnswer& answer) {
    return send(control_.get(), &answer, sizeof answer, MSG_NOSIGNAL) == ssize_t(sizeof answer);
  }

  // Waits for the helper to end; whether it ended well.
  bool Finish() {
    control_.Reset();
    const int status = Reap(pid_);
    pid_ = -1;
    return Ended(status);
  }

 private:
  pid_t pid_ = -1;
  Descriptor control_;
};

// Whether the helper decoded the picture into the page; false when no
// helper could be started (a fault of the decode is an error instead).
bool DecodeByHelper(const FileBytes& file, const PreviewBox* box, TPicturePage& page) {
  if (HelperPath().empty()) return false;
  const Descriptor input(MemoryFileOf(file));
  const Descriptor output(AboveHelperDescriptors(memfd_create("hd-photo", MFD_CLOEXEC)));
  if (input.get() < 0 || output.get() < 0) return false;
  HelperProcess helper;
  if (!helper.Start(input.get(), output.get())) return false;
  JxrReport report;
  if (!helper.Receive(report)) ThrowDied(file);
  if (report.facts) {
    JxrAnswer answer;
    answer.scale = PlanDecode(file, box, report.pictureFacts);  // a refusal abandons the helper
    if (!helper.Send(answer) || !helper.Receive(report)) ThrowDied(file);
  }
  const JxrDecoded& decoded = report.decoded;
  if (!decoded.done) {
    if (!helper.Finish()) ThrowDied(file);
    if (decoded.message[0] != '\0') Refuse(file, decoded.message, sizeof decoded.message);
    ThrowReadError(file.fileName, "the HD Photo data cannot be decoded");
  }
  // The page is made while the helper ends (which takes some milliseconds), its end awaited after.
  page = PageOf(decoded, MemoryFileReader(file, output.get(), decoded.regionSize));
  if (!helper.Finish()) ThrowDied(file);
  return true;
}

// --- a forked child, where the helper is missing -------------------------------------------

// The decode's facts, in memory both processes see.
class SharedDecoded {
 public:
  SharedDecoded() {
    void* memory = mmap(nullptr, sizeof(JxrDecoded), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    decoded_ = memory == MAP_FAILED ? nullptr : new (memory) JxrDecoded();
  }
  ~SharedDecoded() {
    if (decoded_) munmap(decoded_, sizeof(JxrDecoded));
  }
  SharedDecoded(const SharedDecoded&) = delete;
  SharedDecoded& operator=(const SharedDecoded&) = delete;
  JxrDecoded* get() const { return decoded_; }

 private:
  JxrDecoded* decoded_ = nullptr;
};

// The child's region: a memory file it sizes and fills.
std::uint8_t* MapRegion(int fd, std::size_t size) {
  if (ftruncate(fd, off_t(size)) != 0) return nullptr;
  // Populated at once: one call instead of a fault per page.
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
  return memory == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(memory);
}

[[noreturn]] void DecodeInChild(const FileBytes& file, const PreviewBox* box, JxrDecoded& decoded, int fd) {
  // A fault ends the child alone, without the handlers the program (or a
  // test harness) installed for itself.
  for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) std::signal(fault, SIG_DFL);
  const auto keep = [&](const char* message) { std::strncpy(decoded.message, message, sizeof(decoded.message) - 1); };
  try {
    try {
      DecodeJxr(
          file.data, file.size, [&](const JxrFacts& facts) { return PlanDecode(file, box, facts); },
          [fd](std::size_t size) { return MapRegion(fd, size); }, decoded);
    } catch (const JxrRefusal& e) {
      keep(e.what());
    }
  } catch (const std::exception& e) {
    decoded.named = true;
    keep(e.what());
  }
  _exit(0);
}

// Whether the decode ran in a forked child; false when no child could be made.
bool DecodeInFork(const FileBytes& file, const PreviewBox* box, TPicturePage& page) {
  SharedDecoded shared;
  const Descriptor fd(memfd_create("hd-photo", MFD_CLOEXEC));
  if (!shared.get() || fd.get() < 0) return false;
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) DecodeInChild(file, box, *shared.get(), fd.get());
  const int status = Reap(child);
  const JxrDecoded decoded = *shared.get();
  if (!Ended(status)) ThrowDied(file);
  if (!decoded.done) {
    if (decoded.named) throw PictureReadError(std::string(decoded.message, strnlen(decoded.message, sizeof decoded.message)));
    if (decoded.message[0] != '\0') Refuse(file, decoded.message, sizeof decoded.message);
    ThrowReadError(file.fileName, "the HD Photo data cannot be decoded");
  }
  page = PageOf(decoded, MemoryFileReader(file, fd.get(), decoded.regionSize));
  return true;
}
#endif

TPicturePage ReadJxr(const FileBytes& file, const PreviewBox* box) {
  CheckNotEmpty(file);
  TPicturePage page;
#ifdef __linux__
  if (DecodeByHelper(file, box, page) || DecodeInFork(file, box, page)) return page;
#endif
  return DecodeHere(file, box);
}

class JxrCodecImpl final : public PictureCodec {
 public:
  const char* Name() const override { return "JxrCodec"; }

  void Read(const FileBytes& file, int, const PageSink& onPage) const override {
    onPage(ReadJxr(file, nullptr));
  }

  void ReadPreviews(const FileBytes& file, int, PreviewBox box, const PageSink& onPage) const override {
    onPage(ReadJxr(file, &box));
  }
};

}  // namespace

const PictureCodec* JxrCodec() {
  static const JxrCodecImpl codec;
  return &codec;
}

// "II" 0xBC, then the version byte: 0 for the first HD Photo files, 1 since.
bool IsJxrSignature(const FileBytes& file) {
  return HasBytesAt(file, 0, "II\xBC\x01") || HasBytesAt(file, 0, "II\xBC\x00");
}
