/*
 * Reads and writes INI files in the Windows style. It detects UTF-16LE, UTF-8 with a BOM, or ANSI
 * (the locale's charset, converted with iconv), turns each line into UTF-8 and parses it into
 * sections_, keys and comments. SaveFile composes the text with CRLF line ends and writes it
 * atomically: as ANSI when the file was read as ANSI, and otherwise as UTF-16LE with a BOM.
 * LoadFile first restores a missing file from its ".bak" companion. Names match
 * ASCII-case-insensitively when foldCase_ is set.
 */
#include "base/ini_file.h"

#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <system_error>
#include <utility>

#include "base/atomic_file.h"
#include "base/utf8.h"

namespace base {

namespace {

namespace fs = std::filesystem;

// Only byte-order marks at the very start are tested, so this length only bounds the slice
// examined.
constexpr size_t kDetectionBytes = 1024;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool NamesMatch(std::string_view a, std::string_view b, bool foldCase) {
  if (!foldCase) {
    return a == b;
  }
  // std::equal over two full ranges compares the lengths as well, so "Key" never matches "Keys".
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// Leading spaces, trailing spaces, leading tabs, trailing tabs, in this order: stored files
// depend on it (a space after a leading tab stays).
std::string_view Trim(std::string_view text) {
  // Example: "\t a \t" gives " a ". The space pass finds tabs at both ends and strips nothing; the
  // tab pass then removes the outer tabs.
  for (char c : {' ', '\t'}) {
    size_t begin = text.find_first_not_of(c);
    // Text made only of the trimmed character becomes empty, instead of doing arithmetic with
    // npos.
    text.remove_prefix(begin == std::string_view::npos ? text.size() : begin);
    size_t end = text.find_last_not_of(c);
    text = text.substr(0, end == std::string_view::npos ? 0 : end + 1);
  }
  return text;
}

// Replaces each byte that is not part of a well-formed sequence with U+FFFD, as Windows' UTF-8
// decoder does.
std::string SanitizeUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    char32_t c;
    size_t length = DecodeUtf8(s, &c);
    // A length of 0 marks a malformed sequence. One U+FFFD replaces one byte, then decoding
    // resumes at the next byte.
    if (length == 0) {
      out += kReplacementCharacter;
      length = 1;
    } else {
      out.append(s.substr(0, length));
    }
    s.remove_prefix(length);
  }
  return out;
}

// An odd trailing byte is dropped; unpaired surrogates become U+FFFD.
std::string Utf16LeToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const size_t units = bytes.size() / 2;
  auto unitAt = [&bytes](size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  };
  for (size_t i = 0; i < units; ++i) {
    char32_t c = unitAt(i);
    // A high surrogate followed by a low one combines. For example, D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && unitAt(i + 1) >= 0xDC00 &&
        unitAt(i + 1) <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(c, out);
  }
  return out;
}

std::string LocaleCharset() {
  // Reads the environment's LC_CTYPE without changing the process's global locale. On failure it
  // returns the ASCII name, which IsUtf8Charset treats as UTF-8.
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (!locale) {
    return "ANSI_X3.4-1968";
  }
  std::string charset = nl_langinfo_l(CODESET, locale);
  freelocale(locale);
  return charset;
}

