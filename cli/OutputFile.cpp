#include "cli/OutputFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>

#include "cli/FilterRun.h"
#include "platform/Exceptions.h"
#include "platform/TextEncoding.h"

namespace si::cli {
namespace {

// The temporary file of the output being written, for the signal handlers: the folder's
// descriptor (-1: none) is published after the name is complete. A process writes one
// output at a time.
std::atomic<int> gPendingFolder{-1};
char gPendingName[NAME_MAX + 1];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handlers need a lock-free descriptor");

// Bytes gathered before one write(2).
constexpr std::size_t kWriteBuffer = 64 * 1024;
// Symlinks followed from the named target before giving up, as the kernel's own limit.
constexpr int kMaxSymlinks = 40;
// Names tried for the temporary file before giving up.
constexpr int kTemporaryAttempts = 100;
// Random letters in the temporary file's name.
constexpr int kRandomLetters = 10;

std::string errnoText() { return std::strerror(errno); }

constexpr char16_t kCancelledWrite[] = u"the write was cancelled by Ctrl-C";

// An output stream over a file descriptor it owns; `sync` makes closeOutput flush the file
// to the disk first (a temporary file must be whole on disk before it replaces the target).
// Once Ctrl-C is pressed every write raises IOException: whatever format is being written,
// and however long the writer goes on without a record to stop at, the export ends at its
// next write and its output is not committed.
class FdOutputStream final : public ImplHelper<XOutputStream> {
 public:
  FdOutputStream(int fd, bool sync) : fd_(fd), sync_(sync) { buffer_.reserve(kWriteBuffer); }
  ~FdOutputStream() override {
    if (fd_ >= 0) ::close(fd_);
  }
  void writeBytes(const Sequence<std::int8_t>& data) override {
    if (fd_ < 0) throw NotConnectedException(u"output stream is closed");
    if (interrupted()) throw IOException(kCancelledWrite);
    buffer_.append(reinterpret_cast<const char*>(data.getConstArray()), static_cast<std::size_t>(data.getLength()));
    if (buffer_.size() >= kWriteBuffer) drain();
  }
  void flush() override {
    if (fd_ >= 0) drain();
  }
  void closeOutput() override {
    if (fd_ < 0) return;
    drain();
    if (sync_ && ::fsync(fd_) != 0) throw IOException(fromUtf8("sync failed: " + errnoText()));
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw IOException(fromUtf8("close failed: " + errnoText()));
  }

 private:
  void drain() {
    const char* at = buffer_.data();
    std::size_t left = buffer_.size();
    while (left > 0) {
      const ssize_t n = ::write(fd_, at, left);
      if (n < 0 && errno == EINTR && interrupted()) throw IOException(kCancelledWrite);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw IOException(fromUtf8("write failed: " + errnoText()));
      at += n;
      left -= static_cast<std::size_t>(n);
    }
    buffer_.clear();
  }

  int fd_;
  bool sync_;
  std::string buffer_;
};

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `path` with the symlinks of its last component followed: the file that a write through
// `path` reaches, which need not exist yet. A link's relative text is taken from its folder.
std::string followSymlinks(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops <= kMaxSymlinks; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::string text(PATH_MAX, '\0');
    const ssize_t n = ::readlink(at.c_str(), text.data(), text.size());
    if (n < 0) throw OutputError{"cannot write " + at + ": " + errnoText()};
    if (static_cast<std::size_t>(n) >= text.size()) throw OutputError{"cannot write " + path + ": the link " + at + " is too long"};
    text.resize(static_cast<std::size_t>(n));
    at = text.front() == '/' ? text : folderOf(at) + "/" + text;
  }
  throw OutputError{"cannot write " + path + ": too many levels of symbolic links"};
}

std::string randomLetters() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string text;
  for (int i = 0; i < kRandomLetters; ++i) text += kLetters[pick(device)];
  return text;
}

// "OUT.calfilter-k3x9...", or without OUT when the name would be too long for the folder.
std::string temporaryName(const std::string& base) {
  std::string suffix = ".calfilter-" + randomLetters();
  return base.size() + suffix.size() <= NAME_MAX ? base + suffix : suffix;
}

// Holds SIGINT, SIGTERM and SIGHUP for this thread while it lives.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal);
    held_ = ::pthread_sigmask(SIG_BLOCK, &held, &previous_) == 0;
  }
  ~SignalsHeld() {
    if (held_) ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_{};
  bool held_ = false;
};

bool readOnly(const std::string& target, const struct stat& st) {
  // Root may write anything: a file without any write permission is read-only for it too.
  return (st.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0;
}

}  // namespace

OutputFile::OutputFile(const std::string& path, const OutputPolicy& policy) : path_(path), noClobber_(policy.NoClobber) {
  if (path == "-") {
    stream_ = createStdOutputStream();
    return;
  }
  target_ = followSymlinks(path);
  base_ = baseOf(target_);
  if (base_.empty() || base_ == "." || base_ == "..") throw OutputError{"cannot write " + path + ": it names a folder"};
  struct stat st {};
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) throw OutputError{"cannot write " + path + ": " + errnoText()};
  if (exists && S_ISDIR(st.st_mode)) throw OutputError{"cannot write " + path + ": it is a directory"};
  if (exists && policy.NoClobber) throw OutputError{"not replacing " + path + ": it exists (--no-clobber)"};
  if (exists && !policy.Force) {
    for (const std::string& input : policy.Inputs) {
      struct stat in {};
      if (input == "-" || ::stat(input.c_str(), &in) != 0) continue;
      if (in.st_dev == st.st_dev && in.st_ino == st.st_ino) {
        throw OutputError{"not writing " + path + ": it is the same file as the input " + input +
                          " (--force writes it anyway)"};
      }
    }
  }
  if (exists && !S_ISREG(st.st_mode)) {
    openInPlace();
    return;
  }
  if (exists && !policy.Force && readOnly(target_, st)) {
    throw OutputError{"not replacing " + path + ": it is read-only (--force replaces it)"};
  }
  createTemporary(exists, static_cast<unsigned>(st.st_mode), static_cast<unsigned>(st.st_uid),
                  static_cast<unsigned>(st.st_gid));
}

