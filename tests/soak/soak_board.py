"""A live Wildcat 4.x board for the soak: message files appended to in
pieces, conferences locked and packed, as board nodes do while PASSON runs.

The record layout is the fixture writer's (fixture/board_fixture.cc): a
348-byte header (identifier, number, sender, recipient, subject, date,
time, flags, text length) followed by the text. The board starts from
make_board's files; from then on this module keeps each conference's
messages in memory, in file order, so that every rewrite it makes is known.
"""
import datetime
import os
import struct

HEADER_SIZE = 348
RECORD_IDENTIFIER = 0x001A1A1B
# Field offsets and rooms of the message header.
NUMBER_OFFSET = 4
FROM_OFFSET, FROM_ROOM = 6, 85
TO_OFFSET, TO_ROOM = 92, 85
SUBJECT_OFFSET, SUBJECT_ROOM = 178, 79
DATE_OFFSET = 258
TIME_OFFSET = 260
TEXT_LENGTH_OFFSET = 290
MOST_TEXT = 65535
MOST_NUMBER = 65535
DAY_ZERO = datetime.date(1900, 1, 1)


def put_text(header, offset, room, text):
    data = text.encode("cp437")
    if len(data) > room:
        raise ValueError("text longer than its %d bytes: %r" % (room, text))
    header[offset] = len(data)
    header[offset + 1:offset + 1 + len(data)] = data


def encode_header(message):
    """The header of a message, as the board writes it."""
    text = message.text.encode("cp437")
    if len(text) > MOST_TEXT:
        raise ValueError("message text longer than %d bytes" % MOST_TEXT)
    header = bytearray(HEADER_SIZE)
    struct.pack_into("<I", header, 0, RECORD_IDENTIFIER)
    struct.pack_into("<H", header, NUMBER_OFFSET, message.number)
    put_text(header, FROM_OFFSET, FROM_ROOM, message.sender)
    put_text(header, TO_OFFSET, TO_ROOM, message.to)
    put_text(header, SUBJECT_OFFSET, SUBJECT_ROOM, message.subject)
    struct.pack_into("<H", header, DATE_OFFSET, (message.written.date() - DAY_ZERO).days)
    written = message.written.time()
    struct.pack_into("<i", header, TIME_OFFSET,
                     written.hour * 3600 + written.minute * 60 + written.second)
    struct.pack_into("<H", header, TEXT_LENGTH_OFFSET, len(text))
    return bytes(header)


def encode_message(message):
    return encode_header(message) + message.text.encode("cp437")


class Message:
    """One board message; marker is the unique word its text carries (None
    for the messages make_board wrote before the soak began)."""

    def __init__(self, number, sender, to, subject, written, text, marker=None):
        self.number = number
        self.sender = sender
        self.to = to
        self.subject = subject
        self.written = written
        self.text = text
        self.marker = marker


class LiveBoard:
    """The message files of the conferences in msgs_dir and the lock
    directory of home. Every change goes through here, so the soak knows
    each message's number and place at any moment."""

    def __init__(self, home, msgs_dir, conferences):
        self.home = home
        self.msgs_dir = msgs_dir
        self.messages = {n: [] for n in conferences}
        # The highest number each conference has given: a pack that drops
        # the newest messages does not make the board give their numbers
        # again (only a renumbering starts the count anew).
        self.highest = {n: 0 for n in conferences}
        # An append that has been started and not finished: conference,
        # message, the bytes still to write.
        self.pending = {}

    def path(self, conference):
        return os.path.join(self.msgs_dir, "MSG%d.DAT" % conference)

    def lock_path(self, conference):
        return os.path.join(self.home, "MSGLOCK", "%d.LCK" % conference)

    def adopt(self, conference, message):
        """A message make_board has already written."""
        self.messages[conference].append(message)
        self.highest[conference] = max(self.highest[conference], message.number)

    def next_number(self, conference):
        numbers = [m.number for m in self.messages[conference]] + [self.highest[conference]]
        if conference in self.pending:
            numbers.append(self.pending[conference][0].number)
        return max(numbers) + 1

    def start_append(self, conference, message, cuts):
        """Writes the message's first piece: its bytes up to cuts[0]; the
        rest comes with finish_append (a node posting it slowly)."""
        data = encode_message(message)
        pieces = []
        at = 0
        for cut in sorted(set(c for c in cuts if 0 < c < len(data))):
            pieces.append(data[at:cut])
            at = cut
        pieces.append(data[at:])
        self.pending[conference] = (message, pieces)
        self.write_next_piece(conference)

    def write_next_piece(self, conference):
        """Writes one more piece; True when the message is whole."""
        message, pieces = self.pending[conference]
        with open(self.path(conference), "ab") as f:
            f.write(pieces.pop(0))
        if pieces:
            return False
        del self.pending[conference]
        self.adopt(conference, message)
        return True

    def rewrite(self, conference, kept, in_place, renumbered=False):
        """Writes the conference's file anew with the messages kept, in the
        same file or as a new file renamed over it; after a renumbering the
        count goes on from the highest number kept."""
        data = b"".join(encode_message(m) for m in kept)
        target = self.path(conference)
        if in_place:
            with open(target, "r+b") as f:
                f.write(data)
                f.truncate()
        else:
            temp = target + ".PAK"
            with open(temp, "wb") as f:
                f.write(data)
            os.rename(temp, target)
        self.messages[conference] = kept
        if renumbered:
            self.highest[conference] = max((m.number for m in kept), default=0)

    def lock(self, conference):
        os.makedirs(os.path.join(self.home, "MSGLOCK"), exist_ok=True)
        with open(self.lock_path(conference), "wb"):
            pass

    def unlock(self, conference):
        try:
            os.remove(self.lock_path(conference))
        except FileNotFoundError:
            pass


def read_marks(path):
    """PASSON.MPF as {conference: number}; {} when there is none."""
    marks = {}
    try:
        with open(path, "rb") as f:
            text = f.read().decode("ascii", "replace")
    except OSError:
        return marks
    for line in text.replace("\r", "\n").split("\n"):
        words = line.split()
        if len(words) >= 2:
            try:
                marks[int(words[0])] = int(words[1])
            except ValueError:
                pass
    return marks
