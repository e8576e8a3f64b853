/*
 * Runs XMLFile, a streaming reader that reports what it meets to an XMLVisitor, over text held in
 * a VirtualRAMFile or in a file on disk. Recorder turns each callback into one line, so a test
 * compares the whole call sequence. A tag's start or empty call is followed by its attributes
 * call, and errors found inside the tag come before both. The tests cover markup forms, reference
 * decoding, errors with byte offsets, cutting tokens at the buffer capacity, and the rules for
 * opening a path.
 */
#include "media/XMLFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "TempDir.h"
#include "media/VirtualRAMFile.h"

namespace {

using testing_support::TempDir;
using zelvane::VirtualRAMFile;
using zelvane::XMLAttributeList;
using zelvane::XMLFile;
using zelvane::XMLVisitor;

// Every call as one line of text, in order.
class Recorder : public XMLVisitor {
 public:
  bool instruction(const std::string& text) override { return add("instruction(" + text + ")"); }
  bool startElement(const std::string& name) override { return add("start(" + name + ")"); }
  bool endElement(const std::string& name) override { return add("end(" + name + ")"); }
  bool emptyElement(const std::string& name) override { return add("empty(" + name + ")"); }
  bool attributes(const XMLAttributeList& list) override {
    std::string text = "attributes(";
    // Pairs are listed as name=value; in reading order, so an empty list prints as attributes().
    for (const auto& [name, value] : list) text += name + "=" + value + ";";
    return add(text + ")");
  }
  bool text(const std::string& line) override { return add("text(" + line + ")"); }
  bool error(const std::string& message, uint64_t position) override {
    return add("error(" + message + "@" + std::to_string(position) + ")");
  }

  std::vector<std::string> calls;

