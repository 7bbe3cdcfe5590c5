#include "ColorProfiles.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "ParallelFor.h"

namespace {

// Rows converted by one piece of work on the imaging threads.
constexpr int kRowsPerTask = 32;
// Transforms kept for reuse: a strip usually holds photos of a few cameras,
// and building a transform costs more than converting a thumbnail.
constexpr std::size_t kCachedTransforms = 16;
// A profile whose colours stay within this many levels of sRGB's is sRGB:
// converting through it would only add rounding.
constexpr int kSrgbTolerance = 1;
constexpr cmsUInt32Number kFlags = cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE;  // NOCACHE: shared by threads

static_assert(sizeof(TRGB) == 3, "palette entries are converted as packed R, G, B rows");

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ProfileHandle = std::unique_ptr<void, ProfileCloser>;
using TransformHandle = std::shared_ptr<void>;

ProfileHandle Open(const TICCProfile& profile) {
  if (!profile || profile->empty()) return nullptr;
  return ProfileHandle(cmsOpenProfileFromMem(profile->data(), cmsUInt32Number(profile->size())));
}

TProfileSpace SpaceOf(cmsHPROFILE profile) {
  if (!profile) return TProfileSpace::None;
  const cmsProfileClassSignature kind = cmsGetDeviceClass(profile);
  // Links, abstract and named-colour profiles do not describe a picture's colours.
  if (kind == cmsSigLinkClass || kind == cmsSigAbstractClass || kind == cmsSigNamedColorClass)
    return TProfileSpace::Other;
  switch (cmsGetColorSpace(profile)) {
    case cmsSigRgbData: return TProfileSpace::Rgb;
    case cmsSigGrayData: return TProfileSpace::Grey;
    case cmsSigCmykData: return TProfileSpace::Cmyk;
    default: return TProfileSpace::Other;
  }
}

bool IsGrey(TPixelLayout layout) { return layout == TPixelLayout::Grey8 || layout == TPixelLayout::Grey16; }

cmsUInt32Number LcmsFormat(TPixelLayout layout) {
  switch (layout) {
    case TPixelLayout::Rgb8: return TYPE_RGB_8;
    case TPixelLayout::Rgb16: return TYPE_RGB_16;
    case TPixelLayout::Grey8: return TYPE_GRAY_8;
    case TPixelLayout::Grey16: return TYPE_GRAY_16;
    case TPixelLayout::Bgra8: return TYPE_BGRA_8;
    case TPixelLayout::Argb8: return TYPE_ARGB_8;
  }
  return TYPE_RGB_8;
}

// sRGB for colour pictures; for grey ones, grey with sRGB's tone curve and
// white point, so that a grey picture stays grey.
ProfileHandle SrgbProfile(bool grey) {
  if (!grey) return ProfileHandle(cmsCreate_sRGBProfile());
  const cmsFloat64Number srgbCurve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
  cmsCIExyY d65;
  cmsWhitePointFromTemp(&d65, 6504);
  ProfileHandle profile(curve ? cmsCreateGrayProfile(&d65, curve) : nullptr);
  if (curve) cmsFreeToneCurve(curve);
  return profile;
}

TransformHandle MakeTransform(cmsHPROFILE from, cmsUInt32Number fromFormat, bool greyOut, cmsUInt32Number toFormat) {
  const ProfileHandle srgb = SrgbProfile(greyOut);
  if (!from || !srgb) return nullptr;
  cmsHTRANSFORM transform = cmsCreateTransform(from, fromFormat, srgb.get(), toFormat, INTENT_PERCEPTUAL, kFlags);
  if (!transform) return nullptr;
  return TransformHandle(transform, [](void* t) { cmsDeleteTransform(t); });
}

// Whether the profile gives sRGB's colours: a grid of colours (every grey
// level for grey profiles) comes out within the tolerance of itself.
bool GivesSrgb(cmsHPROFILE profile, bool grey) {
  const TransformHandle probe =
      MakeTransform(profile, grey ? TYPE_GRAY_8 : TYPE_RGB_8, grey, grey ? TYPE_GRAY_8 : TYPE_RGB_8);
  if (!probe) return false;
  std::vector<std::uint8_t> in;
  if (grey) {
    for (int v = 0; v < 256; ++v) in.push_back(std::uint8_t(v));
  } else {
    constexpr int kSteps = 9;
    for (int r = 0; r < kSteps; ++r)
      for (int g = 0; g < kSteps; ++g)
        for (int b = 0; b < kSteps; ++b)
          for (int v : {r, g, b}) in.push_back(std::uint8_t(std::min(255, v * 32)));
  }
  std::vector<std::uint8_t> out(in.size());
  const int channels = grey ? 1 : 3;
  cmsDoTransform(probe.get(), in.data(), out.data(), cmsUInt32Number(in.size() / std::size_t(channels)));
  for (std::size_t i = 0; i < in.size(); ++i)
    if (std::abs(int(in[i]) - int(out[i])) > kSrgbTolerance) return false;
  return true;
}

// Transforms are cached by profile and by what they convert: a row layout,
// or CMYK stored plain or inverted.
constexpr int kCmykKind = 100;  // + 1 inverted, + 2 sixteen bits

struct CachedTransform {
  TICCProfile profile;
  int kind;
  TransformHandle transform;  // null: no conversion needed (or possible)
};

bool SameProfile(const TICCProfile& a, const TICCProfile& b) { return a == b || (a && b && *a == *b); }

// The cached transform of the profile for the kind, made by make on first use.
TransformHandle CachedTransformFor(const TICCProfile& profile, int kind, const std::function<TransformHandle()>& make) {
  static std::mutex mutex;
  static std::deque<CachedTransform> cache;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    for (const CachedTransform& entry : cache)
      if (entry.kind == kind && SameProfile(entry.profile, profile)) return entry.transform;
  }
  TransformHandle transform = make();  // outside the lock: building one takes a while
  const std::lock_guard<std::mutex> lock(mutex);
  cache.push_front({profile, kind, transform});
  if (cache.size() > kCachedTransforms) cache.pop_back();
  return transform;
}

