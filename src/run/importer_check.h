#ifndef PASSON_RUN_IMPORTER_CHECK_H_
#define PASSON_RUN_IMPORTER_CHECK_H_

#include <cstdint>
#include <string>
#include <vector>

namespace passon {

class FileSystem;
class ProcessRunner;

// The importer for the host's mail system, known by the name of the file
// UTIIMPRT ends at, and what `passon --check` asks of it.
inline constexpr char kSendmailProgramName[] = "passon-sendmail";
inline constexpr char kSendmailCheckOption[] = "--check";
inline constexpr char kResultLead[] = "Result: ";
// Its check reads settings and tests access, nothing slower.
inline constexpr int64_t kSendmailCheckSeconds = 10;

// The host path program (found along PATH) ends at, every link followed,
// when that file is named passon-sendmail; "" otherwise (also when a link
// on the way points at nothing).
std::string SendmailImporter(FileSystem& files, const std::string& program);

// What passon-sendmail's own check said.
struct SendmailCheck {
  std::vector<std::string> lines;  // its output lines, in order
  bool passed = false;             // it exited 0
  // When it did not pass: its last Result line without "Result: ", or how
  // it ended when it gave none.
  std::string reason;
};

// Runs `program --check export_host_path` without a shell, with
// PASSON_EXPORT_FILE set to export_host_path, for at most
// kSendmailCheckSeconds; it dies with the caller.
SendmailCheck RunSendmailCheck(ProcessRunner& processes, const std::string& program,
                               const std::string& export_host_path);

}  // namespace passon

#endif  // PASSON_RUN_IMPORTER_CHECK_H_