// Plain ASCII locales (the "C" locale of build machines) read and write UTF-8, so that text
// beyond ASCII survives there.
bool IsUtf8Charset(std::string_view charset) {
  // Hyphens, underscores and letter case are ignored, so "utf-8", "UTF8" and "ANSI_X3.4-1968" all
  // qualify.
  std::string name;
  for (char c : charset) {
    if (c != '-' && c != '_') {
      name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
  }
  return name.empty() || name == "UTF8" || name == "ANSIX3.41968" || name == "ASCII" ||
         name == "USASCII";
}

// Converts between the ANSI character set and UTF-8. Input that the source character set
// cannot decode becomes U+FFFD; characters the target cannot represent become "?", the
// replacements that Windows' converters make, so that files look the same as they did there.
class AnsiConverter {
 public:
  enum class Direction { kToUtf8, kFromUtf8 };

  AnsiConverter(const std::string& charset, Direction direction) : direction_(direction) {
    // No descriptor is opened for UTF-8-like charsets. If iconv_open fails, it returns
    // (iconv_t)-1, which equals kNoConverter, so Convert falls back to sanitizing or copying the
    // text in both cases.
    if (!IsUtf8Charset(charset)) {
      cd_ = direction == Direction::kToUtf8 ? iconv_open("UTF-8", charset.c_str())
                                            : iconv_open(charset.c_str(), "UTF-8");
    }
  }
  AnsiConverter(const AnsiConverter&) = delete;
  AnsiConverter& operator=(const AnsiConverter&) = delete;
  ~AnsiConverter() {
    if (cd_ != kNoConverter) {
      iconv_close(cd_);
    }
  }

  std::string Convert(std::string_view in) {
    if (cd_ == kNoConverter) {
      return direction_ == Direction::kToUtf8 ? SanitizeUtf8(in) : std::string(in);
    }
    // Resets the shift state, so each call converts independently of the previous one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    char buffer[1024];
    auto* input = const_cast<char*>(in.data());
    size_t inputLeft = in.size();
    bool flushed = false;
    while (!flushed) {
      char* output = buffer;
      size_t outputLeft = sizeof(buffer);
      // Once the input is used up, a call with null input flushes any pending shift sequence.
      size_t result = inputLeft > 0 ? iconv(cd_, &input, &inputLeft, &output, &outputLeft)
                                    : iconv(cd_, nullptr, nullptr, &output, &outputLeft);
      const int error = errno;
      out.append(buffer, static_cast<size_t>(output - buffer));
      if (result != static_cast<size_t>(-1)) {
        // On success the loop repeats until a flush, with no input left, adds no output.
        flushed = inputLeft == 0 && output == buffer;
        continue;
      }
      // E2BIG means the buffer was full. Its content has already been appended, so the loop goes
      // round again with an empty buffer.
      if (error == E2BIG) {
        continue;
      }
      // Any other error, or an error with no input left, stops with what has been converted so
      // far.
      if ((error != EILSEQ && error != EINVAL) || inputLeft == 0) {
        break;
      }
      // An undecodable or unrepresentable character, or an incomplete one at the end.
      size_t skip = 1;
      if (direction_ == Direction::kToUtf8) {
        out += kReplacementCharacter;
      } else {
        char32_t c;
        // From UTF-8, a whole sequence is skipped, so one character yields one '?'. Towards UTF-8,
        // one byte is skipped for each U+FFFD.
        skip = std::max<size_t>(1, DecodeUtf8({input, inputLeft}, &c));
        out += '?';
      }
      // The clamp keeps an incomplete sequence at the end from moving the pointer past the input.
      skip = std::min(skip, inputLeft);
      input += skip;
      inputLeft -= skip;
    }
    return out;
  }

 private:
  static inline const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

  const Direction direction_;
  iconv_t cd_ = kNoConverter;
};

IniEncoding DetectEncoding(std::string_view bytes) {
  bytes = bytes.substr(0, std::min(bytes.size(), kDetectionBytes));
  // Anything without a BOM, including an empty or unreadable file, counts as ANSI.
  if (bytes.starts_with(kUtf16LeBom)) {
    return IniEncoding::kUtf16Le;
  }
  if (bytes.starts_with(kUtf8Bom)) {
    return IniEncoding::kUtf8;
  }
  return IniEncoding::kAnsi;
}

// Characters a line may not start with: C0 controls (tab is stripped before the check), DEL
// and C1 controls. Deliberately independent of the process's locale, so that text in any
// script loads.
bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

std::optional<std::string> ReadWholeFile(const fs::path& path) {
  // Only regular files: a device or a pipe could block or never end.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      close(fd);
      return std::nullopt;
    }
    if (n == 0) {
      break;
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return bytes;
}

// The counterpart of clearing the read-only attribute: give the owner write permission.
void AddOwnerWrite(const fs::path& path) {
  struct stat st;
  // Adds the owner's write bit only when it is missing, keeping all other permission bits.
  if (stat(path.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR)) {
    chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
  }
}

// Both on-disk forms turn every "\n" of the text into "\r\n".
std::string WithCarriageReturns(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (c == '\n') {
      out += '\r';
    }
    out += c;
  }
  return out;
}

int32_t ParseInt(std::string_view text) {
  size_t i = 0;
  // Skips leading whitespace the way strtol does: space and '\t' through '\r'.
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Capping at INT32_MAX + 1 keeps long digit runs from overflowing, yet lets "-2147483648"
    // reach INT32_MIN. For example, "99999999999" caps at 2147483648 and then clamps to INT32_MAX.
    // Text without digits gives 0.
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{INT32_MAX} + 1);
  }
  value = negative ? -value : value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

