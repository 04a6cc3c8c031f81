// The SAX parser service on expat.
//
// Expat reads only the bytes it is given: it has no network or file access of its own, and it
// asks for an external entity only through a handler, which here refuses every one. Parameter
// entities are never parsed, so an external DTD subset named by a document type declaration is
// not read (the declaration itself is accepted: our own writer puts one out). Entity
// declarations are counted, external ones refused, and expat's amplification protection bounds
// what internal entities may expand to.
//
// Expat is a C library: no exception may cross it. A handler's exception is caught in the
// callback, the parse is stopped, and the exception is raised again once expat has returned.
#include "platform/SaxServices.h"

// The distribution's expat is built with DTD support; its header declares the amplification
// limits only when told so.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/InputLimits.h"
#include "platform/Sequence.h"
#include "platform/TextEncoding.h"

namespace si {
namespace {

// Writes UTF-8 text as UTF-16 to `w`, which has room for one unit per byte; returns the end
// of what was written. Expat checks what it passes on, so no U+FFFD comes out of it here.
char16_t* toUtf16(char16_t* w, const char* s, std::size_t n) noexcept {
  return utf8::decodeTo(w, reinterpret_cast<const std::uint8_t*>(s), n);
}

// Appends UTF-8 text as UTF-16. The string is grown once to the most it can take (one unit per
// byte) and cut back after.
void appendUtf16(std::u16string& out, const char* s, std::size_t n) {
  const std::size_t start = out.size();
  out.resize(start + n);
  char16_t* w = toUtf16(out.data() + start, s, n);
  out.resize(static_cast<std::size_t>(w - out.data()));
}

// Replaces `out` by a short text (a name, an attribute value): widened on the stack and copied
// in once, so that the string is neither filled nor cut back.
void assignUtf16(std::u16string& out, const char* s) {
  constexpr std::size_t kShort = 64;
  const std::size_t n = std::char_traits<char>::length(s);
  if (n > kShort) {
    out.clear();
    appendUtf16(out, s, n);
    return;
  }
  char16_t units[kShort];
  out.assign(units, static_cast<std::size_t>(toUtf16(units, s, n) - units));
}

std::u16string utf16(const char* s) {
  std::u16string out;
  if (s != nullptr) appendUtf16(out, s, std::char_traits<char>::length(s));
  return out;
}

// The attributes of one start tag. The parser reuses one list from tag to tag while nobody
// else holds it.
class ParserAttributes final : public ImplHelper<XAttributeList, XAttributeListInPlace> {
 public:
  void assign(const XML_Char** attributes) {
    size_ = 0;
    for (const XML_Char** a = attributes; a[0] != nullptr && a[1] != nullptr; a += 2) {
      if (size_ == entries_.size()) entries_.emplace_back();
      auto& [name, value] = entries_[size_++];
      assignUtf16(name, a[0]);
      assignUtf16(value, a[1]);
    }
  }
  [[nodiscard]] bool shared() const noexcept { return refCount() > 1; }

  std::int32_t getLength() override { return static_cast<std::int32_t>(size_); }
  std::u16string getNameByIndex(std::int32_t i) override { return valid(i) ? entries_[index(i)].first : u""; }
  std::u16string getTypeByIndex(std::int32_t i) override { return valid(i) ? u"CDATA" : u""; }
  std::u16string getValueByIndex(std::int32_t i) override { return valid(i) ? entries_[index(i)].second : u""; }
  std::u16string_view getNameViewByIndex(std::int32_t i) override {
    return valid(i) ? std::u16string_view(entries_[index(i)].first) : std::u16string_view();
  }
  std::u16string_view getValueViewByIndex(std::int32_t i) override {
    return valid(i) ? std::u16string_view(entries_[index(i)].second) : std::u16string_view();
  }
  std::u16string getTypeByName(const std::u16string& name) override { return find(name) ? u"CDATA" : u""; }
  std::u16string getValueByName(const std::u16string& name) override {
    const auto* e = find(name);
    return e ? e->second : u"";
  }

