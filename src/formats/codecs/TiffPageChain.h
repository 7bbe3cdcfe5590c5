#pragma once
// The chain of a TIFF file's pages (each page's directory points to the
// next), followed from the header without trusting any offset. libtiff walks
// the same chain, but it does not say where a broken chain leads, nor tell a
// loop from a cut, which the reader's messages need.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TiffPageChain {
  enum class End {
    Last,         // the last page says there is no further one
    LoopsBack,    // the last page points back to an earlier page's directory
    OutsideFile,  // the last page points past the end of the file
    CutOff,       // the next page's directory begins in the file but runs past its end
  };
  std::vector<std::uint64_t> offsets;  // of each page's directory, in file order
  End end = End::Last;
  std::size_t loopTarget = 0;  // with LoopsBack: the page pointed back to (0 first)

  // What is wrong with the chain after its last good page, for a message:
  // "its list of pages loops back to page 2"; empty when nothing is.
  std::string Problem() const;
};

// Follows the chain of a classic or BigTIFF file; no pages when the header
// is not a TIFF header.
TiffPageChain WalkTiffPageChain(const std::uint8_t* data, std::size_t size);
