#pragma once
// One codec per format family behind one small interface. A codec reads from
// the bytes of a whole file (mapped, never trusted) and writes to a device
// that the caller commits atomically.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "TIEBitmap.h"
#include "TIOParams.h"

class QIODevice;

struct TPicturePage {
  TIEBitmap Bitmap;
  TIOParams Params;
};

// A page to write: the picture and the parameters it is written with.
struct TPageRef {
  const TIEBitmap* Bitmap = nullptr;
  const TIOParams* Params = nullptr;
};

// The bytes of a file being read, with its name for messages.
struct FileBytes {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::string fileName;  // UTF-8, for messages and for the parameters of each page
};

// What a sink answers for each page (or file) handed to it: go on to the
// next one, or stop there. A reader told to stop decodes nothing further,
// frees what it holds and returns as after its last page, with no error.
enum class SinkAnswer { GoOn, Stop };

// The callback a reader hands each page to. A callable that returns nothing
// takes every page; one that returns a SinkAnswer may stop the reading.
class PageSink {
 public:
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, PageSink> &&
                                                    std::is_invocable_v<F&, TPicturePage&&>>>
  PageSink(F sink) : sink_(Answering(std::move(sink))) {}  // NOLINT: a lambda is a sink

  SinkAnswer operator()(TPicturePage&& page) const { return sink_(std::move(page)); }

 private:
  template <typename F>
  static std::function<SinkAnswer(TPicturePage&&)> Answering(F sink) {
    if constexpr (std::is_same_v<std::invoke_result_t<F&, TPicturePage&&>, SinkAnswer>) {
      return sink;
    } else {
      return [sink = std::move(sink)](TPicturePage&& page) mutable {
        sink(std::move(page));
        return SinkAnswer::GoOn;
      };
    }
  }

  std::function<SinkAnswer(TPicturePage&&)> sink_;
};

// A page read row by row: the shape its bitmap has, known before any row.
struct TPageRowsHeader {
  int Width = 0, Height = 0;
  TIEPixelFormat Format = ienull;
  bool Alpha = false;
  std::vector<TRGB> Palette;
  TICCProfile Profile;
  TIOParams Params;  // those the whole read gives the page
};
// Bands of rows of a page, top to bottom: band's rows are rows firstRow.. of
// the page, in its format, with its palette, alpha channel and profile.
using PageRowSink = std::function<void(const TIEBitmap& band, int firstRow)>;

// The box a thumbnail is fitted into, in pixels. A preview read may decode a
// page at any reduced size that still holds the page fitted into the box.
struct PreviewBox {
  int width = 0;
  int height = 0;
  // A page whose whole picture would hold more bytes than this is shrunk
  // from its rows as they are decoded, where its reader can, never whole.
  std::int64_t fullPictureLimit = INT64_MAX;
};

class PictureCodec {
 public:
  virtual ~PictureCodec() = default;
  virtual const char* Name() const = 0;
  // Decodes every page of the file in file order and hands each one to onPage
  // as soon as it is complete, until onPage answers Stop. The page's Params carry the file type, the
  // size and bit depth as read, the page index and count and the format's
  // options; FileName is set by the caller. Throws PictureReadError with the
  // reason when the data cannot be decoded, checks every size against the
  // size guard before allocating pixels.
  virtual void Read(const FileBytes& file, int fileType, const PageSink& onPage) const = 0;
  // Decodes the page of the given index (0 first) only, with the same Params
  // and checks a whole read gives it. Throws PictureReadError when the file
  // has no such page or the data up to it cannot be decoded. This default
  // decodes the pages before it and drops them; codecs that can reach a page
  // directly override it.
  virtual TPicturePage ReadPage(const FileBytes& file, int fileType, int pageIndex) const;
  // Reads every page as Read does, with the same checks, errors and Params
  // (those of the full picture), but a page's Bitmap may be decoded smaller,
  // as long as it still holds the page fitted into the box. This default
  // decodes every page at full size; codecs that can decode a smaller
  // picture for less work override it.
  virtual void ReadPreviews(const FileBytes& file, int fileType, PreviewBox box, const PageSink& onPage) const;
  virtual bool CanWrite(int /*fileType*/) const { return false; }
  // Whether one file can hold several pages of this type.
  virtual bool CanWriteMultiplePages(int /*fileType*/) const { return false; }
  // Writes the pages (one unless CanWriteMultiplePages) to the device.
  // Throws PictureWriteError on failure.
  virtual void Write(QIODevice& out, int fileType, const std::vector<TPageRef>& pages) const;
};