 private:
  [[nodiscard]] bool valid(std::int32_t i) const noexcept { return i >= 0 && static_cast<std::size_t>(i) < size_; }
  static std::size_t index(std::int32_t i) noexcept { return static_cast<std::size_t>(i); }
  const std::pair<std::u16string, std::u16string>* find(const std::u16string& name) const {
    for (std::size_t i = 0; i < size_; ++i) {
      if (entries_[i].first == name) return &entries_[i];
    }
    return nullptr;
  }

  // Entries past size_ are kept for their buffers.
  std::vector<std::pair<std::u16string, std::u16string>> entries_;
  std::size_t size_ = 0;
};

class ParserLocator final : public ImplHelper<XLocator> {
 public:
  void attach(XML_Parser parser) noexcept { parser_ = parser; }
  std::int32_t getColumnNumber() override {
    return parser_ ? static_cast<std::int32_t>(XML_GetCurrentColumnNumber(parser_) + 1) : 0;
  }
  std::int32_t getLineNumber() override {
    return parser_ ? static_cast<std::int32_t>(XML_GetCurrentLineNumber(parser_)) : 0;
  }
  std::u16string getPublicId() override { return {}; }
  std::u16string getSystemId() override { return {}; }

 private:
  XML_Parser parser_ = nullptr;
};

class SaxParser final : public ImplHelper<XParser> {
 public:
  explicit SaxParser(const SaxParserLimits& limits) : limits_(limits) {}

  void setDocumentHandler(const Reference<XDocumentHandler>& handler) override {
    handler_ = handler;
    extended_ = Reference<XExtendedDocumentHandler>::query(handler);
  }

  void parseStream(const InputSource& source) override {
    if (!source.aInputStream) throw IOException(u"no input stream to parse");
    // One parse at a time per instance; a handler that calls back into it is refused.
    if (parser_ != nullptr) throw SAXException(u"the parser is already parsing");
    struct Free {
      SaxParser* self;
      ~Free() {
        self->locator_->attach(nullptr);
        XML_ParserFree(self->parser_);
        self->parser_ = nullptr;
      }
    };
    parser_ = XML_ParserCreate(nullptr);
    if (parser_ == nullptr) throw std::bad_alloc();
    Free free{this};
    configure();
    error_ = nullptr;
    refusal_.clear();
    depth_ = 0;
    entities_ = 0;
    text_.clear();
    textBytes_.clear();

    const Reference<XDocumentHandler> handler = handler_;  // kept for the whole parse
    if (handler) {
      handler->setDocumentLocator(Reference<XLocator>(locator_.get()));
      handler->startDocument();
    }
    Sequence<std::int8_t> chunk;
    std::uint64_t fed = 0;
    std::size_t readSize = SaxParserLimits::kReadChunk;
    for (;;) {
      const std::int32_t n = source.aInputStream->readBytes(chunk, static_cast<std::int32_t>(readSize));
      const bool last = n <= 0;
      const auto status = XML_Parse(parser_, reinterpret_cast<const char*>(chunk.getConstArray()), last ? 0 : n,
                                    last ? XML_TRUE : XML_FALSE);
      if (status != XML_STATUS_OK) fail();
      if (last) break;
      fed += static_cast<std::uint64_t>(n);
      // Expat keeps the token it has not finished and scans it again from its start with the
      // next bytes: the longer it stays open, the more is read at once, so that each byte of
      // it is scanned a bounded number of times.
      const XML_Index at = XML_GetCurrentByteIndex(parser_);
      const std::uint64_t pending = at >= 0 && static_cast<std::uint64_t>(at) <= fed ? fed - static_cast<std::uint64_t>(at) : 0;
      if (pending > limits_.maxTokenBytes) {
        if (refusal_.empty()) {
          refusal_ = u"a token (a tag, a name, an attribute value, a comment) longer than " +
                     utf16(std::to_string(limits_.maxTokenBytes).c_str()) + u" bytes";
        }
        fail();
      }
      // No read holds more than the bound leaves to the pending token, so that no token past
      // the bound is finished within one read unseen.
      const std::uint64_t want = std::max<std::uint64_t>(2 * pending, SaxParserLimits::kReadChunk);
      const std::uint64_t room = limits_.maxTokenBytes > pending ? limits_.maxTokenBytes - pending : 1;
      readSize = static_cast<std::size_t>(std::clamp<std::uint64_t>(std::min(want, room), 1, kMaxRead));
    }
    flushText();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    if (handler) handler->endDocument();
  }

