#include "RedecodePolicy.h"

#include "TIOParams.h"

bool KeepsDecodedPicture(int fileType) {
  switch (fileType) {
    case ioWMF:
    case ioEMF:
    case ioPDF:
      return true;
    default:
      return false;
  }
}
