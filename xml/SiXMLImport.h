// The XML import: an XML iCalendar document read into a property tree.
//
// SiRealXMLImport::Read lets the SAX parser service parse the stream into a SiXMLImport (a
// document handler). The handler matches element names, lower-cased and mapped through
// SiXMLMapper, against the component grammar level by level, and hands each finished node to
// a worker thread (SiXMLImportThread) that assembles the nested tree in arrival order. Only
// what the grammar allows at its place enters the tree:
// - a component element the grammar does not allow is skipped with everything inside it;
// - a property element the grammar does not allow is dropped, and nothing inside a property
//   element is taken for an element of its own;
// - elements no table maps are transparent (their children are read as if they stood in
//   their place); the document element "iCalendar" is accepted at the top only.
// Each dropped element is reported to the service's diagnostics sink with its line.
//
// RFC 6321 documents (xCal, the namespace "urn:ietf:params:xml:ns:icalendar-2.0") are read
// too: their "properties" and "components" wrappers are transparent, a property's value comes
// from its value elements ("text", "date-time", "recur" with its parts, ...; several joined by
// commas) in iCalendar form (dates without '-' and ':', booleans in capitals, GEO's latitude
// and longitude joined by ';'; text, address, URI and unknown values plain, escaped here as
// the text form would carry them), its parameters from its "parameters" element (named by
// their iCalendar names, "delegated-from"; the older XML names are taken too), and a value
// element whose type is not the property's default adds a VALUE parameter after the others.
//
// Values: element text is iCalendar value text with its escapes (what the export writes), so
// it is unescaped once, as the text reader resolves escapes, and converted by its value type;
// attribute values are parameter values, taken raw. The categories of a "categories" element
// are its "item" children joined by commas, or its own text when it has no items (as the older
// xCal drafts write them). The calendar attributes prodid, version, method and calscale become
// the calendar's first properties.
//
// Threads: the parser delivers every event on the caller's thread; the worker only takes
// entries from the queue. The worker always ends: at the end of the document (whether or not
// the outermost level was closed) and on every abnormal exit, when it is told to unwind every
// open level; Read joins it before the importer is released. No thread outlives a Read.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/SiValueConverter.h"
#include "engine/SiValueDataType.h"
#include "engine/SiiCalendarProperty.h"
#include "engine/SiFormatContext.h"
#include "platform/InputLimits.h"
#include "platform/Interface.h"
#include "platform/Sax.h"
#include "platform/Services.h"
#include "platform/Thread.h"
#include "xml/SiXMLMapper.h"

namespace si {

// The kinds of queue entries.
namespace SiXMLEntry {
inline constexpr std::uint16_t Unwind = 1;    // ends every open level: the worker returns
inline constexpr std::uint16_t End = 2;       // closes the level being read
inline constexpr std::uint16_t Open = 3;      // "BEGIN" node: opens a child level
inline constexpr std::uint16_t Close = 4;     // closes the level being read
inline constexpr std::uint16_t Property = 5;  // a finished node for the level being read
}  // namespace SiXMLEntry

// The value type a property kept verbatim travels to the worker with (no value type has this
// bit): its text is taken as it stands, unconverted and with its escapes.
inline constexpr std::uint16_t kVerbatimValue = 0x8000;

class SiXMLImportThread {
 public:
  // Entries put in one go (one lock, one semaphore signal), so that the worker wakes once
  // per batch rather than once per node.
  static constexpr std::size_t kBatch = 512;
  // A batch is handed on early once its texts hold this many characters.
  static constexpr std::size_t kBatchText = std::size_t{1} << 16;
  // Emptied batches kept for reuse; more are freed, and so is the text buffer of a batch that
  // grew past kKeptText (one very long value).
  static constexpr std::size_t kSpareBatches = 4;
  static constexpr std::size_t kKeptText = 4 * kBatchText;

