// Delivery through the host's mail system end to end: a board of the
// fixture writer, the real passon, passon-sendmail as its UTIIMPRT, msmtp
// as the sendmail program and an SMTP server on 127.0.0.1 that keeps what
// it accepts in a maildir, read back with Python's mail parser. Every copy
// must arrive once, at its user's address, its texts as the board wrote
// them; a mail system that fails or an importer that is killed must cost
// nothing but a later delivery.

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "board_fixture.h"
#include "e2e/e2e_support.h"
#include "support/fakes.h"

namespace passon::test {
namespace {

namespace fs = std::filesystem;

constexpr char kPython[] = "/usr/bin/python3";
constexpr char kMsmtp[] = "/usr/bin/msmtp";
constexpr char kBoardAddress[] = "bbs@example.org";

std::string Script(const char* name) {
  return std::string(PASSON_SOURCE_DIR) + "/tests/e2e/mail/" + name;
}

// A TCP port on 127.0.0.1 that nothing listens on (just now).
int UnusedPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(s);
  return port;
}

// One mail as the parser decoded it: header name to value (see
// read_maildir.py), with \n, \\ and \xNN undone.
using Arrival = std::map<std::string, std::string>;

std::string Unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
    } else if (text[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else if (text[i + 1] == 'x' && i + 3 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += text[i + 1];
      ++i;
    }
  }
  return out;
}

// The mails in a hold folder or the server's maildir, as read_maildir.py
// reads them.
std::vector<Arrival> ReadMaildir(const TempDir& dir, const std::string& maildir) {
  PassonRun read;
  read.cwd = dir.path();
  read.binary = kPython;
  read.args = {Script("read_maildir.py"), maildir};
  const RunResult r = RunPassonBinary(read);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  std::vector<Arrival> mails(1);
  size_t start = 0;
  for (size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = r.out.substr(start, end - start);
    if (line == "--") {
      mails.emplace_back();
      continue;
    }
    const size_t colon = line.find(": ");
    mails.back()[line.substr(0, colon)] = Unescaped(line.substr(colon + 2));
  }
  mails.pop_back();
  return mails;
}

// The SMTP server and msmtp's set-up for it, in dir/mail: dir/mail/sendmail
// is the program to name in PASSON_SENDMAIL. Until Start() msmtp points at a
// port where nothing answers: a mail system that is down.
class MailPath {
 public:
  explicit MailPath(const TempDir& dir) : dir_(dir) {
    dir_.MakeDir("mail");
    WriteSettings(UnusedPort());
    WriteSendmail("");
  }
  ~MailPath() { Stop(); }
  MailPath(const MailPath&) = delete;
  MailPath& operator=(const MailPath&) = delete;

  // How the server answers: by the recipient (local parts "temp..." 451,
  // "refuse..." 550, others 250), 250 to everyone, or never a word.
  enum class Answers { ByRecipient, AcceptAll, Silent };

