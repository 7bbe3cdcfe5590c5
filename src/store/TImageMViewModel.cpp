#include "TImageMViewModel.h"

#include <algorithm>

#include "IEBitmapToQImage.h"
#include "ParallelFor.h"

EListError::EListError(int index)
    : std::runtime_error("List index out of bounds (" + std::to_string(index) + ")") {}

struct TImageMViewModel::Entry {
  // Shared so that a snapshot handed out by Picture() outlives a write-back.
  std::shared_ptr<const TIEBitmap> picture;
  TIOParams params;
  std::unique_ptr<TIEBitmap> workingCopy;
  int lendings = 0;
  QImage thumbnail;
  QSize thumbnailBox;
};

TImageMViewModel::TImageMViewModel(QObject* parent) : QObject(parent) {}
TImageMViewModel::~TImageMViewModel() = default;

TImageMViewModel::Entry& TImageMViewModel::entryAt(int idx) {
  if (!validIndex(idx)) throw EListError(idx);
  return *entries_[std::size_t(idx)];
}

const TImageMViewModel::Entry& TImageMViewModel::entryAt(int idx) const {
  if (!validIndex(idx)) throw EListError(idx);
  return *entries_[std::size_t(idx)];
}

int TImageMViewModel::ImageCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return int(entries_.size());
}

int TImageMViewModel::SelectedImage() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return selected_;
}

void TImageMViewModel::SetSelectedImage(int idx) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (idx < -1 || idx >= int(entries_.size()) || idx == selected_) return;
    selected_ = idx;
  }
  // Signals go out without the lock, so that their receivers may call back.
  emit selectionChanged(idx);
}

int TImageMViewModel::InsertImage(int idx, TIEBitmap picture, const TIOParams& params) {
  auto entry = std::make_unique<Entry>();
  entry->picture = std::make_shared<const TIEBitmap>(std::move(picture));
  entry->params = params;
  int at = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    at = std::clamp(idx, 0, int(entries_.size()));
    entries_.insert(entries_.begin() + at, std::move(entry));
    if (selected_ >= at) ++selected_;
  }
  emit entriesInserted(at, at);
  return at;
}

int TImageMViewModel::AppendImage(TIEBitmap picture, const TIOParams& params) {
  return InsertImage(ImageCount(), std::move(picture), params);
}

void TImageMViewModel::retireWorkingCopy(Entry& entry) {
  // A borrower may still hold the pointer; it stays valid until the model goes.
  if (entry.workingCopy) orphanedCopies_.push_back(std::move(entry.workingCopy));
  entry.lendings = 0;
}

void TImageMViewModel::DeleteImage(int idx) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    retireWorkingCopy(entryAt(idx));
    entries_.erase(entries_.begin() + idx);
    if (selected_ == idx)
      selected_ = -1;
    else if (selected_ > idx)
      --selected_;
  }
  emit entryRemoved(idx);
}

void TImageMViewModel::Clear() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& entry : entries_) retireWorkingCopy(*entry);
    entries_.clear();
    selected_ = -1;
    modified_ = false;
  }
  emit cleared();
}

TIEBitmap* TImageMViewModel::GetTIEBitmap(int idx, bool /*FullResolution*/) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!validIndex(idx)) return nullptr;
  Entry& entry = *entries_[std::size_t(idx)];
  if (entry.lendings == 0) entry.workingCopy = std::make_unique<TIEBitmap>(*entry.picture);
  ++entry.lendings;
  return entry.workingCopy.get();
}

void TImageMViewModel::ReleaseBitmap(int idx, bool saveChanges) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry& entry = entryAt(idx);
    // The lending is counted off even when the copy back fails (no memory),
    // so that an entry is never left lent for good.
    auto countOff = [&entry] {
      if (entry.lendings > 0 && --entry.lendings == 0) entry.workingCopy.reset();
    };
    if (saveChanges) {
      try {
        if (entry.workingCopy) entry.picture = std::make_shared<const TIEBitmap>(*entry.workingCopy);
      } catch (...) {
        countOff();
        throw;
      }
      modified_ = true;
      entry.thumbnail = QImage();
      entry.thumbnailBox = QSize();
    }
    countOff();
  }
  if (saveChanges) emit entryChanged(idx);
}

int TImageMViewModel::LendingCount(int idx) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entryAt(idx).lendings;
}

TIOParams& TImageMViewModel::Params(int idx) {
  std::lock_guard<std::mutex> lock(mutex_);
  return entryAt(idx).params;
}

const TIOParams& TImageMViewModel::Params(int idx) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entryAt(idx).params;
}

std::shared_ptr<const TIEBitmap> TImageMViewModel::Picture(int idx) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entryAt(idx).picture;
}

QImage TImageMViewModel::Thumbnail(int idx, int maxWidth, int maxHeight) {
  const QSize box(maxWidth, maxHeight);
  std::shared_ptr<const TIEBitmap> picture;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const Entry& entry = entryAt(idx);
    if (!entry.thumbnail.isNull() && entry.thumbnailBox == box) return entry.thumbnail;
    picture = entry.picture;
  }
  // Scaled without the lock: the snapshot cannot change under us.
  QImage thumbnail = IEBitmapThumbnail(*picture, maxWidth, maxHeight);
  std::lock_guard<std::mutex> lock(mutex_);
  // Keep it only if the entry still shows that picture at that position.
  if (validIndex(idx)) {
    Entry& entry = *entries_[std::size_t(idx)];
    if (entry.picture == picture) {
      entry.thumbnail = thumbnail;
      entry.thumbnailBox = box;
    }
  }
  return thumbnail;
}

void TImageMViewModel::MakeThumbnails(const std::vector<int>& indexes, int maxWidth, int maxHeight) {
  // Thumbnail() scales without the lock, so the entries are made side by side.
  ParallelFor(0, int(indexes.size()), 1, [&](int first, int last) {
    for (int i = first; i < last; ++i) Thumbnail(indexes[std::size_t(i)], maxWidth, maxHeight);
  });
}

bool TImageMViewModel::HasCachedThumbnail(int idx) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !entryAt(idx).thumbnail.isNull();
}

void TImageMViewModel::DropThumbnail(int idx) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry& entry = entryAt(idx);
    entry.thumbnail = QImage();
    entry.thumbnailBox = QSize();
  }
  emit entryChanged(idx);
}

void TImageMViewModel::DropAllThumbnails() {
  int count = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& entry : entries_) {
      entry->thumbnail = QImage();
      entry->thumbnailBox = QSize();
    }
    count = int(entries_.size());
  }
  for (int i = 0; i < count; ++i) emit entryChanged(i);
}

bool TImageMViewModel::Modified() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return modified_;
}

void TImageMViewModel::SetModified(bool modified) {
  std::lock_guard<std::mutex> lock(mutex_);
  modified_ = modified;
}
