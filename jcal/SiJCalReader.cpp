#include "jcal/SiJCalReader.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <cassert>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/SiGrammar.h"
#include "engine/SiValueConverter.h"
#include "engine/SiValueDataType.h"
#include "jcal/SiJCalValues.h"
#include "platform/TextEncoding.h"
#include "platform/schedule/ScheduleTypes.h"

namespace si {
namespace {

// ---- the byte stream RapidJSON reads ----

// RapidJSON's input stream over an XInputStream, in the buffers the stream hands out (its own
// when it holds its bytes in memory), counting lines for the reports. It keeps strings and
// numbers within the bound without RapidJSON's help: it follows where a string starts and ends
// (escapes included) and, once a string has reached the bound at the end of a whole character,
// passes over the rest of it up to its closing quote; a number too long loses its further
// digits the same way. What the parser then sees is well-formed and shorter; takeCut() tells
// that it was cut.
class JsonInput {
 public:
  using Ch = char;

  JsonInput(Reference<XInputStream> stream, std::size_t maxToken)
      : stream_(std::move(stream)), buffered_(Reference<XBufferedInputStream>::query(stream_)), max_(maxToken) {}
  JsonInput(const JsonInput&) = delete;
  JsonInput& operator=(const JsonInput&) = delete;
  ~JsonInput() {
    // A destructor must not throw; a stream that fails here cannot be read on anyway.
    try {
      if (buffered_ && viewed_ > 0) buffered_->consumeBuffer(static_cast<std::int32_t>(viewed_));
    } catch (...) {  // NOLINT(bugprone-empty-catch)
    }
  }

  Ch Peek() {
    if (pos_ != end_ && !skipping_) return *pos_;
    return prepare() ? *pos_ : '\0';
  }
  Ch Take() {
    if ((pos_ == end_ || skipping_) && !prepare()) return '\0';
    const char c = *pos_++;
    track(static_cast<unsigned char>(c));
    return c;
  }
  [[nodiscard]] std::size_t Tell() const { return offset_ + static_cast<std::size_t>(pos_ - begin_); }

  // RapidJSON's write half of a stream, which a reader never uses.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }

  [[nodiscard]] std::uint64_t line() const noexcept { return line_; }
  // True once after the string or number just read was cut at the bound.
  bool takeCut() noexcept { return std::exchange(cut_, false); }

 private:
  enum class State : std::uint8_t { Outside, Inside, Escape, Hex };

  static bool isNumberByte(unsigned char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  }

  // Follows strings and numbers; called for every byte handed to the parser.
  void track(unsigned char c) {
    if (c == '\n') ++line_;
    switch (state_) {
      case State::Outside:
        if (c == '"') {
          state_ = State::Inside;
          length_ = 0;
          pendingBytes_ = 0;
          highSurrogate_ = false;
        } else if (isNumberByte(c)) {
          // A number ends at a whole digit: cut after one, the rest passes as the number's.
          if (++length_ > max_ && c >= '0' && c <= '9') startSkip(false);
        } else {
          length_ = 0;
        }
        return;
      case State::Inside:
        if (c == '"') {
          state_ = State::Outside;
          length_ = 0;
          return;
        }
        if (c == '\\') {
          state_ = State::Escape;
        } else if (c >= 0xC0) {
          pendingBytes_ = c >= 0xF0 ? 3 : (c >= 0xE0 ? 2 : 1);
        } else if (c >= 0x80 && pendingBytes_ > 0) {
          --pendingBytes_;
        }
        break;
      case State::Escape:
        if (c == 'u') {
          state_ = State::Hex;
          hexLeft_ = 4;
          hex_ = 0;
        } else {
          state_ = State::Inside;
        }
        break;
      case State::Hex: {
        const unsigned digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        hex_ = (hex_ << 4) | (digit & 0xF);
        if (--hexLeft_ == 0) {
          state_ = State::Inside;
          // A high surrogate's escape must be followed by its low one: no cut between them.
          highSurrogate_ = hex_ >= 0xD800 && hex_ <= 0xDBFF;
        }
        break;
      }
    }
    if (++length_ > max_ && state_ == State::Inside && pendingBytes_ == 0 && !highSurrogate_) startSkip(true);
  }

  void startSkip(bool inString) {
    skipping_ = true;
    skippingString_ = inString;
    cut_ = true;
  }

