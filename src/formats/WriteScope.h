#pragma once
// What the writes of one thread do with a file already at an output name, and
// which such files they moved to the user's trash.
//
// Whatever the policy, a read-only file is never replaced (the write fails:
// "... is read-only") and a symbolic link is written through to its target,
// which is replaced in its own folder while the link stays.
#include <string>
#include <vector>

enum class TExistingFilePolicy {
  // The program's own earlier output (marked as such) is replaced; any other
  // file goes to the user's trash first, and where no trash takes it the
  // write fails and the file stays. Commands that ask no question use this.
  TrashForeign,
  // Replaced, as a user who was asked agreed to.
  Replace,
};

// Every write made on the creating thread while the scope lives follows its
// policy and notes here the files it moved to the trash. Scopes nest (the
// innermost counts) and belong to one thread each, so writes on several
// threads at once each keep their own record. Without a scope, writes follow
// TrashForeign and the trashed files are noted nowhere.
class TWriteScope {
 public:
  explicit TWriteScope(TExistingFilePolicy policy = TExistingFilePolicy::TrashForeign);
  ~TWriteScope();
  TWriteScope(const TWriteScope&) = delete;
  TWriteScope& operator=(const TWriteScope&) = delete;

  TExistingFilePolicy Policy() const { return policy_; }
  // The output names (as the writes were given them) whose old files went to
  // the trash, in the order written; for a name that is a link, its target.
  const std::vector<std::string>& TrashedFiles() const { return trashed_; }

  // The innermost scope of the calling thread, or nullptr.
  static TWriteScope* Current();
  void NoteTrashed(const std::string& fileName) { trashed_.push_back(fileName); }

 private:
  TExistingFilePolicy policy_;
  std::vector<std::string> trashed_;
  TWriteScope* outer_;
};
