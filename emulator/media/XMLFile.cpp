// The streaming XML reader: a byte-at-a-time state machine over a byte source.
#include "media/XMLFile.h"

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
      visitor_.text(token_);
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
    } else if (c == '"') {
      visitor_.error("Missing equal sign", offset + 1);
    } else if (!isBlank(c)) {
      append(c, offset);
    }
  }

  void inStartTag(uint8_t c, uint64_t offset) {
    if (c == '"') {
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
    if (c == '"') {
      const size_t equal = token_.find('=');
      if (equal != zvnstring::npos)
        attributes_.emplace_back(token_.substr(0, equal), token_.substr(equal + 1));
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