std::string Utf8ToUtf16Le(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  auto appendUnit = [&out](char32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  };
  while (!s.empty()) {
    char32_t c;
    size_t length = DecodeUtf8(s, &c);
    // A malformed byte becomes U+FFFD, one unit per byte.
    if (length == 0) {
      c = 0xFFFD;
      length = 1;
    }
    // Code points above the BMP become a surrogate pair; for example, 0x1F600 becomes D83D DE00.
    if (c >= 0x10000) {
      appendUnit(0xD800 + ((c - 0x10000) >> 10));
      appendUnit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      appendUnit(c);
    }
    s.remove_prefix(length);
  }
  return out;
}

IniFile::IniFile() = default;

IniFile::IniFile(const fs::path& path) {
  SetPath(path);
}

IniFile::~IniFile() = default;

void IniFile::SetPath(const fs::path& path) {
  path_ = path;
  if (!path.empty()) {
    // The suffix goes on the full name: "a.ini" gives "a.ini.bak". An empty path leaves
    // backupPath_ as it was.
    backupPath_ = path;
    backupPath_ += ".bak";
  }
}

bool IniFile::LoadFile() {
  if (!path_.empty()) {
    struct stat st;
    // The backup is moved into place only when the main file is absent (ENOENT), not on other
    // lstat errors. The rename's result is ignored, and ReadFile then reports what it finds.
    if (lstat(path_.c_str(), &st) != 0 && errno == ENOENT && !backupPath_.empty() &&
        lstat(backupPath_.c_str(), &st) == 0) {
      rename(backupPath_.c_str(), path_.c_str());
    }
    AddOwnerWrite(path_);
  }
  return ReadFile();
}

bool IniFile::ReadFile() {
  std::optional<std::string> bytes;
  if (!path_.empty()) {
    bytes = ReadWholeFile(path_);
  }
  // An unreadable file sets the encoding to ANSI. sections_ is never cleared, so reading adds to
  // the content already held, and a missing file returns true only if sections already exist.
  encoding_ = DetectEncoding(bytes ? *bytes : std::string_view());
  if (!bytes) {
    return !sections_.empty();
  }

  std::string currentSection;
  bool firstLine = true;
  auto parse = [&](std::string line) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    std::string_view rest = line;
    // Removes the BOM from the first line. In UTF-16 input, U+FEFF arrives here as the same three
    // UTF-8 bytes, so a single check covers both encodings.
    if (firstLine && encoding_ != IniEncoding::kAnsi && rest.starts_with(kUtf8Bom)) {
      rest.remove_prefix(kUtf8Bom.size());
    }
    firstLine = false;
    // Only leading tabs are removed here; leading spaces stay.
    rest.remove_prefix(std::min(rest.find_first_not_of('\t'), rest.size()));
    // Blank lines are ordinary in INI files (the written form has them after every section).
    if (rest.empty()) {
      return true;
    }
    char32_t first;
    // A control character at the start stops the whole read with false. Lines parsed before it
    // stay in sections_.
    if (DecodeUtf8(rest, &first) && IsControl(first)) {
      std::printf("Failing on char %d\n", static_cast<int>(first));
      std::fflush(stdout);
      return false;
    }
    return ParseLine(rest, currentSection);
  };

  bool ok = true;
  if (encoding_ == IniEncoding::kUtf16Le) {
    const std::string text = Utf16LeToUtf8(*bytes);
    // `begin <= size` lets a last line without '\n' be parsed. A trailing '\n' adds one empty
    // line, which is skipped as blank.
    for (size_t begin = 0; ok && begin <= text.size();) {
      size_t end = std::min(text.find('\n', begin), text.size());
      ok = parse(text.substr(begin, end - begin));
      begin = end + 1;
    }
  } else {
    // Each line is converted separately, which is sound because '\n' is a single byte in ANSI and
    // UTF-8 text.
    AnsiConverter converter(encoding_ == IniEncoding::kUtf8 ? "UTF-8" : AnsiCharset(),
                            AnsiConverter::Direction::kToUtf8);
    const std::string_view text = *bytes;
    for (size_t begin = 0; ok && begin <= text.size();) {
      size_t end = std::min(text.find('\n', begin), text.size());
      ok = parse(converter.Convert(text.substr(begin, end - begin)));
      begin = end + 1;
    }
  }
  // Keys before any header create the "" section, so only a file holding just comments or blank
  // lines fails here.
  return ok && !sections_.empty();
}

