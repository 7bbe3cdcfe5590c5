/*
 * Makes one-colour pictures, page parameters and a fake page reader, so that tests need no picture
 * files. FakeFiles::Add builds the pages from SolidBitmap and PageParams, and Read hands them to a
 * sink in order until the pages end, the sink stops or the planned failure comes.
 */
#include "PictureTestSupport.h"

#include "PictureErrors.h"

TIEBitmap SolidBitmap(int width, int height, TRGB colour, TIEPixelFormat format) {
  // Painted in 24 bits first and converted at the end, so the same loop serves every target
  // format.
  TIEBitmap bitmap(width, height, ie24RGB);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bitmap.SetPixel(x, y, colour);
  bitmap.SetPixelFormat(format);
  return bitmap;
}

TIOParams PageParams(const std::string& fileName, int width, int height, int index) {
  TIOParams params;
  params.FileName = fileName;
  params.FileType = ioTIFF;
  params.Width = width;
  params.Height = height;
  params.ImageIndex = index;
  return params;
}

void FakeFiles::Add(const std::string& name, int pageCount, int failAfter) {
  File file;
  for (int i = 0; i < pageCount; ++i) {
    // Each page has its own size, so that tests can tell the pages apart.
    const int width = 10 + i, height = 20 + i;
    // Page 2 is 12 x 22 with red 80. The red value wraps from page 7 on, where 280 becomes 24, but
    // the sizes stay distinct.
    file.pages.push_back(TPicturePage{SolidBitmap(width, height, TRGB{std::uint8_t(i * 40), 0, 0}),
                                      PageParams(name, width, height, i)});
  }
  file.failAfter = failAfter;
  files.emplace_back(name, std::move(file));
}

void FakeFiles::Read(const std::string& name, const PageSink& onPage) const {
  for (const auto& [fileName, file] : files) {
    if (fileName != name) continue;
    for (std::size_t i = 0; i < file.pages.size(); ++i) {
      // Tested before page i is handed over, so failAfter 2 delivers pages 0 and 1 and then
      // throws. A value of -1 or one not below the page count never matches.
      if (int(i) == file.failAfter) throw PictureReadError("Cannot read \"" + name + "\": page is damaged");
      // The sink gets a copy it may move from, so the same file can be read again.
      TPicturePage copy = file.pages[i];
      if (onPage(std::move(copy)) == SinkAnswer::Stop) return;
    }
    return;
  }
  throw FileOpenError("Cannot open file \"" + name + "\". No such file or directory");
}

std::vector<std::uint8_t> RgbBytes(const TIEBitmap& bitmap) {
  std::vector<std::uint8_t> bytes;
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) {
      const TRGB c = bitmap.Pixels(x, y);
      bytes.insert(bytes.end(), {c.r, c.g, c.b});
    }
  return bytes;
}
