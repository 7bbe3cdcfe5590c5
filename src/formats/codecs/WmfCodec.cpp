// Placeholder until this codec lands.
#include "Codecs.h"
#include "PictureErrors.h"

namespace {
class Placeholder final : public PictureCodec {
 public:
  const char* Name() const override { return "WmfCodec"; }
  void Read(const FileBytes& file, int, const PageSink&) const override {
    throw PictureReadError("Cannot read \"" + file.fileName + "\": this format is not supported yet");
  }
};
}  // namespace

const PictureCodec& WmfCodec() {
  static const Placeholder codec;
  return codec;
}
