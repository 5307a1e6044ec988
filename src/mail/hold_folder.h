#ifndef PASSON_MAIL_HOLD_FOLDER_H_
#define PASSON_MAIL_HOLD_FOLDER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace passon {

// The Maildir beside the export file that keeps every copy passon-sendmail
// cannot mail, and the header line that says why a copy is there.
inline constexpr char kHoldFolderName[] = "PASSON.HLD";
inline constexpr char kHeldReasonField[] = "X-PASSON-Held";

// The folder's host path for the export file's host directory dir ("" for
// the working directory).
std::string HoldFolderPath(const std::string& dir);

// A held mail as the folder keeps it: the field "X-PASSON-Held: reason"
// (folded, or as encoded words where reason is not printable ASCII) and
// then mail unchanged.
std::string HeldMailText(std::string_view mail, std::string_view reason);

// The copies held in one hold folder, each once, in Maildir form so that a
// mail reader (mutt -f PASSON.HLD) lists them.
class HoldFolder {
 public:
  HoldFolder(FileSystem& files, std::string dir);

  // Whether a copy with this Message-ID is in new/ or cur/, under whatever
  // flags a mail reader added to its name; *path its file when found. No
  // folder is no copy. Returns 0 or the errno of a listing that failed.
  int Contains(std::string_view message_id, bool* found, std::string* path = nullptr);

  // Keeps mail (a whole message with LF line ends) as HeldMailText makes
  // it: written to tmp/, synced, moved into new/, new/ synced. Makes the
  // folder and its tmp/, new/ and cur/ (mode 0700) when missing; a link or
  // anything but a directory in their place is refused (ELOOP, ENOTDIR). A
  // copy of that Message-ID already in the folder is left as it is and
  // nothing is written (its directory is synced again). A failure before
  // the move leaves nothing in new/. Returns 0 or the errno; *path is the
  // file's path.
  int Hold(std::string_view message_id, std::string_view mail, std::string_view reason,
           int64_t now, std::string* path);

 private:
  // Makes the folder and its subfolders where they are missing.
  int MakeFolders();

  FileSystem& files_;
  std::string dir_;
  std::string folder_;
};

// The number of mails in the hold folder of dir (new/ and cur/); 0 with no
// folder. Returns 0 or the errno of a listing that failed.
int CountHeldCopies(FileSystem& files, const std::string& dir, int* count);

}  // namespace passon

#endif  // PASSON_MAIL_HOLD_FOLDER_H_