  // Fills `*result` when the outermost level ends.
  explicit SiXMLImportThread(SiPropertySequence* result);
  ~SiXMLImportThread();  // terminate and join
  SiXMLImportThread(const SiXMLImportThread&) = delete;
  SiXMLImportThread& operator=(const SiXMLImportThread&) = delete;

  // Starts the worker. False when it runs already.
  bool create();
  // Queues one entry (held back until a batch is full or flush() is called): the node the
  // worker makes of `name`, `valueText` and `parameters`. For a property (kind 5) `valueType`
  // is the value type its text converts to: the worker resolves the text's escapes and
  // converts it, so that the parser's thread only parses. The texts are copied into the batch
  // as they stand; the worker makes the node's strings.
  void put(std::uint16_t kind, std::u16string_view name, std::u16string_view valueText,
           SiCompactVector<SiParameter>&& parameters, std::uint16_t valueType = 0);
  // The same for a node made by the caller (its Value is not taken).
  void setProperty(SiiCalendarProperty node, std::uint16_t kind, std::uint16_t valueType = 0);
  // Hands every held-back entry to the worker.
  void flush();
  // After every entry queued so far, tells the worker to unwind every open level; safe to
  // call twice. The worker ends once it has taken what came before.
  void finish();
  // Tells the worker to unwind every open level and asks it to stop at once, leaving what is
  // still queued; safe to call twice.
  void terminate();
  // Waits until the worker has ended; then raises what it failed with (out of memory).
  void join();

  // The worker's level reader: takes entries up to the end of the level and puts the nodes
  // collected into `target`. False when asked to stop before the level started.
  bool read(SiPropertySequence& target);
  void run(std::stop_token stop);

  // A property whose typed value the worker found malformed (SiValueConverter::convertValue):
  // its node keeps the text and no Value. The worker notes them in order; the caller reports
  // them after join(), on its own thread.
  struct Malformed {
    SiText name;
    SiText excerpt;  // the start of the value text
  };
  [[nodiscard]] const std::vector<Malformed>& malformed() const noexcept { return malformed_; }

 private:
  struct Entry {
    std::uint16_t kind = 0;
    std::uint16_t valueType = 0;
    std::size_t nameLength = 0;
    std::size_t at = 0;           // where the name starts in the batch's text; the value follows it
    std::size_t valueLength = 0;
    SiCompactVector<SiParameter> parameters;
  };
  // Entries and their texts travel together: one buffer of characters per batch instead of
  // two strings per entry, made into the node's strings on the worker.
  struct Batch {
    std::vector<Entry> entries;
    std::u16string text;
    void clear() noexcept {
      entries.clear();
      text.clear();
    }
  };
  // The next entry; valid, with the batch's text, until the next call.
  Entry& take();
  // Sets the node's text from an element's text (its escapes resolved) and converts it to its
  // value type.
  void convert(SiiCalendarProperty& node, std::u16string_view valueText, std::uint16_t valueType);
  void sendUnwind();

  Thread thread_;
  Mutex mutex_;
  Semaphore available_{0};
  // Batches travel whole: the parser's thread hands over its buffers and takes emptied ones
  // back, so that no entry is moved between vectors on either side.
  std::deque<Batch> queue_;    // guarded by mutex_: batches in the order put
  std::vector<Batch> spare_;   // guarded by mutex_: emptied batches, kept for their buffers
  Batch pending_;              // the caller's thread only
  Batch batch_;                // the worker only: the batch being taken
  std::size_t taken_ = 0;        // the worker only: entries of batch_ handed out
  SiValueConverter converter_;   // the worker only
  SiPropertySequence* result_;   // the worker only, until it ends
  std::stop_token stop_;         // the worker only
  bool unwinding_ = false;       // the worker only
  bool unwindSent_ = false;      // the caller's thread only
  std::exception_ptr failure_;   // written by the worker, read after join
  std::vector<Malformed> malformed_;  // written by the worker, read after join
};

class SiXMLImport : public ImplHelper<XExtendedDocumentHandler>, public SiValueDataType {
 public:
  // Its bounds: kMaxXmlValueLength (a longer property text drops its property with a
  // ValueTooLong diagnostic; setMaxValueLength lowers it) and kMaxXmlKnownNames
  // (platform/InputLimits.h).

