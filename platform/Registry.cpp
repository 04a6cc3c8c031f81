/*
 * Keeps a tree of named keys in memory, each holding a string, a 32-bit number or nothing, and
 * converts it to and from a text file with one entry per line. Key objects are light handles onto
 * nodes of a tree they share, and one mutex guards that tree. Saving walks the tree through the
 * public key interface, builds the whole text and then replaces the target file through a
 * temporary one. Loading goes the opposite way, creating keys and values line by line, and reports
 * bad input with its line number.
 */
#include "platform/Registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/InputLimits.h"
#include "platform/NumberParse.h"
#include "platform/TextEncoding.h"

namespace si {
namespace {

// The first line of a file must equal this exactly, so changing it makes existing files
// unreadable.
constexpr std::string_view kHeader = "SIREGISTRY 1";

// A node owns its children, while `parent` is a plain back pointer. Key objects hold bare Node
// pointers too, which works because no operation here removes a node; adding a delete would need
// another scheme.
struct Node {
  Node* parent = nullptr;
  std::u16string name;
  // The ordered map makes getKeyNames, and with it the saved file, list names in sorted order.
  std::map<std::u16string, std::unique_ptr<Node>> children;
  RegistryValueType type = RegistryValueType::NotDefined;
  std::u16string text;
  std::int32_t number = 0;
  std::size_t depth = 0;
};

// Lives as long as one key object refers to it. The mutex is not recursive, so a RegistryKey
// method holding it must not call another one that locks.
struct RegistryData {
  std::mutex mutex;
  Node root;
};

// Empty parts are dropped: "/a//b/" gives "a" and "b". The results are views into `path`, which
// must outlive them.
std::vector<std::u16string_view> splitPath(std::u16string_view path) {
  std::vector<std::u16string_view> names;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t slash = path.find(u'/', i);
    if (slash == std::u16string_view::npos) slash = path.size();
    if (slash > i) names.push_back(path.substr(i, slash - i));
    i = slash + 1;
  }
  return names;
}

// Two keys opened on the same path are separate objects over one node, so a value set through one
// is seen through the other.
class RegistryKey final : public ImplHelper<XRegistryKey> {
 public:
  RegistryKey(std::shared_ptr<RegistryData> data, Node* node) : data_(std::move(data)), node_(node) {}

  std::u16string getKeyName() override {
    std::lock_guard lock(data_->mutex);
    if (!node_->parent) return u"/";
    std::vector<const Node*> chain;
    // Climbs until the root, which has no name of its own and is left out; the chain is then read
    // backwards, giving for example "/a/b".
    for (const Node* n = node_; n->parent; n = n->parent) chain.push_back(n);
    std::u16string name;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) name += u"/" + (*it)->name;
    return name;
  }

  Reference<XRegistryKey> createKey(const std::u16string& path) override {
    // Paths are relative to this key even with a leading slash: "/x" created from "/b" gives
    // "/b/x".
    auto names = requireNames(path);
    std::lock_guard lock(data_->mutex);
    // Checked before anything is created, so a path that is too deep leaves the tree as it was. A
    // key at depth 3 with a two-name path counts as 5.
    if (node_->depth + names.size() > kMaxRegistryDepth) throw InvalidRegistryException(u"registry path too deep: " + path);
    Node* n = node_;
    for (std::u16string_view name : names) {
      // The lookup inserts an empty pointer for a new name, which is filled at once below. An
      // existing node is reused with its value and children.
      auto& child = n->children[std::u16string(name)];
      if (!child) {
        child = std::make_unique<Node>();
        child->parent = n;
        child->name = std::u16string(name);
        child->depth = n->depth + 1;
      }
      n = child.get();
    }
    return Reference<XRegistryKey>(make<RegistryKey>(data_, n));
  }

  // A missing key gives an empty reference, but a path without names raises as in createKey.
  Reference<XRegistryKey> openKey(const std::u16string& path) override {
    auto names = requireNames(path);
    std::lock_guard lock(data_->mutex);
    Node* n = node_;
    for (std::u16string_view name : names) {
      auto it = n->children.find(std::u16string(name));
      if (it == n->children.end()) return {};
      n = it->second.get();
    }
    return Reference<XRegistryKey>(make<RegistryKey>(data_, n));
  }

  Sequence<std::u16string> getKeyNames() override {
    std::lock_guard lock(data_->mutex);
    Sequence<std::u16string> names;
    for (const auto& entry : node_->children) names.vector().push_back(entry.first);
    return names;
  }

