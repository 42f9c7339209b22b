/*
 * Tests for IniFile that write prepared bytes to a file, load them, look values up, save, and
 * compare the saved bytes with expected text. Each test gets its own fresh temporary folder from
 * the fixture, so folder listings show only what that test and the store created. The tests cover
 * line parsing and trimming, atoi-like conversion, case-insensitive lookups, loads that fail on
 * control characters, the three encodings, restoring from the backup, pure reads, whole-file
 * saves, and permissions. The last test runs the fuzz target's save-and-reload check over fixed
 * seeds and seeded random mutations of them.
 */
#include "base/ini_file.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"

namespace base {

// Defined in ini_file_fuzzer.cc.
std::string CheckIniRoundTrip(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

// "\n" → "\r\n", so that expected files read like the text they hold.
std::string Crlf(std::string_view text) {
  // A '\r' that is already present is copied unchanged, so "w=x\r\n" becomes "w=x\r\r\n". The CRLF
  // case depends on this, because its value "x\r" is saved with its own '\r'.
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += '\r';
    }
    out += c;
  }
  return out;
}

// Writes each code unit low byte first and adds no byte-order mark, so callers prepend "\xFF\xFE".
// A character above U+FFFF arrives as two units: U+1F600 is D83D DE00, which gives the bytes 3D D8
// 00 DE.
std::string Utf16Le(std::u16string_view text) {
  std::string out;
  for (char16_t unit : text) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
  return out;
}

class IniFileTest : public testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX of `pattern` in place, so `pattern` then names the created folder.
  // The ASSERT ends the test when no folder could be made.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ini_file_unittest.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    file_ = folder_ / "dlna.ini";
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(folder_, error);
  }

  // Binary mode keeps "\r" and NUL bytes as they are. Truncation makes a shorter input replace a
  // longer earlier one completely.
  static void Write(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Sorted, so comparisons do not depend on directory order. Tests use it to show that no
  // temporary or backup file is left behind.
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path folder_;
  fs::path file_;
};