// The transform from the profile to sRGB for rows of the layout, or null
// when the rows need none: no profile, one that does not fit, or sRGB's own.
TransformHandle SrgbTransform(const TICCProfile& profile, TPixelLayout layout) {
  if (!profile) return nullptr;
  return CachedTransformFor(profile, int(layout), [&]() -> TransformHandle {
    const ProfileHandle opened = Open(profile);
    const bool grey = IsGrey(layout);
    if (SpaceOf(opened.get()) != (grey ? TProfileSpace::Grey : TProfileSpace::Rgb) || GivesSrgb(opened.get(), grey))
      return nullptr;
    return MakeTransform(opened.get(), LcmsFormat(layout), grey, LcmsFormat(layout));
  });
}

// A grey profile whose tone curve is a table of samples is that curve: a
// table of every level, each the curve's light in sRGB's tone curve,
// computed exactly. lcms2's own transform resamples the curves on a grid of
// 33 points, which rounds off a sampled curve's corners (the clipping of a
// DICOM window, by up to 10 levels). Curves given by a formula (gamma) stay
// with lcms2, as every other colour tool converts them.
constexpr int kGreyTableKind = 200;  // + the layout
using GreyTable = std::vector<std::uint16_t>;

double LinearToSrgb(double y) { return y <= 0.0031308 ? 12.92 * y : 1.055 * std::pow(y, 1 / 2.4) - 0.055; }

std::shared_ptr<const GreyTable> GreyTableFor(const TICCProfile& profile, TPixelLayout layout) {
  if (!profile) return nullptr;
  const TransformHandle table = CachedTransformFor(profile, kGreyTableKind + int(layout), [&]() -> TransformHandle {
    const ProfileHandle opened = Open(profile);
    if (SpaceOf(opened.get()) != TProfileSpace::Grey || GivesSrgb(opened.get(), true)) return nullptr;
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(opened.get(), cmsSigGrayTRCTag));
    if (!curve || cmsGetToneCurveParametricType(curve) != 0 || cmsIsTag(opened.get(), cmsSigAToB0Tag)) return nullptr;
    const bool eightBits = layout == TPixelLayout::Grey8;
    const int top = eightBits ? 255 : 65535;
    auto levels = std::make_shared<GreyTable>(std::size_t(top) + 1);
    for (int i = 0; i <= top; ++i) {
      const double light = std::clamp(double(cmsEvalToneCurveFloat(curve, cmsFloat32Number(double(i) / top))), 0.0, 1.0);
      (*levels)[std::size_t(i)] = std::uint16_t(std::lround(top * LinearToSrgb(light)));
    }
    return levels;
  });
  return std::static_pointer_cast<const GreyTable>(table);
}