  RegistryValueType getValueType() override {
    std::lock_guard lock(data_->mutex);
    return node_->type;
  }
  // Replaces a value of either type; the other type's field is reset so that nothing stale
  // remains.
  void setStringValue(const std::u16string& value) override {
    std::lock_guard lock(data_->mutex);
    node_->type = RegistryValueType::String;
    node_->text = value;
    node_->number = 0;
  }
  std::u16string getStringValue() override {
    std::lock_guard lock(data_->mutex);
    // There is no conversion between types: reading a number as a string raises, as does reading a
    // key without a value.
    if (node_->type != RegistryValueType::String) throw InvalidValueException(u"registry key holds no string value");
    return node_->text;
  }
  void setLongValue(std::int32_t value) override {
    std::lock_guard lock(data_->mutex);
    node_->type = RegistryValueType::Long;
    node_->number = value;
    node_->text.clear();
  }
  std::int32_t getLongValue() override {
    std::lock_guard lock(data_->mutex);
    if (node_->type != RegistryValueType::Long) throw InvalidValueException(u"registry key holds no long value");
    return node_->number;
  }

 private:
  static std::vector<std::u16string_view> requireNames(const std::u16string& path) {
    auto names = splitPath(path);
    // Paths such as "" and "/" end here, so a key cannot create or open itself.
    if (names.empty()) throw InvalidRegistryException(u"registry path names no key: \"" + path + u"\"");
    return names;
  }

  std::shared_ptr<RegistryData> data_;
  Node* node_;
};

// Percent escapes keep every line one line and every path separator a separator.
std::string escape(std::u16string_view text, bool escapeSlash) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char byte : toUtf8(text)) {
    // Without the unsigned cast, UTF-8 bytes from 0x80 up could be negative, pass the test below
    // 0x20 and index kHex out of range.
    const auto c = static_cast<unsigned char>(byte);
    // '%' must be escaped itself or unescape would misread it: "a%b" is written as "a%25b". Tab
    // and newline separate fields and entries, so they are escaped as control characters.
    if (c < 0x20 || c == '%' || c == 0x7F || (escapeSlash && c == '/')) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Also takes lower-case digits, though escape writes upper-case ones. The result -1 marks any
// other character.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::u16string> unescape(std::string_view text) {
  // Bytes are gathered first and decoded together at the end, since one character may span several
  // escapes, as in "%C3%A9".
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      bytes += text[i];
      continue;
    }
    // Both digits must be present: "%4" fails, while "%41" gives 4 * 16 + 1 = 65, the letter "A".
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hexValue(text[i + 1]);
    int lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return fromUtf8(bytes);
}

// `path` is the escaped path from the key being saved, not from the tree's root, so a saved subkey
// becomes the root of its file.
void writeTree(std::ostream& out, const Reference<XRegistryKey>& key, const std::string& path, std::size_t depth) {
  if (depth > kMaxRegistryDepth) throw InvalidRegistryException(u"registry tree too deep to save");
  std::string shown = path.empty() ? "/" : path;
  switch (key->getValueType()) {
    case RegistryValueType::String:
      out << "S\t" << shown << '\t' << escape(key->getStringValue(), false) << '\n';
      break;
    case RegistryValueType::Long:
      out << "L\t" << shown << '\t' << key->getLongValue() << '\n';
      break;
    case RegistryValueType::NotDefined:
      // Only a childless key without a value needs its own line; others come back when the paths
      // below them are read. The root is left out because readRegistry refuses a K entry for it.
      if (!path.empty() && key->getKeyNames().getLength() == 0) out << "K\t" << shown << '\n';
      break;
  }
  for (const std::u16string& name : key->getKeyNames()) {
    Reference<XRegistryKey> child = key->openKey(name);
    if (child) writeTree(out, child, path + "/" + escape(name, true), depth + 1);
  }
}

// Reads errno, so it must run before any other call that could change it.
std::u16string systemError(std::u16string_view what, const std::string& path) {
  return std::u16string(what) + u" " + fromUtf8(path) + u": " + fromUtf8(std::strerror(errno));
}

// Never returns, which is why callers may use an optional right after testing it.
[[noreturn]] void corrupt(const std::string& path, std::size_t line, std::u16string_view why) {
  throw InvalidRegistryException(fromUtf8(path) + u":" + fromUtf8(std::to_string(line)) + u": " + std::u16string(why));
}

}  // namespace

SI_DEFINE_RUNTIME_EXCEPTION(InvalidValueException);

Reference<XRegistryKey> createRegistry() {
  auto data = std::make_shared<RegistryData>();
  // Taken before `data` is moved from; the move hands over ownership but leaves the node at its
  // address.
  Node* root = &data->root;
  return Reference<XRegistryKey>(make<RegistryKey>(std::move(data), root));
}