// Each input is loaded, looked up and saved; the saved file shows sections, comments and keys
// in the written order. Expected files are given with "\n" for "\r\n".
TEST_F(IniFileTest, ParsesAndWritesLines) {
  struct Lookup {
    const char* section;
    const char* key;
    const char* value;  // nullptr: missing (the default comes back).
  };
  const std::string kLong(5000, 'x');
  // The first of ';', '#', '[' or '=' in a line decides its kind. A comment keeps the text after
  // the sign and is saved with ';'. A section takes the text between '[' and the last ']', so
  // "[a]b]" names "a]b". A '[' with no ']', or a line with none of the signs, adds nothing.
  // Sections are saved in name order and keys in byte order, each section followed by a blank
  // line. Keys that come before any header go into section "", which is saved as "[]".
  const struct {
    const char* name;
    std::string input;
    bool loaded;
    std::string saved;
    std::vector<Lookup> lookups;
  } kCases[] = {
      {"trims and folds case",
       "[Net]\nKey = a b \n",
       true,
       "[Net]\nKey=a b\n\n",
       {{"net", "KEY", "a b"}, {"Net", "Key ", nullptr}, {"Other", "Key", nullptr}}},
      {"semicolon inside a value",
       "[s]\nx=1;comment\n",
       true,
       "[s]\nx=1;comment\n\n",
       {{"s", "x", "1;comment"}}},
      {"first of ;#[= decides",
       "[s]\nabc;def\n[a\nab=c;d\nx [t] y\nk#z=1\n[a]b]\nk=v\n",
       true,
       "[a]b]\nk=v\n\n[s]\n;def\nab=c;d\n\n[t]\n;z=1\n\n",
       {{"a]b", "k", "v"}, {"s", "ab", "c;d"}, {"a", "k", nullptr}}},
      {"trimming order",
       "[t]\nk1= \ta\nk2=\t a\nk3= \t v \t\n\t\tk4 =\tv4\nk5 \t=x\n",
       true,
       "[t]\nk1=a\nk2= a\nk3= v \nk4=v4\nk5 =x\n\n",
       {{"t", "k1", "a"},
        {"t", "k2", " a"},
        {"t", "k3", " v "},
        {"t", "k4", "v4"},
        {"t", "k5 ", "x"}}},
      {"header and section comments",
       "#top\n;second\n[b]\n#in b\nk=1\n[a]\n;in a\nz=2\n",
       true,
       ";top\n;second\n\n[a]\n;in a\nz=2\n\n[b]\n;in b\nk=1\n\n",
       {{"B", "K", "1"}}},
      {"keys before any header",
       "k=v\n;c\n[s]\n",
       true,
       "[]\n;c\nk=v\n\n[s]\n\n",
       {{"", "k", "v"}, {"s", "k", nullptr}}},
      {"header comments only", ";only\n", false, ";only\n\n", {}},
      {"first matching name wins",
       "[Net]\nA=1\n[NET]\nB=2\n[net]\na=3\n",
       true,
       "[NET]\nB=2\na=3\n\n[Net]\nA=1\n\n[net]\n\n",
       {{"net", "A", "3"}, {"Net", "b", "2"}}},
      {"exact keys, later value wins",
       "[s]\nk=1\nk=2\nK=3\n=e\nnoequals\n",
       true,
       "[s]\n=e\nK=3\nk=2\n\n",
       {{"s", "k", "3"}, {"s", "", "e"}}},
      {"blank lines and CRLF",
       "\r\n\t\t\r\n[s]\r\n\r\n\tk=v\r\nw=x\r\r\nlast=y\r",
       true,
       "[s]\nk=v\nlast=y\nw=x\r\n\n",
       {{"s", "k", "v"}, {"s", "w", "x\r"}, {"s", "last", "y"}}},
      {"Chinese text",
       "[网络]\n名字 = 中文 值\n",
       true,
       "[网络]\n名字=中文 值\n\n",
       {{"网络", "名字", "中文 值"}}},
      {"control character after the start",
       "[s]\nk=a\x01z\n",
       true,
       "[s]\nk=a\x01z\n\n",
       {{"s", "k", "a\x01z"}}},
      {"long line",
       "[s]\nk=" + kLong + "\n",
       true,
       "[s]\nk=" + kLong + "\n\n",
       {{"s", "k", kLong.c_str()}}},
  };
  // Names and values lose outer spaces first and then outer tabs, one pass each. So " \t v \t"
  // becomes "\t v \t" after the space pass, then " v " after the tab pass.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Write(file_, c.input);
    IniFile ini(file_);
    // With UTF-8 as the ANSI set, conversion changes no bytes, so the Chinese and control-byte
    // cases compare byte for byte whatever the machine's locale.
    ini.SetAnsiCharsetForTesting("UTF-8");
    EXPECT_EQ(ini.LoadFile(), c.loaded);
    for (const Lookup& lookup : c.lookups) {
      SCOPED_TRACE(std::string(lookup.section) + "/" + lookup.key);
      EXPECT_EQ(ini.GetString(lookup.section, lookup.key, "<default>"),
                lookup.value ? lookup.value : "<default>");
    }
    ini.SaveFile();
    EXPECT_EQ(Read(file_), Crlf(c.saved));
  }
}

TEST_F(IniFileTest, GetIntConvertsLikeAtoi) {
  const struct {
    const char* value;
    int32_t expected;
  } kCases[] = {
      {"42", 42},
      {" \t-7", -7},
      {"+5", 5},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"2147483647", INT32_MAX},
      {"99999999999", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-99999999999", INT32_MIN},
  };
  IniFile ini;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    // The key always exists here, so the default 9 never comes back. The lookup uses "S" and "K"
    // to show that matching ignores case.
    ini.SetString("s", "k", c.value);
    EXPECT_EQ(ini.GetInt("S", "K", 9), c.expected);
  }
  // A missing key or section gives the default, even when that default is INT32_MIN.
  EXPECT_EQ(ini.GetInt("s", "missing", -3), -3);
  EXPECT_EQ(ini.GetInt("missing", "k", INT32_MIN), INT32_MIN);
  ini.SetInt("s", "n", INT32_MIN);
  EXPECT_EQ(ini.GetString("s", "n", ""), "-2147483648");
}