template <typename Sample>
void LookUpRow(const GreyTable& table, std::uint8_t* row, int width) {
  auto* samples = reinterpret_cast<Sample*>(row);
  for (int x = 0; x < width; ++x) samples[x] = Sample(table[samples[x]]);
}

// --- CMYK --------------------------------------------------------------------------------

// The data folders of the XDG base directories, the user's first.
std::vector<std::string> DataFolders() {
  std::vector<std::string> folders;
  const char* home = std::getenv("XDG_DATA_HOME");
  const char* user = std::getenv("HOME");
  if (home && *home) folders.emplace_back(home);
  else if (user && *user) folders.push_back(std::string(user) + "/.local/share");
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t end = std::min(list.find(':', start), list.size());
    if (end > start) folders.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

std::vector<std::uint8_t> FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The system's standard CMYK printing profile (ghostscript's SWOP profile),
// looked for in the system's data folders once; null when it is absent.
const TICCProfile& StandardCmykProfile() {
  static TICCProfile profile;
  static std::once_flag once;
  std::call_once(once, [] {
    for (const char* name : {"color/icc/ghostscript/default_cmyk.icc", "color/icc/ghostscript/ps_cmyk.icc"})
      for (const std::string& folder : DataFolders()) {
        const std::vector<std::uint8_t> bytes = FileBytes(folder + "/" + name);
        if (bytes.empty()) continue;
        TICCProfile candidate = CheckedICCProfile(bytes.data(), bytes.size());
        if (ProfileColorSpace(candidate) == TProfileSpace::Cmyk) {
          profile = std::move(candidate);
          return;
        }
      }
  });
  return profile;
}

std::vector<std::uint8_t> SavedBytes(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  if (!profile || !cmsSaveProfileToMem(profile, nullptr, &size) || size == 0) return {};
  std::vector<std::uint8_t> bytes(size);
  if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) return {};
  bytes.resize(size);
  return bytes;
}

// The header's creation date and time: six big-endian 16-bit numbers at byte 24.
constexpr std::size_t kCreatedAt = 24;
constexpr std::uint16_t kFixedCreated[6] = {2000, 1, 1, 0, 0, 0};

}  // namespace

TICCProfile SavedProfile(void* lcmsProfile) {
  std::vector<std::uint8_t> bytes = SavedBytes(lcmsProfile);
  if (bytes.size() < kCreatedAt + sizeof kFixedCreated) return nullptr;
  for (std::size_t i = 0; i < 6; ++i) {
    bytes[kCreatedAt + 2 * i] = std::uint8_t(kFixedCreated[i] >> 8);
    bytes[kCreatedAt + 2 * i + 1] = std::uint8_t(kFixedCreated[i] & 0xff);
  }
  // lcms2 keeps the date it reads; the ID is computed over the final header.
  const ProfileHandle dated(cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size())));
  if (!dated || !cmsMD5computeID(dated.get())) return nullptr;
  bytes = SavedBytes(dated.get());
  return CheckedICCProfile(bytes.data(), bytes.size());
}

TICCProfile CheckedICCProfile(const std::uint8_t* data, std::size_t size) {
  TICCProfile profile = MakeICCProfile(data, size);
  return Open(profile) ? profile : nullptr;
}

TProfileSpace ProfileColorSpace(const TICCProfile& profile) { return SpaceOf(Open(profile).get()); }

bool NeedsSrgbConversion(const TICCProfile& profile, TPixelLayout layout) {
  return SrgbTransform(profile, layout) != nullptr;
}

namespace {
bool LayoutOf(TIEPixelFormat format, TPixelLayout& layout) {
  switch (format) {
    case ie24RGB:
    case ie8p: layout = TPixelLayout::Rgb8; return true;
    case ie48RGB: layout = TPixelLayout::Rgb16; return true;
    case ie8g: layout = TPixelLayout::Grey8; return true;
    case ie16g: layout = TPixelLayout::Grey16; return true;
    default: return false;  // one bit is black and white in every colour space
  }
}
}  // namespace

