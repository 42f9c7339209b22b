// The installed program: the layout `cmake --install` makes, the installed program starting from
// its own folder, the desktop files the desktop reads, and the Debian package's contents and
// dependencies.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/paths.h"
#include "tests/support/process.h"
#include "tests/support/program_sandbox.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using test_support::Process;
using test_support::RunCommand;
using test_support::RunResult;

// kProgramDir is relative to the install root. kIconSizes lists the hicolor sizes whose PNG must
// be square at exactly that size.
constexpr char kProgramDir[] = "lib/zemor-dlna";
constexpr char kAppId[] = "com.zemor.dlna";
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// Width and height from a PNG's header.
std::pair<int, int> PngSize(const fs::path& path) {
  const std::string data = test_support::ReadFileText(path);
  // The 24 bytes cover the 8-byte signature, whose bytes 1 to 3 spell "PNG", then the IHDR chunk
  // length and type, then the width at offset 16 and the height at offset 20. Anything shorter
  // returns {0, 0}, which matches no expected size.
  if (data.size() < 24 || data.compare(1, 3, "PNG") != 0) {
    return {0, 0};
  }
  // Reads four bytes big-endian. For example, 00 00 00 30 gives 48.
  auto be32 = [&](size_t at) {
    return (static_cast<unsigned char>(data[at]) << 24) |
           (static_cast<unsigned char>(data[at + 1]) << 16) |
           (static_cast<unsigned char>(data[at + 2]) << 8) |
           static_cast<unsigned char>(data[at + 3]);
  };
  return {be32(16), be32(20)};
}

// The files a desktop needs, under `root` (an install prefix, or the package's /usr), with the
// desktop entry naming `launcher`.
void ExpectDesktopFiles(const fs::path& root, const std::string& launcher) {
  const fs::path program = root / kProgramDir;
  // Every one of these must be a regular file in the program folder, not a link.
  for (const char* file : {"zemor_dlna", "libzmplayer.so", "zemor_dlna.skn", "zemor_crash_helper",
                           "zemor_crash_message"}) {
    EXPECT_TRUE(fs::is_regular_file(program / file)) << file;
  }
  const fs::path link = root / "bin" / "zemor_dlna";
  // The launcher must be a symlink with a relative target, so it resolves under any prefix.
  // fs::equivalent then confirms it reaches the same file.
  ASSERT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), fs::path("..") / kProgramDir / "zemor_dlna");
  EXPECT_TRUE(fs::equivalent(link, program / "zemor_dlna"));

  const fs::path desktop = root / "share/applications" / (std::string(kAppId) + ".desktop");
  const std::string entry = test_support::ReadFileText(desktop);
  // Matching between newlines pins the whole Exec line, including the --show_cmd_normal argument.
  EXPECT_NE(entry.find("\nExec=" + launcher + " --show_cmd_normal\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nIcon=com.zemor.dlna\n"), std::string::npos);
  EXPECT_NE(entry.find("\nCategories=Audio;AudioVideo;"), std::string::npos);
  auto validDesktop = RunCommand({"desktop-file-validate", desktop.string()});
  EXPECT_TRUE(validDesktop.Success()) << validDesktop.out << validDesktop.err;

  const fs::path metainfo = root / "share/metainfo" / (std::string(kAppId) + ".metainfo.xml");
  auto validMetainfo = RunCommand({"appstreamcli", "validate", "--no-net", metainfo.string()});
  EXPECT_TRUE(validMetainfo.Success()) << validMetainfo.out << validMetainfo.err;

  const fs::path icons = root / "share/icons/hicolor";
  EXPECT_TRUE(fs::is_regular_file(icons / "scalable/apps" / (std::string(kAppId) + ".svg")));
  for (int size : kIconSizes) {
    const std::string dir = std::to_string(size) + "x" + std::to_string(size);
    // For each size, the PNG under "NxN/apps" must report N by N. For example, 48x48 must give
    // {48, 48}.
    EXPECT_EQ(PngSize(icons / dir / "apps" / (std::string(kAppId) + ".png")),
              std::make_pair(size, size))
        << dir;
  }
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP inside SetUp stops the test body from running.
    for (const char* tool : {"cmake", "desktop-file-validate", "appstreamcli"}) {
      if (!test_support::FindExecutable(tool)) {
        GTEST_SKIP() << tool << " is missing: run scripts/install-deps.sh";
      }
    }
    ASSERT_TRUE(prefix_.IsValid());
    // The test user must reach the installed program.
    fs::permissions(prefix_.path(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
    // Installs the build tree into the temporary prefix, allowing up to 120 s.
    auto install = RunCommand({"cmake", "--install", test_support::BinaryDir().string(), "--prefix",
                               prefix_.path().string()},
                              seconds(120));
    ASSERT_TRUE(install.Success()) << install.out << install.err;
  }

  test_support::ScopedTempDir prefix_{"zemor-install"};
};

TEST_F(InstallTest, LaysOutTheProgramFolderLauncherAndDesktopFiles) {
  ExpectDesktopFiles(prefix_.path(), (prefix_.path() / "bin" / "zemor_dlna").string());
  auto version = RunCommand({(prefix_.path() / "bin" / "zemor_dlna").string(), "--version"});
  EXPECT_TRUE(version.Success()) << version.err;
  // rfind with position 0 returns 0 only when the output begins with "zemor_dlna ".
  EXPECT_EQ(version.out.rfind("zemor_dlna ", 0), 0u) << version.out;
}

