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

TPictureSource::TPictureSource(std::shared_ptr<const TFileData> data, std::shared_ptr<const TSourceFile> file)
    : TPictureSource(std::move(data)) {
  file_ = std::move(file);
  // Taken now, on the thread that read the bytes, rather than when they are
  // dropped: the store drops them while every thread wanting room waits.
  checksum_ = TSourceFile::ChecksumOf(memory_->Bytes().data, memory_->Bytes().size);
}

std::shared_ptr<TPictureSource> TPictureSource::ReadFile(const std::string& fileName) {
  // The file is referenced only when it did not change while it was read,
  // and when the path still names it (else the bytes may be another file's).
  std::shared_ptr<const TSourceFile> file = TSourceFile::Open(fileName);
  auto data = ReadFileData(fileName);  // its errors name the file
  TFileIdentity now;
  if (file && file->Identity().size == data->Bytes().size && file->Compare() == TSourceFile::Match::Same &&
      FileIdentityOf(fileName, now) && now == file->Identity())
    return std::make_shared<TPictureSource>(std::move(data), std::move(file));
  return std::make_shared<TPictureSource>(std::move(data));
}

SinkAnswer TPictureSource::ReadFileSources(const std::string& fileName, const SourceSink& onSource) {
  if (FileTypeFromName(fileName, true) == ioArchive) {
    try {
      return ReadArchiveFileMembers(fileName, [&](std::shared_ptr<const TFileData> member) {
        return onSource(std::make_shared<TPictureSource>(std::move(member)));
      });
    } catch (const NotAnArchiveError&) {
      // A picture under an archive's name: read as the file it is.
    }
  }
  return onSource(ReadFile(fileName));
}

bool TPictureSource::InMemory() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return memory_ != nullptr;
}

TSourceView TPictureSource::View() const {
  std::shared_ptr<const TSpoolFile> spooled;
  std::uint32_t checksum = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (memory_) return TSourceView{memory_->Bytes(), memory_};
    spooled = spooled_;
    checksum = checksum_;
  }
  if (!spooled) {
    // Read again, not mapped: a file truncated under a mapping would end the program.
    std::shared_ptr<const TFileData> data = file_->Read(checksum);
    return TSourceView{data->Bytes(), data};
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

std::size_t TPictureSource::Spill(TSpool& spool, std::shared_ptr<const TFileData>* dropped) {
  std::shared_ptr<const TFileData> memory;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    memory = memory_;
  }
  if (!memory) return 0;
  const FileBytes& bytes = memory->Bytes();
  // Without the lock: readers go on using the bytes in memory meanwhile.
  std::shared_ptr<const TSpoolFile> spooled;
  const TSourceFile::Match match = file_ ? file_->Compare() : TSourceFile::Match::Changed;
  if (match == TSourceFile::Match::Same)
    file_->WithDescriptor([&](int fd) { spooled = spool.Clone(fd, file_->Identity()); });
  // Changed since it was read (or no file): only the spool can keep these bytes now.
  if (match == TSourceFile::Match::Changed) spooled = spool.Write(bytes.data, bytes.size);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!memory_) return 0;  // another thread spilled it first
  spooled_ = std::move(spooled);
  if (dropped) *dropped = std::move(memory_);
  memory_.reset();
  return size_;
}
