// Running the reader in a temporary folder, for the reader's tests.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

// Gives the reader's tests a fresh folder under /tmp that is deleted with its contents when the
// TempDir goes. run_reader runs the reader through the shell, sends its standard output and
// standard error to two files in that folder, then reads both back with slurp.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/vellumo-ocr-test-XXXXXX";
    // If mkdtemp fails, path_ stays empty, so the destructor removes nothing.
    const char* made = mkdtemp(pattern);
    if (made) path_ = made;
  }
  ~TempDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct ReaderRun {
  int exit_code;
  std::string out;
  std::string err;
};

inline ReaderRun run_reader(const std::string& args, const TempDir& dir) {
  const std::string out = dir.file("stdout.txt");
  const std::string err = dir.file("stderr.txt");
  // The args go into the command line as given, so callers quote their own paths.
  const std::string command = std::string(VELLUMO_OCR_PATH) + " " + args + " >'" + out + "' 2>'" + err + "'";
  const int raw = std::system(command.c_str());
  ReaderRun r;
  // Gives -1 when the process did not exit normally.
  r.exit_code = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