// Started through the launcher link, the program runs from its folder: the skin it loads is the
// installed one, the engine waits beside it, and /proc/self/exe (the folder's source, and what the
// autorun entry records) names the real program, not the link.
TEST_F(InstallTest, InstalledProgramStartsFromItsFolder) {
  ZEMOR_SKIP_IF_NO_PROGRAM_SANDBOX();
  test_support::ProgramSandbox sandbox;
  ASSERT_TRUE(sandbox.Up()) << sandbox.Error();
  Process program;
  ASSERT_TRUE(
      program.Start(sandbox.Command({(prefix_.path() / "bin" / "zemor_dlna").string()}),
                    sandbox.Options({"QT_QPA_PLATFORM=offscreen", "SDL_AUDIODRIVER=dummy"})))
      << program.Error();
  // This line in the output is the sign that startup reached window creation. Only after it are
  // the later checks meaningful.
  ASSERT_TRUE(
      program.WaitForOutput("DesktopFrontEnd::CreateMainWindow(){ visible(0) }", seconds(20)))
      << program.Stderr();
  // Canonicalized so that the comparisons use resolved paths, as /proc/<pid>/exe reports.
  const fs::path programDir = fs::canonical(prefix_.path() / kProgramDir);
  EXPECT_NE(program.Stderr().find((programDir / "zemor_dlna.skn").string() + ") loaded(1) }"),
            std::string::npos)
      << program.Stderr();
  const std::string proc = "/proc/" + std::to_string(program.pid());
  EXPECT_EQ(fs::read_symlink(proc + "/exe"), programDir / "zemor_dlna");
  // The engine is loaded at the first play from the folder of /proc/self/exe: it is there, its
  // libraries resolve, and it exports the entry the loader looks up.
  auto ldd = RunCommand({"ldd", (programDir / "libzmplayer.so").string()});
  EXPECT_TRUE(ldd.Success()) << ldd.err;
  // ldd prints "not found" for any library it cannot resolve.
  EXPECT_EQ(ldd.out.find("not found"), std::string::npos) << ldd.out;
  auto symbols =
      RunCommand({"nm", "-D", "--defined-only", (programDir / "libzmplayer.so").string()});
  // In nm's output, "T" marks a symbol defined in the text section, so CreatePlayer2 is exported
  // as code.
  EXPECT_NE(symbols.out.find(" T CreatePlayer2\n"), std::string::npos) << symbols.out;

  // After SIGTERM the program must exit on its own within 15 s with a success status.
  ASSERT_TRUE(program.Signal(SIGTERM));
  auto status = program.Wait(seconds(15));
  ASSERT_TRUE(status) << program.Stderr();
  EXPECT_TRUE(status->Success()) << status->ToString() << program.Stderr();
}

// The package: files where the desktop expects them under /usr, dependencies computed from the
// binaries. Inspected only: the test never installs it.
TEST(DebianPackageTest, HoldsTheProgramUnderUsrWithComputedDependencies) {
  for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps"}) {
    if (!test_support::FindExecutable(tool)) {
      GTEST_SKIP() << tool << " is missing: run scripts/install-deps.sh";
    }
  }
  test_support::ScopedTempDir out("zemor-deb");
  auto cpack = RunCommand(
      {"cpack", "-G", "DEB", "--config", (test_support::BinaryDir() / "CPackConfig.cmake").string(),
       "-B", out.path().string()},
      seconds(240));
  ASSERT_TRUE(cpack.Success()) << cpack.out << cpack.err;
  fs::path deb;
  // If the folder holds more than one .deb, the last one the iteration yields is kept. The
  // iteration order is unspecified.
  for (const auto& entry : fs::directory_iterator(out.path())) {
    if (entry.path().extension() == ".deb") {
      deb = entry.path();
    }
  }
  ASSERT_FALSE(deb.empty()) << cpack.out;

  // The value comes back with a trailing newline, which is why "zemor-dlna\n" is compared.
  auto field = [&](const char* name) {
    auto r = RunCommand({"dpkg-deb", "-f", deb.string(), name});
    EXPECT_TRUE(r.Success()) << r.err;
    return r.out;
  };
  EXPECT_EQ(field("Package"), "zemor-dlna\n");
  const std::string depends = field("Depends");
  // Substring matches, so a package name with a version suffix, such as one starting with
  // libavformat, still matches.
  for (const char* lib : {"libc6", "libqt6gui6", "libqt6widgets6", "libqt6svg6", "libavformat",
                          "libsdl2", "libcurl", "libgupnp-1.6"}) {
    EXPECT_NE(depends.find(lib), std::string::npos) << lib << " missing from: " << depends;
  }

  auto contents = RunCommand({"dpkg-deb", "-c", deb.string()});
  ASSERT_TRUE(contents.Success()) << contents.err;
  // dpkg-deb -c prints a symlink as "name -> target", and here the target must be relative.
  EXPECT_NE(contents.out.find("./usr/bin/zemor_dlna -> ../lib/zemor-dlna/zemor_dlna"),
            std::string::npos)
      << contents.out;
  for (const char* path :
       {"./usr/lib/zemor-dlna/zemor_dlna", "./usr/lib/zemor-dlna/libzmplayer.so",
        "./usr/lib/zemor-dlna/zemor_dlna.skn", "./usr/share/applications/com.zemor.dlna.desktop",
        "./usr/share/metainfo/com.zemor.dlna.metainfo.xml",
        "./usr/share/icons/hicolor/48x48/apps/com.zemor.dlna.png"}) {
    EXPECT_NE(contents.out.find(std::string(path) + "\n"), std::string::npos) << path;
  }

  // The unpacked tree is checked with the same helper as an install, using the package's /usr and
  // the absolute launcher path.
  test_support::ScopedTempDir root("zemor-deb-root");
  auto extract = RunCommand({"dpkg-deb", "-x", deb.string(), root.path().string()});
  ASSERT_TRUE(extract.Success()) << extract.err;
  ExpectDesktopFiles(root.path() / "usr", "/usr/bin/zemor_dlna");
}

}  // namespace