  // Makes the next byte to hand out available: past the rest of a cut string or number, and
  // into the next buffer. False at the end of the input.
  bool prepare() {
    for (;;) {
      if (pos_ == end_ && !fill()) return false;
      if (!skipping_) return true;
      while (pos_ != end_) {
        const char c = *pos_;
        if (!skippingString_) {
          if (!isNumberByte(static_cast<unsigned char>(c))) {
            skipping_ = false;
            length_ = 0;
            return true;
          }
        } else if (skipEscape_) {
          skipEscape_ = false;
        } else if (c == '\\') {
          skipEscape_ = true;
        } else if (c == '"') {
          skipping_ = false;  // the closing quote is the parser's
          return true;
        }
        if (c == '\n') ++line_;
        ++pos_;
      }
    }
  }

  bool fill() {
    offset_ += static_cast<std::size_t>(end_ - begin_);
    if (buffered_) {
      if (viewed_ > 0) buffered_->consumeBuffer(static_cast<std::int32_t>(viewed_));
      viewed_ = 0;
      const std::uint8_t* bytes = nullptr;
      const std::int32_t n = buffered_->peekBuffer(bytes);
      if (n <= 0 || bytes == nullptr) {
        begin_ = pos_ = end_ = nullptr;
        return false;
      }
      viewed_ = static_cast<std::size_t>(n);
      begin_ = pos_ = reinterpret_cast<const char*>(bytes);
    } else {
      const std::int32_t n = stream_->readBytes(chunk_, kChunk);
      if (n <= 0) {
        begin_ = pos_ = end_ = nullptr;
        return false;
      }
      viewed_ = static_cast<std::size_t>(std::min(n, chunk_.getLength()));
      begin_ = pos_ = reinterpret_cast<const char*>(chunk_.getConstArray());
    }
    end_ = begin_ + viewed_;
    if (!started_) {
      started_ = true;
      // A UTF-8 byte order mark is no part of the JSON text (RFC 8259 8.1 lets a reader ignore it).
      if (viewed_ >= 3 && std::string_view(begin_, 3) == "\xEF\xBB\xBF") pos_ += 3;
    }
    if (!buffered_) viewed_ = 0;
    return true;
  }

  static constexpr std::int32_t kChunk = 64 * 1024;

  Reference<XInputStream> stream_;
  Reference<XBufferedInputStream> buffered_;
  Sequence<std::int8_t> chunk_;
  const char* begin_ = nullptr;
  const char* pos_ = nullptr;
  const char* end_ = nullptr;
  std::size_t viewed_ = 0;  // bytes of the buffered stream's view not yet consumed
  std::size_t offset_ = 0;  // bytes before begin_
  std::uint64_t line_ = 1;
  std::size_t max_;
  std::size_t length_ = 0;  // bytes of the string or number being read
  State state_ = State::Outside;
  std::uint8_t pendingBytes_ = 0;  // continuation bytes the current character still has
  std::uint8_t hexLeft_ = 0;
  unsigned hex_ = 0;
  bool highSurrogate_ = false;
  bool skipping_ = false;
  bool skippingString_ = false;
  bool skipEscape_ = false;
  bool cut_ = false;
  bool started_ = false;
};

// ---- the tree builder ----

std::u16string upperAscii(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - (u'a' - u'A'));
  }
  return text;
}

bool isTimeType(std::uint16_t type) {
  return type == SiValueType::Date || type == SiValueType::DateTime || type == SiValueType::Time ||
         type == SiValueType::UtcOffset;
}

// A DURATION's text, as the end of a period may be: [+|-]P...
bool isDuration(std::u16string_view text) {
  if (!text.empty() && (text[0] == u'+' || text[0] == u'-')) text.remove_prefix(1);
  return !text.empty() && text[0] == u'P';
}

// What each open array or object stands for.
enum class Frame : std::uint8_t {
  Document,         // nothing open yet
  Root,             // the outermost array, before its first element says what it is
  Calendars,        // the outermost array as a list of components
  Component,        // [name, [properties], [components]]
  Properties,
  Components,
  Property,         // [name, {parameters}, type, value, ...]
  Parameters,
  ParameterValues,  // the array of one parameter's values
  Structured,       // an array value: a period, GEO, REQUEST-STATUS
  Recur,            // a recurrence rule's object
  RecurList,        // the array of one of its parts
};

struct FrameState {
  Frame kind;
  std::uint8_t stage = 0;  // Component: 0 name, 1 properties, 2 components, 3 done; Property: 0 name, 1 parameters, 2 type, 3 values
};

enum class Scalar : std::uint8_t { String, Number, True, False, Null };

class Builder {
 public:
  Builder(JsonInput& input, SiFormatContext* context, const SiJCalBounds& bounds)
      : input_(input), context_(context), bounds_(bounds) {
    frames_.push_back({Frame::Document});
    levels_.emplace_back();
    levels_[0].list = aSiStartList;
  }