 private:
  // Every callback records its line and returns true.
  bool add(const std::string& call) {
    calls.push_back(call);
    return true;
  }
};

// capacity is the token buffer size passed to parse; 4096 suits every test except the length
// tests.
std::vector<std::string> parse(const std::string& xml, size_t capacity = 4096) {
  VirtualRAMFile source(xml.data(), xml.size());
  XMLFile reader;
  Recorder recorder;
  // An empty string is not opened, since a RAM file over zero bytes is not open. parse must still
  // return true with nothing to read and make no calls.
  if (!xml.empty()) {
    EXPECT_TRUE(reader.open(&source));
  }
  EXPECT_TRUE(reader.parse(&recorder, capacity));
  return recorder.calls;
}

using Calls = std::vector<std::string>;

struct ParseCase {
  const char* what;
  std::string xml;
  Calls calls;
};

class XMLFileParse : public testing::TestWithParam<ParseCase> {};

TEST_P(XMLFileParse, ReportsTheExpectedCalls) { EXPECT_EQ(parse(GetParam().xml), GetParam().calls); }

// A self-closing tag without attributes still gets an empty attributes call, while a plain start
// tag gets none. Text lines are split at newlines with leading blanks dropped but a carriage
// return kept inside, and text that no newline or tag ends is never reported. Inside a value a
// carriage return is dropped and a newline kept, and both quote kinds delimit values.
INSTANTIATE_TEST_SUITE_P(
    Markup, XMLFileParse,
    testing::Values(
        ParseCase{"start tag with attributes", R"(<Chip id="3" type="YM2612">)",
                  {"start(Chip)", "attributes(id=3;type=YM2612;)"}},
        ParseCase{"self-closing tag with an attribute", R"(<W hr="2A"/>)",
                  {"empty(W)", "attributes(hr=2A;)"}},
        ParseCase{"end tag", "</Chip>", {"end(Chip)"}},
        ParseCase{"start tag without attributes", "<Song>", {"start(Song)"}},
        ParseCase{"self-closing tag without attributes, no blank", "<A/><B>",
                  {"empty(A)", "attributes()", "start(B)"}},
        ParseCase{"self-closing tag without attributes, blank", "<A /><B>",
                  {"empty(A)", "attributes()", "start(B)"}},
        ParseCase{"declaration", R"(<?xml version="1.0"?><a>)",
                  {R"(instruction(xml version="1.0"))", "start(a)"}},
        ParseCase{"comment with two hyphens inside", "<!-- a -- b - > c --><a>", {"start(a)"}},
        ParseCase{"two text lines", "<a>\n  \tone\r line\n two\n</a>",
                  {"start(a)", "text(one\r line)", "text(two)", "end(a)"}},
        ParseCase{"text ended by a tag", "<a>x y</a>", {"start(a)", "text(x y)", "end(a)"}},
        ParseCase{"pending text at the end is dropped", "<a>tail", {"start(a)"}},
        ParseCase{"values keep what is no reference", R"(<a v="x=&'y'" w="l1
l2">)",
                  {"start(a)", "attributes(v=x=&'y';w=l1\nl2;)"}},
        ParseCase{"single-quoted values", R"(<a v='say "hi"' w="it's" x='&apos;'>)",
                  {"start(a)", "attributes(v=say \"hi\";w=it's;x=';)"}},
        ParseCase{"carriage return inside a value is dropped", "<a v=\"1\r2\">",
                  {"start(a)", "attributes(v=12;)"}},
        ParseCase{"blanks around the equal sign", R"(<a  v = "1" />)",
                  {"empty(a)", "attributes(v=1;)"}},
        ParseCase{"a value without a name adds nothing", R"(<a b="1" "2">)",
                  {"start(a)", "attributes(b=1;)"}}),
    [](const testing::TestParamInfo<ParseCase>& info) {
      std::string name;
      // Test names may hold only letters, digits and underscores, so every other character of the
      // description becomes '_'; the cast keeps isalnum defined for bytes above 127.
      for (const char* c = info.param.what; *c; ++c) name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

// References in values and text lines stand for their characters: the five predefined
// entities, decimal and hexadecimal character references (the zero byte too, as a
// writer saves it), each decoded once. A '&' that starts no reference (bare, unknown,
// cut, without digits, with digits of another base, beyond the last character, a
// surrogate, too long) is kept as written, so that a file read before references were
// decoded reads the same.
TEST(XMLFileReferences, StandForTheirCharactersAndMalformedOnesStayAsWritten) {
  const struct Case {
    const char* what;
    std::string written;
    std::string read;
  } cases[] = {
      {"the five entities", "&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
      {"decimal and hexadecimal", "&#38;&#x26;&#x4a;&#x4A;&#65;", "&&JJA"},
      {"control characters", "&#9;&#x0A;&#13;&#x1F;", "\t\n\r\x1f"},
      {"the zero byte", "a&#x00;b&#0;", std::string("a\0b\0", 4)},
      {"beyond ASCII", "&#xE9;&#8364;&#x1F3B5;&#x10FFFF;", "\u00e9\u20ac\U0001f3b5\U0010ffff"},
      {"leading zeros", "&#x0000041;&#0065;", "AA"},
      {"decoded once", "&amp;amp;&amp;#38;", "&amp;&#38;"},
      {"a bare ampersand", "a & b &", "a & b &"},
      {"ampersands before a reference", "&&&amp;", "&&&"},
      {"no semicolon", "&amp &#65 &#x41", "&amp &#65 &#x41"},
      {"an unknown name", "&nbsp;&AMP;&;", "&nbsp;&AMP;&;"},
      {"no digits", "&#;&#x;", "&#;&#x;"},
      {"digits of another base", "&#x4G;&#4A;&#X41;&#-1;&#+1;", "&#x4G;&#4A;&#X41;&#-1;&#+1;"},
      {"beyond the last character", "&#x110000;&#1114112;", "&#x110000;&#1114112;"},
      {"a surrogate", "&#xD800;&#57343;", "&#xD800;&#57343;"},
      {"a number of 40 digits", "&#" + std::string(40, '9') + ";", "&#" + std::string(40, '9') + ";"},
      {"a semicolon far on", "&amp" + std::string(20, 'p') + ";", "&amp" + std::string(20, 'p') + ";"},
  };
  for (const Case& c : cases) {
    // Each case runs twice, as an attribute value and as a text line, so both paths must decode
    // references the same way.
    EXPECT_EQ(parse("<a v=\"" + c.written + "\">"), (Calls{"start(a)", "attributes(v=" + c.read + ";)"})) << c.what;
    EXPECT_EQ(parse("<a>" + c.written + "\n</a>"), (Calls{"start(a)", "text(" + c.read + ")", "end(a)"})) << c.what;
  }
}

TEST(XMLFileErrors, MissingEqualSignReportsEachQuoteAndAddsNoPair) {
  // Offsets: '<'0 'W'1 ' '2 'h'3 'r'4 '"'5 '2'6 'A'7 '"'8; the message names the byte after.
  EXPECT_EQ(parse(R"(<W hr"2A"><B>)"),
            (Calls{"error(Missing equal sign@6)", "error(Missing equal sign@9)", "start(W)",
                   "attributes()", "start(B)"}));
}

TEST(XMLFileErrors, StrayOpenBracketInATagIsReportedAndTheTagGoesOn) {
  // '<'0 'a'1 ' '2 'x'3 '='4 '"'5 '1'6 '"'7 ' '8 '<'9
  EXPECT_EQ(parse(R"(<a x="1" <y="2">)"),
            (Calls{"error(Tag not closed@9)", "start(a)", "attributes(x=1;y=2;)"}));
}

TEST(XMLFileErrors, OpenBracketInsideAnInstruction) {
  // Offsets: '<'0 '?'1 'p'2 'i'3 ' '4 '<'5. The stray '<' is reported and left out of the
  // instruction's text, giving "pi x".
  EXPECT_EQ(parse("<?pi <x?><a>"),
            (Calls{"error(Instruction not closed@5)", "instruction(pi x)", "start(a)"}));
}

TEST(XMLFileErrors, EmptySourceAndNullVisitor) {
  EXPECT_TRUE(parse("").empty());
  XMLFile reader;
  // A null visitor fails at once, and opening a null source or a closed one fails too.
  EXPECT_FALSE(reader.parse(nullptr, 64));
  EXPECT_FALSE(reader.open(static_cast<zelvane::VirtualFile*>(nullptr)));
  VirtualRAMFile closed(nullptr, 0);
  EXPECT_FALSE(reader.open(&closed));
}

// Tokens that do not fit the buffer: reported once at the first byte dropped, never
// written past the capacity, and the parse carries on with the next token.
TEST(XMLFileTokens, LongTokensAreCutAndReported) {
  const std::string longName(5000, 'n');
  const std::string longValue(5000, 'v');
  struct Case {
    const char* what;
    std::string xml;
    size_t capacity;
    Calls calls;
  };
  // With capacity 64 a token keeps at most 63 bytes. A name starting at offset 1 fills offsets 1
  // to 63, so 64 is the first byte dropped. A value starting at 6 shares that room with "v" and
  // "=", so 61 bytes fit and 67 is reported. A text line starting at 3 keeps 4095 bytes and is
  // reported at 4098.
  const Case cases[] = {
      {"element name", "<" + longName + "><b>", 64,
       {"error(Token too long@64)", "start(" + longName.substr(0, 63) + ")", "start(b)"}},
      {"attribute value", "<a v=\"" + longValue + "\"/><b>", 64,
       {"error(Token too long@67)", "empty(a)", "attributes(v=" + longValue.substr(0, 61) + ";)",
        "start(b)"}},
      {"text line", "<a>" + longValue + "\n<b>", 4096,
       {"start(a)", "error(Token too long@4098)", "text(" + longValue.substr(0, 4095) + ")",
        "start(b)"}},
      {"end tag", "</" + longName + "><b>", 64,
       {"error(Token too long@65)", "end(" + longName.substr(0, 63) + ")", "start(b)"}},
      {"instruction", "<?" + longName + "?><b>", 64,
       {"error(Token too long@65)", "instruction(" + longName.substr(0, 63) + ")", "start(b)"}},
      {"exactly fitting token", "<" + std::string(63, 'n') + ">", 64,
       {"start(" + std::string(63, 'n') + ")"}},
      {"long comment needs no room", "<!--" + longValue + "--><b>", 8, {"start(b)"}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.xml, c.capacity), c.calls) << c.what;
}

// Cut documents and stray bytes: whatever arrives, no reported token outgrows the
// capacity and the parse always completes.
TEST(XMLFileTokens, CutAndGarbledDocumentsStayWithinTheCapacity) {
  std::string document =
      "<?xml version=\"1.0\"?>\n<!-- a -- comment -->\n<VGMX version=\"1\">\n"
      "<Song title=\"A rather long song title\" loop=\"12\">\n"
      "<W hr=\"2A\" v=\"FF\"/>\n<W hr\"2B\" <x/>\nsome text that runs long\n</Song></VGMX>\n";
  // The explicit length keeps the zero byte and the stray bytes after it.
  document += std::string("\0\xFF<\x01\"=\"/>", 10);
  const size_t capacity = 16;
  // Every prefix is parsed, from empty to whole, so each token is cut at every point.
  for (size_t length = 0; length <= document.size(); ++length) {
    std::string cut = document.substr(0, length);
    // On lengths 3, 10, 17 and so on, the middle byte becomes a quote.
    if (length % 7 == 3) cut[length / 2] = '"';  // an unbalanced quote somewhere
    for (const std::string& call : parse(cut, capacity)) {
      const size_t open = call.find('(');
      // inside drops the callback's name, its '(' and the closing ')'.
      std::string inside = call.substr(open + 1, call.size() - open - 2);
      // Error messages are not tokens and are not measured.
      if (call.rfind("error(", 0) == 0) continue;
      if (call.rfind("attributes(", 0) == 0) {
        // An attributes line is split at each ';', and each name=value piece must stay shorter
        // than the capacity.
        for (size_t start = 0, end; (end = inside.find(';', start)) != std::string::npos; start = end + 1)
          EXPECT_LT(end - start, capacity) << call;  // name=value together
        continue;
      }
      EXPECT_LT(inside.size(), capacity) << call;
    }
  }
}

TEST(XMLFileOpen, PathMustBeARegularFile) {
  TempDir dir;
  XMLFile reader;
  // Opening a path fails for a missing file, a folder and a FIFO alike, while a regular file then
  // opens and parses.
  EXPECT_FALSE(reader.open(dir.file("missing.xml")));
  EXPECT_FALSE(reader.open(dir.path().string()));  // a folder
  const std::string fifo = dir.file("pipe.xml");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(reader.open(fifo));  // would block a plain open

  ASSERT_TRUE(reader.open(dir.write("song.xml", "<a>\n</a>")));
  Recorder recorder;
  EXPECT_TRUE(reader.parse(&recorder, 4096));
  EXPECT_EQ(recorder.calls, (Calls{"start(a)", "end(a)"}));
}

TEST(XMLFileOpen, FailedReopenLeavesNothingToRead) {
  TempDir dir;
  XMLFile reader;
  ASSERT_TRUE(reader.open(dir.write("first.xml", "<a>")));
  const std::string unreadable = dir.write("second.xml", "<b>");
  // chmod runs before the root check, so the file is unreadable to everyone but root. Under root
  // the open would succeed, so the test is skipped.
  chmod(unreadable.c_str(), 0);
  if (getuid() == 0) GTEST_SKIP() << "root reads any file";
  // The failed open must drop the first file as well: parse then succeeds with no calls, rather
  // than reading <a> from first.xml.
  EXPECT_FALSE(reader.open(unreadable));
  Recorder recorder;
  EXPECT_TRUE(reader.parse(&recorder, 4096));  // the replaced file is not read any more
  EXPECT_TRUE(recorder.calls.empty());
}

}  // namespace
