#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "mail/sendmail_command_line.h"
#include "mail/sendmail_run.h"
#include "platform/posix_file_system.h"
#include "platform/posix_process_runner.h"
#include "platform/real_clock.h"
#include "platform/real_environment.h"
#include "platform/real_standard_streams.h"
#include "run/command_line.h"

#if __has_include("mail/hold_folder.h") && __has_include("mail/held_notice.h")
#include "mail/held_notice.h"
#include "mail/hold_folder.h"

namespace {

// The hold folder PASSON.HLD as passon-sendmail keeps its copies there.
class FolderOfHeldCopies : public passon::HeldCopies {
 public:
  FolderOfHeldCopies(passon::FileSystem& files, const std::string& dir)
      : files_(files), folder_(files, dir), where_(passon::HoldFolderPath(dir)) {}

  int Find(std::string_view message_id, bool* found, std::string* kept,
           std::string* path) override {
    if (int rc = folder_.Contains(message_id, found, path); rc != 0 || !*found) return rc;
    return ReadWhole(*path, kept);
  }
  int Hold(std::string_view message_id, std::string_view mail, std::string_view reason,
           int64_t now, std::string* kept, std::string* path) override {
    if (int rc = folder_.Hold(message_id, mail, reason, now, path); rc != 0) return rc;
    *kept = passon::HeldMailText(mail, reason);
    return 0;
  }
  std::string Where() const override { return where_; }

 private:
  int ReadWhole(const std::string& path, std::string* bytes) {
    bytes->clear();
    int handle = -1;
    if (int rc = files_.Open(path, passon::OpenMode::Read, &handle); rc != 0) return rc;
    std::vector<char> buffer(64 * 1024);
    int rc = 0;
    for (;;) {
      size_t got = 0;
      rc = files_.Read(handle, buffer.data(), buffer.size(), &got);
      if (rc != 0 || got == 0) break;
      bytes->append(buffer.data(), got);
    }
    files_.Close(handle);
    return rc;
  }

  passon::FileSystem& files_;
  passon::HoldFolder folder_;
  std::string where_;
};

passon::HoldingModules Holding(passon::FileSystem& files) {
  return {[&files](const std::string& dir) -> std::unique_ptr<passon::HeldCopies> {
            return std::make_unique<FolderOfHeldCopies>(files, dir);
          },
          [](const std::vector<passon::HeldCopy>& held, const passon::HeldNoticeHeader& header) {
            std::vector<passon::HeldCopyNote> notes;
            for (const passon::HeldCopy& copy : held) {
              notes.push_back({copy.reason, copy.recipient, copy.sender, copy.subject, copy.date,
                               copy.mail, copy.path});
            }
            return passon::BuildHeldNotice(notes, {header.from_address, header.to_address,
                                                   header.message_id, header.date,
                                                   header.folder});
          }};
}

}  // namespace
#else

namespace {

// Without the hold folder no copy can be held: each such copy fails for
// now and waits, so nothing is lost.
class NoHeldCopies : public passon::HeldCopies {
 public:
  explicit NoHeldCopies(const std::string& dir)
      : where_(dir.empty() ? "PASSON.HLD" : dir + "/PASSON.HLD") {}
  int Find(std::string_view, bool* found, std::string*, std::string*) override {
    *found = false;
    return 0;
  }
  int Hold(std::string_view, std::string_view, std::string_view, int64_t, std::string*,
           std::string*) override {
    return ENOSYS;
  }
  std::string Where() const override { return where_; }

 private:
  std::string where_;
};

passon::HoldingModules Holding(passon::FileSystem&) {
  return {[](const std::string& dir) -> std::unique_ptr<passon::HeldCopies> {
            return std::make_unique<NoHeldCopies>(dir);
          },
          [](const std::vector<passon::HeldCopy>&, const passon::HeldNoticeHeader&) {
            return std::string();
          }};
}

}  // namespace
#endif

int main(int argc, char** argv) {
  const passon::SendmailCommandLine line = passon::ParseSendmailCommandLine(argc, argv);
  switch (line.action) {
    case passon::SendmailCommandLine::Action::Help:
      std::fputs(passon::SendmailUsageText().c_str(), stdout);
      return 0;
    case passon::SendmailCommandLine::Action::Version:
      std::fputs(("passon-sendmail, from " + passon::VersionLine()).c_str(), stdout);
      return 0;
    case passon::SendmailCommandLine::Action::UsageError:
      std::fputs(line.error.c_str(), stderr);
      std::fputs(passon::SendmailUsageText().c_str(), stderr);
      return passon::kExitUsage;
    case passon::SendmailCommandLine::Action::Deliver:
      break;
  }
  passon::RealClock clock;
  passon::PosixFileSystem files;
  passon::RealEnvironment environment;
  passon::PosixProcessRunner processes;
  passon::RealStandardStreams streams;
  passon::SendmailHost host{clock, files, environment, processes, streams};
  passon::SendmailRun run(host, Holding(files));
  return passon::RunSendmail(run, line.export_file);
}