  // RapidJSON's handler.
  bool Null() { return guarded([&] { return scalar(Scalar::Null, {}); }); }
  bool Bool(bool b) { return guarded([&] { return scalar(b ? Scalar::True : Scalar::False, {}); }); }
  // Numbers come as RawNumber (kParseNumbersAsStringsFlag).
  bool Int(int) { return true; }
  bool Uint(unsigned) { return true; }
  bool Int64(std::int64_t) { return true; }
  bool Uint64(std::uint64_t) { return true; }
  bool Double(double) { return true; }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    return guarded([&] { return scalar(Scalar::Number, {s, n}); });
  }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    return guarded([&] { return scalar(Scalar::String, {s, n}); });
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) { return guarded([&] { return key({s, n}); }); }
  bool StartObject() { return guarded([&] { return open(false); }); }
  bool EndObject(rapidjson::SizeType) { return guarded([&] { return close(); }); }
  bool StartArray() { return guarded([&] { return open(true); }); }
  bool EndArray(rapidjson::SizeType) { return guarded([&] { return close(); }); }

  // After the parse: reports why it ended early, closes what is open and gives the tree.
  bool finish(const rapidjson::ParseResult& result, SiPropertySequence& output);

 private:
  struct Level {
    SiText name;  // upper case
    const SiDataTypeList* list = nullptr;
    std::vector<SiiCalendarProperty> nodes;
    std::uint64_t line = 0;
    bool outside = false;  // read into a VCALENDAR of its own
  };

  // The property being read.
  struct Property {
    const SiDataTypeList* row = nullptr;
    std::u16string name;
    std::uint64_t line = 0;
    std::vector<SiParameter> parameters;
    bool parameterKept = false;  // the last parameter named is kept
    std::size_t parametersLeftOut = 0;
    std::u16string typeName;
    std::uint16_t declared = 0;
    std::u16string text;
    std::size_t values = 0;
    std::size_t valuesLeftOut = 0;
    // A structured value or a rule being read: its parts (a rule's as NAME, value).
    std::vector<std::pair<std::u16string, std::u16string>> parts;
    std::size_t partCount = 0;
    bool dropped = false;
    DiagnosticKind why{};
    std::u16string detail;
  };

  template <class F>
  bool guarded(F&& f) {
    try {
      return f();
    } catch (...) {
      failure_ = std::current_exception();
      return false;
    }
  }

  FrameState& top() { return frames_.back(); }
  Level& level() { return levels_[open_ - 1]; }

  bool open(bool array);
  bool close();
  bool scalar(Scalar kind, std::string_view bytes);
  bool key(std::string_view bytes);

  // Ends the read where the document is no jCal at all.
  bool fatal(std::u16string detail) {
    report(DiagnosticKind::JsonNotRead, input_.line(), {}, detail);
    fatal_ = true;
    return false;
  }
  // Leaves out the rest of the array open at the top (`skip` containers in all) with its frame.
  void skipRest(std::size_t skip) {
    skip_ = skip;
    frames_.pop_back();
  }

  void componentName(std::u16string name, bool cut);
  void openLevel(const SiDataTypeList& row, std::u16string_view name, bool outside);
  void closeLevel();
  void dropComponent(DiagnosticKind kind, std::u16string_view detail);

  void beginProperty();
  // `name` is upper case; the property keeps a copy in the buffer it reuses.
  void propertyName(const std::u16string& name, bool cut);
  void finishProperty();
  void drop(DiagnosticKind kind, std::u16string detail = {}) {
    if (property_.dropped) return;
    property_.dropped = true;
    property_.why = kind;
    property_.detail = std::move(detail);
  }
  void addValue(std::u16string text);
  // A scalar value added to the property's text as addValue(scalarText(...)) adds it, but
  // decoded in place: the common text value costs no string of its own.
  void appendScalar(Scalar kind, std::string_view bytes);
  // One part of a structured value or rule; false (property dropped) past the bound.
  bool countPart();
  std::u16string structuredText();
  std::u16string recurText();

  // The text of a scalar as an iCalendar value of the property's declared type.
  std::u16string scalarText(Scalar kind, std::string_view bytes);
  const std::u16string& wide(std::string_view bytes);
  // wide(bytes) upper-cased, in the same buffer.
  const std::u16string& upperWide(std::string_view bytes) {
    wide(bytes);
    for (char16_t& c : wide_) {
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - (u'a' - u'A'));
    }
    return wide_;
  }

  void levelRead();
  void report(DiagnosticKind kind, std::uint64_t line, std::u16string_view name, std::u16string_view detail = {});

  JsonInput& input_;
  SiFormatContext* context_;
  const SiJCalBounds& bounds_;
  std::vector<FrameState> frames_;
  std::vector<Level> levels_;
  std::size_t open_ = 1;  // levels in use; levels_[0] is the document's
  std::size_t outsideCalendar_ = kNone;  // the node of the document that holds outside components
  std::size_t depth_ = 0;
  std::size_t skip_ = 0;  // containers open inside a value being left out
  Property property_;
  SiValueConverter converter_;
  SiValueDataType types_;
  std::u16string wide_;
  std::exception_ptr failure_;
  bool fatal_ = false;
  bool tooDeep_ = false;
  bool cancelled_ = false;

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
};