  // Starts the server; false (with a failure) when it does not answer.
  bool Start(Answers answers = Answers::ByRecipient) {
    const std::string port_file = dir_.Path("mail/port");
    fs::remove(port_file);
    std::vector<std::string> words = {kPython, Script("smtp_sink.py")};
    if (answers == Answers::AcceptAll) words.push_back("--accept-all");
    if (answers == Answers::Silent) words.push_back("--silent");
    words.push_back(dir_.Path("mail/maildir"));
    words.push_back(port_file);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&server_, kPython, nullptr, nullptr, argv.data(), environ) != 0) {
      ADD_FAILURE() << "cannot start " << kPython << " (make deps installs python3-aiosmtpd)";
      return false;
    }
    for (int i = 0; i < 300 && !fs::exists(port_file); ++i) {
      int status = 0;
      if (::waitpid(server_, &status, WNOHANG) == server_) {
        server_ = 0;
        ADD_FAILURE() << "the SMTP server ended at once: is python3-aiosmtpd installed?";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!fs::exists(port_file)) {
      ADD_FAILURE() << "the SMTP server did not answer";
      return false;
    }
    WriteSettings(std::stoi(dir_.Read("mail/port")));
    return true;
  }
  void Stop() {
    if (server_ <= 0) return;
    ::kill(server_, SIGTERM);
    int status = 0;
    ::waitpid(server_, &status, 0);
    server_ = 0;
  }
  // The program passon-sendmail runs: msmtp with this path's settings,
  // after the lines given (a shell script's).
  void WriteSendmail(const std::string& before) {
    dir_.Write("mail/sendmail", "#!/bin/sh\n" + before + "exec " + kMsmtp + " -C '" +
                                    dir_.Path("mail/msmtprc") + "' \"$@\"\n");
    MakeExecutable(dir_.Path("mail/sendmail"));
  }
  std::string sendmail() const { return dir_.Path("mail/sendmail"); }

  // Every mail the server has accepted, sorted by Message-ID.
  std::vector<Arrival> Arrived() const {
    if (!fs::exists(dir_.Path("mail/maildir"))) return {};
    return ReadMaildir(dir_, dir_.Path("mail/maildir"));
  }

 private:
  void WriteSettings(int port) {
    dir_.Write("mail/msmtprc", "defaults\nauth off\ntls off\n"
                               "account default\nhost 127.0.0.1\nport " +
                                   std::to_string(port) + "\nfrom " + kBoardAddress + "\n");
    ::chmod(dir_.Path("mail/msmtprc").c_str(), 0600);
  }

  const TempDir& dir_;
  pid_t server_ = 0;
};

// A board whose UTIIMPRT is passon-sendmail, as the README shows it, and
// whose run log keeps what it says.
struct MailBoard : ReliabilityBoard {
  MailPath mail{dir};

  MailBoard() {
    fs::remove(dir.Path("bin/UTIIMPRT"));
    fs::create_symlink(PASSON_SENDMAIL_BINARY, dir.Path("bin/UTIIMPRT"));
    board.AddConfigLine("USER=LOCAL ONLY");
    board.AddConfigLine("LOGFILE=" + dir.Path("data/passon.log"));
    Config("1");
    board.AddConference(1, "General", msgs());
    board.AddMark(1, 1);
  }
  std::map<std::string, std::string> Environment() const {
    return {{"PASSON_MAIL_FROM", kBoardAddress},
            {"PASSON_SENDMAIL", mail.sendmail()},
            {"TZ", "UTC0"}};
  }
  RunResult Passon() const {
    PassonRun run = Run();
    for (const auto& [name, value] : Environment()) run.env[name] = value;
    return RunPassonBinary(run);
  }
  // passon-sendmail run by hand on a file, as a sysop would.
  RunResult Sendmail(const std::string& file, std::map<std::string, std::string> env) const {
    PassonRun run;
    run.cwd = dir.path();
    run.binary = PASSON_SENDMAIL_BINARY;
    run.args = {"12", file};
    run.env = std::move(env);
    return RunPassonBinary(run);
  }
  std::string Log() const { return dir.Read("data/passon.log"); }
  // Writes the board and makes a real export file data/PASSON.MSG of its
  // mail, by a run whose importer only keeps it.
  void ExportFileOnly() {
    board.Write();
    fs::remove(dir.Path("bin/UTIIMPRT"));
    WriteImporter("");
    ASSERT_EQ(Passon().exit_status, 0);
  }
};

// Code page 437: "ü" 0x81, "ß" 0xE1, "Ö" 0x99, "Ü" 0x9A, box drawing
// 0xDA 0xC4 0xBF 0xB3 0xC0 0xD9.
constexpr char kGermanSubject[] = "Gr\x81\xE1" "e aus M\x81nchen";
constexpr char kGermanSender[] = "J\x99RG M\x9ALLER";
constexpr char kBoxText[] = "Gr\x81\xE1" "e \xDA\xC4\xC4\xBF\r\n\xB3ok\xB3\r\n\xC0\xC4\xC4\xD9";

