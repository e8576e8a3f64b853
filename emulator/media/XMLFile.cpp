// The streaming XML reader: a byte-at-a-time state machine over a byte source.
#include "media/XMLFile.h"

#include <string_view>
#include <utility>

#include "ZVK/PlatformTools.h"
#include "media/VirtualFile.h"
#include "media/ZVNFile.h"

namespace zelvane {

XMLVisitor::~XMLVisitor() = default;
bool XMLVisitor::instruction(const zvnstring&) { return true; }
bool XMLVisitor::startElement(const zvnstring&) { return true; }
bool XMLVisitor::endElement(const zvnstring&) { return true; }
bool XMLVisitor::emptyElement(const zvnstring&) { return true; }
bool XMLVisitor::attributes(const XMLAttributeList&) { return true; }
bool XMLVisitor::text(const zvnstring&) { return true; }
bool XMLVisitor::error(const zvnstring&, uint64_t) { return true; }

namespace {

enum State {
  kBetweenMarkup = 0,
  kInstruction = 1,
  kAfterOpen = 2,  // just after '<'
  kEndTag = 3,
  kAttributeName = 6,
  kInStartTag = 7,
  kQuotedValue = 8,
  kText = 9,
  kComment = 10,
};

enum TagKind { kNormalTag = 4, kSelfClosing = 5 };

bool isBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isQuote(uint8_t c) { return c == '"' || c == '\''; }

// The longest reference looked for: "&#x10FFFF;" with a few leading zeros.
constexpr size_t kLongestReference = 16;

void appendUtf8(zvnstring& text, uint32_t code) {
  if (code < 0x80) {
    text.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    text.push_back(static_cast<char>(0xC0 | code >> 6));
    text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    text.push_back(static_cast<char>(0xE0 | code >> 12));
    text.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    text.push_back(static_cast<char>(0xF0 | code >> 18));
    text.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The character a reference's name stands for ("amp", "#38", "#x26"), appended as UTF-8;
// false for a name that is no reference: unknown, without digits, or beyond the last
// character or among the surrogates. "#0" is the zero byte, as a writer saves it.
bool appendReferenced(zvnstring& text, std::string_view name) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& [entity, character] : kEntities) {
    if (name != entity) continue;
    text.push_back(character);
    return true;
  }
  if (name.size() < 2 || name[0] != '#') return false;
  const bool hex = name[1] == 'x';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty()) return false;
  uint32_t code = 0;
  for (const char c : digits) {
    uint32_t digit = 0;
    if (c >= '0' && c <= '9')
      digit = static_cast<uint32_t>(c - '0');
    else if (hex && c >= 'a' && c <= 'f')
      digit = static_cast<uint32_t>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F')
      digit = static_cast<uint32_t>(c - 'A' + 10);
    else
      return false;
    code = code * (hex ? 16 : 10) + digit;
    if (code > 0x10FFFF) return false;
  }
  if (code >= 0xD800 && code <= 0xDFFF) return false;
  appendUtf8(text, code);
  return true;
}

// A value or a line as it was meant: the five predefined entities and the character
// references, decimal and hexadecimal, become the characters they stand for. A '&' that
// starts no reference (a file's bare ampersand, a name this reader does not know, a
// number that is no character) stays as written, so that what an older file said before
// references were read reads the same.
zvnstring decoded(const zvnstring& raw) {
  if (raw.find('&') == zvnstring::npos) return raw;
  zvnstring text;
  text.reserve(raw.size());
  for (size_t at = 0; at < raw.size();) {
    if (raw[at] == '&') {
      const size_t end = raw.find(';', at + 1);
      if (end != zvnstring::npos && end - at <= kLongestReference &&
          appendReferenced(text, std::string_view(raw).substr(at + 1, end - at - 1))) {
        at = end + 1;
        continue;
      }
    }
    text.push_back(raw[at++]);
  }
  return text;
}

// One parse: the state, the token being collected and the tag being read.
class Parser {
 public:
  Parser(XMLVisitor& visitor, XMLAttributeList& attributes, size_t capacity)
      : visitor_(visitor), attributes_(attributes), capacity_(capacity) {
    token_.reserve(capacity < 4096 ? capacity : 4096);
  }

  void feed(uint8_t c, uint64_t offset) {
    switch (state_) {
      case kBetweenMarkup: return betweenMarkup(c, offset);
      case kText: return text(c, offset);
      case kAfterOpen: return afterOpen(c, offset);
      case kEndTag: return endTag(c, offset);
      case kInstruction: return instruction(c, offset);
      case kComment: return comment(c);
      case kAttributeName: return attributeName(c, offset);
      case kInStartTag: return inStartTag(c, offset);
      case kQuotedValue: return quotedValue(c, offset);
    }
  }

 private:
  void betweenMarkup(uint8_t c, uint64_t offset) {
    if (c == '<') {
      state_ = kAfterOpen;
    } else if (!isBlank(c)) {
      elementName_.clear();
      append(c, offset);
      state_ = kText;
    }
  }

  void text(uint8_t c, uint64_t offset) {
    if (c == '\n' || c == '<') {
      visitor_.text(decoded(token_));
      finish();
      if (c == '<') state_ = kAfterOpen;
    } else {
      append(c, offset);
    }
  }