bool Builder::open(bool array) {
  if (++depth_ > bounds_.maxDepth) {
    tooDeep_ = true;
    return false;
  }
  if (skip_ > 0) {
    ++skip_;
    return true;
  }
  FrameState& frame = top();
  switch (frame.kind) {
    case Frame::Document:
      if (!array) return fatal(u"the document is a JSON object, not a jCal array");
      frames_.push_back({Frame::Root});
      return true;
    case Frame::Root:
      if (!array) return fatal(u"the outermost array holds an object, neither a component nor components");
      frame.kind = Frame::Calendars;
      frames_.push_back({Frame::Component});
      return true;
    case Frame::Calendars:
    case Frame::Components:
      if (!array) {
        report(DiagnosticKind::NotJCal, input_.line(), {}, u"a component that is no array");
        skip_ = 1;
        return true;
      }
      frames_.push_back({Frame::Component});
      return true;
    case Frame::Component:
      if (array && (frame.stage == 1 || frame.stage == 2)) {
        // The stage moves on before the push, which may move the frames.
        const Frame inner = frame.stage++ == 1 ? Frame::Properties : Frame::Components;
        frames_.push_back({inner});
        return true;
      }
      if (frame.stage == 3) {
        report(DiagnosticKind::NotJCal, input_.line(), level().name, u"an element after the components");
        skip_ = 1;
        return true;
      }
      dropComponent(DiagnosticKind::NotJCal, frame.stage == 0 ? u"a component name that is no string"
                                                              : u"properties or components that are no array");
      skipRest(2);
      return true;
    case Frame::Properties:
      if (context_ != nullptr && context_->isCancelled()) {
        cancelled_ = true;
        return false;
      }
      if (!array) {
        report(DiagnosticKind::NotJCal, input_.line(), level().name, u"a property that is no array");
        skip_ = 1;
        return true;
      }
      frames_.push_back({Frame::Property});
      beginProperty();
      return true;
    case Frame::Property:
      if (frame.stage == 1 && !array) {
        frame.stage = 2;
        frames_.push_back({Frame::Parameters});
        return true;
      }
      if (frame.stage == 3) {
        if (property_.values >= bounds_.maxPropertyValues) {
          ++property_.valuesLeftOut;
          skip_ = 1;
          return true;
        }
        property_.parts.clear();
        property_.partCount = 0;
        frames_.push_back({array ? Frame::Structured : Frame::Recur});
        return true;
      }
      report(DiagnosticKind::NotJCal, property_.line, property_.name,
             frame.stage == 1 ? u"parameters that are no object" : u"a name or type that is no string");
      skipRest(2);
      return true;
    case Frame::Parameters:
      if (array) {
        frames_.push_back({Frame::ParameterValues});
        return true;
      }
      if (property_.parameterKept) {
        report(DiagnosticKind::NotJCal, property_.line, property_.name,
               property_.parameters.back().Name + u": a parameter value that is an object");
        property_.parameters.pop_back();
        property_.parameterKept = false;
      }
      skip_ = 1;
      return true;
    case Frame::Recur:
      if (array) {
        frames_.push_back({Frame::RecurList});
        return true;
      }
      drop(DiagnosticKind::NotJCal, u"an object inside a recurrence rule");
      skip_ = 1;
      return true;
    case Frame::ParameterValues:
      report(DiagnosticKind::NotJCal, property_.line, property_.name, u"a parameter value that is no string");
      skip_ = 1;
      return true;
    case Frame::Structured:
    case Frame::RecurList:
      drop(DiagnosticKind::NotJCal, u"an array or object inside a value");
      skip_ = 1;
      return true;
  }
  return true;
}

