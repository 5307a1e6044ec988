/*
 * Checks how undeliverable mails are kept in a Maildir named PASSON.HLD below a data directory.
 * HoldFixture runs a HoldFolder on a temporary directory through FaultyFileSystem, so a test can
 * look at the real files, at the journal of calls and at what happens when a chosen call fails. A
 * hold makes the folder if needed, writes and syncs a file in tmp/, moves it into new/ and syncs
 * new/. Before writing it looks for a copy with the same id, which makes repeating a hold harmless
 * after success or failure.
 */
#include "mail/hold_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "e2e/e2e_support.h"
#include "mail/mail_decoding.h"
#include "mail/mail_text.h"
#include "support/fakes.h"

namespace passon::test {
namespace {

namespace fs = std::filesystem;

// The id tells copies apart, not the mail's content: the fixture holds the same text under both
// ids, and they count as two copies.
constexpr char kId[] = "<passon.0123456789abcdef0123456789abcdef@example.org>";
constexpr char kOtherId[] = "<passon.fedcba9876543210fedcba9876543210@example.org>";
// The expected file is this text with the reason field put in front, so the mail itself must come
// through unchanged.
constexpr char kMail[] =
    "To: john@\n"
    "From: JOHN DOE <bbs@example.org>\n"
    "Subject: Hello\n"
    "Date: Sat, 02 Jan 1993 12:34:56 +0000\n"
    "Message-ID: <passon.0123456789abcdef0123456789abcdef@example.org>\n"
    "MIME-Version: 1.0\n"
    "Content-Type: text/plain; charset=UTF-8\n"
    "Content-Transfer-Encoding: 7bit\n"
    "\n"
    "Hi there.\n";
constexpr char kReason[] = "the recipient \"john@\" is no mail address";
// Becomes the part of the file name in front of the first dot.
constexpr int64_t kNow = 763765509;

// The names in one subfolder, sorted.
std::vector<std::string> Names(const std::string& dir) {
  // With the error code given, a directory that is missing or cannot be opened yields no names
  // instead of throwing. An empty result thus means nothing is kept there, not that the directory
  // exists.
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Uses lstat so that a link is not followed to its target. A missing path gives 0, which matches
// none of the expected modes.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// The folder is built from the two members above it, so they must stay declared first; members are
// constructed in that order and destroyed in reverse.
struct HoldFixture {
  TempDir dir;
  FaultyFileSystem files;
  HoldFolder folder{files, dir.path()};
  std::string Folder(const std::string& sub = "") const {
    return dir.Path(sub.empty() ? "PASSON.HLD" : "PASSON.HLD/" + sub);
  }
  // Returns 0 or the error number of the step that failed. Mail, reason and time are fixed; a test
  // that needs others calls the folder directly.
  int Hold(const char* id = kId, std::string* path = nullptr) {
    std::string ignored;
    return folder.Hold(id, kMail, kReason, kNow, path != nullptr ? path : &ignored);
  }
};

// Fixes the name, content and modes of a kept file and the order of the calls that make it
// durable.
TEST(HoldFolderTest, AHeldCopyIsAMaildirMailWithItsReasonFirstCommittedInOrder) {
  HoldFixture f;
  std::string path;
  ASSERT_EQ(f.Hold(kId, &path), 0);

  const std::vector<std::string> kept = Names(f.Folder("new"));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(path, f.Folder("new/" + kept[0]));
  EXPECT_TRUE(kept[0].starts_with("763765509.")) << kept[0];
  EXPECT_TRUE(kept[0].ends_with(".passon")) << kept[0];
  EXPECT_EQ(f.dir.Read("PASSON.HLD/new/" + kept[0]),
            std::string("X-PASSON-Held: ") + kReason + "\n" + kMail);
  EXPECT_TRUE(Names(f.Folder("tmp")).empty());
  EXPECT_TRUE(Names(f.Folder("cur")).empty());
  // The empty name stands for the folder itself. Held mails are private, so directories are open
  // to their owner alone, and the file likewise.
  for (const char* sub : {"", "tmp", "new", "cur"}) EXPECT_EQ(ModeOf(f.Folder(sub)), 0700u) << sub;
  EXPECT_EQ(ModeOf(path), 0600u);

  // The folder is on disk before anything is kept in it; the mail is whole
  // on disk before it is moved into new/, and the move is synced.
  const std::string temporary = f.Folder("tmp/") + kept[0].substr(kept[0].find('.') + 1);
  // The name in tmp/ is the final one without its time: "763765509.X.passon" is written as
  // "X.passon". Syncing the folder keeps its three subfolders and syncing the data directory keeps
  // the folder's own entry; without the second, a crash could lose the whole folder.
  EXPECT_EQ(f.files.journal,
            (std::vector<std::string>{
                "mkdir " + f.Folder(), "mkdir " + f.Folder("tmp"), "mkdir " + f.Folder("new"),
                "mkdir " + f.Folder("cur"), "syncdir " + f.Folder(), "syncdir " + f.dir.path(),
                "sync " + temporary, "rename " + temporary + " " + path,
                "syncdir " + f.Folder("new")}));
}

// What Python's mail library (and so a mail reader) makes of the folder:
// every held mail listed, its reason in its header.
TEST(HoldFolderTest, AMailReaderListsEachHeldCopyWithItsReason) {
  HoldFixture f;
  ASSERT_EQ(f.Hold(kId), 0);
  std::string path;
  // The 120 letters have no blank to fold at, so the reader must get the long word back whole.
  ASSERT_EQ(f.folder.Hold(kOtherId, "Subject: Second\n\nText.\n", std::string(120, 'x') + " end",
                          kNow + 1, &path),
            0);
  PassonRun read;
  read.cwd = f.dir.path();
  read.binary = "/usr/bin/python3";
  // With create=False the script cannot pass by making an empty folder of its own. Sorting by
  // subject makes the output independent of the order in which the mailbox lists its keys.
  read.args = {"-c",
               "import email, email.policy, mailbox, sys\n"
               "box = mailbox.Maildir(sys.argv[1], factory=None, create=False)\n"
               "mails = [email.message_from_bytes(box.get_bytes(k), policy=email.policy.default)\n"
               "         for k in box.keys()]\n"
               "for m in sorted(mails, key=lambda m: str(m['Subject'])):\n"
               "    print(str(m['Subject']) + '|' + str(m['X-PASSON-Held']))\n",
               f.Folder()};
  const RunResult r = RunPassonBinary(read);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, std::string("Hello|") + kReason + "\nSecond|" + std::string(120, 'x') +
                       " end\n");
}

TEST(HoldFolderTest, ALongReasonIsFoldedAndAnUnprintableOneEncoded) {
  const std::string reason =
      "the mail system refused it for good: sendmail exited 67 (addressee unknown) after "
      "saying 550 5.1.1 <john@example.org>: Recipient address rejected";
  const std::string text = HeldMailText("Subject: x\n\n", reason);
  const std::vector<std::string> lines = SplitLines(text);
  // The subject and the empty line take two lines, so an unfolded reason would give three; more
  // than three proves at least one fold.
  ASSERT_GT(lines.size(), 3u);
  std::string unfolded;
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), kHeaderLineLimit) << line;
    if (line.starts_with("Subject:")) break;
    // Lines are joined with nothing between them because a fold keeps its blank at the start of
    // the next line.
    unfolded += line;
  }
  EXPECT_EQ(unfolded, "X-PASSON-Held: " + reason);

  // A reason never breaks the header: a line end in it is no line end.
  const std::string odd = HeldMailText("Subject: x\n\n", "bad\nTo: someone@example.org");
  // The line end cannot stand in a plain header, so the whole reason becomes an encoded word.
  // Three lines in total show that no "To:" line came out of it.
  EXPECT_TRUE(odd.starts_with("X-PASSON-Held: =?UTF-8?B?")) << odd;
  EXPECT_EQ(SplitLines(odd).size(), 3u) << odd;
}

