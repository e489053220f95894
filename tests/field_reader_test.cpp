// The field rules: how the bytes of a file turn into READFIELD and READNUMBER results, and how
// SCANFIELD cuts a typed line.
#include "services/field_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "services/textfile.h"
#include "tests/support/file_fixture.h"
#include "tests/support/temp_dir.h"

namespace vornak {
namespace {

using namespace std::string_literals;

using test::error_number;

// Shows control bytes, so that a failing row can be read.
std::string visible(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\r')
      out += "<CR>";
    else if (c == '\n')
      out += "<LF>";
    else if (c == '\t')
      out += "<TAB>";
    else if (c == 26)
      out += "<^Z>";
    else if (c < 32)
      out += "<" + std::to_string(c) + ">";
    else
      out += static_cast<char>(c);
  }
  return out.size() > 80 ? out.substr(0, 80) + "..." : out;
}

class FieldReaderTest : public ::testing::Test {
 protected:
  void open_holding(const std::string& content) {
    dir_.write("F.TXT", content);
    files_.OPENFILE("F.TXT", 1, FileMode::Input);
  }

  test::TempDir dir_;
  PosixFileSystem posix_;
  test::InDirectory fs_{posix_, dir_.path()};
  TextFiles files_{fs_};
};

TEST_F(FieldReaderTest, ReadFieldCutsFilesIntoFields) {
  struct Row {
    std::string content;
    std::vector<std::string> fields;
    bool at_end_after = true;
  };
  const Row rows[] = {
      {"abc\r\ndef\r\n", {"abc", "def"}},
      {"   abc   \r\n", {"abc"}},
      {"a, b\r\n", {"a", "b"}},
      {"Hello, world\r\n", {"Hello", "world"}},
      {"\r\n\r\n", {"", ""}},
      {"a,\r\n", {"a", ""}},
      {"\"x,y\"\r\n", {"x,y"}},
      {"\"x\r\ny\"\r\n", {"x\r\ny"}},
      {"\"x\"y\r\n", {"x", "y"}},
      {"\"a\"  ,b\r\n", {"a", "b"}},
      {"\" spaced \"\r\n", {" spaced "}},
      {"\"abc\r\n", {"abc\r\n"}},  // no closing quote: the field runs to the end of the data
      {"ab\"cd\r\n", {"ab\"cd"}},
      // Unquoted from the tab on, up to the comma; the quote after the tab then opens the field.
      {"\t\"ab,c\" , d\r\n", {"ab", "c\"", "d"}},
      {"\tabc\t \r\n", {"abc\t"}},
      {"abc\ndef\r\n", {"abcdef"}},
      {"one\ntwo\nthree\n", {"onetwothree"}},
      {"abc\n\rdef\r\n", {"abcdef"}},
      {"a\0b\r\n\"c\0d\"\r\n"s, {"ab", "cd"}},
      {"abc", {"abc"}},
      {"", {}},
      {"abc\r\n\x1A", {"abc"}},
      {"abc\x1A"
       "def\r\n",
       {"abc"}},
      {"\"ab\x1A"
       "cd\"\r\n",
       {"ab"}},
      {"abc\r\n   ", {"abc"}, false},  // blanks are data, but no field
      {std::string(1000, 'x') + "\r\nnext\r\n", {std::string(1000, 'x'), "next"}},
      // The CR ends one block of the file and its LF begins the next.
      {std::string(511, 'y') + "\r\nz\r\n", {std::string(511, 'y'), "z"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("content: " + visible(row.content));
    open_holding(row.content);
    for (const std::string& expected : row.fields) {
      EXPECT_FALSE(files_.ATEND(1));
      EXPECT_EQ(files_.READFIELD(1), expected);
    }
    EXPECT_EQ(files_.ATEND(1), row.at_end_after);
    // The end of the data, and a Ctrl-Z, are met by every read that follows.
    EXPECT_EQ(error_number([&] { files_.READFIELD(1); }), 62);
    EXPECT_EQ(error_number([&] { files_.READFIELD(1); }), 62);
    EXPECT_TRUE(files_.ATEND(1));
    files_.CLOSEFILE(1);
  }
}

// Bytes handed over in pieces of one size, as a read may return fewer than it was asked for.
class InPieces : public FieldReader::Source {
 public:
  InPieces(std::string data, std::size_t piece) : data_(std::move(data)), piece_(piece) {}
  std::size_t fill(char* into, std::size_t room) override {
    const std::size_t n = std::min({piece_, room, data_.size() - at_});
    data_.copy(into, n, at_);
    at_ += n;
    return n;
  }

 private:
  std::string data_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

// Wherever the pieces end (inside a field, between CR and LF, after a closing quote, before
// the blanks and the comma that follow it), the reader gives the same fields.
TEST(FieldReaderPieces, TheFieldsDoNotDependOnWhereThePiecesOfTheDataEnd) {
  struct Row {
    std::string data;
    std::vector<std::string> fields;
  };
  const Row rows[] = {
      {"abc\r\ndef\r\nghi", {"abc", "def", "ghi"}},
      {"Hello, world\r\n  next ,\r\n", {"Hello", "world", "next", ""}},
      {"\"x,y\"  ,z\r\n\"q\"\r\nr\r\n", {"x,y", "z", "q", "r"}},
      {"\"x\r\ny\"\r\n\"open", {"x\r\ny", "open"}},
      {"one\ntwo\n\rthree\r\n", {"onetwothree"}},
      {"a\0b\r\n\"c\0d\"\r\ne\r\n"s, {"ab", "cd", "e"}},
      {"\t\"ab,c\" , d\r\n", {"ab", "c\"", "d"}},
      {"abc\r\n\x1A"
       "def\r\n",
       {"abc"}},
      {"\"ab\x1A"
       "cd\"\r\n",
       {"ab"}},
      {"last\r\n   ", {"last"}},
  };
  for (const Row& row : rows) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5},
                              std::size_t{7}, std::size_t{1} << 20}) {
      SCOPED_TRACE("data: " + visible(row.data) + ", pieces of " + std::to_string(piece));
      InPieces source(row.data, piece);
      FieldReader reader(source);
      std::vector<std::string> fields;
      while (const auto field = reader.next()) fields.emplace_back(*field);
      EXPECT_EQ(fields, row.fields);
      EXPECT_FALSE(reader.next());
      EXPECT_EQ(error_number([&] { reader.field(); }), 62);
    }
  }
}