// Three mails for two users with addresses and one for a user without:
// plain ASCII, code page 437 in sender, subject and text, and a long line.
void AddMessages(MailBoard& b) {
  b.board.AddMessage(1, Mail(2, "JOHN DOE", 1));
  fx::Message german = Mail(3, "MARY ROE", 1);
  german.from = kGermanSender;
  german.subject = kGermanSubject;
  german.text = std::string(kBoxText) + "\r\n" + Token(1, 3, "MARY ROE");
  b.board.AddMessage(1, german);
  b.board.AddMessage(1, Mail(4, "LOCAL ONLY", 1));
  fx::Message long_line = Mail(5, "JOHN DOE", 1);
  long_line.text = Token(1, 5, "JOHN DOE") + std::string(3000, 'x');
  b.board.AddMessage(1, long_line);
}

// The token of the message a mail carries, from its body.
std::string TokenOf(const Arrival& mail) {
  const std::string& body = mail.at("Body");
  const size_t open = body.find('<');
  const size_t close = body.find('>', open);
  if (open == std::string::npos || close == std::string::npos) return "";
  return body.substr(open, close - open + 1);
}

bool IsNotice(const Arrival& mail) { return mail.at("Subject").starts_with("PASSON: "); }

// How often each message arrived; each must have come to its user's address.
// Notices of held copies are passed over.
std::map<std::string, int> Delivered(const std::vector<Arrival>& mails) {
  std::map<std::string, int> delivered;
  for (const Arrival& mail : mails) {
    if (IsNotice(mail)) continue;
    const std::string token = TokenOf(mail);
    const std::string user = token.substr(token.rfind('/') + 1, token.size() - token.rfind('/') - 2);
    EXPECT_EQ(mail.at("X-RcptTo"), AddressOf(user)) << token << " went to the wrong place";
    EXPECT_EQ(mail.at("To"), AddressOf(user)) << token;
    ++delivered[token];
  }
  return delivered;
}

const std::map<std::string, int> kEachOnce = {{Token(1, 2, "JOHN DOE"), 1},
                                              {Token(1, 3, "MARY ROE"), 1},
                                              {Token(1, 5, "JOHN DOE"), 1}};

