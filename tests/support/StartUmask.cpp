// Built into the test programs that write files: the file-creation mask is
// read before any thread exists, as the program does first in main.
#include "NativePath.h"

namespace {

const bool kUmaskRead = [] {
  ReadUmaskAtStart();
  return true;
}();

}  // namespace