 private:
  void configure() {
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &SaxParser::onStart, &SaxParser::onEnd);
    XML_SetCharacterDataHandler(parser_, &SaxParser::onText);
    XML_SetProcessingInstructionHandler(parser_, &SaxParser::onInstruction);
    XML_SetCommentHandler(parser_, &SaxParser::onComment);
    XML_SetCdataSectionHandler(parser_, &SaxParser::onStartCdata, &SaxParser::onEndCdata);
    XML_SetEntityDeclHandler(parser_, &SaxParser::onEntityDecl);
    XML_SetExternalEntityRefHandler(parser_, &SaxParser::onExternalEntity);
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser_, kXmlAmplificationThreshold);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser_, kMaxXmlAmplification);
    locator_->attach(parser_);
  }

  // Raises what ended the parse: a handler's exception, a refusal, or expat's error.
  [[noreturn]] void fail() {
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    const auto line = static_cast<std::int32_t>(XML_GetCurrentLineNumber(parser_));
    const auto column = static_cast<std::int32_t>(XML_GetCurrentColumnNumber(parser_) + 1);
    std::u16string reason = refusal_.empty() ? utf16(XML_ErrorString(XML_GetErrorCode(parser_))) : refusal_;
    std::u16string message = u"line " + utf16(std::to_string(line).c_str()) + u", column " +
                             utf16(std::to_string(column).c_str()) + u": " + reason;
    throw SAXParseException(std::move(message), line, column);
  }

  void stop(std::u16string reason) {
    if (refusal_.empty() && !error_) refusal_ = std::move(reason);
    XML_StopParser(parser_, XML_FALSE);
  }

  // Runs a handler call; an exception stops the parse and is kept for parseStream.
  template <class F>
  void guarded(F&& f) noexcept {
    if (error_ || !refusal_.empty()) return;
    try {
      f();
    } catch (...) {
      error_ = std::current_exception();
      XML_StopParser(parser_, XML_FALSE);
    }
  }

  // Character data arrives in pieces (expat splits it at line ends and references); they are
  // gathered as UTF-8 and the handler hears them in one call, converted once, before the next
  // event. Expat hands on whole characters only, so the gathered bytes are valid UTF-8.
  void flushText() {
    if (textBytes_.empty()) return;
    text_.clear();
    appendUtf16(text_, textBytes_.data(), textBytes_.size());
    textBytes_.clear();
    if (handler_) guarded([&] { handler_->characters(text_); });
  }

  static SaxParser& self(void* data) { return *static_cast<SaxParser*>(data); }

  static void onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    SaxParser& p = self(data);
    p.flushText();
    if (++p.depth_ > kMaxXmlElementDepth) {
      p.stop(u"more than " + utf16(std::to_string(kMaxXmlElementDepth).c_str()) +
             u" elements open at once");
      return;
    }
    if (!p.handler_) return;
    p.guarded([&] {
      // Kept by depth: the end tag names the same element (expat checks that it matches).
      if (p.names_.size() < p.depth_) p.names_.resize(p.depth_);
      std::u16string& open = p.names_[p.depth_ - 1];
      assignUtf16(open, name);
      if (p.attributes_->shared()) p.attributes_ = make<ParserAttributes>();
      p.attributes_->assign(attributes);
      p.handler_->startElement(open, Reference<XAttributeList>(p.attributes_.get()));
    });
  }

  static void onEnd(void* data, const XML_Char* name) {
    SaxParser& p = self(data);
    p.flushText();
    const std::uint32_t depth = p.depth_--;
    if (!p.handler_) return;
    p.guarded([&] {
      if (depth > p.names_.size()) {
        // Not kept at its start (no handler then): converted now.
        p.names_.resize(depth);
        assignUtf16(p.names_[depth - 1], name);
      }
      p.handler_->endElement(p.names_[depth - 1]);
    });
  }

  static void onText(void* data, const XML_Char* s, int len) {
    SaxParser& p = self(data);
    if (p.handler_ && len > 0) p.textBytes_.append(s, static_cast<std::size_t>(len));
    // A character takes at least one byte: a piece of kTextPiece bytes holds at most as many
    // characters.
    if (p.textBytes_.size() >= kMaxXmlTextPiece) p.flushText();
  }

  static void onInstruction(void* data, const XML_Char* target, const XML_Char* text) {
    SaxParser& p = self(data);
    p.flushText();
    if (p.handler_) p.guarded([&] { p.handler_->processingInstruction(utf16(target), utf16(text)); });
  }

  static void onComment(void* data, const XML_Char* text) {
    SaxParser& p = self(data);
    p.flushText();
    if (p.extended_) p.guarded([&] { p.extended_->comment(utf16(text)); });
  }

  static void onStartCdata(void* data) {
    SaxParser& p = self(data);
    p.flushText();
    if (p.extended_) p.guarded([&] { p.extended_->startCDATA(); });
  }

  static void onEndCdata(void* data) {
    SaxParser& p = self(data);
    p.flushText();
    if (p.extended_) p.guarded([&] { p.extended_->endCDATA(); });
  }

  static void onEntityDecl(void* data, const XML_Char* name, int /*isParameterEntity*/, const XML_Char* /*value*/,
                           int /*valueLength*/, const XML_Char* /*base*/, const XML_Char* systemId,
                           const XML_Char* /*publicId*/, const XML_Char* /*notation*/) {
    SaxParser& p = self(data);
    if (systemId != nullptr) {
      p.stop(u"external entity \"" + utf16(name) + u"\" (" + utf16(systemId) + u") refused: documents are read "
             u"from their own bytes only");
    } else if (++p.entities_ > kMaxXmlEntityDeclarations) {
      p.stop(u"more than " + utf16(std::to_string(kMaxXmlEntityDeclarations).c_str()) +
             u" entity declarations");
    }
  }

  static int onExternalEntity(XML_Parser parser, const XML_Char* /*context*/, const XML_Char* /*base*/,
                              const XML_Char* systemId, const XML_Char* /*publicId*/) {
    SaxParser& p = self(XML_GetUserData(parser));
    if (p.refusal_.empty()) {
      p.refusal_ = u"external entity (" + utf16(systemId) + u") refused: documents are read from their own bytes only";
    }
    return XML_STATUS_ERROR;
  }

  // The most read at once: a read's size is a 32-bit count.
  static constexpr std::uint64_t kMaxRead = std::uint64_t{1} << 30;

  SaxParserLimits limits_;
  Reference<XDocumentHandler> handler_;
  Reference<XExtendedDocumentHandler> extended_;
  Reference<ParserAttributes> attributes_ = make<ParserAttributes>();
  Reference<ParserLocator> locator_ = make<ParserLocator>();
  XML_Parser parser_ = nullptr;
  std::exception_ptr error_;
  std::u16string refusal_;
  std::vector<std::u16string> names_;  // the open elements' names, by depth (kept for their buffers)
  std::string textBytes_;               // character data not yet handed on, as UTF-8
  std::u16string text_;
  std::uint32_t depth_ = 0;
  std::uint32_t entities_ = 0;
};

}  // namespace

Reference<XParser> createSaxParser(const SaxParserLimits& limits) { return Reference<XParser>(make<SaxParser>(limits)); }

}  // namespace si
