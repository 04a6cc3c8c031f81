// The output file of convert and export, written so that no other path is ever touched and
// a run that fails, is cancelled or is ended by a signal leaves the target as it was.
//
// A regular file (new or existing) is written to a temporary file of an unpredictable name
// in the target's folder, made with O_CREAT | O_EXCL | O_NOFOLLOW (so a link planted in the
// folder is never followed), and renamed over the target by commit(). A new target gets the
// permissions the umask (or the folder's default ACL) gives; an existing one keeps its
// permission bits, and its group where the user may set it (else the group bits are cleared,
// so no other group gains access). A symlink given as the target is followed to the file it
// names, which is replaced in its own folder: the symlink stays a symlink. Devices, FIFOs and
// standard output ("-") are written in place; they are never replaced by a regular file.
//
// Once Ctrl-C is pressed (interrupted()), the stream's writes raise IOException and commit()
// raises OutputError with Cancelled set: the target stays as it was.
//
// Refused before anything is written (OutputError naming the file): a directory; an
// existing target with OutputPolicy::NoClobber (and a target that appears while the run
// goes on, at commit); a read-only target or one that is the same file as one of
// OutputPolicy::Inputs (same device and inode, through any link), unless Force.
#pragma once

#include <string>
#include <vector>

#include "platform/Interface.h"
#include "platform/Streams.h"

namespace si::cli {

struct OutputPolicy {
  bool Force = false;               // replace a read-only target or one of the inputs
  bool NoClobber = false;           // refuse any target that exists
  std::vector<std::string> Inputs;  // the files the run reads ("-" is not a file)
};

// Why an output cannot be written; `Cancelled` when Ctrl-C ended the wait for a FIFO's reader.
struct OutputError {
  std::string Message;
  bool Cancelled = false;
};

class OutputFile {
 public:
  // Prepares `path` ("-": standard output) for writing. Raises OutputError when the target
  // is refused or cannot be written; the message names `path` and the reason.
  OutputFile(const std::string& path, const OutputPolicy& policy);
  // Without commit(), removes the temporary file: the target stays as it was.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  [[nodiscard]] const Reference<XOutputStream>& stream() const noexcept { return stream_; }
  // Flushes and closes the stream; a temporary file is synced to disk and renamed over the
  // target. Raises OutputError when any of that fails (the target then stays as it was).
  void commit();

 private:
  void openInPlace();
  void createTemporary(bool exists, unsigned mode, unsigned uid, unsigned gid);
  void discard() noexcept;

  std::string path_;    // as the person named it, for messages
  std::string target_;  // the file replaced: `path_` with its symlinks followed
  std::string base_;    // the last component of `target_`
  int folder_ = -1;     // the folder of `target_`, when writing through a temporary file
  std::string temporary_;
  Reference<XOutputStream> stream_;
  bool noClobber_ = false;
};

// Removes the temporary file of the output being written, if there is one. Safe to call from
// a signal handler: the tool's handlers call it before the process ends on a signal.
void discardPendingOutput() noexcept;

}  // namespace si::cli
