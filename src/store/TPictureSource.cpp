#include "TPictureSource.h"

#include <QFile>

#include "ArchiveMembers.h"

namespace {

// A spool file mapped into memory; the mapping goes with the holder.
struct MappedSpoolFile {
  std::shared_ptr<const TSpoolFile> spooled;
  QFile file;
  const std::uint8_t* data = nullptr;
  explicit MappedSpoolFile(std::shared_ptr<const TSpoolFile> s) : spooled(std::move(s)), file(spooled->Path()) {}
};

}  // namespace

TPictureSource::TPictureSource(std::shared_ptr<const TFileData> data)
    : fileName_(data->Bytes().fileName), size_(data->Bytes().size), memory_(std::move(data)) {}

TPictureSource::TPictureSource(std::shared_ptr<const TFileData> data, const TFileIdentity& identity)
    : TPictureSource(std::move(data)) {
  identity_ = identity;
}

std::shared_ptr<TPictureSource> TPictureSource::ReadFile(const std::string& fileName) {
  // The identity counts only when the file did not change while it was read.
  TFileIdentity before, after;
  const bool knownBefore = FileIdentityOf(fileName, before);
  auto data = ReadFileData(fileName);
  if (knownBefore && FileIdentityOf(fileName, after) && before == after)
    return std::make_shared<TPictureSource>(std::move(data), before);
  return std::make_shared<TPictureSource>(std::move(data));
}

void TPictureSource::ReadFileSources(const std::string& fileName,
                                     const std::function<void(std::shared_ptr<TPictureSource>)>& onSource) {
  if (FileTypeFromName(fileName, true) == ioArchive) {
    try {
      ReadArchiveFileMembers(fileName, [&](std::shared_ptr<const TFileData> member) {
        onSource(std::make_shared<TPictureSource>(std::move(member)));
      });
      return;
    } catch (const NotAnArchiveError&) {
      // A picture under an archive's name: read as the file it is.
    }
  }
  onSource(ReadFile(fileName));
}

bool TPictureSource::InMemory() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return memory_ != nullptr;
}

TSourceView TPictureSource::View() const {
  std::shared_ptr<const TSpoolFile> spooled;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (memory_) return TSourceView{memory_->Bytes(), memory_};
    spooled = spooled_;
  }
  auto mapped = std::make_shared<MappedSpoolFile>(spooled);
  if (!mapped->file.open(QIODevice::ReadOnly) ||
      !(mapped->data = mapped->file.map(0, qint64(spooled->Size()))))
    throw SpoolError("Cannot read the spool file \"" + spooled->Path().toStdString() + "\" of \"" + fileName_ +
                     "\". " + mapped->file.errorString().toStdString());
  FileBytes bytes;
  bytes.data = mapped->data;
  bytes.size = spooled->Size();
  bytes.fileName = fileName_;
  return TSourceView{bytes, mapped};
}

std::size_t TPictureSource::Spill(TSpool& spool) {
  std::shared_ptr<const TFileData> memory;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    memory = memory_;
  }
  if (!memory) return 0;
  const FileBytes& bytes = memory->Bytes();
  // Written without the lock: readers go on using the bytes in memory meanwhile.
  std::shared_ptr<const TSpoolFile> spooled =
      identity_ ? spool.CloneOrWrite(fileName_, *identity_, bytes.data, bytes.size)
                : spool.Write(bytes.data, bytes.size);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!memory_) return 0;  // another thread spilled it first
  spooled_ = std::move(spooled);
  memory_.reset();
  return size_;
}