// Goes through the steps of a hold, failing one at a time, and checks that the caller gets that
// very error number.
TEST(HoldFolderTest, AFailedStepLeavesNothingInNewAndTheNextHoldKeepsTheCopyOnce) {
  using Op = FaultyFileSystem::Op;
  struct Case {
    const char* label;
    Op op;
    int err;
  };
  const Case cases[] = {
      {"making the folder", Op::MakeDir, ENOSPC}, {"syncing the folder", Op::SyncDir, EIO},
      {"opening the file", Op::Open, EACCES},      {"writing", Op::Write, ENOSPC},
      {"syncing the file", Op::Sync, EIO},         {"closing", Op::Close, EIO},
      {"the move into new/", Op::Rename, EXDEV},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HoldFixture f;
    // The failure is armed for one call, so the second hold below meets a working file system.
    f.files.FailNext(c.op, c.err);
    EXPECT_EQ(f.Hold(), c.err);
    EXPECT_TRUE(Names(f.Folder("new")).empty());
    // A failed hold also clears its unfinished file away. Where the folder could not be made, the
    // missing directory counts as empty.
    EXPECT_TRUE(Names(f.Folder("tmp")).empty());

    std::string path;
    ASSERT_EQ(f.Hold(kId, &path), 0);
    EXPECT_EQ(Names(f.Folder("new")).size(), 1u);
    // Cuts the data directory and the slash after it from the full path, since Read takes a name
    // relative to that directory.
    EXPECT_EQ(f.dir.Read(path.substr(f.dir.path().size() + 1)),
              std::string("X-PASSON-Held: ") + kReason + "\n" + kMail);
  }
}