  // `service` (not owned, may be null) gives the cancel flag, the listeners and the sink.
  explicit SiXMLImport(SiFormatContext* service);
  void setMaxValueLength(std::size_t characters) noexcept { maxValueLength_ = characters; }
  ~SiXMLImport() override;

  void startDocument() override;
  void endDocument() override;
  void startElement(const std::u16string& name, const Reference<XAttributeList>& attributes) override;
  void endElement(const std::u16string& name) override;
  void characters(const std::u16string& text) override;
  void ignorableWhitespace(const std::u16string&) override {}
  void processingInstruction(const std::u16string&, const std::u16string&) override {}
  void setDocumentLocator(const Reference<XLocator>& locator) override { locator_ = locator; }
  void startCDATA() override {}
  void endCDATA() override {}
  void comment(const std::u16string&) override {}
  void allowLineBreak() override {}
  void unknown(const std::u16string&) override {}

  // The row of the current list named exactly `name`, with `found` set; else the empty row.
  const SiDataTypeList& checkInDataList(const std::u16string& name, bool& found) const;
  // Builds a node and queues it with `kind`.
  void setICalendarElement(std::u16string name, std::u16string valueText, std::vector<SiParameter> parameters,
                           Any value, std::uint16_t kind);

  // Ends the worker (unwinding what is open) and joins it; afterwards the result is final.
  // Safe to call more than once; raises what the worker failed with.
  void finish();
  // Ends and joins the worker without raising; for abnormal exits.
  void stopWorker() noexcept;
  [[nodiscard]] SiPropertySequence takeResult() { return std::move(result_); }

 protected:
  SiFormatContext* service_;

 private:
  // Transparent: an element no table maps, its children read as if they stood in its place.
  // Inert: an element whose content is not read as elements (inside a property, or a property
  // the grammar does not allow here); its end emits nothing.
  // The RFC 6321 frames inside a property: its "parameters" element, one parameter, a value
  // element ("text", "date-time", "recur", ...) and a part of a structured value ("freq" in a
  // "recur", "start" in a "period").
  enum class Frame : std::uint8_t {
    Transparent, Document, Component, Property, Categories, Item, Inert,
    Parameters, Parameter, Value, ValuePart,
  };

  // What an element name stands for: worked out once per distinct name of a document (the
  // names repeat from record to record), with the grammar row it was last found in.
  struct ElementName {
    std::u16string iCalName;  // the iCalendar name; empty when the name does not map
    bool maps = false;        // a table or the extension rule maps it
    bool component = false;   // kind "structur"
    bool categories = false;  // kind "itemelements"
    bool item = false;        // maps to "ITEM"
    bool xCalWrapper = false;  // RFC 6321's "properties" or "components"
    const SiDataTypeList* list = nullptr;  // the list `row` was looked up in
    const SiDataTypeList* row = nullptr;   // null: not looked up yet
    bool found = false;
  };
  // The mapping of the element name `name` (as written, any case).
  ElementName& elementName(const std::u16string& name);
  // The grammar row of `element` in the current list, `found` set as SiFindRow sets it.
  const SiDataTypeList& rowOf(ElementName& element, bool& found);
  // The parameter name of the attribute `name` (as written); null when it is left out.
  const SiText* parameterName(std::u16string_view name);
  void startComponent(const SiDataTypeList& row, const std::u16string& name,
                      const Reference<XAttributeList>& attributes);
  void collectParameters(const Reference<XAttributeList>& attributes);
  // Queues a property; the texts are copied into the worker's batch.
  void emitProperty(std::u16string_view name, std::u16string_view valueText, std::vector<SiParameter>&& parameters);
  // One component read, told to the context (a veto of it is dropped).
  void levelRead();
  // RFC 6321 (xCal): the frames inside a property element.
  void startXCal(Frame parent, const std::u16string& name);
  void endXCal(Frame frame);
  [[nodiscard]] std::u16string xCalValueText();
  void report(DiagnosticKind kind, const std::u16string& name, const std::u16string& detail = {});
  // `name` lower-cased, in a buffer reused from call to call.
  const std::u16string& lower(const std::u16string& name);