bool Builder::close() {
  --depth_;
  if (skip_ > 0) {
    --skip_;
    return true;
  }
  const FrameState frame = top();
  frames_.pop_back();
  switch (frame.kind) {
    case Frame::Component:
      if (frame.stage == 0) {
        report(DiagnosticKind::NotJCal, input_.line(), {}, u"a component without its name");
      } else {
        closeLevel();
      }
      break;
    case Frame::Property:
      if (frame.stage < 3) {
        report(DiagnosticKind::NotJCal, property_.line, property_.name, u"a property without its type");
      } else {
        finishProperty();
      }
      break;
    case Frame::Structured:
      if (!property_.dropped) addValue(structuredText());
      break;
    case Frame::Recur:
      if (!property_.dropped) addValue(recurText());
      break;
    default:
      break;
  }
  return true;
}

bool Builder::scalar(Scalar kind, std::string_view bytes) {
  if (skip_ > 0) return true;
  const bool cut = input_.takeCut();
  FrameState& frame = top();
  switch (frame.kind) {
    case Frame::Document:
      return fatal(u"the document is a single JSON value, not a jCal array");
    case Frame::Root:
      if (kind != Scalar::String) return fatal(u"the outermost array starts with neither a name nor a component");
      frame.kind = Frame::Component;
      componentName(upperAscii(wide(bytes)), cut);
      return true;
    case Frame::Calendars:
    case Frame::Components:
    case Frame::Properties:
      report(DiagnosticKind::NotJCal, input_.line(), level().name, u"a value where a component or property belongs");
      return true;
    case Frame::Component:
      if (frame.stage == 0 && kind == Scalar::String) {
        componentName(upperAscii(wide(bytes)), cut);
      } else if (frame.stage == 3) {
        report(DiagnosticKind::NotJCal, input_.line(), level().name, u"an element after the components");
      } else {
        dropComponent(DiagnosticKind::NotJCal, frame.stage == 0 ? u"a component name that is no string"
                                                                : u"properties or components that are no array");
        skipRest(1);
      }
      return true;
    case Frame::Property:
      if (frame.stage == 0 && kind == Scalar::String) {
        propertyName(upperWide(bytes), cut);
      } else if (frame.stage == 2 && kind == Scalar::String) {
        if (cut) drop(DiagnosticKind::ValueTooLong, u"the type");
        property_.typeName = wide(bytes);
        property_.declared = SiJCalValues::TypeOf(property_.typeName);
        frame.stage = 3;
      } else if (frame.stage == 3) {
        if (cut) drop(DiagnosticKind::ValueTooLong);
        if (kind == Scalar::Null) drop(DiagnosticKind::NotJCal, u"a value that is null");
        if (property_.values >= bounds_.maxPropertyValues) {
          ++property_.valuesLeftOut;
        } else if (!property_.dropped) {
          appendScalar(kind, bytes);
        }
      } else {
        report(DiagnosticKind::NotJCal, property_.line, property_.name,
               frame.stage == 1 ? u"parameters that are no object" : u"a name or type that is no string");
        skipRest(1);
      }
      return true;
    case Frame::Parameters:
    case Frame::ParameterValues: {
      if (!property_.parameterKept) return true;
      SiParameter& parameter = property_.parameters.back();
      if (cut) drop(DiagnosticKind::ValueTooLong, parameter.Name.str());
      if (kind == Scalar::Null) {
        report(DiagnosticKind::NotJCal, property_.line, property_.name, parameter.Name + u": a parameter value that is null");
      } else if (parameter.Values.size() >= bounds_.maxParameterValues) {
        ++property_.parametersLeftOut;
      } else {
        parameter.Values.push_back(SiText(kind == Scalar::String || kind == Scalar::Number ? std::u16string_view(wide(bytes))
                                          : kind == Scalar::True                           ? u"TRUE"
                                                                                           : u"FALSE"));
      }
      if (frame.kind == Frame::Parameters && parameter.Values.empty()) {
        property_.parameters.pop_back();
        property_.parameterKept = false;
      }
      return true;
    }
    case Frame::Structured:
    case Frame::RecurList:
      if (cut) drop(DiagnosticKind::ValueTooLong);
      if (kind == Scalar::Null) drop(DiagnosticKind::NotJCal, u"a part of a value that is null");
      if (frame.kind == Frame::RecurList && kind == Scalar::String && bytes.find(';') != std::string_view::npos) {
        drop(DiagnosticKind::NotJCal, u"a rule part holding ';'");
      }
      if (property_.dropped || !countPart()) return true;
      if (frame.kind == Frame::Structured) {
        property_.parts.emplace_back(std::u16string(), scalarText(kind, bytes));
      } else if (!property_.parts.empty()) {
        auto& [name, text] = property_.parts.back();
        if (!text.empty()) text += u',';
        text += name == u"UNTIL" && kind == Scalar::String ? SiJCalValues::ICalendarForm(wide(bytes))
                                                           : scalarText(kind, bytes);
      }
      return true;
    case Frame::Recur:
      if (cut) drop(DiagnosticKind::ValueTooLong);
      if (kind == Scalar::Null) drop(DiagnosticKind::NotJCal, u"a part of a rule that is null");
      if (property_.dropped || property_.parts.empty()) return true;
      // A ';' in a part's value would end the part in the rule's text.
      if (kind == Scalar::String && bytes.find(';') != std::string_view::npos) {
        drop(DiagnosticKind::NotJCal, u"a rule part holding ';'");
        return true;
      }
      if (property_.parts.back().first == u"UNTIL" && kind == Scalar::String) {
        property_.parts.back().second = SiJCalValues::ICalendarForm(wide(bytes));
      } else {
        property_.parts.back().second = scalarText(kind, bytes);
      }
      return true;
  }
  return true;
}

