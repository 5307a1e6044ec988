/*
 * Adapts the hold folder and the notice builder to the HeldCopies and HoldingModules interfaces.
 * One returned function makes a store for a given directory; the other turns a list of held copies
 * into the notice text.
 */
#include "mail/hold_folder_holding.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mail/held_notice.h"
#include "mail/hold_folder.h"
#include "platform/file_system.h"

namespace passon {
namespace {

// The hold folder PASSON.HLD as passon-sendmail keeps its copies there.
class FolderOfHeldCopies : public HeldCopies {
 public:
  FolderOfHeldCopies(FileSystem& files, const std::string& dir)
      : files_(files), folder_(files, dir), where_(HoldFolderPath(dir)) {}

  int Find(std::string_view message_id, bool* found, std::string* kept,
           std::string* path) override {
    // When nothing is found this returns 0 with *kept and *path untouched, so callers must test
    // *found as well as the result.
    if (int rc = folder_.Contains(message_id, found, path); rc != 0 || !*found) return rc;
    // Gives the bytes on disk, including the reason line from the earlier hold.
    return ReadWholeFile(files_, *path, kept);
  }
  int Hold(std::string_view message_id, std::string_view mail, std::string_view reason,
           int64_t now, std::string* kept, std::string* path) override {
    // On failure *kept stays unset.
    if (int rc = folder_.Hold(message_id, mail, reason, now, path); rc != 0) return rc;
    *kept = HeldMailText(mail, reason);
    return 0;
  }
  std::string Where() const override { return where_; }

 private:

  FileSystem& files_;
  HoldFolder folder_;
  std::string where_;
};

}  // namespace

HoldingModules FolderHolding(FileSystem& files) {
  return {[&files](const std::string& dir) -> std::unique_ptr<HeldCopies> {
            return std::make_unique<FolderOfHeldCopies>(files, dir);
          },
          [](const std::vector<HeldCopy>& held, const HeldNoticeHeader& header) {
            std::vector<HeldCopyNote> notes;
            for (const HeldCopy& copy : held) {
              // Filled by position: all seven fields are strings, so a reordered HeldCopyNote
              // would still compile and mix them up.
              notes.push_back({copy.reason, copy.recipient, copy.sender, copy.subject, copy.date,
                               copy.mail, copy.path});
            }
            return BuildHeldNotice(notes, {header.from_address, header.to_address,
                                                   header.message_id, header.date,
                                                   header.folder});
          }};
}

}  // namespace passon