TEST_F(IniFileTest, SetStringMatchesSectionsButStoresExactKeys) {
  IniFile ini(file_);
  EXPECT_TRUE(ini.SetString("Net", "Port", "1"));
  // Sections match regardless of case, but keys are stored exactly, so "Port" and "port" are two
  // keys. "Port" is saved first because uppercase letters sort before lowercase ones.
  EXPECT_TRUE(ini.SetString("NET", "port", "2"));  // Same section, a second key.
  EXPECT_TRUE(ini.SetString("net", "Port", "3"));  // Replaces the exact key.
  ini.SaveFile();
  EXPECT_EQ(ini.encoding(), IniEncoding::kAnsi);
  EXPECT_EQ(Read(file_), Crlf("[Net]\nPort=3\nport=2\n\n"));

  // A load adds to what is in memory.
  Write(file_, "[Other]\nx=1\n");
  EXPECT_TRUE(ini.LoadFile());
  // A lookup takes the first key in byte order that matches regardless of case, so "port" finds
  // "Port" (3) and not "port" (2).
  EXPECT_EQ(ini.GetString("net", "port", ""), "3");
  EXPECT_EQ(ini.GetString("other", "x", ""), "1");

  IniFile missing(folder_ / "missing.ini");
  EXPECT_FALSE(missing.LoadFile());
  EXPECT_TRUE(missing.sections().empty());

  // Only regular files are read: a pipe without a writer would block.
  const fs::path fifo = folder_ / "fifo.ini";
  // A load that opened this pipe would wait forever for a writer, so returning false shows that
  // the load refused to read it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  IniFile pipe(fifo);
  EXPECT_FALSE(pipe.LoadFile());
}

// A line may not start with a control character; the load stops there and names it.
TEST_F(IniFileTest, FailsOnLineStartingWithControlCharacter) {
  // The message gives the code point rather than the byte, so the UTF-8 pair C2 85 reports 133.
  // Leading tabs are passed over first, so "\t\t\x1b" still fails. The NUL case needs an explicit
  // length of 13 because the literal would otherwise end at the NUL.
  const struct {
    std::string_view input;
    const char* message;
  } kCases[] = {
      {"\x01[s]\nk=v\n", "Failing on char 1\n"},
      {"[s]\nk=v\n\t\t\x1b=1\nz=2\n", "Failing on char 27\n"},
      {"[s]\nk=v\n\x7f\nz=2\n", "Failing on char 127\n"},
      {"[s]\nk=v\n\xc2\x85x\nz=2\n", "Failing on char 133\n"},
      {std::string_view("[s]\nk=v\n\0z=2\n", 13), "Failing on char 0\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    Write(file_, c.input);
    IniFile ini(file_);
    ini.SetAnsiCharsetForTesting("UTF-8");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ini.LoadFile());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    // What came before the failing line stays; nothing after it is read.
    EXPECT_EQ(ini.GetString("s", "k", ""), c.input[0] == '\x01' ? "" : "v");
    EXPECT_EQ(ini.GetString("s", "z", "none"), "none");
  }
}

