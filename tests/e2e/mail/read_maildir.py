#!/usr/bin/python3
"""Prints what arrived in a maildir as decoded by Python's mail parser.

    read_maildir.py MAILDIR

One block per mail, sorted by Message-ID, each line "Name: value" with the
header decoded (RFC 2047 words to text) and the body decoded (transfer
encoding and charset), then a line "--". Newlines, backslashes and other
control characters in values are written as \\n, \\\\ and \\xNN, so every
value stays on its line. Header names: To, From, From-Name, From-Address,
Subject, Date, Message-ID, MIME-Version, Content-Type, Charset,
Content-Transfer-Encoding, X-MailFrom, X-RcptTo, X-PASSON-Held, Longest-Line,
Body (of a multipart mail its first text part), Attached (of each attached
mail its X-PASSON-Held and Message-ID, "|" between them).
"""
import email.policy
import email.utils
import mailbox
import sys


def escaped(text):
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif ch == "\n":
            out.append("\\n")
        elif ord(ch) < 0x20 or ord(ch) == 0x7F:
            out.append("\\x%02x" % ord(ch))
        else:
            out.append(ch)
    return "".join(out)


def header(mail, name):
    """The decoded value, or the raw one where it is no valid header (a held
    copy's To: that is no address)."""
    try:
        return str(mail[name])
    except Exception:
        for key, value in mail.raw_items():
            if key.lower() == name.lower():
                return str(value)
        return "None"


def body_of(mail):
    if not mail.is_multipart():
        return mail.get_content()
    for part in mail.walk():
        if part.get_content_type() == "text/plain":
            return part.get_content()
    return ""


def attached_to(mail):
    found = []
    for part in mail.walk():
        if part.get_content_type() == "message/rfc822":
            inner = part.get_content()
            found.append("%s %s" % (header(inner, "X-PASSON-Held"),
                                     header(inner, "Message-ID")))
    return " | ".join(found)


def main():
    box = mailbox.Maildir(sys.argv[1], factory=None, create=False)
    mails = []
    for key in box.keys():
        raw = box.get_bytes(key)
        mail = email.message_from_bytes(raw, policy=email.policy.default)
        name, address = email.utils.parseaddr(header(mail, "From"))
        fields = [
            ("To", header(mail, "To")),
            ("From", header(mail, "From")),
            ("From-Name", name),
            ("From-Address", address),
            ("Subject", header(mail, "Subject")),
            ("Date", header(mail, "Date")),
            ("Message-ID", header(mail, "Message-ID")),
            ("MIME-Version", header(mail, "MIME-Version")),
            ("Content-Type", mail.get_content_type()),
            ("Charset", str(mail.get_content_charset())),
            ("Content-Transfer-Encoding", header(mail, "Content-Transfer-Encoding")),
            ("X-MailFrom", header(mail, "X-MailFrom")),
            ("X-RcptTo", header(mail, "X-RcptTo")),
            ("X-PASSON-Held", header(mail, "X-PASSON-Held")),
            ("Longest-Line", str(max(len(l) for l in raw.split(b"\n")))),
            ("Body", body_of(mail)),
            ("Attached", attached_to(mail)),
        ]
        mails.append(fields)
    mails.sort(key=lambda fields: dict(fields)["Message-ID"])
    out = sys.stdout.buffer
    for fields in mails:
        for name, value in fields:
            out.write(("%s: %s\n" % (name, escaped(value))).encode("utf-8"))
        out.write(b"--\n")


if __name__ == "__main__":
    main()