TEST(MailEndToEnd, EveryCopyArrivesOnceAsTheMailOfItsUserWithItsTextsIntact) {
  MailBoard b;
  AddMessages(b);
  b.board.Write();
  ASSERT_TRUE(b.mail.Start());

  const RunResult r = b.Passon();
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_EQ(b.Marks(), " 1  5 \r\n");
  const std::vector<Arrival> mails = b.mail.Arrived();
  EXPECT_EQ(Delivered(mails), kEachOnce);

  std::map<std::string, Arrival> by_token;
  for (const Arrival& mail : mails) by_token[TokenOf(mail)] = mail;
  const Arrival& plain = by_token[Token(1, 2, "JOHN DOE")];
  EXPECT_EQ(plain.at("From-Name"), "SYSOP");
  EXPECT_EQ(plain.at("From-Address"), kBoardAddress);
  EXPECT_EQ(plain.at("X-MailFrom"), kBoardAddress);
  EXPECT_EQ(plain.at("Subject"), "Greetings");
  EXPECT_EQ(plain.at("Date"), "Sat, 02 Jan 1993 12:34:56 +0000");
  EXPECT_EQ(plain.at("MIME-Version"), "1.0");
  EXPECT_EQ(plain.at("Content-Type"), "text/plain");
  EXPECT_EQ(plain.at("Charset"), "utf-8");
  EXPECT_EQ(plain.at("Body"), Token(1, 2, "JOHN DOE") + "\n");

  const Arrival& german = by_token[Token(1, 3, "MARY ROE")];
  EXPECT_EQ(german.at("From-Name"), "JÖRG MÜLLER");
  EXPECT_EQ(german.at("Subject"), "Grüße aus München");
  EXPECT_EQ(german.at("Body"), "Grüße ┌──┐\n│ok│\n└──┘\n" + Token(1, 3, "MARY ROE") + "\n");

  // One line of 3000 bytes and more: the text arrives whole, as one line,
  // in lines the mail system takes.
  const Arrival& long_line = by_token[Token(1, 5, "JOHN DOE")];
  EXPECT_EQ(long_line.at("Body"), Token(1, 5, "JOHN DOE") + std::string(3000, 'x') + "\n");
  EXPECT_LE(std::stoi(long_line.at("Longest-Line")), 998);

  std::set<std::string> ids;
  for (const Arrival& mail : mails) ids.insert(mail.at("Message-ID"));
  EXPECT_EQ(ids.size(), mails.size()) << "two mails with one Message-ID";

  // What it did is in the run log, the local user's copy too.
  const std::string log = b.Log();
  EXPECT_NE(log.find("UTIIMPRT: copy 1 of 4 to john@example.org: accepted as <"), std::string::npos)
      << log;
  EXPECT_NE(log.find("UTIIMPRT: passon-sendmail: copy 3 of 4: \"LOCAL ONLY\" is no mail address"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("UTIIMPRT: passon-sendmail: 4 copies: 3 sent, 0 sent before, 0 held, 1 not mailed, "
                     "0 failed"),
            std::string::npos)
      << log;

  // The journal beside the export file, private, one entry per mail.
  struct stat st {};
  ASSERT_EQ(::stat(b.dir.Path("data/PASSON.JNL").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The same file again: the journal holds every copy, nothing goes twice.
  RunResult again = b.Sendmail(b.dir.Path("data/PASSON.MSG"), b.Environment());
  EXPECT_EQ(again.exit_status, 0) << again.err;
  EXPECT_NE(again.out.find("passon-sendmail: 4 copies: 0 sent, 3 sent before, 0 held, 1 not mailed, "
                           "0 failed"),
            std::string::npos)
      << again.out;
  EXPECT_EQ(b.mail.Arrived().size(), 3u);

  // Without the journal the same copies go again under the same Message-IDs,
  // so a mail system or reader can tell them for repeats.
  fs::remove(b.dir.Path("data/PASSON.JNL"));
  again = b.Sendmail(b.dir.Path("data/PASSON.MSG"), b.Environment());
  EXPECT_EQ(again.exit_status, 0) << again.err;
  std::map<std::string, int> per_id;
  for (const Arrival& mail : b.mail.Arrived()) ++per_id[mail.at("Message-ID")];
  EXPECT_EQ(per_id.size(), 3u);
  for (const auto& [id, count] : per_id) EXPECT_EQ(count, 2) << id;
}

// A text coloured for the board's screen, with ANSI sequences and the
// board's own codes, reaches the reader as the words alone.
TEST(MailEndToEnd, TheBoardsColourDoesNotReachTheReader) {
  MailBoard b;
  fx::Message coloured = Mail(2, "JOHN DOE", 1);
  coloured.text = "\x1B[2J\x1B[1;33m@0E@Hello \x1B[0m@07@World\r\n@1F@" +
                  Token(1, 2, "JOHN DOE") + "\x1B[0m";
  b.board.AddMessage(1, coloured);
  b.board.Write();
  ASSERT_TRUE(b.mail.Start());

  const RunResult r = b.Passon();
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  const std::vector<Arrival> mails = b.mail.Arrived();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].at("Body"), "Hello World\n" + Token(1, 2, "JOHN DOE") + "\n");
  EXPECT_EQ(mails[0].at("Content-Transfer-Encoding"), "7bit");
}

TEST(MailEndToEnd, AMailSystemThatIsDownKeepsTheMarksAndTheNextRunDeliversEachOnce) {
  MailBoard b;
  AddMessages(b);
  b.board.Write();

  // The importer's 75 is passon's: a failure for now.
  RunResult r = b.Passon();
  EXPECT_EQ(r.exit_status, 75) << r.out;
  EXPECT_NE(ErrorRows(r).find("Error running UTIIMPRT"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("exit status 75"), std::string::npos) << r.out;
  EXPECT_EQ(b.Marks(), " 1  1 \r\n");
  EXPECT_NE(b.Log().find("did not take it"), std::string::npos) << b.Log();

  ASSERT_TRUE(b.mail.Start());
  r = b.Passon();
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_EQ(b.Marks(), " 1  5 \r\n");
  EXPECT_EQ(Delivered(b.mail.Arrived()), kEachOnce);

  // Nothing new: no import, nothing more arrives.
  r = b.Passon();
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(b.mail.Arrived().size(), 3u);
}

// The importer killed after k of the three mails went: the marks stay, and
// the next run sends only the other 3 - k.
TEST(MailEndToEnd, AnImporterKilledHalfWaySendsOnlyWhatDidNotGoTheNextTime) {
  for (int k : {0, 1, 2}) {
    SCOPED_TRACE("killed after " + std::to_string(k));
    MailBoard b;
    AddMessages(b);
    b.board.Write();
    ASSERT_TRUE(b.mail.Start());
    const std::string count = b.dir.Path("mail/count");
    b.mail.WriteSendmail("n=$(cat '" + count + "' 2>/dev/null || echo 0); n=$((n + 1))\n" +
                         "echo $n > '" + count + "'\n" + "if [ $n -gt " + std::to_string(k) +
                         " ]; then kill -KILL $PPID; sleep 1; exit 1; fi\n");
    RunResult r = b.Passon();
    ExpectFailedRun(r, "Error running UTIIMPRT");
    EXPECT_NE(r.out.find("killed by signal 9"), std::string::npos) << r.out;
    EXPECT_EQ(b.Marks(), " 1  1 \r\n");
    EXPECT_EQ(b.mail.Arrived().size(), static_cast<size_t>(k));
    ASSERT_TRUE(WaitForDataPathLock(b.data()));

    b.mail.WriteSendmail("");
    r = b.Passon();
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_EQ(b.Marks(), " 1  5 \r\n");
    EXPECT_EQ(Delivered(b.mail.Arrived()), kEachOnce);
    EXPECT_NE(b.Log().find("4 copies: " + std::to_string(3 - k) + " sent, " +
                           std::to_string(k) + " sent before, 0 held, 1 not mailed, 0 failed"),
              std::string::npos)
        << b.Log();
  }
}

// A file that is not exactly what passon writes is refused whole: not one
// of its copies is sent.
TEST(MailEndToEnd, ADamagedExportFileSendsNothing) {
  MailBoard b;
  AddMessages(b);
  ASSERT_NO_FATAL_FAILURE(b.ExportFileOnly());
  const std::string good = b.dir.Read("data/PASSON.MSG");
  ASSERT_TRUE(b.mail.Start());

  struct Case {
    const char* name;
    std::string bytes;
    std::string problem;
  };
  std::string recipient_cr = good;
  recipient_cr.replace(0, std::string("john@example.org").size(), "john@example.org\rBcc: x@y");
  std::string line_four = good;
  line_four.replace(good.find("\r\n1\r\n0\r\n"), 5, "\r\n2\r\n");
  const Case cases[] = {
      {"a recipient holding a CR", recipient_cr, "copy 1, line 1: "},
      {"line 4 is not 1", line_four, "copy 1, line 4: "},
      {"cut in its last copy", good.substr(0, good.size() - 40), "copy 4, "},
      {"bytes after the end", good + "x", "bytes after"},
      {"no end byte", good.substr(0, good.size() - 1), "copy 5, line 1: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    b.dir.Write("damaged.msg", c.bytes);
    const RunResult r = b.Sendmail(b.dir.Path("damaged.msg"), b.Environment());
    EXPECT_EQ(r.exit_status, 65) << r.err;
    EXPECT_NE(r.err.find(c.problem), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing sent"), std::string::npos) << r.err;
    EXPECT_EQ(b.mail.Arrived().size(), 0u);
  }
}

TEST(MailEndToEnd, AMissingOrWrongSettingSendsNothing) {
  MailBoard b;
  AddMessages(b);
  ASSERT_NO_FATAL_FAILURE(b.ExportFileOnly());
  ASSERT_TRUE(b.mail.Start());
  const std::string file = b.dir.Path("data/PASSON.MSG");

  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string file;
    std::string message;
  };
  const std::string sendmail = b.mail.sendmail();
  const Case cases[] = {
      {"no sender address", {{"PASSON_SENDMAIL", sendmail}}, file,
       "passon-sendmail: PASSON_MAIL_FROM is not set"},
      {"a sender address with a name",
       {{"PASSON_MAIL_FROM", "BBS <bbs@example.org>"}, {"PASSON_SENDMAIL", sendmail}}, file,
       "PASSON_MAIL_FROM is not a plain mail address"},
      {"no such program",
       {{"PASSON_MAIL_FROM", kBoardAddress}, {"PASSON_SENDMAIL", b.dir.Path("mail/none")}}, file,
       "PASSON_SENDMAIL names no program that can be run"},
      {"not on PATH",
       {{"PASSON_MAIL_FROM", kBoardAddress}, {"PASSON_SENDMAIL", "no-such-sendmail"}}, file,
       "(looked for along PATH)"},
      {"a DOS name without the host's name",
       {{"PASSON_MAIL_FROM", kBoardAddress}, {"PASSON_SENDMAIL", sendmail}}, "C:\\WC\\PASSON.MSG",
       "C:\\WC\\PASSON.MSG is a DOS name and PASSON_EXPORT_FILE does not name the host's file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = b.Sendmail(c.file, c.env);
    EXPECT_EQ(r.exit_status, 78) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(b.mail.Arrived().size(), 0u);
  }
  // The DOS name with PASSON_EXPORT_FILE, as passon hands it over.
  std::map<std::string, std::string> env = b.Environment();
  env["PASSON_EXPORT_FILE"] = file;
  const RunResult r = b.Sendmail("C:\\WC\\PASSON.MSG", env);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(Delivered(b.mail.Arrived()), kEachOnce);
}

std::vector<Arrival> Notices(const std::vector<Arrival>& mails) {
  std::vector<Arrival> notices;
  for (const Arrival& mail : mails) {
    if (IsNotice(mail)) notices.push_back(mail);
  }
  return notices;
}

size_t FilesIn(const std::string& dir) {
  if (!fs::exists(dir)) return 0;
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// A recipient the server refuses for good: the copy is kept in PASSON.HLD
// with its reason, the sysop gets the notice with it attached, the run
// succeeds and the marks move.
TEST(MailEndToEnd, ACopyRefusedForGoodIsHeldToldOfAndTheMarksMove) {
  MailBoard b;
  b.board.AddConfigLine("USER=REFUSED USER PASSON=refuse.me@example.org");
  b.board.AddMessage(1, Mail(2, "JOHN DOE", 1));
  b.board.AddMessage(1, Mail(3, "REFUSED USER", 1));
  b.board.Write();
  ASSERT_TRUE(b.mail.Start());
  PassonRun run = b.Run();
  for (const auto& [name, value] : b.Environment()) run.env[name] = value;
  run.env["PASSON_RETURN_TO"] = "sysop@example.org";
  const RunResult r = RunPassonBinary(run);
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_EQ(b.Marks(), " 1  3 \r\n");
  EXPECT_NE(b.Log().find("2 copies: 1 sent, 0 sent before, 1 held, 0 not mailed, 0 failed"),
            std::string::npos)
      << b.Log();

  const std::vector<Arrival> held = ReadMaildir(b.dir, b.dir.Path("data/PASSON.HLD"));
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(FilesIn(b.dir.Path("data/PASSON.HLD/new")), 1u);
  EXPECT_EQ(held[0].at("To"), "refuse.me@example.org");
  EXPECT_EQ(held[0].at("Body"), Token(1, 3, "REFUSED USER") + "\n");
  EXPECT_NE(held[0].at("X-PASSON-Held").find("refused for good"), std::string::npos)
      << held[0].at("X-PASSON-Held");

  const std::vector<Arrival> mails = b.mail.Arrived();
  EXPECT_EQ(Delivered(mails), (std::map<std::string, int>{{Token(1, 2, "JOHN DOE"), 1}}));
  const std::vector<Arrival> notices = Notices(mails);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].at("X-RcptTo"), "sysop@example.org");
  EXPECT_EQ(notices[0].at("Attached"),
            held[0].at("X-PASSON-Held") + " " + held[0].at("Message-ID"));

  // The next run on the same file: neither mailed nor told of again.
  const RunResult again = b.Sendmail(b.dir.Path("data/PASSON.MSG"), b.Environment());
  EXPECT_EQ(again.exit_status, 0) << again.err;
  EXPECT_NE(again.out.find("held before"), std::string::npos) << again.out;
  EXPECT_EQ(b.mail.Arrived().size(), mails.size());
}

// A recipient the server refuses for now: the run fails for now, the marks
// stay, and the copy goes once the server takes it.
TEST(MailEndToEnd, ACopyRefusedForNowWaitsAndGoesOnceTheServerTakesIt) {
  MailBoard b;
  b.board.AddConfigLine("USER=TEMP USER PASSON=temp.user@example.org");
  b.board.AddMessage(1, Mail(2, "TEMP USER", 1));
  b.board.Write();
  ASSERT_TRUE(b.mail.Start());
  RunResult r = b.Passon();
  EXPECT_NE(r.exit_status, 0) << r.out;
  EXPECT_NE(ErrorRows(r).find("Error running UTIIMPRT"), std::string::npos) << r.out;
  EXPECT_EQ(b.Marks(), " 1  1 \r\n");
  EXPECT_TRUE(b.mail.Arrived().empty());
  EXPECT_FALSE(fs::exists(b.dir.Path("data/PASSON.HLD/new")) &&
               FilesIn(b.dir.Path("data/PASSON.HLD/new")) > 0);

  b.mail.Stop();
  ASSERT_TRUE(b.mail.Start(MailPath::Answers::AcceptAll));
  r = b.Passon();
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_EQ(b.Marks(), " 1  2 \r\n");
  const std::vector<Arrival> mails = b.mail.Arrived();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].at("X-RcptTo"), "temp.user@example.org");
}

// The addresses sysops were seen to write after PASSON=: none is one mail
// address, so each copy is held (never passed over as a local name) and the
// run succeeds.
TEST(MailEndToEnd, CopiesForWhatIsNoMailAddressAreHeldNeverPassedOver) {
  MailBoard b;
  const char* const addresses[] = {"john@", "paul@example.org, ann@example.org",
                                   "Sysop <sysop@example.org>"};
  uint16_t number = 2;
  for (const char* address : addresses) {
    const std::string user = "BAD USER " + std::to_string(number);
    b.board.AddConfigLine("USER=" + user + " PASSON=" + address);
    b.board.AddMessage(1, Mail(number++, user, 1));
  }
  b.board.Write();
  ASSERT_TRUE(b.mail.Start());
  const RunResult r = b.Passon();
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_EQ(b.Marks(), " 1  4 \r\n");
  const std::string log = b.Log();
  EXPECT_EQ(log.find("not mailed;"), std::string::npos) << log;
  EXPECT_NE(log.find("3 copies: 0 sent, 0 sent before, 3 held, 0 not mailed, 0 failed"),
            std::string::npos)
      << log;
  std::set<std::string> reasons;
  for (const Arrival& mail : ReadMaildir(b.dir, b.dir.Path("data/PASSON.HLD"))) {
    reasons.insert(mail.at("X-PASSON-Held"));
  }
  std::set<std::string> expected;
  for (const char* address : addresses) {
    expected.insert("\"" + std::string(address) + "\" is no mail address");
  }
  EXPECT_EQ(reasons, expected);
  const std::vector<Arrival> mails = b.mail.Arrived();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_TRUE(IsNotice(mails[0]));
  EXPECT_EQ(mails[0].at("X-RcptTo"), kBoardAddress);
}

// A mail server that takes the connection and never answers: the call is
// ended at PASSON_SENDMAIL_TIMEOUT, and the copy waits for the next run.
TEST(MailEndToEnd, ASendmailCallThatGetsNoAnswerIsEndedAtItsTimeLimit) {
  MailBoard b;
  AddMessages(b);
  ASSERT_NO_FATAL_FAILURE(b.ExportFileOnly());
  ASSERT_TRUE(b.mail.Start(MailPath::Answers::Silent));
  std::map<std::string, std::string> env = b.Environment();
  env["PASSON_SENDMAIL_TIMEOUT"] = "1";
  const RunResult r = b.Sendmail(b.dir.Path("data/PASSON.MSG"), env);
  EXPECT_EQ(r.exit_status, 75) << r.err;
  EXPECT_NE(r.err.find("gave no answer within 1 s and was ended; nothing more handed over"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("4 copies: 0 sent, 0 sent before, 0 held, 1 not mailed, 3 failed"),
            std::string::npos)
      << r.err;

  b.mail.Stop();
  ASSERT_TRUE(b.mail.Start());
  EXPECT_EQ(b.Sendmail(b.dir.Path("data/PASSON.MSG"), b.Environment()).exit_status, 0);
  EXPECT_EQ(Delivered(b.mail.Arrived()), kEachOnce);
}

// passon-sendmail killed at many points of handing over a mail of 64 KiB:
// whatever arrives is the board's text whole, never a cut mail.
TEST(MailEndToEnd, AHandOverKilledAtAnyPointNeverDeliversACutMail) {
  MailBoard b;
  fx::Message big = Mail(2, "JOHN DOE", 1);
  std::string text = Token(1, 2, "JOHN DOE");
  // As long as a board message's text may be.
  while (text.size() < 65000) text += "\r\n" + std::string(70, 'x');
  big.text = text;
  b.board.AddMessage(1, big);
  ASSERT_NO_FATAL_FAILURE(b.ExportFileOnly());
  ASSERT_TRUE(b.mail.Start());
  std::string expected_body;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') expected_body += text[i];
  }
  expected_body += "\n";
  for (long delay_us : {1000L, 3000L, 6000L, 10000L, 15000L, 25000L, 40000L, 60000L, 100000L}) {
    SCOPED_TRACE(delay_us);
    fs::remove(b.dir.Path("data/PASSON.JNL"));
    PassonRun run;
    run.cwd = b.dir.path();
    run.binary = PASSON_SENDMAIL_BINARY;
    run.args = {"12", b.dir.Path("data/PASSON.MSG")};
    run.env = b.Environment();
    run.kill_after_us = delay_us;
    RunPassonBinary(run);
  }
  // And once not killed, so at least one mail is looked at.
  fs::remove(b.dir.Path("data/PASSON.JNL"));
  EXPECT_EQ(b.Sendmail(b.dir.Path("data/PASSON.MSG"), b.Environment()).exit_status, 0);
  // Whatever the server still had under way ends with the server.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::vector<Arrival> mails = b.mail.Arrived();
  EXPECT_FALSE(mails.empty());
  for (const Arrival& mail : mails) {
    EXPECT_EQ(mail.at("Body"), expected_body) << "a cut mail arrived";
  }
}

// Two board messages alike in every field the export file carries are one
// mail, in one run and across two.
TEST(MailEndToEnd, IdenticalMessagesAreMailedOnce) {
  MailBoard b;
  fx::Message first = Mail(2, "JOHN DOE", 1);
  fx::Message second = first;
  second.number = 3;
  b.board.AddMessage(1, first);
  b.board.AddMessage(1, second);
  b.board.Write();
  ASSERT_TRUE(b.mail.Start());
  RunResult r = b.Passon();
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_EQ(b.mail.Arrived().size(), 1u);
  EXPECT_NE(b.Log().find("copy 2 of 2 to john@example.org: the same mail as copy 1"),
            std::string::npos)
      << b.Log();

  // A third like them in a later run: sent before.
  fx::Message third = first;
  third.number = 4;
  b.board.AddMessage(1, third);
  b.board.Write();
  r = b.Passon();
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_EQ(b.mail.Arrived().size(), 1u);
  const std::string log = b.Log();
  const size_t totals = log.rfind("passon-sendmail: ");
  ASSERT_NE(totals, std::string::npos) << log;
  EXPECT_NE(log.find(": 0 sent, ", totals), std::string::npos) << log.substr(totals);
}

}  // namespace
}  // namespace passon::test
