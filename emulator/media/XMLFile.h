#pragma once
// A small push reader for the XML this system writes itself (VGMX documents): it reads
// a byte source one byte at a time and reports tags, attributes, text lines and
// instructions to a visitor. It builds no tree and knows no DTD. Attribute values
// (quoted either way) and text lines come with their references decoded: the five
// predefined entities and character references (&#38; &#x26;); a '&' that starts no
// reference is kept as written. A reader is used by one thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "ZVK/zvnstring.h"

namespace zelvane {

class VirtualFile;
class ZVNFile;

using XMLAttribute = std::pair<zvnstring, zvnstring>;  // name, value
using XMLAttributeList = std::vector<XMLAttribute>;

// What the reader reports. Every operation has an empty default; results are ignored.
class XMLVisitor {
 public:
  virtual ~XMLVisitor();
  // The text between "<?" and "?>" without the question marks.
  virtual bool instruction(const zvnstring& text);
  // A start tag that does not close itself.
  virtual bool startElement(const zvnstring& name);
  virtual bool endElement(const zvnstring& name);
  // A self-closing tag.
  virtual bool emptyElement(const zvnstring& name);
  // The attributes of the tag just reported (none for a start tag without any), their
  // values decoded.
  virtual bool attributes(const XMLAttributeList& list);
  // One line of character data, leading blanks dropped, decoded.
  virtual bool text(const zvnstring& line);
  // A syntax error at a zero-based byte position; the parse goes on.
  virtual bool error(const zvnstring& message, uint64_t position);
};

class XMLFile {
 public:
  XMLFile();
  virtual ~XMLFile();
  XMLFile(const XMLFile&) = delete;
  XMLFile& operator=(const XMLFile&) = delete;

  // Reads the regular file at the path; false when it is missing, not a regular file or
  // cannot be opened. Control thread.
  bool open(const zvnstring& path);
  // Reads a caller's source, which must outlive the reader; false for null or closed.
  // Control thread.
  bool open(VirtualFile* source);
  // Reads the whole source and reports to the visitor; false only for a null visitor.
  // A token (name, name=value, text line) holds at most tokenCapacity - 1 bytes: the
  // bytes beyond are dropped and reported once as "Token too long". Control thread.
  bool parse(XMLVisitor* visitor, size_t tokenCapacity);

 private:
  std::unique_ptr<ZVNFile> ownedFile_;
  VirtualFile* source_ = nullptr;
  uint64_t size_ = 0;
  uint64_t byteCount_ = 0;
  XMLAttributeList attributeList_;
};

}  // namespace zelvane
