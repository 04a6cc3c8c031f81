// The SAX writer service: document events to well-formed UTF-8 XML.
//
// Escaping (XML 1.0 2.4, 3.3.3): text gets "&amp;", "&lt;" and "&gt;"; attribute values
// "&amp;", "&lt;" and "&quot;", and character references for tab, line feed and carriage
// return, which attribute-value normalisation would otherwise turn into blanks. A carriage
// return in text is written "&#13;" so that it is not read back as a line end. Characters XML
// cannot carry at all (controls other than tab, line feed and carriage return, U+FFFE, U+FFFF,
// lone surrogates) are written as U+FFFD. Element and attribute names that are no XML names,
// a duplicate attribute, an end tag that does not match and text outside the document element
// raise SAXException, so what is written always parses.
//
// Layout: each element starts on a line of its own, indented by its depth, unless its parent
// holds text; an element that holds text gets no whitespace inside it at all.
#include "platform/SaxServices.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Sequence.h"
#include "platform/TextEncoding.h"

namespace si {
namespace {

constexpr std::size_t kFlushAt = 64 * 1024;
constexpr char16_t kReplacement = u'\uFFFD';

enum class Escape { Text, Attribute, Raw };

// Appends `text` as UTF-8, escaped for its place; characters XML cannot carry become U+FFFD.
void appendEscaped(std::string& out, std::u16string_view text, Escape mode) {
  out.reserve(out.size() + text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0x20 && c < 0x80) {
      if (mode != Escape::Raw) {
        if (c == u'&') {
          out += "&amp;";
          continue;
        }
        if (c == u'<') {
          out += "&lt;";
          continue;
        }
        if (c == u'>' && mode == Escape::Text) {
          out += "&gt;";
          continue;
        }
        if (c == u'"' && mode == Escape::Attribute) {
          out += "&quot;";
          continue;
        }
      }
      out.push_back(static_cast<char>(c));
    } else if (c == u'\t' || c == u'\n' || c == u'\r') {
      if (mode == Escape::Attribute || (c == u'\r' && mode == Escape::Text)) {
        out += c == u'\t' ? "&#9;" : c == u'\n' ? "&#10;" : "&#13;";
      } else {
        out.push_back(static_cast<char>(c));
      }
    } else if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) {
      utf8::append(out, kReplacement);
    } else if (utf8::isHighSurrogate(c) && i + 1 < text.size() && utf8::isLowSurrogate(text[i + 1])) {
      utf8::append(out, utf8::fromSurrogates(c, text[i + 1]));
      ++i;
    } else if (utf8::isSurrogate(c)) {
      utf8::append(out, kReplacement);
    } else {
      utf8::append(out, c);
    }
  }
}

// XML 1.0 5th edition, production [4]/[4a], restricted to the BMP plus surrogate pairs.
bool isNameStart(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u':' ||
         (c >= 0xC0 && c != 0xD7 && c != 0xF7 && !(c >= 0x300 && c <= 0x36F) && c != 0x37E &&
          !(c >= 0x2000 && c <= 0x200B) && !(c >= 0x200E && c <= 0x206F) && !(c >= 0x2190 && c <= 0x2BFF) &&
          !(c >= 0x2FF0 && c <= 0x3000) && !(c >= 0xE000 && c <= 0xF8FF) && !(c >= 0xFDD0 && c <= 0xFDEF) &&
          c < 0xFFFE && !(c >= 0xDC00 && c <= 0xDFFF));
}
bool isNameChar(char16_t c) {
  return isNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || c == 0x203F || c == 0x2040 || (c >= 0xDC00 && c <= 0xDFFF);
}
bool isXmlName(std::u16string_view name) {
  if (name.empty() || !isNameStart(name[0])) return false;
  for (char16_t c : name.substr(1)) {
    if (!isNameChar(c)) return false;
  }
  return true;
}

class SaxWriter final : public ImplHelper<XExtendedDocumentHandler, XActiveDataSource> {
 public:
  void setOutputStream(const Reference<XOutputStream>& stream) override { stream_ = stream; }
  Reference<XOutputStream> getOutputStream() override { return stream_; }

  void startDocument() override {
    if (!stream_) throw SAXException(u"the XML writer has no output stream");
    open_.clear();
    out_.clear();
    tagOpen_ = false;
    inCdata_ = false;
    depthZeroSeen_ = false;
    out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  }

  void endDocument() override {
    if (!open_.empty()) throw SAXException(u"the document ends with element \"" + open_.back().name + u"\" open");
    out_ += '\n';
    flush();
    stream_->flush();
  }

  void startElement(const std::u16string& name, const Reference<XAttributeList>& attributes) override {
    if (!isXmlName(name)) throw SAXException(u"\"" + name + u"\" is no XML element name");
    std::vector<std::u16string> names;
    const std::int32_t n = attributes ? attributes->getLength() : 0;
    for (std::int32_t i = 0; i < n; ++i) {
      std::u16string attribute = attributes->getNameByIndex(i);
      if (!isXmlName(attribute)) throw SAXException(u"\"" + attribute + u"\" is no XML attribute name");
      for (const auto& seen : names) {
        if (seen == attribute) throw SAXException(u"attribute \"" + attribute + u"\" given twice on \"" + name + u"\"");
      }
      names.push_back(std::move(attribute));
    }
    beginMarkup(true);
    out_ += '<';
    appendEscaped(out_, name, Escape::Raw);
    for (std::int32_t i = 0; i < n; ++i) {
      out_ += ' ';
      appendEscaped(out_, names[static_cast<std::size_t>(i)], Escape::Raw);
      out_ += "=\"";
      appendEscaped(out_, attributes->getValueByIndex(i), Escape::Attribute);
      out_ += '"';
    }
    tagOpen_ = true;
    open_.push_back({name, false, false});
    maybeFlush();
  }

