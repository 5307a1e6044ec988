#ifndef PASSON_TESTS_E2E_E2E_SUPPORT_H_
#define PASSON_TESTS_E2E_E2E_SUPPORT_H_

// Runs the real passon binary in a directory, as cron would: standard
// output a pipe (batch mode), chosen environment and standard input; and a
// board of the fixture writer with a stand-in importer to run it on, with
// readers for the copies the importer was given.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "board_fixture.h"
#include "support/fakes.h"

namespace passon::test {

namespace fx = passon::fixture;

struct RunResult {
  int exit_status = -1;  // -1 when killed by a signal
  int signal = 0;
  std::string out;
  std::string err;  // standard error
  // The transcript's rows, 1-based: row(n) is "" past the end.
  std::string row(size_t n) const {
    size_t start = 0;
    for (size_t i = 1; i < n; ++i) {
      size_t nl = out.find('\n', start);
      if (nl == std::string::npos) return "";
      start = nl + 1;
    }
    size_t nl = out.find('\n', start);
    if (start >= out.size()) return "";
    return out.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
  }
};

struct PassonRun {
  std::string cwd;
  std::map<std::string, std::string> env;
  std::string input;       // standard input bytes ("" = empty, at EOF at once)
  std::vector<std::string> args;
  // Kill the run with SIGKILL after this many microseconds (0: never).
  long kill_after_us = 0;
  // Kill the run with SIGKILL as soon as this file exists ("": never), for
  // example a mark that its importer has started.
  std::string kill_when_exists;
  int timeout_seconds = 60;
  // Programs the binary is run through, in order, each with its arguments
  // (for example AsNobody(), or prlimit for a resource limit).
  std::vector<std::string> prefix;
  // The program run: passon, or another program built with it.
  std::string binary = PASSON_BINARY;
  // Run in a process group of its own, led by the run, whose parent (the
  // test) is in another group: a run the test stops with SIGSTOP is then
  // never sent SIGHUP for being left in an orphaned group.
  bool own_process_group = false;
};

// Runs the binary as an ordinary user when the tests run as root, so that
// file permissions bind: the argv prefix to put in PassonRun::prefix. The
// directories the run needs must be reachable by nobody.
inline std::vector<std::string> AsNobody() {
  if (geteuid() != 0) return {};
  return {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
}

inline RunResult RunPassonBinary(const PassonRun& run) {
  // Close-on-exec, so that only standard input and output reach the run:
  // an importer that outlives a killed run must not hold the output open.
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
      pipe2(err_pipe, O_CLOEXEC) != 0) {
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, in_pipe[1]);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addchdir_np(&actions, run.cwd.c_str());

  std::vector<std::string> argv_s = run.prefix;
  argv_s.push_back(run.binary);
  argv_s.insert(argv_s.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::map<std::string, std::string> env = run.env;
  if (!env.count("PATH")) env["PATH"] = "/usr/bin:/bin";
  std::vector<std::string> env_s;
  for (auto& [k, v] : env) env_s.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Standard input is in the pipe before the run starts, so a key such as
  // ESC is already waiting when the run first looks (the pipe holds 64 KiB).
  signal(SIGPIPE, SIG_IGN);
  size_t written_before = 0;
  if (!run.input.empty()) {
    ssize_t w = write(in_pipe[1], run.input.data(), std::min<size_t>(run.input.size(), 60000));
    if (w > 0) written_before = static_cast<size_t>(w);
  }

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (run.own_process_group) {
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  }
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  RunResult result;
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    return result;
  }
  if (written_before < run.input.size()) {
    ssize_t w = write(in_pipe[1], run.input.data() + written_before,
                      run.input.size() - written_before);
    (void)w;
  }
  close(in_pipe[1]);

  auto start = std::chrono::steady_clock::now();
  bool killed = false;
  bool err_open = true;
  char buf[4096];
  for (;;) {
    auto elapsed_us = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - start).count();
    if (!killed && run.kill_after_us > 0 && elapsed_us >= run.kill_after_us) {
      kill(pid, SIGKILL);
      killed = true;
    }
    if (!killed && !run.kill_when_exists.empty() && access(run.kill_when_exists.c_str(), F_OK) == 0) {
      kill(pid, SIGKILL);
      killed = true;
    }
    if (!killed && elapsed_us > run.timeout_seconds * 1'000'000L) {
      kill(pid, SIGKILL);
      killed = true;
    }
    pollfd p[2] = {{out_pipe[0], POLLIN, 0}, {err_open ? err_pipe[0] : -1, POLLIN, 0}};
    const bool kill_pending = run.kill_after_us > 0 || !run.kill_when_exists.empty();
    int wait_ms = kill_pending && !killed ? 1 : 100;
    if (poll(p, 2, wait_ms) > 0) {
      if (err_open && (p[1].revents & (POLLIN | POLLHUP)) != 0) {
        ssize_t r = read(err_pipe[0], buf, sizeof buf);
        if (r <= 0) {
          err_open = false;
        } else {
          result.err.append(buf, static_cast<size_t>(r));
        }
      }
      if ((p[0].revents & (POLLIN | POLLHUP)) != 0) {
        ssize_t r = read(out_pipe[0], buf, sizeof buf);
        if (r <= 0) break;
        result.out.append(buf, static_cast<size_t>(r));
      }
    }
  }
  // What is left on standard error once standard output has ended; a
  // descendant still holding it must not hang the test.
  fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);
  for (ssize_t r; err_open && (r = read(err_pipe[0], buf, sizeof buf)) > 0;) {
    result.err.append(buf, static_cast<size_t>(r));
  }
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// A stand-in for the board's importer: records its arguments and appends
// the export file it was given (by its host name) to OUTBOX in its own
// directory.
inline std::string StandInImporter(const std::string& outbox, const std::string& args_log) {
  return "#!/bin/sh\n"
         "printf '%s\\n' \"$#\" \"$1\" \"$2\" >> '" + args_log + "'\n"
         "cat \"$PASSON_EXPORT_FILE\" >> '" + outbox + "'\n";
}