// A hold that failed on the sync of new/ has moved its whole copy there; the
// next hold finds it, writes nothing, and syncs new/ again.
TEST(HoldFolderTest, AHoldWhoseLastSyncFailedIsMadeDurableByTheNext) {
  HoldFixture f;
  // Lets two directory syncs pass and fails the third. The first two belong to the new folder and
  // the data directory, the third to new/ after the move.
  f.files.FailNext(FaultyFileSystem::Op::SyncDir, EIO, 1, 2);
  std::string first;
  // The path is handed out although the hold reports an error, as the comparison with the next
  // hold shows.
  EXPECT_EQ(f.Hold(kId, &first), EIO);
  ASSERT_EQ(Names(f.Folder("new")).size(), 1u);
  f.files.journal.clear();
  std::string again;
  ASSERT_EQ(f.Hold(kId, &again), 0);
  EXPECT_EQ(again, first);
  // A single call: the folder is not made again and no file is written, but success is not
  // reported before new/ has been synced.
  EXPECT_EQ(f.files.journal, (std::vector<std::string>{"syncdir " + f.Folder("new")}));
}

// A file left in tmp/ by a hold that died half-way is replaced, and a link
// planted there is removed, never written through.
TEST(HoldFolderTest, ALeftoverInTmpIsReplacedNotWrittenThrough) {
  HoldFixture f;
  ASSERT_EQ(f.Hold(kOtherId), 0);  // makes the folder and tells the tmp/ name
  const std::string other = Names(f.Folder("new"))[0];
  const std::string digest_of = other.substr(other.find('.') + 1);
  // The same scheme for kId: hold it elsewhere to learn its name.
  HoldFixture probe;
  // The name depends on the id and the time, not on the directory, so a second fixture can tell it
  // in advance without holding this copy in the first.
  ASSERT_EQ(probe.Hold(kId), 0);
  const std::string name = Names(probe.Folder("new"))[0];
  const std::string tmp_name = name.substr(name.find('.') + 1);
  // If both ids gave one name, the copy held first would be taken for this one and the link never
  // met.
  ASSERT_NE(tmp_name, digest_of);

  f.dir.Write("victim", "keep");
  // The link sits exactly where the hold will create its file. Opening that name without removing
  // the link would overwrite the victim.
  ASSERT_EQ(::symlink(f.dir.Path("victim").c_str(), f.Folder("tmp/" + tmp_name).c_str()), 0);
  ASSERT_EQ(f.Hold(kId), 0);
  EXPECT_EQ(f.dir.Read("victim"), "keep");
  EXPECT_TRUE(Names(f.Folder("tmp")).empty());
  // Finding the probe's name here confirms that the link was planted at the right place.
  std::vector<std::string> expected = {other, name};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(f.Folder("new")), expected);
}