void saveRegistry(const Reference<XRegistryKey>& root, const std::string& path) {
  if (!root) throw IllegalArgumentException(u"no registry key to save");
  std::ostringstream text;
  text << kHeader << '\n';
  // The whole text is built before any file is touched, so a failure here leaves the existing file
  // alone.
  writeTree(text, root, "", 0);
  const std::string bytes = text.str();

  // mkstemp replaces the six X in place. The file sits beside the target so that the later rename
  // stays within one directory.
  std::string temporary = path + ".XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) throw IOException(systemError(u"cannot create a file beside", path));
  std::size_t written = 0;
  while (written < bytes.size()) {
    // write may take only part of the bytes, so the loop continues from what was written; a call
    // interrupted by a signal is repeated.
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The message is built before close and unlink, which could overwrite errno.
      std::u16string message = systemError(u"cannot write", temporary);
      ::close(fd);
      ::unlink(temporary.c_str());
      throw IOException(message);
    }
    written += static_cast<std::size_t>(n);
  }
  // The data is flushed to disk before the rename, so the target name does not come to refer to
  // contents still waiting to be written.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    std::u16string message = systemError(u"cannot write", temporary);
    ::unlink(temporary.c_str());
    throw IOException(message);
  }
  ::chmod(temporary.c_str(), 0644);
  // rename swaps the file in one step: readers of the path find the old contents or the new, not a
  // partial file.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    std::u16string message = systemError(u"cannot replace", path);
    ::unlink(temporary.c_str());
    throw IOException(message);
  }
}

Reference<XRegistryKey> loadRegistry(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw IOException(systemError(u"cannot open", path));
  return readRegistry(in, path);
}

// `path` serves only for error messages; the data comes from the stream.
Reference<XRegistryKey> readRegistry(std::istream& in, const std::string& path) {
  Reference<XRegistryKey> root = createRegistry();
  std::string line;
  std::size_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Accepts files with CRLF line ends. No value is harmed, since escape writes a real carriage
    // return as "%0D".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (number == 1) {
      if (line != kHeader) corrupt(path, number, u"not a registry file");
      continue;
    }
    if (line.empty()) continue;
    std::string_view rest(line);
    if (rest.size() < 2 || rest[1] != '\t' || (rest[0] != 'K' && rest[0] != 'S' && rest[0] != 'L')) {
      corrupt(path, number, u"unknown entry");
    }
    char kind = rest[0];
    rest.remove_prefix(2);
    std::size_t tab = rest.find('\t');
    // A K entry must have no second tab and the others must have one, so both sides have to agree.
    // After this, `tab` is a valid position for S and L.
    if ((kind == 'K') != (tab == std::string_view::npos)) corrupt(path, number, u"malformed entry");
    std::string_view keyPath = rest.substr(0, tab);
    if (keyPath.empty() || keyPath.front() != '/') corrupt(path, number, u"malformed key path");
    // Each name is unescaped on its own, so an escaped "/" stays inside its name.
    Reference<XRegistryKey> key = root;
    std::size_t start = 1;
    while (start < keyPath.size()) {
      // For "/a/b" the turns take "a" from 1 to 2 and "b" from 3 to 4, the end of the path. A path
      // of just "/" skips the loop and leaves `key` at the root.
      std::size_t slash = std::min(keyPath.find('/', start), keyPath.size());
      std::optional<std::u16string> name = unescape(keyPath.substr(start, slash - start));
      // A decoded slash is refused, because createKey would split the name into two keys.
      if (!name || name->empty() || name->find(u'/') != std::u16string::npos) corrupt(path, number, u"malformed key name");
      try {
        // Keys from earlier lines are reused, so entries may come in any order. The depth limit
        // applies at each step, and its exception is raised again with the line number.
        key = key->createKey(*name);
      } catch (const InvalidRegistryException& e) {
        corrupt(path, number, e.Message);
      }
      start = slash + 1;
    }
    if (kind == 'K') {
      if (key == root) corrupt(path, number, u"malformed key path");
      continue;
    }
    std::string_view value = rest.substr(tab + 1);
    if (kind == 'S') {
      std::optional<std::u16string> text = unescape(value);
      if (!text) corrupt(path, number, u"malformed string value");
      // When two lines name the same key, the later one wins.
      key->setStringValue(*text);
    } else {
      // The whole field must be a number in the int32 range: "12x", " 12" and "2147483648" are all
      // refused.
      std::optional<std::int32_t> n = parseInt32(value);
      if (!n) corrupt(path, number, u"malformed long value");
      key->setLongValue(*n);
    }
  }
  // getline ends the loop on a read error just as at the end of the file; this check keeps a
  // partly read tree from being returned.
  if (in.bad()) throw IOException(systemError(u"cannot read", path));
  if (number == 0) corrupt(path, 1, u"not a registry file");
  return root;
}

}  // namespace si
