#include "mail/hold_folder.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "mail/mail_text.h"
#include "services/sha256.h"

namespace passon {
namespace {

constexpr int kFolderMode = 0700;
constexpr std::string_view kSubfolders[] = {"tmp", "new", "cur"};
// The Maildir name's last part, where a mail reader expects the host name:
// says which program put the file there.
constexpr std::string_view kNameEnd = ".passon";
// 128 bits of the digest of a Message-ID, as hex: two held copies never
// share a name.
constexpr int kDigestBytes = 16;

std::string JoinPath(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

// The part of a held file's name that names its copy: a reader may rename
// the file from new/ to cur/ and add ":2,S" and the like, but keeps it.
std::string MessageDigest(std::string_view message_id) {
  const std::array<uint8_t, kSha256Size> digest = Sha256(message_id);
  return LowerHex(std::span(digest).first(kDigestBytes));
}

// Whether a name in new/ or cur/ ("<seconds>.<digest>.passon", perhaps with
// a reader's additions) is of the copy with that digest.
bool NameHolds(std::string_view name, std::string_view digest) {
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view rest = name.substr(dot + 1);
  return rest.starts_with(digest) &&
         (rest.size() == digest.size() || rest[digest.size()] == '.' ||
          rest[digest.size()] == ':' || rest[digest.size()] == ',');
}

// A mail reader passes over names beginning with a dot.
bool IsMailEntry(const DirEntry& entry) {
  return entry.kind == FileKind::Regular && !entry.name.empty() && entry.name.front() != '.';
}

// 0 when path is a directory of its own; ELOOP for a link, ENOTDIR for
// anything else, ENOENT when nothing is there.
int FolderState(FileSystem& files, const std::string& path) {
  FileKind kind = FileKind::None;
  if (const int err = files.LinkStat(path, &kind); err != 0) return err;
  if (kind == FileKind::Directory) return 0;
  return kind == FileKind::Link ? ELOOP : ENOTDIR;
}

// Makes path as a directory unless one is there; *made tells whether this
// call made it.
int MakeFolder(FileSystem& files, const std::string& path, bool* made) {
  *made = false;
  int state = FolderState(files, path);
  if (state != ENOENT) return state;
  const int err = files.MakeDirectory(path, kFolderMode);
  if (err == EEXIST) return FolderState(files, path);  // made meanwhile, or planted
  if (err != 0) return err;
  *made = true;
  return 0;
}

}  // namespace

std::string HoldFolderPath(const std::string& dir) { return JoinPath(dir, kHoldFolderName); }

std::string HeldMailText(std::string_view mail, std::string_view reason) {
  return UnstructuredField(kHeldReasonField, reason) + std::string(mail);
}

HoldFolder::HoldFolder(FileSystem& files, std::string dir)
    : files_(files), dir_(std::move(dir)), folder_(HoldFolderPath(dir_)) {}

int HoldFolder::Contains(std::string_view message_id, bool* found, std::string* path) {
  *found = false;
  const std::string digest = MessageDigest(message_id);
  for (std::string_view sub : {std::string_view("new"), std::string_view("cur")}) {
    const std::string dir = JoinPath(folder_, sub);
    std::vector<DirEntry> entries;
    const int err = files_.ListDirectory(dir, &entries);
    if (err == ENOENT) continue;
    if (err != 0) return err;
    for (const DirEntry& entry : entries) {
      if (!IsMailEntry(entry) || !NameHolds(entry.name, digest)) continue;
      *found = true;
      if (path != nullptr) *path = JoinPath(dir, entry.name);
      return 0;
    }
  }
  return 0;
}

int HoldFolder::MakeFolders() {
  bool made_any = false;
  std::vector<std::string> paths = {folder_};
  for (std::string_view sub : kSubfolders) paths.push_back(JoinPath(folder_, sub));
  for (const std::string& path : paths) {
    bool made = false;
    if (const int err = MakeFolder(files_, path, &made); err != 0) return err;
    made_any = made_any || made;
  }
  if (!made_any) return 0;
  // The folders' entries must be on disk before a mail in them counts as
  // kept. A hold that failed here made some of them; the next one makes
  // the rest and syncs both again.
  if (const int err = files_.SyncDirectory(folder_); err != 0) return err;
  return files_.SyncDirectory(dir_);
}

int HoldFolder::Hold(std::string_view message_id, std::string_view mail,
                     std::string_view reason, int64_t now, std::string* path) {
  if (const int err = MakeFolders(); err != 0) return err;
  bool found = false;
  std::string kept;
  if (const int err = Contains(message_id, &found, &kept); err != 0) return err;
  if (found) {
    // An earlier hold may have failed on the sync of new/ after its move.
    *path = kept;
    return files_.SyncDirectory(kept.substr(0, kept.rfind('/')));
  }

  // The name in tmp/ has no time in it, so a leftover of an earlier hold of
  // this copy that failed half-way is found and replaced.
  const std::string digest = MessageDigest(message_id);
  const std::string temporary = JoinPath(JoinPath(folder_, "tmp"), digest + std::string(kNameEnd));
  const std::string new_dir = JoinPath(folder_, "new");
  const std::string final_path =
      JoinPath(new_dir, std::to_string(now) + "." + digest + std::string(kNameEnd));
  if (const int err = files_.Remove(temporary); err != 0 && err != ENOENT) return err;

  int handle = -1;
  if (const int err = files_.Open(temporary, OpenMode::CreateNew, &handle); err != 0) return err;
  const std::string text = HeldMailText(mail, reason);
  int err = files_.Write(handle, text.data(), text.size());
  if (err == 0) err = files_.Sync(handle);
  const int closed = files_.Close(handle);
  if (err == 0) err = closed;
  if (err == 0) err = files_.Rename(temporary, final_path);
  if (err != 0) {
    // Readers never list tmp/, and the next hold of this copy replaces what
    // is left there, so a failed removal costs nothing but the space.
    files_.Remove(temporary);
    return err;
  }
  *path = final_path;
  return files_.SyncDirectory(new_dir);
}

int CountHeldCopies(FileSystem& files, const std::string& dir, int* count) {
  *count = 0;
  const std::string folder = HoldFolderPath(dir);
  for (std::string_view sub : {std::string_view("new"), std::string_view("cur")}) {
    std::vector<DirEntry> entries;
    const int err = files.ListDirectory(JoinPath(folder, sub), &entries);
    if (err == ENOENT) continue;
    if (err != 0) return err;
    for (const DirEntry& entry : entries) *count += IsMailEntry(entry) ? 1 : 0;
  }
  return 0;
}

}  // namespace passon