// A link is refused with ELOOP and a file with ENOTDIR, for the folder itself as for its
// subfolders.
TEST(HoldFolderTest, AnythingButADirectoryInTheFolderPlacesIsRefused) {
  struct Case {
    const char* label;
    const char* place;  // below the data directory
    bool link;          // a link to a directory elsewhere; else a file
    int err;
  };
  const Case cases[] = {
      {"a link in place of the folder", "PASSON.HLD", true, ELOOP},
      {"a file in place of the folder", "PASSON.HLD", false, ENOTDIR},
      {"a link in place of new/", "PASSON.HLD/new", true, ELOOP},
      {"a link in place of tmp/", "PASSON.HLD/tmp", true, ELOOP},
      {"a file in place of cur/", "PASSON.HLD/cur", false, ENOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HoldFixture f;
    f.dir.MakeDir("elsewhere");
    f.dir.MakeDir("PASSON.HLD");
    // The folder was made so that its subfolder places can be filled; where the folder itself is
    // to be replaced, it has to go first.
    if (std::string(c.place) == "PASSON.HLD") ::rmdir(f.Folder().c_str());
    if (c.link) {
      ASSERT_EQ(::symlink(f.dir.Path("elsewhere").c_str(), f.dir.Path(c.place).c_str()), 0);
    } else {
      f.dir.Write(c.place, "not a folder");
    }
    std::string path;
    EXPECT_EQ(f.Hold(kId, &path), c.err);
    // The link's target is a real directory that could be written to, so its being empty shows
    // that the hold did not follow the link.
    EXPECT_TRUE(Names(f.dir.Path("elsewhere")).empty());
    std::vector<std::string> kept;
    for (const char* sub : {"new", "cur", "tmp"}) {
      for (const std::string& n : Names(f.Folder(sub))) kept.push_back(n);
    }
    EXPECT_TRUE(kept.empty());
  }
}

// However often the same copy is held, the folder keeps it once; a mail
// reader that has read it moves it to cur/ and adds flags, and it is still
// found there.
TEST(HoldFolderTest, TheSameCopyIsKeptOnceAndFoundAgainAfterAReaderMovedIt) {
  HoldFixture f;
  // Starts as true, and the count below as -1, so that a call that leaves its result unset is
  // noticed. A folder not yet made is no error: it holds nothing.
  bool found = true;
  EXPECT_EQ(f.folder.Contains(kId, &found), 0);
  EXPECT_FALSE(found);
  int count = -1;
  EXPECT_EQ(CountHeldCopies(f.files, f.dir.path(), &count), 0);
  EXPECT_EQ(count, 0);

  std::string first;
  ASSERT_EQ(f.Hold(kId, &first), 0);
  const size_t created = f.files.created.size();
  std::string second;
  ASSERT_EQ(f.Hold(kId, &second), 0);
  EXPECT_EQ(second, first);
  // No new file was created, not even a temporary one that was removed again.
  EXPECT_EQ(f.files.created.size(), created);
  EXPECT_EQ(Names(f.Folder("new")).size(), 1u);

  const std::string name = Names(f.Folder("new"))[0];
  // In a Maildir the text after ":2," holds the flags, and S marks a mail as seen. The copy must
  // be recognised although directory and name have both changed.
  const std::string read = f.Folder("cur/" + name + ":2,S");
  ASSERT_EQ(::rename(first.c_str(), read.c_str()), 0);
  std::string where;
  EXPECT_EQ(f.folder.Contains(kId, &found, &where), 0);
  EXPECT_TRUE(found);
  EXPECT_EQ(where, read);
  ASSERT_EQ(f.Hold(kId, &second), 0);
  // The hold reports where the copy is now, in cur/, and puts no second one into new/.
  EXPECT_EQ(second, read);
  EXPECT_TRUE(Names(f.Folder("new")).empty());
  EXPECT_EQ(f.folder.Contains(kOtherId, &found), 0);
  EXPECT_FALSE(found);

  ASSERT_EQ(f.Hold(kOtherId), 0);
  f.dir.Write("PASSON.HLD/cur/.hidden", "a reader's own file");
  EXPECT_EQ(CountHeldCopies(f.files, f.dir.path(), &count), 0);
  // One copy is in cur/ and one in new/; the name starting with a dot is not counted.
  EXPECT_EQ(count, 2);
}

TEST(HoldFolderTest, AFolderThatCannotBeListedIsAnError) {
  HoldFixture f;
  ASSERT_EQ(f.Hold(), 0);
  // The error must reach the caller. Taking an unreadable folder for one without the copy would
  // lead to keeping it twice.
  f.files.FailNext(FaultyFileSystem::Op::List, EACCES);
  bool found = false;
  EXPECT_EQ(f.folder.Contains(kId, &found), EACCES);
  // Lets the first listing pass and fails the second, so an error after a part of the count is
  // reported as well.
  f.files.FailNext(FaultyFileSystem::Op::List, EIO, 1, 1);
  int count = 0;
  EXPECT_EQ(CountHeldCopies(f.files, f.dir.path(), &count), EIO);
  f.files.FailNext(FaultyFileSystem::Op::List, EACCES);
  std::string path;
  // Even a copy that is not there yet is not written when the search for it fails, which leaves
  // the one mail from the start.
  EXPECT_EQ(f.Hold(kOtherId, &path), EACCES);
  EXPECT_EQ(Names(f.Folder("new")).size(), 1u);
}

// An empty directory gives a relative path, and a slash already at the end is not doubled.
TEST(HoldFolderTest, TheFolderIsBesideTheExportFile) {
  EXPECT_EQ(HoldFolderPath(""), "PASSON.HLD");
  EXPECT_EQ(HoldFolderPath("/srv/bbs/passon"), "/srv/bbs/passon/PASSON.HLD");
  EXPECT_EQ(HoldFolderPath("/srv/bbs/passon/"), "/srv/bbs/passon/PASSON.HLD");
}

}  // namespace
}  // namespace passon::test