bool NeedsSrgbConversion(const TIEBitmap& bitmap) {
  TPixelLayout layout;
  return !bitmap.IsEmpty() && LayoutOf(bitmap.PixelFormat(), layout) &&
         NeedsSrgbConversion(bitmap.ColorProfile(), layout);
}

bool ConvertRowsToSrgb(const TICCProfile& profile, TPixelLayout layout, std::uint8_t* rows, std::size_t stride,
                       int width, int height) {
  if (width <= 0 || height <= 0) return false;
  const std::shared_ptr<const GreyTable> table = IsGrey(layout) ? GreyTableFor(profile, layout) : nullptr;
  if (table) {
    ParallelFor(0, height, kRowsPerTask, [&](int first, int last) {
      for (int y = first; y < last; ++y) {
        std::uint8_t* row = rows + std::size_t(y) * stride;
        if (layout == TPixelLayout::Grey8)
          LookUpRow<std::uint8_t>(*table, row, width);
        else
          LookUpRow<std::uint16_t>(*table, row, width);
      }
    });
    return true;
  }
  const TransformHandle transform = SrgbTransform(profile, layout);
  if (!transform) return false;
  ParallelFor(0, height, kRowsPerTask, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      std::uint8_t* row = rows + std::size_t(y) * stride;
      cmsDoTransform(transform.get(), row, row, cmsUInt32Number(width));
    }
  });
  return true;
}

void ConvertToSrgb(TIEBitmap& bitmap) {
  TPixelLayout layout;
  if (!bitmap.IsEmpty() && LayoutOf(bitmap.PixelFormat(), layout)) {
    if (bitmap.PixelFormat() == ie8p) {
      std::vector<TRGB>& palette = bitmap.Palette();
      ConvertRowsToSrgb(bitmap.ColorProfile(), layout, reinterpret_cast<std::uint8_t*>(palette.data()),
                        palette.size() * sizeof(TRGB), int(palette.size()), 1);
    } else {
      ConvertRowsToSrgb(bitmap.ColorProfile(), layout, bitmap.Scanline(0), bitmap.RowStride(), bitmap.Width(),
                        bitmap.Height());
    }
  }
  bitmap.SetColorProfile(nullptr);
}

// --- CMYK ------------------------------------------------------------------------------------

TCmykToSrgb::TCmykToSrgb(const TICCProfile& embedded, bool inverted, bool sixteenBit)
    : inverted_(inverted), sixteenBit_(sixteenBit) {
  const TICCProfile& profile =
      ProfileColorSpace(embedded) == TProfileSpace::Cmyk ? embedded : StandardCmykProfile();
  if (!profile) return;
  const int kind = kCmykKind + (inverted ? 1 : 0) + (sixteenBit ? 2 : 0);
  transform_ = CachedTransformFor(profile, kind, [&]() -> TransformHandle {
    const ProfileHandle opened = Open(profile);
    // The _REV formats read inks stored as the largest value minus the amount.
    const cmsUInt32Number in = sixteenBit ? (inverted ? TYPE_CMYK_16_REV : TYPE_CMYK_16)
                                          : (inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8);
    return MakeTransform(opened.get(), in, false, sixteenBit ? TYPE_RGB_16 : TYPE_RGB_8);
  });
}

TCmykToSrgb::~TCmykToSrgb() = default;

namespace {
// Without any profile: the plain formula, each ink taking its share of the light.
template <typename Sample>
void CmykByFormula(const Sample* cmyk, Sample* rgb, int width, bool inverted, std::uint32_t full) {
  for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    const std::uint32_t k = inverted ? cmyk[3] : full - cmyk[3];
    for (int i = 0; i < 3; ++i) {
      const std::uint32_t ink = inverted ? cmyk[i] : full - cmyk[i];
      rgb[i] = Sample((std::uint64_t(ink) * k + full / 2) / full);
    }
  }
}
}  // namespace

void TCmykToSrgb::Convert(const void* cmyk, void* rgb, int width) const {
  if (transform_) {
    cmsDoTransform(transform_.get(), cmyk, rgb, cmsUInt32Number(width));
  } else if (sixteenBit_) {
    CmykByFormula(static_cast<const std::uint16_t*>(cmyk), static_cast<std::uint16_t*>(rgb), width, inverted_, 65535);
  } else {
    CmykByFormula(static_cast<const std::uint8_t*>(cmyk), static_cast<std::uint8_t*>(rgb), width, inverted_, 255);
  }
}