inline void MakeExecutable(const std::string& path) { chmod(path.c_str(), 0755); }

// Waits until no process holds the data directory's lock any more (an
// importer that outlived its killed run holds it until it ends), bounded.
inline bool WaitForDataPathLock(const std::string& data_dir) {
  for (int i = 0; i < 1000; ++i) {
    int fd = ::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    if (free) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Lets an ordinary user (AsNobody) read and write everything below root, as
// a sysop's own board would be; a test then takes away what it needs to.
inline void OpenToEveryone(const std::string& root) {
  namespace fs = std::filesystem;
  fs::permissions(root, fs::perms::all, fs::perm_options::add);
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    if (e.is_symlink()) continue;
    const fs::perms read_write = fs::perms::owner_read | fs::perms::owner_write |
                                 fs::perms::group_read | fs::perms::group_write |
                                 fs::perms::others_read | fs::perms::others_write;
    fs::permissions(e.path(), e.is_directory() ? fs::perms::all : read_write,
                    fs::perm_options::add);
  }
}

// The lines of the last record in an error file (PASSON.ERR) between its
// time line and its closing rule; empty when there is none.
inline std::vector<std::string> LastErrorRecord(const std::string& err) {
  const std::string rule = "-----------------------\r\n";
  const size_t start = err.rfind(rule + "Error occurred at: ");
  if (start == std::string::npos) return {};
  size_t at = err.find("\r\n", start + rule.size()) + 2;
  std::vector<std::string> lines;
  while (at < err.size() && err.compare(at, rule.size(), rule) != 0) {
    const size_t end = err.find("\r\n", at);
    if (end == std::string::npos) break;
    lines.push_back(err.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// A transcript row without its frame and the blanks around its text.
inline std::string RowText(const std::string& row) {
  const std::string bar = "\u2551";
  std::string text = row;
  if (text.rfind(bar, 0) == 0) text.erase(0, bar.size());
  if (text.size() >= bar.size() && text.compare(text.size() - bar.size(), bar.size(), bar) == 0) {
    text.erase(text.size() - bar.size());
  }
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

struct Address {
  const char* user;
  const char* address;
};
inline constexpr Address kUsers[] = {{"JOHN DOE", "john@example.org"}, {"MARY ROE", "mary@example.net"}};

// The text of a message that names it: conference, number and recipient.
inline std::string Token(int conference, int number, const std::string& to) {
  return "<" + std::to_string(conference) + "/" + std::to_string(number) + "/" + to + ">";
}

// A message whose text names it, so that every posted copy can be traced.
inline fx::Message Mail(uint16_t number, const std::string& to, int conference) {
  return fx::Message{.number = number,
                     .from = "SYSOP",
                     .to = to,
                     .subject = "Greetings",
                     .date = fx::DayCount(1993, 1, 2),
                     .time = fx::SecondsOfDay(12, 34, 56),
                     .text = Token(conference, number, to)};
}

// A board in dir/bbs with message files in dir/bbs/msgs, PASSON.CFG in dir,
// the data path dir/data/ and a stand-in UTIIMPRT first on PATH that
// records its arguments, appends the file it was given to dir/outbox, and
// then notes that it is done.
struct ReliabilityBoard {
  TempDir dir;
  fx::Board board{dir.Path("bbs")};
  std::string data_dir = "data";

  explicit ReliabilityBoard(int max_conference = 10) {
    board.SetCurrentDirectory(dir.path());
    board.SetDataDirectory(data_dir);
    board.SetMaxConference(static_cast<uint16_t>(max_conference));
    dir.MakeDir("bin");
    dir.MakeDir("data");
    WriteImporter("");
  }
  void WriteImporter(const std::string& extra) {
    dir.Write("bin/UTIIMPRT", StandInImporter(dir.Path("outbox"), dir.Path("import-args")) +
                                  extra + "echo done >> '" + dir.Path("import-done") + "'\n");
    MakeExecutable(dir.Path("bin/UTIIMPRT"));
  }
  std::string msgs() const { return dir.Path("bbs/msgs/"); }
  // Conference 1 "General" whose message 2, for JOHN DOE, is new (mark 1).
  void OneNewMessage() {
    board.AddConference(1, "General", msgs());
    board.AddMessage(1, Mail(2, "JOHN DOE", 1));
    board.AddMark(1, 1);
  }
  std::string data() const { return dir.Path(data_dir) + "/"; }
  void Config(const std::string& checkconf, const std::string& data_path = "") {
    for (const Address& u : kUsers) {
      board.AddConfigLine(std::string("USER=") + u.user + " PASSON=" + u.address);
    }
    board.AddConfigLine("CHECKCONF=" + checkconf);
    board.AddConfigLine("EMAILCONF=12");
    board.AddConfigLine("DATAPATH=" + (data_path.empty() ? data() : data_path));
  }
  PassonRun Run(const std::string& input = "") const {
    PassonRun run;
    run.cwd = dir.path();
    run.env["WCHOME"] = dir.Path("bbs");
    run.env["PATH"] = dir.Path("bin") + ":/usr/bin:/bin";
    run.input = input;
    return run;
  }
  RunResult RunNow(const std::string& input = "") const { return RunPassonBinary(Run(input)); }
  std::string Marks() const { return dir.Read(data_dir + "/PASSON.MPF"); }
};

// The copies of an export file (or of the importer's outbox): the text
// between one 0xFF end line and the next, the file's 0x1A ends dropped.
inline std::vector<std::string> Copies(std::string bytes) {
  std::string cleaned;
  for (char c : bytes) {
    if (c != '\x1A') cleaned += c;
  }
  std::vector<std::string> copies;
  size_t start = 0;
  for (size_t end; (end = cleaned.find("\xFF\r\n", start)) != std::string::npos; start = end + 3) {
    copies.push_back(cleaned.substr(start, end - start));
  }
  EXPECT_EQ(start, cleaned.size()) << "bytes after the last copy";
  return copies;
}

// Checks the shape of one copy (13 header lines, then the text) and returns
// its address line and its text.
inline void SplitCopy(const std::string& copy, std::string* address, std::string* text) {
  size_t at = 0;
  std::vector<std::string> lines;
  for (int i = 0; i < 13; ++i) {
    size_t end = copy.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "a copy with fewer than 13 header lines";
    lines.push_back(copy.substr(at, end - at));
    at = end + 2;
  }
  EXPECT_EQ(lines[3], "1");
  EXPECT_EQ(lines[4], "0");
  EXPECT_EQ(lines[7], "PRIVATE");
  EXPECT_EQ(lines[10], "TEXT:");
  EXPECT_EQ(lines[12], std::string(53, '-'));
  *address = lines[0];
  *text = copy.substr(at);
}

inline const char* AddressOf(const std::string& user) {
  for (const Address& u : kUsers) {
    if (user == u.user) return u.address;
  }
  return "";
}

// How often each message was posted, checking that every copy went to the
// address of the user its message was written to.
inline std::map<std::string, int> Posted(const std::string& outbox) {
  std::map<std::string, int> posted;
  for (const std::string& copy : Copies(outbox)) {
    std::string address, text;
    SplitCopy(copy, &address, &text);
    const size_t open = text.find('<');
    const size_t close = text.find('>', open);
    if (open == std::string::npos || close == std::string::npos) {
      ADD_FAILURE() << "a copy without its message's token: " << text;
      continue;
    }
    const std::string token = text.substr(open, close - open + 1);
    const std::string user = token.substr(token.rfind('/') + 1, token.size() - token.rfind('/') - 2);
    EXPECT_EQ(address, AddressOf(user)) << token << " went to the wrong place";
    ++posted[token];
  }
  return posted;
}

// Rows 20 to 23 of a transcript, one after the other.
inline std::string ErrorRows(const RunResult& r) {
  return r.row(20) + "\n" + r.row(21) + "\n" + r.row(22) + "\n" + r.row(23);
}

inline void ExpectFailedRun(const RunResult& r, const std::string& line) {
  EXPECT_EQ(r.exit_status, 1) << r.out;
  EXPECT_NE(ErrorRows(r).find(line), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "a control code reached the terminal";
}

}  // namespace passon::test

#endif  // PASSON_TESTS_E2E_E2E_SUPPORT_H_
