/*
 * Builds the notice mail that lists held copies and attaches them, then reads it back to check it.
 * MailTo and NoteOf make the copies, BuildHeldNotice turns them into a multipart mail, and
 * TakeApart cuts that mail at its own boundary so that tests can compare whole parts. The header,
 * the list, the attachments, the choice of transfer encoding and the boundary are checked in turn.
 * The last test gives the same kind of mail to Python's parser, so the result does not rest on the
 * decoders used here alone.
 */
#include "mail/held_notice.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_support.h"
#include "mail/hold_folder.h"
#include "mail/mail_decoding.h"
#include "mail/mail_text.h"
#include "platform/cp437.h"
#include "support/fakes.h"

namespace passon::test {
namespace {

// The folder is the one under which NoteOf places its paths. A test that needs another folder
// changes a copy of these values.
const HeldNoticeValues kValues{
    .from_address = "bbs@example.org",
    .to_address = "sysop@example.org",
    .message_id = "<passon.held.1@example.org>",
    .date = "Tue, 15 Mar 1994 21:05:09 +0000",
    .folder = "/srv/bbs/passon/PASSON.HLD",
};

// A held mail as the folder keeps it; subject in code page 437, body in
// UTF-8.
std::string MailTo(const std::string& to, const std::string& subject, const std::string& body) {
  // HeldMailText puts the reason in front as the X-PASSON-Held field. The header claims 8bit for
  // an ASCII body too, so this line inside the copy does not tell which encoding the notice must
  // declare around it.
  return HeldMailText("To: " + to + "\nFrom: JOHN DOE <bbs@example.org>\n" +
                          UnstructuredField("Subject", Cp437ToUtf8(subject)) +
                          "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n"
                          "Content-Transfer-Encoding: 8bit\n\n" + body,
                      "the recipient \"" + to + "\" is no mail address");
}

// Describes one copy twice over: as fields for the list and as the whole mail for the attachment.
// The subject stays in code page 437 here while the mail carries it converted, so the list needs a
// conversion of its own.
HeldCopyNote NoteOf(const std::string& to, const std::string& subject, const std::string& body,
                    const std::string& file) {
  // The reason must be worded as in MailTo. The list takes it from this field, while the parser
  // test reads it from the header of the attached mail.
  return HeldCopyNote{.reason = "the recipient \"" + to + "\" is no mail address",
                      .recipient = to,
                      .sender = "JOHN DOE",
                      .subject = subject,
                      .date = "Sat, 02 Jan 1993 12:34:56 +0000",
                      .mail = MailTo(to, subject, body),
                      .path = "/srv/bbs/passon/PASSON.HLD/new/" + file};
}

// Returns the first field whose name matches exactly, case included. The value keeps the blank
// after the colon, which is why expected values start with one.
std::string Field(const MailParts& parts, const std::string& name) {
  for (const auto& [field, value] : parts.fields) {
    if (field == name) return value;
  }
  return "(none)";
}

// The notice taken apart at its boundary: the parts between the delimiters,
// each as written.
struct Notice {
  MailParts head;
  std::string boundary;
  std::vector<std::string> parts;
};

// Relies on SplitMessage for the header and cuts the body itself. Failures are reported with
// ADD_FAILURE and EXPECT because gtest's ASSERT macros work only in functions that return void, so
// callers must check the number of parts before indexing.
Notice TakeApart(const std::string& mail) {
  Notice notice;
  notice.head = SplitMessage(mail);
  const std::string type = Field(notice.head, "Content-Type");
  const std::string key = "boundary=\"";
  const size_t at = type.find(key);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no boundary in " << type;
    return notice;
  }
  // For ` multipart/mixed; boundary="abc"` the key is found at 18 and is 10 long, so the text
  // starts at 28; the closing quote is at 31, and 31 - 18 - 10 gives the 3 characters of abc.
  notice.boundary = type.substr(at + key.size(), type.find('"', at + key.size()) - at - key.size());
  const std::string& body = notice.head.body;
  const std::string first = "--" + notice.boundary + "\n";
  // The line end before the dashes belongs to the delimiter, not to the part. A mail ending in a
  // line end therefore keeps it, and parts can be compared byte for byte. The first delimiter
  // opens the body and has no such line end.
  const std::string between = "\n--" + notice.boundary + "\n";
  const std::string last = "\n--" + notice.boundary + "--\n";
  EXPECT_TRUE(body.starts_with(first));
  EXPECT_TRUE(body.ends_with(last));
  size_t start = first.size();
  while (true) {
    // The closing delimiter has two more dashes where this one has a line end, so it is not
    // matched here; the last part is what remains before it.
    const size_t next = body.find(between, start);
    if (next == std::string::npos) {
      notice.parts.push_back(body.substr(start, body.size() - last.size() - start));
      break;
    }
    notice.parts.push_back(body.substr(start, next - start));
    start = next + between.size();
  }
  return notice;
}

// Pins the full text for a single copy, including the singular "1 copy held".
TEST(HeldNoticeTest, OneCopyHeldIsListedAndAttachedByteForByte) {
  const HeldCopyNote copy = NoteOf("john@", "Hello", "Hi there.\n", "763765509.ab.passon");
  const std::string mail = BuildHeldNotice({copy}, kValues);
  const Notice notice = TakeApart(mail);
  std::vector<std::pair<std::string, std::string>> head = notice.head.fields;
  // A vector of pairs also fixes the order of the fields and rules out extra ones. The boundary is
  // taken from the notice, as its text is not fixed by this test.
  EXPECT_EQ(head, (std::vector<std::pair<std::string, std::string>>{
                      {"From", " PASSON <bbs@example.org>"},
                      {"To", " sysop@example.org"},
                      {"Subject", " PASSON: 1 copy held"},
                      {"Date", " Tue, 15 Mar 1994 21:05:09 +0000"},
                      {"Message-ID", " <passon.held.1@example.org>"},
                      {"MIME-Version", " 1.0"},
                      {"Content-Type", " multipart/mixed; boundary=\"" + notice.boundary + "\""},
                  }));
  ASSERT_EQ(notice.parts.size(), 2u);
  // Everything in this list is ASCII, hence 7bit.
  EXPECT_EQ(notice.parts[0],
            "Content-Type: text/plain; charset=UTF-8\n"
            "Content-Transfer-Encoding: 7bit\n"
            "\n"
            "passon-sendmail could not mail the copies of board messages listed below.\n"
            "Each is kept whole in the hold folder\n"
            "  /srv/bbs/passon/PASSON.HLD\n"
            "and attached to this mail; passon-sendmail does not try them again.\n"
            "\n"
            "Copy 1\n"
            "  held:    the recipient \"john@\" is no mail address\n"
            "  to:      john@\n"
            "  from:    JOHN DOE\n"
            "  subject: Hello\n"
            "  date:    Sat, 02 Jan 1993 12:34:56 +0000\n"
            "  kept in: /srv/bbs/passon/PASSON.HLD/new/763765509.ab.passon\n"
            "\n"
            "To send a copy again, resend the attached mail to the right address with\n"
            "your mail reader (bounce or resend), or open the folder with\n"
            "  mutt -f /srv/bbs/passon/PASSON.HLD\n"
            "pick the mail and bounce it (key b) to the corrected address. Mend the\n"
            "USER= line in PASSON.CFG too, for the copies still to come, and delete\n"
            "the file from the folder once it is dealt with.\n");
  // The wrapper says 7bit because this copy's bytes are ASCII, although the mail's own header says
  // 8bit.
  EXPECT_EQ(notice.parts[1],
            "Content-Type: message/rfc822\n"
            "Content-Disposition: attachment\n"
            "Content-Transfer-Encoding: 7bit\n"
            "\n" + copy.mail);
  for (const std::string& line : SplitLines(mail)) EXPECT_LE(line.size(), kMailLineLimit);
}

// In code page 437 the bytes 81 and E1 are ü and ß, and 07 is shown as a bullet, which is E2 80 A2
// in UTF-8. The literals are split before "e" because a hex escape would otherwise take that
// letter as another digit.
TEST(HeldNoticeTest, SeveralCopiesAreListedInOrderWithBoardTextsInUtf8) {
  // "Grüße" and a bell byte in code page 437, a tab in the sender.
  HeldCopyNote first = NoteOf("PAUL@EXAMPLE.ORG, ANN@EXAMPLE.ORG", "Gr\x81\xE1" "e \x07",
                              "Gr\xC3\xBC\xC3\x9F" "e\n", "1.aa.passon");
  // A tab would upset the layout of the list; it is expected back as one blank.
  first.sender = "MARY\tROE";
  const HeldCopyNote second = NoteOf("Sysop <sysop@example.org>", "Two", "Text.\n", "2.bb.passon");
  const Notice notice = TakeApart(BuildHeldNotice({first, second}, kValues));
  EXPECT_EQ(Field(notice.head, "Subject"), " PASSON: 2 copies held");
  ASSERT_EQ(notice.parts.size(), 3u);
  const std::string& text = notice.parts[0];
  // The converted subject brings bytes above 7F into the list, so it is declared 8bit.
  EXPECT_TRUE(text.starts_with("Content-Type: text/plain; charset=UTF-8\n"
                               "Content-Transfer-Encoding: 8bit\n\n"))
      << text;
  const size_t one = text.find("Copy 1\n");
  const size_t two = text.find("Copy 2\n");
  // The searches below start at these positions, so both must exist. Starting at the second one
  // keeps text of the first copy from satisfying a check meant for the second.
  ASSERT_NE(one, std::string::npos);
  ASSERT_NE(two, std::string::npos);
  EXPECT_LT(one, two);
  EXPECT_NE(text.find("  subject: Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\xA2\n", one), std::string::npos)
      << text;
  EXPECT_NE(text.find("  from:    MARY ROE\n", one), std::string::npos) << text;
  EXPECT_NE(text.find("  to:      PAUL@EXAMPLE.ORG, ANN@EXAMPLE.ORG\n", one), std::string::npos);
  EXPECT_NE(text.find("  to:      Sysop <sysop@example.org>\n", two), std::string::npos);
  EXPECT_NE(text.find("  kept in: /srv/bbs/passon/PASSON.HLD/new/2.bb.passon\n", two),
            std::string::npos);
  // Each attachment gets its own encoding: the first body holds UTF-8 and needs 8bit, the second
  // is ASCII and stays 7bit within the same notice.
  EXPECT_EQ(notice.parts[1], "Content-Type: message/rfc822\nContent-Disposition: attachment\n"
                             "Content-Transfer-Encoding: 8bit\n\n" + first.mail);
  EXPECT_EQ(notice.parts[2], "Content-Type: message/rfc822\nContent-Disposition: attachment\n"
                             "Content-Transfer-Encoding: 7bit\n\n" + second.mail);
}

// A held mail may hold anything, the notice's own boundary too; a path
// longer than a mail line makes the list quoted-printable.
TEST(HeldNoticeTest, TheBoundaryIsInNoPartAndNoLineIsTooLong) {
  // A first notice is built just to learn which boundary is picked for a harmless copy.
  const HeldCopyNote plain = NoteOf("john@", "Hello", "Hi.\n", "1.aa.passon");
  const std::string boundary = TakeApart(BuildHeldNotice({plain}, kValues)).boundary;
  // An empty boundary would make the hostile body below nothing but dashes and prove nothing.
  ASSERT_FALSE(boundary.empty());

  // The body imitates a delimiter with the known boundary and a closing one with "_1" added, so
  // choosing either string again would fail the checks below.
  HeldCopyNote tricky = NoteOf("john@", "Hello", "--" + boundary + "\n--" + boundary + "_1--\n",
                               "1.aa.passon");
  HeldNoticeValues long_folder = kValues;
  // The folder is 1212 characters long: a slash, 1200 letters and 11 for the name. It appears in
  // the list by itself and within the kept path.
  long_folder.folder = "/" + std::string(1200, 'd') + "/PASSON.HLD";
  tricky.path = long_folder.folder + "/new/1.aa.passon";
  // Written out as it stands, this line end would start a line of its own in the list. Each of the
  // two bytes is expected as a question mark instead.
  tricky.reason = "bad\r\nTo: x";
  const std::string mail = BuildHeldNotice({tricky}, long_folder);
  const Notice notice = TakeApart(mail);
  ASSERT_EQ(notice.parts.size(), 2u);
  EXPECT_NE(notice.boundary, boundary);
  EXPECT_EQ(notice.parts[0].find(notice.boundary), std::string::npos);
  EXPECT_EQ(tricky.mail.find(notice.boundary), std::string::npos);
  // Skipping the two line ends after the wrapper's header leaves the mail itself, unchanged in
  // spite of its lines that look like delimiters.
  EXPECT_EQ(notice.parts[1].substr(notice.parts[1].find("\n\n") + 2), tricky.mail);
  for (const std::string& line : SplitLines(mail)) EXPECT_LE(line.size(), kMailLineLimit);

  const MailParts text = SplitMessage(notice.parts[0]);
  EXPECT_EQ(Field(text, "Content-Transfer-Encoding"), " quoted-printable");
  // Decoding removes the soft line breaks, so the long path can be looked for in one piece.
  const std::string decoded = DecodeQuotedPrintable(text.body);
  EXPECT_NE(decoded.find("  mutt -f " + long_folder.folder + "\n"), std::string::npos);
  EXPECT_NE(decoded.find("  held:    bad??To: x\n"), std::string::npos);
}

// What a mail reader makes of it: Python's mail parser finds the list and
// each held copy as a message of its own, reason and all.
TEST(HeldNoticeTest, AMailParserReadsTheListAndEachAttachedCopy) {
  const std::vector<HeldCopyNote> held = {
      NoteOf("john@", "Gr\x81\xE1" "e", "Gr\xC3\xBC\xC3\x9F" "e\n", "1.aa.passon"),
      NoteOf("Sysop <sysop@example.org>", "Two", "Text.\n", "2.bb.passon")};
  // The notice goes through a file that Python opens in binary mode, so no text conversion comes
  // between the built bytes and the parser.
  TempDir dir;
  dir.Write("notice", BuildHeldNotice(held, kValues));
  PassonRun read;
  read.cwd = dir.path();
  // The runner starts Python in place of its usual program; the notice's path arrives as
  // sys.argv[1].
  read.binary = "/usr/bin/python3";
  // The default policy decodes headers and gives each message/rfc822 part as a message object. The
  // script prints the count of parse defects, and for the list how often "kept in: " occurs, once
  // per copy.
  read.args = {"-c",
               "import email, email.policy, sys\n"
               "m = email.message_from_binary_file(open(sys.argv[1], 'rb'),"
               " policy=email.policy.default)\n"
               "print(m['Subject'], m.get_content_type(), len(m.defects))\n"
               "for p in m.iter_parts():\n"
               "    if p.get_content_type() == 'message/rfc822':\n"
               "        c = p.get_content()\n"
               "        print(c['Subject'] + '|' + c['X-PASSON-Held'] + '|' + c.get_content(), end='')\n"
               "    else:\n"
               "        print(p.get_content().count('kept in: '), p.get_content_charset())\n",
               dir.Path("notice")};
  const RunResult r = RunPassonBinary(read);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // The zero means the parser found no defects in the outer mail. Reasons come from the
  // X-PASSON-Held fields of the attached mails, and the encoded subject is back in UTF-8.
  EXPECT_EQ(r.out,
            "PASSON: 2 copies held multipart/mixed 0\n"
            "2 utf-8\n"
            "Gr\xC3\xBC\xC3\x9F" "e|the recipient \"john@\" is no mail address|Gr\xC3\xBC\xC3\x9F" "e\n"
            "Two|the recipient \"Sysop <sysop@example.org>\" is no mail address|Text.\n");
}

}  // namespace
}  // namespace passon::test
