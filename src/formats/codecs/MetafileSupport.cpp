/*
 * Turns a metafile into a bitmap in two stages: a converter produces SVG text, then Qt paints that
 * text onto a white image. ReadMetafile drives the sequence, and ConvertIsolated picks where the
 * converter runs. In a forked child the result travels back through a pipe as one tagged byte
 * string, which the parent collects under a deadline, reaps the child and decodes. Without a pipe
 * or a fork the same converter runs in the calling process. Failures of either route reach the
 * caller as read errors carrying the file's name.
 */
#include "MetafileSupport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#endif

#include "ChildProcess.h"
#include "ImagingError.h"
#include "PageSupport.h"
#include "PictureErrors.h"
#include "QImageBitmap.h"

namespace {

std::atomic<bool> isolatedConversion{true};

// A metafile of a few megabytes converts in well under a second; a converter
// still busy after this long is looping on damaged data.
constexpr int kConversionTimeoutMs = 20000;
// An SVG larger than this is a converter gone astray, not a picture.
constexpr std::size_t kMaxSvgBytes = std::size_t(256) << 20;

// Runs the converter with no shield against a crash or a hang; only exceptions are translated. A
// PictureReadError passes through unchanged, including the one for an oversized drawing thrown
// inside the try, so the file name is not put in front twice.
SvgPicture ConvertHere(const FileBytes& file, const std::function<SvgPicture()>& convert) {
  try {
    SvgPicture picture = convert();
    if (picture.svg.size() > kMaxSvgBytes) ThrowReadError(file.fileName, "the metafile's drawing is too large");
    return picture;
  } catch (const PictureReadError&) {
    throw;
  } catch (const std::bad_alloc&) {
    ThrowReadError(file.fileName, "not enough memory to convert the metafile");
  } catch (const std::exception& e) {
    ThrowReadError(file.fileName, e.what());
  }
}

#ifndef _WIN32

// The child's answer on the pipe: 'O', width, height, SVG; or 'E', reason.
void AnswerFromChild(int fd, const std::function<SvgPicture()>& convert) {
  // Exceptions cannot cross the process boundary, so each outcome becomes bytes. A 100 x 50
  // picture gives 'O' at byte 0, the two 32-bit numbers in bytes 1 to 8 and the SVG from byte 9.
  // Native byte order is enough because both ends are the same program.
  std::string answer;
  try {
    const SvgPicture picture = convert();
    answer.assign(1, 'O');
    const std::int32_t size[2] = {picture.width, picture.height};
    answer.append(reinterpret_cast<const char*>(size), sizeof(size));
    answer += picture.svg;
  } catch (const std::bad_alloc&) {
    answer = "Enot enough memory to convert the metafile";
  } catch (const std::exception& e) {
    answer = std::string("E") + e.what();
  } catch (...) {
    answer = "Ethe converter failed";
  }
  // A pipe may take fewer bytes than offered, so the loop continues from the count already
  // written. Large answers block here until the parent reads.
  for (std::size_t done = 0; done < answer.size();) {
    const ssize_t n = ::write(fd, answer.data() + done, answer.size() - done);
    if (n <= 0) break;
    done += std::size_t(n);
  }
}

[[noreturn]] void RunChild(int fd, rlim_t memoryCap, const std::function<SvgPicture()>& convert) {
  // Soft and hard limit get the same cap, and it is set before the converter runs so that a
  // runaway allocation fails in the child alone.
  const rlimit memory{memoryCap, memoryCap};
  ::setrlimit(RLIMIT_AS, &memory);
  AnswerFromChild(fd, convert);
  ::close(fd);
  ::_exit(0);  // no destructors or exit handlers of the parent's objects
}

// Reads the child's answer until it closes the pipe, the time is up or the
// answer grows absurd. Returns false on time-out.
bool ReadAnswer(int fd, std::string& answer) {
  using Clock = std::chrono::steady_clock;
  // One deadline covers the whole answer: a child that trickles out bytes gets no fresh allowance
  // with each read.
  const auto deadline = Clock::now() + std::chrono::milliseconds(kConversionTimeoutMs);
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, int(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    // A read of zero bytes means the child closed its end, which completes the answer.
    if (n <= 0) return true;
    answer.append(buffer, std::size_t(n));
    // The margin leaves room for the 9 bytes in front of the SVG. Reading stops here to bound the
    // parent's memory, and the caller refuses the oversized answer.
    if (answer.size() > kMaxSvgBytes + 16) return true;
  }
}

SvgPicture ConvertInChild(const FileBytes& file, const std::function<SvgPicture()>& convert) {
  // Measured before the fork: the child only sets the limit.
  const rlim_t memoryCap = ChildAddressSpaceCap();
  int fds[2];
  if (::pipe(fds) != 0) return ConvertHere(file, convert);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return ConvertHere(file, convert);
  }
  if (pid == 0) {
    ::close(fds[0]);
    RunChild(fds[1], memoryCap, convert);
  }
  ::close(fds[1]);
  std::string answer;
  // Reading comes before waitpid: a child with more to say than the pipe holds would otherwise
  // wait for the parent while the parent waits for it. The end of the answer is seen only because
  // the parent has closed its own copy of the write end.
  const bool finished = ReadAnswer(fds[0], answer);
  ::close(fds[0]);
  // A child past its deadline must be killed first, or the wait below could last forever.
  if (!finished) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!finished) ThrowReadError(file.fileName, "converting the metafile takes too long; its data is likely damaged");
  // A signal covers crashes; an empty answer covers a converter that ended the process without
  // reporting anything.
  if (WIFSIGNALED(status) || answer.empty())
    ThrowReadError(file.fileName, "the metafile's data is damaged (its converter failed on it)");
  if (answer.size() > kMaxSvgBytes) ThrowReadError(file.fileName, "the metafile's drawing is too large");
  if (answer[0] != 'O' || answer.size() < 1 + 2 * sizeof(std::int32_t)) ThrowReadError(file.fileName, answer.substr(1));
  SvgPicture picture;
  std::int32_t size[2];
  std::memcpy(size, answer.data() + 1, sizeof(size));
  picture.width = size[0];
  picture.height = size[1];
  picture.svg = answer.substr(1 + sizeof(size));
  return picture;
}