bool Builder::key(std::string_view bytes) {
  if (skip_ > 0) return true;
  const bool cut = input_.takeCut();
  if (cut) drop(DiagnosticKind::ValueTooLong, u"a name");
  FrameState& frame = top();
  if (frame.kind == Frame::Parameters) {
    property_.parameterKept = false;
    if (property_.parameters.size() >= bounds_.maxParameters) {
      ++property_.parametersLeftOut;
      return true;
    }
    SiParameter& parameter = property_.parameters.emplace_back();
    parameter.Name = SiText::name(upperWide(bytes));
    property_.parameterKept = true;
  } else if (frame.kind == Frame::Recur) {
    if (property_.dropped) return true;
    std::u16string name = upperAscii(wide(bytes));
    // The rule's text joins NAME=value parts with ';': a name holding a separator would read
    // back as other parts than the object held.
    if (name.empty() || name.find_first_of(u";=,") != std::u16string::npos) {
      drop(DiagnosticKind::NotJCal, u"a rule part whose name is no name");
      return true;
    }
    if (!countPart()) return true;
    property_.parts.emplace_back(std::move(name), std::u16string());
  }
  return true;
}

void Builder::componentName(std::u16string name, bool cut) {
  FrameState& frame = top();
  if (cut) {
    dropComponent(DiagnosticKind::ValueTooLong, u"its name");
    skipRest(1);
    return;
  }
  bool found = false;
  const SiDataTypeList& row = SiFindRow(level().list, name, found);
  if (found && row.children != nullptr) {
    // A calendar of the file's own ends a run of components outside any.
    if (open_ == 1) outsideCalendar_ = kNone;
    openLevel(row, name, false);
    frame.stage = 1;
    return;
  }
  bool inCalendar = false;
  const SiDataTypeList& calendarRow = SiFindRow(aSiVCalendarList, name, inCalendar);
  if (open_ == 1 && inCalendar && calendarRow.children != nullptr) {
    report(DiagnosticKind::OutsideCalendar, input_.line(), name);
    openLevel(calendarRow, name, true);
    frame.stage = 1;
    return;
  }
  report(DiagnosticKind::UnknownComponent, input_.line(), name);
  skipRest(1);
}

void Builder::openLevel(const SiDataTypeList& row, std::u16string_view name, bool outside) {
  if (levels_.size() <= open_) levels_.emplace_back();
  Level& next = levels_[open_++];
  next.name = SiText::name(name);
  next.list = row.children;
  next.nodes.clear();
  next.line = input_.line();
  next.outside = outside;
}

void Builder::closeLevel() {
  assert(open_ > 1 && "a component closes that was never opened");
  Level& done = levels_[--open_];
  SiiCalendarProperty node;
  node.Name = SiText::name(u"BEGIN");
  node.ValueText = done.name;
  node.Value = Any(SiPropertySequence(std::move(done.nodes)));
  done.nodes = {};
  std::vector<SiiCalendarProperty>& parent = level().nodes;
  if (done.outside) {
    if (outsideCalendar_ == kNone) {
      SiiCalendarProperty calendar;
      calendar.Name = SiText::name(u"BEGIN");
      calendar.ValueText = SiText::name(u"VCALENDAR");
      calendar.Value = Any(SiPropertySequence());
      parent.push_back(std::move(calendar));
      outsideCalendar_ = parent.size() - 1;
    }
    parent[outsideCalendar_].children()->vector().push_back(std::move(node));
  } else {
    parent.push_back(std::move(node));
  }
  levelRead();
}

void Builder::dropComponent(DiagnosticKind kind, std::u16string_view detail) {
  const FrameState& frame = top();
  std::u16string name;
  if (frame.stage > 0) {
    name = level().name.str();
    --open_;  // its level goes with what it held
  }
  report(kind, input_.line(), name, detail);
}

