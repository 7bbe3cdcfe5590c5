#include "PictureCodec.h"

#include "PictureErrors.h"

void PictureCodec::Write(QIODevice&, int, const std::vector<TPageRef>&) const {
  throw PictureWriteError(std::string("The ") + Name() + " codec cannot write pictures");
}