// Files are read in their encoding; UTF-8 and UTF-16LE files are written back as UTF-16LE
// with a byte-order mark, ANSI files in the ANSI character set. Lines end with "\r\n".
TEST_F(IniFileTest, KeepsEncodings) {
  // The charset column sets the ANSI conversion for each case. "ANSI_X3.4-1968" is plain ASCII, so
  // the file is read as UTF-8. An unpaired surrogate and the invalid byte 0xFF both become U+FFFD.
  // A byte-order mark counts only at the start of the file; elsewhere its bytes stay in the value.
  const struct {
    const char* name;
    const char* charset;
    std::string input;
    IniEncoding encoding;
    const char* value;  // Of [s] k.
    std::string saved;
  } kCases[] = {
      {"UTF-8 with BOM", "UTF-8", "\xEF\xBB\xBF\ta=1\n[s]\nk=中文\n", IniEncoding::kUtf8, "中文",
       "\xFF\xFE" + Utf16Le(u"[]\r\na=1\r\n\r\n[s]\r\nk=中文\r\n\r\n")},
      {"UTF-16LE", "UTF-8", "\xFF\xFE" + Utf16Le(u"a=1\n[s]\nk=\U0001F600 中\r\n"),
       IniEncoding::kUtf16Le, "\U0001F600 中",
       "\xFF\xFE" + Utf16Le(u"[]\r\na=1\r\n\r\n[s]\r\nk=\U0001F600 中\r\n\r\n")},
      {"UTF-16LE, unpaired surrogate", "UTF-8", "\xFF\xFE" + Utf16Le(u"[s]\nk=a\xD800z\n"),
       IniEncoding::kUtf16Le, "a\uFFFDz", "\xFF\xFE" + Utf16Le(u"[s]\r\nk=a\uFFFDz\r\n\r\n")},
      {"ANSI, GBK", "GBK", "[s]\r\nk=\xD6\xD0\xCE\xC4\r\n\r\n", IniEncoding::kAnsi, "中文",
       "[s]\r\nk=\xD6\xD0\xCE\xC4\r\n\r\n"},
      {"ANSI, Latin-1", "ISO-8859-1", "[s]\nk=caf\xE9\n", IniEncoding::kAnsi, "café",
       "[s]\r\nk=caf\xE9\r\n\r\n"},
      {"ANSI, plain ASCII locale reads UTF-8", "ANSI_X3.4-1968", "[s]\nk=中文\n",
       IniEncoding::kAnsi, "中文", "[s]\r\nk=中文\r\n\r\n"},
      {"ANSI, invalid UTF-8", "UTF-8", "[s]\nk=a\xFF\n", IniEncoding::kAnsi, "a\uFFFD",
       "[s]\r\nk=a\uFFFD\r\n\r\n"},
      {"BOM only at the start", "UTF-8", "[s]\nk=\xEF\xBB\xBFx\n", IniEncoding::kAnsi,
       "\xEF\xBB\xBFx", "[s]\r\nk=\xEF\xBB\xBFx\r\n\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Write(file_, c.input);
    IniFile ini(file_);
    ini.SetAnsiCharsetForTesting(c.charset);
    EXPECT_TRUE(ini.LoadFile());
    EXPECT_EQ(ini.encoding(), c.encoding);
    EXPECT_EQ(ini.GetString("s", "k", ""), c.value);
    ini.SaveFile();
    EXPECT_EQ(Read(file_), c.saved);
  }

  // A character the ANSI character set lacks is written as "?".
  IniFile ini(file_);
  ini.SetAnsiCharsetForTesting("GBK");
  // GBK has 中 but lacks U+1F600, which is why exactly one "?" follows the two GBK bytes.
  ini.SetString("s", "k", "中\U0001F600");
  ini.SaveFile();
  EXPECT_EQ(Read(file_), "[s]\r\nk=\xD6\xD0?\r\n\r\n");
}

TEST_F(IniFileTest, RestoresMissingFileFromBackup) {
  const fs::path backup = folder_ / "dlna.ini.bak";
  Write(backup, "[s]\nk=from backup\n");
  IniFile ini(file_);
  EXPECT_EQ(ini.backup_path(), backup);
  EXPECT_TRUE(ini.LoadFile());
  EXPECT_EQ(ini.GetString("s", "k", ""), "from backup");
  // After the load the folder holds only dlna.ini, so the companion was moved into place rather
  // than copied.
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"dlna.ini"});

  // With the file present, the backup is left alone and never written.
  Write(backup, "[s]\nk=old\n");
  IniFile again(file_);
  EXPECT_TRUE(again.LoadFile());
  EXPECT_EQ(again.GetString("s", "k", ""), "from backup");
  again.SaveFile();
  EXPECT_EQ(Read(backup), "[s]\nk=old\n");
}

// ReadFile() is a pure read: no restore from the backup, no permission change.
TEST_F(IniFileTest, ReadFileLeavesTheDiskAsItIs) {
  const fs::path backup = folder_ / "dlna.ini.bak";
  Write(backup, "[s]\nk=from backup\n");
  IniFile missing(file_);
  EXPECT_FALSE(missing.ReadFile());
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"dlna.ini.bak"});

  Write(file_, "[s]\nk=1\n");
  ASSERT_EQ(chmod(file_.c_str(), 0440), 0);
  IniFile present(file_);
  EXPECT_TRUE(present.ReadFile());
  EXPECT_EQ(present.GetString("s", "k", ""), "1");
  struct stat st;
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  // ReadFile() leaves the owner's write bit unset, unlike LoadFile() in the permissions test.
  EXPECT_EQ(st.st_mode & 07777, 0440u);
}

TEST_F(IniFileTest, SavesWholeFilesOnly) {
  IniFile ini(file_);
  for (int i = 0; i < 50; ++i) {
    // Fifty keys make the file far larger than the 64-byte limit set below. Their names sort as
    // text: n0, n1, n10, and so on.
    ini.SetInt("numbers", "n" + std::to_string(i), i);
  }
  ini.SaveFile();
  const std::string first = Read(file_);
  ini.SaveFile();
  EXPECT_EQ(Read(file_), first);

  // Shorter content replaces the longer file entirely; no temporary file stays behind.
  IniFile shorter(file_);
  shorter.SetString("s", "k", "v");
  shorter.SaveFile();
  EXPECT_EQ(Read(file_), Crlf("[s]\nk=v\n\n"));
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"dlna.ini"});

  // A save that fails half-way (here: the file size limit) leaves the old file as it was.
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // SIGXFSZ is ignored so that going past the size limit makes the write fail instead of killing
  // the test process. The old limit and handler are restored before the checks read the file.
  const sighandler_t oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  ini.SaveFile();
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(Read(file_), Crlf("[s]\nk=v\n\n"));
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"dlna.ini"});

  // Nothing is written without a path, or where the path names a folder.
  IniFile noPath;
  noPath.SetString("s", "k", "v");
  noPath.SaveFile();
  // This path names the test folder itself. The save must leave that folder a folder and create
  // nothing beside it.
  IniFile folderPath(folder_);
  folderPath.SetString("s", "k", "v");
  folderPath.SaveFile();
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"dlna.ini"});
  EXPECT_TRUE(fs::is_directory(folder_));
}