  const SiDataTypeList* currentList_ = nullptr;
  std::vector<const SiDataTypeList*> listStack_;
  SiPropertySequence result_;
  std::unique_ptr<SiXMLImportThread> worker_;
  std::u16string currentName_;
  const SiDataTypeList* currentRow_ = nullptr;  // the grammar row of currentName_
  bool verbatim_ = false;  // currentName_ is a property kept verbatim (SiKeepsOtherProperties)
  std::u16string buffer_;
  std::vector<SiParameter> parameters_;
  std::vector<std::u16string> categoryItems_;
  // What each open element is; elements inside a skipped component are only counted.
  std::vector<Frame> frames_;
  std::uint32_t skipDepth_ = 0;
  Reference<XLocator> locator_;
  std::u16string lowered_;
  ElementName unknownElement_;  // the answer for a name past kMaxXmlKnownNames
  // Names are short: FNV-1a over their code units, inline, looked up by view (no string is
  // made for a name already known).
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view name) const noexcept {
      std::uint64_t h = 14695981039346656037ULL;
      for (const char16_t c : name) h = (h ^ c) * 1099511628211ULL;
      return static_cast<std::size_t>(h);
    }
  };
  std::unordered_map<std::u16string, ElementName, NameHash, std::equal_to<>> elementNames_;
  // Attribute name -> parameter name; an empty parameter name: the attribute is left out.
  std::unordered_map<std::u16string, SiText, NameHash, std::equal_to<>> parameterNames_;
  SiText unknownParameter_;  // the answer for a name past kMaxXmlKnownNames
  // RFC 6321: set when the document element is in its namespace; the values, the parameter and
  // the value element being read.
  bool xCal_ = false;
  std::vector<std::u16string> xCalValues_;
  SiParameter xCalParameter_;
  bool xCalParameterMapped_ = false;
  bool xCalValueInParameter_ = false;
  std::u16string xCalValueKind_;
  std::u16string xCalValueText_;
  std::u16string xCalPartName_;
  std::u16string xCalPartText_;
  std::vector<std::pair<std::u16string, std::u16string>> xCalParts_;
  bool finished_ = false;
  std::size_t maxValueLength_ = kMaxXmlValueLength;
  bool valueTooLong_ = false;  // the text since the last start tag passed maxValueLength_
};

class SiRealXMLImport : public SiXMLImport {
 public:
  enum Result : std::int32_t {
    Done = 0,
    ParseError = 1,  // malformed or refused XML (SAXParseException)
    SaxError = 2,    // a SAX error, the cancel request among them
    IoError = 3,     // the input stream failed
    NoParser = 4,    // the service manager offers no "com.kel.vorn.xml.sax.Parser"
  };

  using SiXMLImport::SiXMLImport;

  // Parses `input` with a parser made by `serviceManager` and, when it succeeds, replaces
  // `tree` by what was read; on any failure `tree` stays as it was and `*message` (when given)
  // says why. Exceptions other than the SAX and I/O ones pass through, the worker joined.
  static std::int32_t Read(const Reference<XInputStream>& input, SiPropertySequence& tree, SiFormatContext* service,
                           const Reference<XMultiServiceFactory>& serviceManager, std::u16string* message = nullptr);
};

}  // namespace si
