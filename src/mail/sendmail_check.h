#ifndef PASSON_MAIL_SENDMAIL_CHECK_H_
#define PASSON_MAIL_SENDMAIL_CHECK_H_

#include <string>

#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/standard_streams.h"

namespace passon {

// The last line of the check, whole when a delivery would work; the other
// gets the first problem and a full stop.
inline constexpr char kSendmailCheckGood[] = "Result: passon-sendmail would mail the copies.";
inline constexpr char kSendmailCheckBad[] = "Result: passon-sendmail would FAIL: ";
// How each other line begins: a setting or file as a delivery would take
// it, or one that would stop a delivery.
inline constexpr char kCheckGoodMark[] = "ok: ";
inline constexpr char kCheckProblemMark[] = "PROBLEM: ";

// passon-sendmail --check: reads every setting as a delivery reads it
// (sendmail_settings.h) and tests what a delivery would need of the files
// beside the export file: the directory (each mail's input file is made
// there), the journal PASSON.JNL and the hold folder PASSON.HLD/. The
// export file is export_file, or for "" $PASSON_EXPORT_FILE, else
// PASSON.MSG in the working directory; it need not exist. One line per
// setting or file on standard output, then the Result line. It writes,
// sends and starts nothing. Returns 0 when a delivery would work, 1 when not.
int RunSendmailCheck(FileSystem& files, const Environment& environment, StandardStreams& streams,
                     const std::string& export_file);

}  // namespace passon

#endif  // PASSON_MAIL_SENDMAIL_CHECK_H_
