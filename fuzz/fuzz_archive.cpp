// libFuzzer harness of the archive reader (libarchive), with every reader of
// the members behind it: full pictures and previews.
#include "ArchiveMembers.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetReadPixelLimit(kFuzzPixelLimit);
  // A few kilobytes may claim gigabytes of members: the bounds are lowered as the pixel limit is.
  SetArchiveUnpackLimits(std::uint64_t(64) << 20, std::uint64_t(16) << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzCodec(*ArchiveCodec(), ioArchive, "fuzz.tif.gz", data, size);
  FileBytes file{data, size, "fuzz.tif.gz"};
  try {
    ArchiveCodec()->ReadPreviews(file, ioArchive, PreviewBox{16, 12}, [](TPicturePage&&) {});
  } catch (const std::exception&) {
  }
  return 0;
}