// Loading clears the read-only state (the owner's write bit); saving keeps the other bits and
// writes through a symbolic link to the file it names.
TEST_F(IniFileTest, ClearsReadOnlyAndKeepsPermissions) {
  Write(file_, "[s]\nk=1\n");
  ASSERT_EQ(chmod(file_.c_str(), 0440), 0);
  const fs::path link = folder_ / "link.ini";
  fs::create_symlink(file_.filename(), link);

  IniFile ini(link);
  EXPECT_TRUE(ini.LoadFile());
  struct stat st;
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  ini.SetInt("s", "k", 2);
  ini.SaveFile();
  // The link is still a symbolic link after the save, so the new content replaced the target file
  // and not the link. The link's target is relative because both live in the same folder.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Read(file_), Crlf("[s]\nk=2\n\n"));
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// The fuzz target's round trip over seeds and deterministic mutations of them.
TEST_F(IniFileTest, RoundTripsMutatedInput) {
  const std::string kSeeds[] = {
      "",
      "#top\n;second\n[Net]\nKey = a b \nx=1;c\n[a]b]\n[b\nabc;def\n",
      "\xEF\xBB\xBF[中文]\r\n名字=值\r\n\r\n[s]\r\n;c\r\n",
      "\xFF\xFE" + Utf16Le(u"[s]\r\nk=\U0001F600\r\n;c\r\n[t]\r\nz= 1 \r\n"),
      "k=v\n[S]\n\t\tk\t=\t v\n[s]\nK=2\n\x01\n",
  };
  // Bytes that exercise the parser's special cases: brackets and separators, blanks and line ends,
  // control characters, a multi-byte UTF-8 character, and the bytes that begin the byte-order
  // marks.
  constexpr std::string_view kAlphabet =
      "[]=;#\t \r\n\x01\x7f\xc2\x85\xe4\xb8\xad\xff\xfe\xef\xbb\xbf"
      "aZ";
  // A fixed seed makes every run build the same 2000 inputs, so a failure can be reproduced. The
  // bound check avoids taking a remainder by zero.
  uint64_t state = 0x9E3779B97F4A7C15u;
  auto next = [&state](uint64_t bound) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return bound == 0 ? 0 : state % bound;
  };
  auto check = [](const std::string& input) {
    testing::internal::CaptureStdout();  // Failing loads print a line each.
    const std::string problem =
        CheckIniRoundTrip(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    // Output from failing loads is discarded; only the round-trip result counts.
    testing::internal::GetCapturedStdout();
    // The failing input is printed with escapes, so it can be added to the seeds.
    EXPECT_EQ(problem, "") << testing::PrintToString(input);
    return problem.empty();
  };
  for (const std::string& seed : kSeeds) {
    ASSERT_TRUE(check(seed));
  }
  for (int i = 0; i < 2000; ++i) {
    std::string input = kSeeds[next(std::size(kSeeds))];
    // Each input gets 1 to 8 edits: insert one alphabet byte, erase 1 to 4 bytes, overwrite one
    // byte with any value, or copy up to 15 bytes from elsewhere in the input. Erase and substr
    // both clamp at the end of the string.
    for (uint64_t edits = 1 + next(8); edits > 0; --edits) {
      const size_t at = next(input.size() + 1);
      switch (next(4)) {
        case 0:
          input.insert(at, 1, kAlphabet[next(kAlphabet.size())]);
          break;
        case 1:
          input.erase(at, 1 + next(4));
          break;
        case 2:
          if (at < input.size()) {
            input[at] = static_cast<char>(next(256));
          }
          break;
        case 3:
          input.insert(at, input.substr(next(input.size() + 1), next(16)));
          break;
      }
    }
    // Copying slices could otherwise grow inputs without limit over many edits.
    if (input.size() > 4096) {
      input.resize(4096);
    }
    ASSERT_TRUE(check(input));
  }
}

}  // namespace
}  // namespace base