  void endElement(const std::u16string& name) override {
    if (open_.empty() || open_.back().name != name) {
      throw SAXException(u"end tag \"" + name + u"\" does not match the open element");
    }
    const Open element = std::move(open_.back());
    open_.pop_back();
    if (tagOpen_) {
      out_ += "/>";
      tagOpen_ = false;
    } else {
      if (element.children && !element.text) newline(open_.size());
      out_ += "</";
      appendEscaped(out_, name, Escape::Raw);
      out_ += '>';
    }
    maybeFlush();
  }

  void characters(const std::u16string& text) override {
    if (open_.empty()) {
      if (text.find_first_not_of(u" \t\r\n") == std::u16string::npos) return;
      throw SAXException(u"text outside the document element");
    }
    closeTag();
    open_.back().text = true;
    if (inCdata_) {
      // "]]>" cannot stand inside a CDATA section: end the section after "]]" and start anew.
      std::size_t from = 0;
      for (std::size_t at = text.find(u"]]>"); at != std::u16string::npos; at = text.find(u"]]>", from)) {
        appendEscaped(out_, std::u16string_view(text).substr(from, at + 2 - from), Escape::Raw);
        out_ += "]]><![CDATA[";
        from = at + 2;
      }
      appendEscaped(out_, std::u16string_view(text).substr(from), Escape::Raw);
    } else {
      appendEscaped(out_, text, Escape::Text);
    }
    maybeFlush();
  }

  void ignorableWhitespace(const std::u16string& whitespace) override {
    if (whitespace.empty() || whitespace.find_first_not_of(u" \t\r\n") != std::u16string::npos) return;
    closeTag();
    appendEscaped(out_, whitespace, Escape::Raw);
  }

  void processingInstruction(const std::u16string& target, const std::u16string& data) override {
    if (!isXmlName(target)) throw SAXException(u"\"" + target + u"\" is no processing-instruction target");
    if (data.find(u"?>") != std::u16string::npos) throw SAXException(u"processing-instruction data holds \"?>\"");
    beginMarkup(false);
    out_ += "<?";
    appendEscaped(out_, target, Escape::Raw);
    if (!data.empty()) {
      out_ += ' ';
      appendEscaped(out_, data, Escape::Raw);
    }
    out_ += "?>";
  }

  void setDocumentLocator(const Reference<XLocator>&) override {}

  void startCDATA() override {
    if (open_.empty()) throw SAXException(u"CDATA section outside the document element");
    closeTag();
    open_.back().text = true;
    out_ += "<![CDATA[";
    inCdata_ = true;
  }
  void endCDATA() override {
    if (!inCdata_) return;
    out_ += "]]>";
    inCdata_ = false;
  }

  // XML 2.5: a comment holds no "--" and does not end in '-'.
  void comment(const std::u16string& text) override {
    beginMarkup(false);
    out_ += "<!--";
    std::u16string safe;
    for (char16_t c : text) {
      if (c == u'-' && !safe.empty() && safe.back() == u'-') safe += u' ';
      safe += c;
    }
    if (!safe.empty() && safe.back() == u'-') safe += u' ';
    appendEscaped(out_, safe, Escape::Raw);
    out_ += "-->";
  }

  void allowLineBreak() override {}

  void unknown(const std::u16string& text) override {
    beginMarkup(false);
    appendEscaped(out_, text, Escape::Raw);
  }

 private:
  struct Open {
    std::u16string name;
    bool children;
    bool text;
  };

  void closeTag() {
    if (tagOpen_) {
      out_ += '>';
      tagOpen_ = false;
    }
  }
  // Before a tag, comment or instruction: closes the parent's start tag and starts a new,
  // indented line unless the parent holds text.
  void beginMarkup(bool element) {
    if (open_.empty() && element && depthZeroSeen_) throw SAXException(u"a second document element");
    closeTag();
    if (open_.empty()) {
      if (element) depthZeroSeen_ = true;
      out_ += '\n';
      return;
    }
    open_.back().children = true;
    if (!open_.back().text) newline(open_.size());
  }
  void newline(std::size_t depth) {
    out_ += '\n';
    out_.append(depth, ' ');
  }
  void maybeFlush() {
    if (out_.size() >= kFlushAt) flush();
  }
  void flush() {
    if (out_.empty()) return;
    Sequence<std::int8_t> bytes(reinterpret_cast<const std::int8_t*>(out_.data()), static_cast<std::int32_t>(out_.size()));
    out_.clear();
    stream_->writeBytes(bytes);
  }

  Reference<XOutputStream> stream_;
  std::vector<Open> open_;
  std::string out_;
  bool tagOpen_ = false;
  bool inCdata_ = false;
  bool depthZeroSeen_ = false;
};

}  // namespace

Reference<XExtendedDocumentHandler> createSaxWriter() {
  return Reference<XExtendedDocumentHandler>(make<SaxWriter>());
}

}  // namespace si
