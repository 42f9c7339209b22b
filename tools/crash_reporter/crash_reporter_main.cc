// CrashReporter stand-in: started by the crash handler as
//   CrashReporter /dmpw <dump path> "8010|<module>|<signature>|<program>|"
// It appends its arguments, one per line starting with its own path, to the file named by
// $ZEMOR_CRASH_REPORTER_RECORD, or else to "<dump path>.args", and then a line "dump: <n> bytes"
// or "dump: missing". Appending lets a second start show. It also prints "CrashReporter started"
// on standard output. Exits 0 when it was given a dump that exists and is not empty, else 1.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  std::string dump;
  if (argc >= 3 && std::string(argv[1]) == "/dmpw") {
    dump = argv[2];
  }
  const char* record = std::getenv("ZEMOR_CRASH_REPORTER_RECORD");
  std::string recordPath = record != nullptr && *record != '\0' ? record : dump + ".args";
  struct stat st {};
  const bool exists = !dump.empty() && stat(dump.c_str(), &st) == 0 && st.st_size > 0;
  if (std::FILE* file = std::fopen(recordPath.c_str(), "a")) {
    for (int i = 0; i < argc; ++i) {
      std::fprintf(file, "%s\n", argv[i]);
    }
    if (exists) {
      std::fprintf(file, "dump: %lld bytes\n", static_cast<long long>(st.st_size));
    } else {
      std::fprintf(file, "dump: missing\n");
    }
    std::fclose(file);
  }
  std::printf("CrashReporter started\n");
  return exists ? 0 : 1;
}