#endif

}  // namespace

void SetMetafileConversionIsolated(bool isolated) { isolatedConversion = isolated; }

SvgPicture ConvertIsolated(const FileBytes& file, const SvgConversion& convert) {
#ifndef _WIN32
  if (isolatedConversion) return ConvertInChild(file, convert);
#endif
  return ConvertHere(file, convert);
}

// Scales by the longer side and never enlarges: 8192 x 2048 gives a scale of 0.5 and so 4096 x
// 1024. A very thin 10000 x 1 would round to a height of 0, which the lower bound lifts to 1.
QSize MetafileRenderSize(int width, int height) {
  if (width <= 0 || height <= 0) return QSize(1, 1);
  const double scale = std::min(1.0, double(kMaxMetafileSide) / std::max(width, height));
  return QSize(std::max(1, int(std::lround(width * scale))), std::max(1, int(std::lround(height * scale))));
}

TIEBitmap BitmapFromSvg(const FileBytes& file, const std::string& svg, QSize size) {
  // Text needs the application's fonts; without a GUI application Qt cannot draw it.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
    ThrowReadError(file.fileName, "metafiles can only be drawn inside the running program");
  // fromRawData does not copy, so svg must stay alive and unchanged while the renderer uses these
  // bytes.
  QSvgRenderer renderer(QByteArray::fromRawData(svg.data(), qsizetype(svg.size())));
  if (!renderer.isValid()) ThrowReadError(file.fileName, "the metafile's drawing cannot be read");
  // Checked before the image is allocated, since a lowered reading limit can be smaller than the
  // size asked for.
  CheckHeaderSize(file.fileName, size.width(), size.height());
  QImage image(size, QImage::Format_RGB32);
  if (image.isNull()) ThrowReadError(file.fileName, "not enough memory to draw the metafile");
  image.fill(Qt::white);  // metafiles draw on paper
  QPainter painter(&image);
  renderer.render(&painter);
  // Painting is finished before the image's pixels are read below.
  painter.end();
  try {
    return BitmapFromQImage(image);
  } catch (const ImagingError& e) {
    ThrowReadError(file.fileName, e.what());
  }
}

void ReadMetafile(const FileBytes& file, int fileType, int metafileType, const std::function<SvgConversion()>& prepare,
                  const PageSink& onPage) {
  CheckNotEmpty(file);
  if (fileType != metafileType) ThrowReadError(file.fileName, "the metafile reader does not read this file type");
  // prepare() is evaluated first, in this process, so what it throws reaches the caller without
  // the translation that conversion failures get.
  const SvgPicture picture = ConvertIsolated(file, prepare());
  TPicturePage page;
  page.Bitmap = BitmapFromSvg(file, picture.svg, MetafileRenderSize(picture.width, picture.height));
  DescribePage(page, metafileType, 0, 1);
  onPage(std::move(page));
}