void Builder::beginProperty() {
  Property& p = property_;
  p.row = nullptr;
  p.name.clear();
  p.line = input_.line();
  p.parameters.clear();
  p.parameterKept = false;
  p.parametersLeftOut = 0;
  p.typeName.clear();
  p.declared = 0;
  p.text.clear();
  p.values = 0;
  p.valuesLeftOut = 0;
  p.parts.clear();
  p.partCount = 0;
  p.dropped = false;
  p.detail.clear();
}

void Builder::propertyName(const std::u16string& name, bool cut) {
  if (cut) {
    report(DiagnosticKind::ValueTooLong, property_.line, {}, u"a property name");
    skipRest(1);
    return;
  }
  bool found = false;
  const SiDataTypeList& named = SiFindRow(level().list, name, found);
  // Inside an event or a task a property the grammar does not name is kept verbatim.
  const bool verbatim = !found && SiKeepsOtherProperties(level().list) && SiIsOtherProperty(name);
  const SiDataTypeList& row = verbatim ? aSiEmptyRow : named;
  if ((!found && !verbatim) || row.children != nullptr) {
    report(DiagnosticKind::UnknownProperty, property_.line, name);
    skipRest(1);
    return;
  }
  property_.row = &row;
  property_.name.assign(name);
  top().stage = 1;
}

void Builder::addValue(std::u16string text) {
  Property& p = property_;
  if (p.values > 0) p.text += u',';
  p.text += text;
  ++p.values;
}