  void afterOpen(uint8_t c, uint64_t offset) {
    switch (c) {
      case ' ':
      case '\t':
        takeElementName();
        state_ = kAttributeName;
        break;
      case '-':
        append(c, offset);
        if (token_ == "!--") {
          finish();
          state_ = kComment;
        }
        break;
      case '/':
        if (token_.empty()) {
          state_ = kEndTag;
        } else {
          takeElementName();
          tagKind_ = kSelfClosing;
          state_ = kInStartTag;
        }
        break;
      case '>':
        visitor_.startElement(token_);
        finish();
        break;
      case '?':
        state_ = kInstruction;
        break;
      default:
        append(c, offset);
    }
  }

  void endTag(uint8_t c, uint64_t offset) {
    if (c == '>') {
      visitor_.endElement(token_);
      finish();
    } else {
      append(c, offset);
    }
  }

  void instruction(uint8_t c, uint64_t offset) {
    if (c == '>') {
      visitor_.instruction(token_);
      finish();
    } else if (c == '<') {
      visitor_.error("Instruction not closed", offset);
    } else if (c != '?') {
      append(c, offset);
    }
  }

  // Only the last three bytes matter: the comment ends at the first "-->".
  void comment(uint8_t c) {
    if (c != '-' && c != '>') {
      token_.clear();
      return;
    }
    token_.push_back(static_cast<char>(c));
    if (token_.size() > 3) token_.erase(0, token_.size() - 3);
    if (token_ == "-->") finish();
  }

  void attributeName(uint8_t c, uint64_t offset) {
    if (c == '=') {
      append(c, offset);
      state_ = kInStartTag;
    } else if (c == '/') {
      tagKind_ = kSelfClosing;
      state_ = kInStartTag;
    } else if (c == '>') {
      closeStartTag();
    } else if (isQuote(c)) {
      visitor_.error("Missing equal sign", offset + 1);
    } else if (!isBlank(c)) {
      append(c, offset);
    }
  }

  void inStartTag(uint8_t c, uint64_t offset) {
    if (isQuote(c)) {
      quote_ = c;
      state_ = kQuotedValue;
    } else if (c == '/') {
      tagKind_ = kSelfClosing;
    } else if (c == '<') {
      visitor_.error("Tag not closed", offset);
    } else if (c == '>') {
      closeStartTag();
    } else if (!isBlank(c)) {
      append(c, offset);
    }
  }

  void quotedValue(uint8_t c, uint64_t offset) {
    if (c == quote_) {
      const size_t equal = token_.find('=');
      if (equal != zvnstring::npos)
        attributes_.emplace_back(token_.substr(0, equal), decoded(token_.substr(equal + 1)));
      clear();
      state_ = kInStartTag;
    } else if (c != '\r') {
      append(c, offset);
    }
  }

  void closeStartTag() {
    if (tagKind_ == kSelfClosing)
      visitor_.emptyElement(elementName_);
    else
      visitor_.startElement(elementName_);
    visitor_.attributes(attributes_);
    finish();
  }

  void takeElementName() {
    elementName_ = token_;
    clear();
  }

  // Bytes beyond the capacity are dropped; the first one dropped is reported.
  void append(uint8_t c, uint64_t offset) {
    if (token_.size() + 1 < capacity_) {
      token_.push_back(static_cast<char>(c));
    } else if (!overflowReported_) {
      visitor_.error("Token too long", offset);
      overflowReported_ = true;
    }
  }

  void clear() {
    token_.clear();
    overflowReported_ = false;
  }

  void finish() {
    state_ = kBetweenMarkup;
    attributes_.clear();
    tagKind_ = kNormalTag;
    clear();
  }

  XMLVisitor& visitor_;
  XMLAttributeList& attributes_;
  const size_t capacity_;
  State state_ = kBetweenMarkup;
  TagKind tagKind_ = kNormalTag;
  uint8_t quote_ = '"';  // the one that opened the value being read
  zvnstring token_;
  zvnstring elementName_;
  bool overflowReported_ = false;
};

}  // namespace

XMLFile::XMLFile() = default;

XMLFile::~XMLFile() = default;

bool XMLFile::open(const zvnstring& path) {
  if (!isRegularFile(path)) return false;
  // The new file replaces the owned one, so the source must not keep pointing at it.
  if (source_ == ownedFile_.get()) {
    source_ = nullptr;
    size_ = 0;
  }
  ownedFile_ = std::make_unique<ZVNFile>(path);
  if (!ownedFile_->isOpen()) return false;
  source_ = ownedFile_.get();
  size_ = source_->size();
  byteCount_ = 0;
  return true;
}

bool XMLFile::open(VirtualFile* source) {
  if (!source || !source->isOpen()) return false;
  source_ = source;
  size_ = source->size();
  byteCount_ = 0;
  return true;
}

bool XMLFile::parse(XMLVisitor* visitor, size_t tokenCapacity) {
  if (!visitor) return false;
  attributeList_.clear();
  attributeList_.reserve(16);
  Parser parser(*visitor, attributeList_, tokenCapacity);
  while (source_ && byteCount_ < size_) {
    const uint8_t c = source_->readU8();
    parser.feed(c, byteCount_++);
  }
  return true;
}

}  // namespace zelvane