// A device or FIFO: opened as it is, without creating or truncating anything. Opening a FIFO
// waits for its reader; Ctrl-C ends the wait.
void OutputFile::openInPlace() {
  int fd = -1;
  while ((fd = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC)) < 0 && errno == EINTR) {
    if (interrupted()) throw OutputError{"cancelled: nothing written to " + path_, true};
  }
  if (fd < 0) throw OutputError{"cannot write " + path_ + ": " + errnoText()};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISREG(st.st_mode)) {
    // Swapped for a regular file since it was looked at: that one would be written unsafely.
    ::close(fd);
    throw OutputError{"cannot write " + path_ + ": it changed while it was opened"};
  }
  stream_ = make<FdOutputStream>(fd, false);
}

void OutputFile::createTemporary(bool exists, unsigned mode, unsigned uid, unsigned gid) {
  const std::string folder = folderOf(target_);
  folder_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) {
    if (errno == ENOENT || errno == ENOTDIR) throw OutputError{"cannot write " + path_ + ": the folder " + folder + " does not exist"};
    throw OutputError{"cannot write " + path_ + ": the folder " + folder + ": " + errnoText()};
  }
  // The signals that end the tool wait until the new file is known to their handlers.
  const SignalsHeld held;
  int fd = -1;
  for (int attempt = 0; attempt < kTemporaryAttempts && fd < 0; ++attempt) {
    temporary_ = temporaryName(base_);
    // 0666: the umask and the folder's default ACL decide the permissions of a new file.
    fd = ::openat(folder_, temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int error = errno;
    temporary_.clear();
    if (error == EEXIST) throw OutputError{"cannot write " + path_ + ": no free temporary name in " + folder};
    if (error == EACCES) throw OutputError{"cannot write " + path_ + ": the folder " + folder + " is not writable"};
    throw OutputError{"cannot write " + path_ + ": cannot create a file in " + folder + ": " + std::strerror(error)};
  }
  assert(gPendingFolder.load() < 0 && "one output is written at a time");
  std::memcpy(gPendingName, temporary_.c_str(), temporary_.size() + 1);
  gPendingFolder.store(folder_);
  stream_ = make<FdOutputStream>(fd, true);
  if (!exists) return;
  unsigned keep = mode & 0777;
  struct stat mine {};
  if (::fstat(fd, &mine) == 0 && (mine.st_uid != uid || mine.st_gid != gid)) {
    // Only root can give the file to its old owner; a member of the target's group can keep
    // the group. Where neither is allowed the group loses its access instead of passing it
    // to the user's own group.
    if (::fchown(fd, uid, gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), gid) != 0) keep &= ~0070u;
  }
  if (::fchmod(fd, keep) != 0) throw OutputError{"cannot write " + path_ + ": cannot set its permissions: " + errnoText()};
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() noexcept {
  if (folder_ < 0) return;
  if (!temporary_.empty()) {
    gPendingFolder.store(-1);
    ::unlinkat(folder_, temporary_.c_str(), 0);
    temporary_.clear();
  }
  ::close(folder_);
  folder_ = -1;
}

void OutputFile::commit() {
  // Ctrl-C during the run: the work was cancelled, whatever the writer made of it.
  if (interrupted()) throw OutputError{"cancelled: nothing written to " + (path_ == "-" ? std::string("standard output") : path_), true};
  try {
    stream_->flush();
    stream_->closeOutput();
  } catch (const Exception& e) {
    throw OutputError{"cannot write " + (path_ == "-" ? std::string("standard output") : path_) + ": " + toUtf8(e.Message)};
  }
  if (temporary_.empty()) return;
  int renamed = 0;
  if (noClobber_) {
    renamed = ::renameat2(folder_, temporary_.c_str(), folder_, base_.c_str(), RENAME_NOREPLACE);
    if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without RENAME_NOREPLACE: a hard link fails the same way on a taken name.
      renamed = ::linkat(folder_, temporary_.c_str(), folder_, base_.c_str(), 0);
      if (renamed == 0) ::unlinkat(folder_, temporary_.c_str(), 0);
    }
    if (renamed != 0 && errno == EEXIST) throw OutputError{"not replacing " + path_ + ": it was made while this run wrote it (--no-clobber)"};
  } else {
    renamed = ::renameat(folder_, temporary_.c_str(), folder_, base_.c_str());
  }
  if (renamed != 0) throw OutputError{"cannot write " + path_ + ": " + errnoText()};
  // The temporary name is gone now; the signal handlers have nothing left to remove.
  gPendingFolder.store(-1);
  temporary_.clear();
  discard();
}

void discardPendingOutput() noexcept {
  const int folder = gPendingFolder.load();
  if (folder >= 0) ::unlinkat(folder, gPendingName, 0);
}

}  // namespace si::cli