bool IniFile::ParseLine(std::string_view line, std::string& currentSection) {
  // The first of these characters decides what the line is.
  const size_t pos = line.find_first_of(";#[=");
  if (pos == std::string_view::npos) {
    return true;
  }
  switch (line[pos]) {
    case ';':
    case '#':
      if (sections_.empty()) {
        headerComments_.emplace_back(line.substr(pos + 1));
      } else if (IniSection* section = FindSection(currentSection)) {
        section->comments.emplace_back(line.substr(pos + 1));
      }
      break;
    case '=':
      SetString(currentSection, Trim(line.substr(0, pos)), Trim(line.substr(pos + 1)));
      break;
    case '[': {
      const size_t close = line.rfind(']');
      // rfind takes the last ']', so "[a]b]" names section "a]b". A '[' with no later ']' is
      // ignored, and the current section stays.
      if (close != std::string_view::npos && close > pos) {
        currentSection = line.substr(pos + 1, close - pos - 1);
        // try_emplace keeps the existing keys when the same exact header appears again.
        sections_.try_emplace(currentSection);
      }
      break;
    }
  }
  return true;
}

void IniFile::SaveFile() {
  if (path_.empty()) {
    return;
  }
  // The owner's write bit is added first, and WriteFileAtomically copies the mode, so the
  // replacement file is writable as well.
  AddOwnerWrite(path_);
  const std::string text = WithCarriageReturns(ComposeText());
  if (encoding_ == IniEncoding::kAnsi) {
    AnsiConverter converter(AnsiCharset(), AnsiConverter::Direction::kFromUtf8);
    // The write's result is ignored, so SaveFile reports no failure.
    base::WriteFileAtomically(path_, converter.Convert(text));
  } else {
    base::WriteFileAtomically(path_, std::string(kUtf16LeBom) + Utf8ToUtf16Le(text));
  }
}

std::string IniFile::ComposeText() const {
  std::string text;
  for (const std::string& comment : headerComments_) {
    // Comments are always written with ';', even those read with '#'.
    text.append(";").append(comment).append("\n");
  }
  if (!headerComments_.empty()) {
    text += '\n';
  }
  for (const auto& [name, section] : sections_) {
    text.append("[").append(name).append("]\n");
    for (const std::string& comment : section.comments) {
      text.append(";").append(comment).append("\n");
    }
    for (const auto& [key, value] : section.keys) {
      text.append(key).append("=").append(value).append("\n");
    }
    // The blank line after each section is skipped again by ReadFile.
    text += '\n';
  }
  return text;
}

std::string IniFile::AnsiCharset() const {
  return ansiCharsetOverride_ ? *ansiCharsetOverride_ : LocaleCharset();
}

IniSection* IniFile::FindSection(std::string_view name) {
  // The non-const overload calls the const one, so both share a single lookup.
  return const_cast<IniSection*>(std::as_const(*this).FindSection(name));
}

const IniSection* IniFile::FindSection(std::string_view name) const {
  // A linear scan, because a folded match cannot use the map's own lookup. The first match in
  // iteration order wins.
  for (const auto& [sectionName, section] : sections_) {
    if (NamesMatch(sectionName, name, foldCase_)) {
      return &section;
    }
  }
  return nullptr;
}

std::string IniFile::GetString(std::string_view section,
                               std::string_view key,
                               std::string_view defaultValue) const {
  if (const IniSection* found = FindSection(section)) {
    for (const auto& [name, value] : found->keys) {
      if (NamesMatch(name, key, foldCase_)) {
        return value;
      }
    }
  }
  return std::string(defaultValue);
}

int32_t IniFile::GetInt(std::string_view section,
                        std::string_view key,
                        int32_t defaultValue) const {
  // The default passes through the same parser and comes back unchanged. A present but non-numeric
  // value gives 0, not the default.
  return ParseInt(GetString(section, key, std::to_string(defaultValue)));
}

bool IniFile::SetString(std::string_view section, std::string_view key, std::string_view value) {
  IniSection* found = FindSection(section);
  if (!found) {
    // When no section matches, a new one is created under the name exactly as spelled.
    found = &sections_.try_emplace(std::string(section)).first->second;
  }
  // The key is stored exactly as spelled; existing keys are compared without case folding here.
  found->keys.insert_or_assign(std::string(key), std::string(value));
  return true;
}

bool IniFile::SetInt(std::string_view section, std::string_view key, int32_t value) {
  return SetString(section, key, std::to_string(value));
}

}  // namespace base