TEST_F(FieldReaderTest, ReadNumberConvertsTheLeadingNumber) {
  constexpr int kOverflow = 1 << 20;
  struct Row {
    std::string content;
    std::vector<int> values;
  };
  const Row rows[] = {
      {"14\r\n", {14}},
      {" 7 14\r\n", {7, 14}},
      {"7 ,8\r\n", {7, 8}},
      {"12,13\r\n", {12, 13}},
      {"1\r\n2\r\n", {1, 2}},
      {"1\n2\r\n", {1}},  // a line feed does not end the field, but the number stops there
      {"\n5\r\n", {5}},
      {"3\0"
       "4\r\n"s,
       {34}},
      {"7red\r\n", {7}},
      {"red\r\n", {0}},
      {"\"12\"\r\n", {0}},
      {"+5", {5}},
      {"-", {0}},
      {"2.5", {2}},
      {"3.5", {4}},
      {"-2.5", {-2}},
      {"1.5", {2}},
      {"2.51", {3}},
      {"7.6", {8}},
      {".5", {0}},
      {"-.4", {0}},
      {"1E3", {1000}},
      {"1e3", {1000}},
      {"1D2", {100}},
      {"2.5E1", {25}},
      {"25E-1", {2}},
      {"1E", {1}},
      {"1E+2x", {100}},
      {"32767", {32767}},
      {"32768", {kOverflow}},
      {"-32768", {-32768}},
      {"-32769", {kOverflow}},
      {"-32768.5", {-32768}},
      {"32767.5", {kOverflow}},
      {"00000000000000000000032767", {32767}},
      {"1234567890123456789", {kOverflow}},
      {"1E999999999999", {kOverflow}},
      {"5E-999999999999", {0}},
      {"0.000000000000000000001", {0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("content: " + visible(row.content));
    open_holding(row.content);
    for (int expected : row.values) {
      if (expected == kOverflow) {
        EXPECT_EQ(error_number([&] { files_.READNUMBER(1); }), 6);
      } else {
        EXPECT_EQ(files_.READNUMBER(1), expected);
      }
    }
    EXPECT_EQ(error_number([&] { files_.READNUMBER(1); }), 62);
    files_.CLOSEFILE(1);
  }
}

TEST_F(FieldReaderTest, FieldsAndNumbersMix) {
  open_holding("Joe,42,\"a, b\",-3\r\n7 x\r\n");
  EXPECT_EQ(files_.READFIELD(1), "Joe");
  EXPECT_EQ(files_.READNUMBER(1), 42);
  EXPECT_EQ(files_.READFIELD(1), "a, b");
  EXPECT_EQ(files_.READNUMBER(1), -3);
  EXPECT_EQ(files_.READNUMBER(1), 7);
  EXPECT_EQ(files_.READFIELD(1), "x");
  EXPECT_TRUE(files_.ATEND(1));
}

TEST(ScanFieldTest, CutsAKeyboardLine) {
  struct Row {
    std::string text;
    std::size_t start;
    std::string field;
    std::size_t next;
    bool at_end;
  };
  const Row rows[] = {
      {"", 0, "", 0, true},
      {"  abc  ", 0, "abc", 7, true},
      {"abc,def", 0, "abc", 3, false},
      {"abc,def", 4, "def", 7, true},
      {"a b ,c", 0, "a b", 4, false},
      {"\"abc,def\"", 0, "abc,def", 9, true},
      {"\"abc", 0, "abc", 4, true},
      {"\"abc\"   ", 0, "abc", 8, true},
      {"\"abc\" x", 0, "abc", 6, false},
      {"\"abc\" ,x", 0, "abc", 6, false},
      {"ab\"cd", 0, "ab\"cd", 5, true},
      {"   ", 0, "", 3, true},
      {"\tabc\t", 0, "abc\t", 5, true},
      {"\t \n abc", 0, "abc", 7, true},
      {"abc", 9, "", 3, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("text: " + visible(row.text) + " from " + std::to_string(row.start));
    ScannedField got = SCANFIELD(row.text, row.start);
    EXPECT_EQ(got.field, row.field);
    EXPECT_EQ(got.next, row.next);
    EXPECT_EQ(got.at_end, row.at_end);
  }
}

}  // namespace
}  // namespace vornak