void Builder::appendScalar(Scalar kind, std::string_view bytes) {
  Property& p = property_;
  if (kind == Scalar::String &&
      (isTimeType(p.declared) || (p.declared == SiValueType::Period && !isDuration(wide(bytes))))) {
    addValue(scalarText(kind, bytes));
    return;
  }
  if (p.values > 0) p.text += u',';
  ++p.values;
  switch (kind) {
    case Scalar::True:
      p.text += u"TRUE";
      return;
    case Scalar::False:
      p.text += u"FALSE";
      return;
    case Scalar::Null:
      return;
    case Scalar::Number:
    case Scalar::String:
      break;
  }
  // UTF-8 never takes fewer bytes than UTF-16 units: the text grows by at most bytes.size().
  const std::size_t at = p.text.size();
  p.text.resize(at + bytes.size());
  char16_t* end = utf8::decodeTo(p.text.data() + at, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  p.text.resize(static_cast<std::size_t>(end - p.text.data()));
}

bool Builder::countPart() {
  if (++property_.partCount <= bounds_.maxValueParts) return true;
  drop(DiagnosticKind::TooManyValues, u"parts of one value beyond " + fromUtf8(std::to_string(bounds_.maxValueParts)));
  return false;
}

// RFC 7265 3.6.9: a period is [start, end or duration]; 3.4.1.2, 3.4.1.3: GEO and
// REQUEST-STATUS are arrays of the parts the text form separates by ';'.
std::u16string Builder::structuredText() {
  std::u16string out;
  const bool period = property_.declared == SiValueType::Period;
  for (std::size_t i = 0; i < property_.parts.size(); ++i) {
    const std::u16string& part = property_.parts[i].second;
    if (i > 0) out += period ? u'/' : u';';
    out += period && !isDuration(part) ? SiJCalValues::ICalendarForm(part) : part;
  }
  return out;
}

// RFC 7265 3.6.10: the rule's parts in the object's order, NAME=value, a list joined by ','.
std::u16string Builder::recurText() {
  std::u16string out;
  for (const auto& [name, value] : property_.parts) {
    if (!out.empty()) out += u';';
    out.append(name).append(u"=").append(value);
  }
  return out;
}

std::u16string Builder::scalarText(Scalar kind, std::string_view bytes) {
  switch (kind) {
    case Scalar::True:
      return u"TRUE";
    case Scalar::False:
      return u"FALSE";
    case Scalar::Null:
      return {};
    case Scalar::Number:
      return wide(bytes);
    case Scalar::String:
      break;
  }
  if (isTimeType(property_.declared) || (property_.declared == SiValueType::Period && !isDuration(wide(bytes)))) {
    return SiJCalValues::ICalendarForm(wide(bytes), property_.declared == SiValueType::UtcOffset);
  }
  return wide(bytes);
}

const std::u16string& Builder::wide(std::string_view bytes) {
  wide_.resize(bytes.size());
  char16_t* end = utf8::decodeTo(wide_.data(), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  wide_.resize(static_cast<std::size_t>(end - wide_.data()));
  return wide_;
}

void Builder::finishProperty() {
  Property& p = property_;
  if (p.dropped) {
    report(p.why, p.line, p.name, p.detail);
    return;
  }
  if (p.valuesLeftOut > 0) {
    report(DiagnosticKind::TooManyValues, p.line, p.name, fromUtf8(std::to_string(p.valuesLeftOut) + " left out"));
  }
  if (p.parametersLeftOut > 0) {
    report(DiagnosticKind::TooManyParameters, p.line, p.name, fromUtf8(std::to_string(p.parametersLeftOut) + " left out"));
  }
  // The type element names the value type; one other than the default travels as VALUE, as
  // in the text form, unless the file gave a VALUE parameter of its own.
  bool hasValue = false;
  for (const SiParameter& parameter : p.parameters) hasValue = hasValue || parameter.Name == u"VALUE";
  const bool unknown = p.declared == 0 && (p.typeName.empty() || upperAscii(p.typeName) == u"UNKNOWN");
  if (!hasValue && !unknown && p.declared != p.row->defaultType) {
    // A property kept verbatim has its VALUE first, where the programs that write one put it.
    const auto at = p.row == &aSiEmptyRow ? p.parameters.begin() : p.parameters.end();
    p.parameters.insert(at, {SiText::name(u"VALUE"), {SiText::name(upperAscii(p.typeName))}});
  }
  const std::uint16_t type =
      types_.GetDataType(*p.row, std::span<const SiParameter>(p.parameters.data(), p.parameters.size()));
  SiiCalendarProperty& node = level().nodes.emplace_back();
  node.Name = SiText::name(p.name);
  node.ValueText = SiText(p.text);
  if (!SiValueDataType::isTextType(type)) {
    converter_.initConverter(p.text, type);
    if (type == SiValueType::Date || type == SiValueType::DateTime) {
      node.Value = converter_.convertTime(type, SiZoneParameter(p.parameters), SiIsTimeListProperty(node.Name));
    } else {
      node.Value = converter_.convertValue(type);
    }
    if (converter_.malformed()) report(DiagnosticKind::MalformedValue, p.line, p.name, p.text);
  }
  if (!p.parameters.empty()) node.Parameters = SiCompactVector<SiParameter>(std::move(p.parameters));
  p.parameters.clear();
}

void Builder::levelRead() {
  if (context_ == nullptr) return;
  // A veto means nothing for a component read (no record is concerned); anything else a
  // listener raises passes through and ends the read.
  try {
    context_->LevelRead();
  } catch (const ScheduleProcessRecordVetoException&) {
  }
}

void Builder::report(DiagnosticKind kind, std::uint64_t line, std::u16string_view name, std::u16string_view detail) {
  if (context_ == nullptr) return;
  SiDiagnostic d;
  d.Line = line;
  d.Kind = kind;
  d.Name = diagnosticExcerpt(name);
  d.Detail = diagnosticExcerpt(detail);
  ReportTo(context_, d);
}

bool Builder::finish(const rapidjson::ParseResult& result, SiPropertySequence& output) {
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  bool whole = !result.IsError();
  if (tooDeep_) {
    report(DiagnosticKind::JsonTooDeep, input_.line(), {},
           u"arrays and objects nested beyond " + fromUtf8(std::to_string(bounds_.maxDepth)) + u": read no further");
  } else if (result.IsError() && !fatal_ && !cancelled_) {
    report(DiagnosticKind::JsonNotRead, input_.line(), {},
           fromUtf8(std::string(rapidjson::GetParseError_En(result.Code())) + " (at byte " +
                    std::to_string(result.Offset()) + "): read no further"));
  }
  if (cancelled_) whole = true;
  // What is open is closed with what it holds, as the text reader closes a component whose END
  // never came. A cancel keeps only what was whole: the calendar, not the component in it
  // that was being read.
  while (open_ > 1) {
    if (cancelled_ && level().name != u"VCALENDAR") {
      --open_;
      continue;
    }
    if (!cancelled_) report(DiagnosticKind::ComponentLeftOpen, level().line, level().name);
    closeLevel();
  }
  levelRead();
  output = SiPropertySequence(std::move(levels_[0].nodes));
  return whole;
}

}  // namespace

bool SiJCalReader::Read(const Reference<XInputStream>& input, SiPropertySequence& output, SiFormatContext* context,
                        const SiJCalBounds& bounds) {
  if (context != nullptr) context->ReadStarted();
  JsonInput stream(input, bounds.maxStringBytes);
  Builder builder(stream, context, bounds);
  rapidjson::Reader reader;
  constexpr unsigned kFlags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag;
  const rapidjson::ParseResult result = reader.Parse<kFlags>(stream, builder);
  const bool whole = builder.finish(result, output);
  if (whole && context != nullptr) context->ReadFinished();
  return whole;
}

}  // namespace si
