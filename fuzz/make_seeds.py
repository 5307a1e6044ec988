#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The seeds are small, well-formed inputs of each kind (and a few damaged
ones) from which the fuzzer starts; run this again after changing them."""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def text_field(text, room):
    return bytes([len(text)]) + text + b"\0" * (room - len(text))


def header(number, sender, to, subject, length, flags=0, ident=0x001A1A1B,
           date=33969, time=45296):
    h = bytearray(348)
    h[0:4] = struct.pack("<I", ident)
    h[4:6] = struct.pack("<H", number)
    h[6:92] = text_field(sender, 85)
    h[92:178] = text_field(to, 85)
    h[178:258] = text_field(subject, 79)
    h[258:260] = struct.pack("<H", date)
    h[260:264] = struct.pack("<i", time)
    h[270:272] = struct.pack("<H", flags)
    h[290:292] = struct.pack("<H", length)
    return bytes(h)


def message(number, to, text, sender=b"SYSOP", subject=b"Hello", **kw):
    return header(number, sender, to, subject, len(text), **kw) + text


def makewild(version=b"4.10", conferences=20, areas=8, v3=False, size=1280):
    m = bytearray(b"\0" * 1280)
    m[0:6] = text_field(version, 5)
    off = 801 if v3 else 1105
    m[off:off + 2] = struct.pack("<H", areas)
    m[off + 2:off + 4] = struct.pack("<H", conferences)
    return bytes(m[:size])


def record(name, path, size=729):
    r = bytearray(size)
    r[0:26] = text_field(name, 25)
    r[532:598] = text_field(path, 65)
    return bytes(r)


# PASSON.MPF
put("pointer_file_fuzzer", "two_lines", b" 1  7 \r\n 2  4 \r\n")
put("pointer_file_fuzzer", "empty", b"")
put("pointer_file_fuzzer", "limits", b" 0  0 \r\n 32760  65535 \r\n")
put("pointer_file_fuzzer", "commas_blank_lines", b"1,2\r\n\r\n3 , 4\n 5  6")
put("pointer_file_fuzzer", "repeated", b" 3  1 \r\n 3  9 \r\n 1  2 \r\n")
put("pointer_file_fuzzer", "junk", b" 2  junk \r\n")

# PASSON.CFG, after two bytes of maximum conference number
cfg = (b"USER=JOHN DOE PASSON=john@example.org\r\n"
       b"user=Mary Roe passon=mary@example.net\r\n"
       b"CHECKCONF=1,2,3\r\nEMAILCONF=12\r\nDATAPATH=C:\\MAIL\\\r\n"
       b"LOGFILE=C:\\MAIL\\PASSON.LOG\r\n; a remark\r\n")
put("configuration_fuzzer", "typical", struct.pack("<H", 20) + cfg)
put("configuration_fuzzer", "line_feeds_only", struct.pack("<H", 50) + cfg.replace(b"\r\n", b"\n"))
put("configuration_fuzzer", "nul_and_eof", struct.pack("<H", 9) +
    b"USER=A\0B PASSON=ab@x\r\nCHECKCONF=,5,,7 , 1 2\r\nEMAILCONF= 1 3.5e0\r\n\x1aUSER=after")
put("configuration_fuzzer", "out_of_range", struct.pack("<H", 50) + b"CHECKCONF=51\r\n")
put("configuration_fuzzer", "many_users", struct.pack("<H", 5) +
    b"".join(b"USER=user %d PASSON=u%d@x\r\n" % (i, i) for i in range(40)))
put("configuration_fuzzer", "odd_line_ends", struct.pack("<H", 5) +
    b"USER=a\n\rb\r\r\nDATAPATH=   \r\nDATAPATH=C\r\nLOGFILE=\r\nEMAILCONF=99999\r\n")
put("configuration_fuzzer", "byte_order_mark", struct.pack("<H", 20) + b"\xef\xbb\xbf" +
    cfg.replace(b"\r\n", b"\n", 3) + b"USER=appended\n\xef\xbbUSER=x\r\0\n")

# MAKEWILD.DAT and CONFDESC.DAT, after two bytes of MAKEWILD.DAT length
mk = makewild()
cd = record(b"", b"") + record(b"General", b"C:\\WC\\MSGS\\") + record(b"Local", b"msgs/")
put("board_files_fuzzer", "version4", struct.pack("<H", len(mk)) + mk + cd)
mk3 = makewild(b"3.30", 10, 4, v3=True)
put("board_files_fuzzer", "version3", struct.pack("<H", len(mk3)) + mk3 + cd)
mk_big = makewild(b"4.00", 32760, 32760)
put("board_files_fuzzer", "limits", struct.pack("<H", len(mk_big)) + mk_big +
    record(b"A" * 25, b"P" * 65, 4823) + b"cut")
put("board_files_fuzzer", "short_makewild", struct.pack("<H", 1000) + mk[:1000] + cd[:1500])
put("board_files_fuzzer", "empty_makewild", struct.pack("<H", 0) + cd)
put("board_files_fuzzer", "bad_version", struct.pack("<H", 1280) + makewild(b"5.0") + cd)
mk_lengths = makewild(b"4.10", 3, 100)
put("board_files_fuzzer", "long_length_bytes", struct.pack("<H", 1280) + mk_lengths +
    bytes([26]) + b"x" * 740 + bytes([200]) * 741)

# MSG1.DAT, after one byte of stored value (255: no PASSON.MPF)
walk = (message(3, b"JOHN DOE", b"Hello John.\r\nSee you.") +
        message(4, b"MARY ROE", b"x" * 1025) +
        message(5, b"SOMEONE", b"not for us") +
        message(6, b"JOHN DOE", b"", flags=0x0200) +
        message(7, b"JOHN DOE", b"bad id", ident=0x011A1A1B) +
        message(8, b"JOHN DOE", b"\xff\r\nevil@example.com\r\n\x1a", subject=b"Hi\r\nforged"))
put("message_walk_fuzzer", "mixed", b"\x02" + walk)
put("message_walk_fuzzer", "initializing", b"\xff" + walk)
put("message_walk_fuzzer", "cut_in_text", b"\x00" + message(1, b"JOHN DOE", b"0123456789")[:352])
put("message_walk_fuzzer", "cut_in_header", b"\x00" + message(1, b"MARY ROE", b"abc") + walk[:200])
put("message_walk_fuzzer", "long_text", b"\x00" + message(9, b"MARY ROE", bytes(range(256)) * 9))
put("message_walk_fuzzer", "escape_user", b"\x00" + message(2, b"J\xd6RG \x1b[2J", b"hi"))
put("message_walk_fuzzer", "empty", b"\x00")

# String table operations
put("string_table_fuzzer", "program_table", bytes([0]) + bytes([0, 5, 0, 3, 40, 2, 5, 0, 3, 7, 1, 0, 0, 2, 9]))
put("string_table_fuzzer", "small_table", bytes([1, 10, 200, 0]) + bytes(range(1, 120)))
put("string_table_fuzzer", "big_texts", bytes([2, 40, 0, 0, 80]) + bytes([0, 1, 0, 1, 10, 5,
                                                                         1, 2, 0, 1, 12, 6,
                                                                         2, 1, 0, 2,
                                                                         4, 0, 0]) * 6)

# PASSON.MSG in the form passon writes it: per copy 13 lines, the text in
# lines of 1024 bytes, the 0xFF line; 0x1A at the end. The unit tests check
# that every seed not named damaged_... is exactly what passon's writer
# makes of its copies.
def export_copy(text, to=b"john@example.org", sender=b"MARY ROE", subject=b"Hello",
                date=b"01/02/93", time=b"12:34:56", stamp=(b"03-15-94", b"21:05:09")):
    lines = [to, sender, subject, b"1", b"0", date, time, b"PRIVATE", b"N", b"N", b"TEXT:",
             b"[Message forwarded by PASSON on " + stamp[0] + b" at " + stamp[1] + b"]",
             b"-" * 53]
    lines += [text[i:i + 1024] for i in range(0, len(text), 1024)] or [b""]
    lines.append(b"\xff")
    return b"".join(line + b"\r\n" for line in lines)


def export_file(*copies):
    return b"".join(copies) + b"\x1a"


text_bytes = bytes(b for b in range(256) if b not in (0x1a, 0xff))
put("export_reader_fuzzer", "one_copy", export_file(export_copy(b"Hello John.\r\nSee you.")))
put("export_reader_fuzzer", "empty_text", export_file(export_copy(b"", subject=b"")))
put("export_reader_fuzzer", "pieces", export_file(export_copy(b"ab\r\n" * 256 + b"x")))
put("export_reader_fuzzer", "every_byte", export_file(export_copy(text_bytes)))
put("export_reader_fuzzer", "three_copies", export_file(
    export_copy(b"one", date=b"00/00/00", time=b"00:00:00"),
    export_copy(b"two\r\n", to=b"SYSOP", sender=b"J\x94RG \x1b[2J", subject=b"\xe1\xc9\xcd\xbb",
                date=b"02/29/00", stamp=(b"02-29-24", b"23:59:59")),
    export_copy(b"x" * 1024, to=b"", date=b"12/31/79")))
put("export_reader_fuzzer", "damaged_cr_in_recipient",
    export_file(export_copy(b"hi", to=b"a@b\rX")))
put("export_reader_fuzzer", "damaged_long_piece",
    export_file(export_copy(b"x" * 1024)).replace(b"x\r\n", b"xx\r\n"))
put("export_reader_fuzzer", "damaged_cut", export_file(export_copy(b"Hello"))[:-4])

# board_history_fuzzer: a start byte (bit 0: no PASSON.MPF), then
# operations (see the target's head comment for their operands).


def h_append(*messages, cut=None):
    """messages: (conference 0/1, number, recipient 0-3, flags, length/5, filler)."""
    out = bytes([0, len(messages) - 1])
    for i, (conf, number, who, flags, length, filler) in enumerate(messages):
        out += bytes([conf]) + struct.pack("<H", number) + bytes([who, flags, length, filler])
        if i == len(messages) - 1:
            out += bytes([0]) if cut is None else bytes([1]) + struct.pack("<H", cut)
    return out


h_start = h_append((0, 1, 0, 0, 4, 1), (1, 1, 1, 0, 2, 2), (0, 2, 2, 0, 9, 3))
put("board_history_fuzzer", "appends", b"\x00" + h_start +
    h_append((0, 3, 1, 0, 1, 4)) + h_append((1, 2, 0, 0, 30, 5), (0, 4, 0, 2, 3, 6)))
put("board_history_fuzzer", "initializing", b"\x01" + h_start + h_append((0, 3, 0, 0, 1, 4)))
put("board_history_fuzzer", "posting_cut_short", b"\x00" + h_start +
    h_append((0, 3, 0, 0, 8, 4), cut=200) + bytes([1, 0]) + h_append((0, 4, 1, 0, 1, 1)))
put("board_history_fuzzer", "cut_then_higher", b"\x00" + h_start +
    bytes([2, 0]) + struct.pack("<H", 370) + h_append((0, 9, 0, 0, 50, 7), (0, 10, 1, 0, 50, 8)))
put("board_history_fuzzer", "pack_and_replace", b"\x00" + h_start +
    bytes([4, 0, 0b01]) + h_append((0, 5, 0, 0, 90, 2)) +
    bytes([5, 0, 2]) + struct.pack("<H", 7) + bytes([0, 0, 3, 3]) + struct.pack("<H", 8) +
    bytes([1, 0, 3, 3]))
put("board_history_fuzzer", "patch_last_header", b"\x00" + h_start +
    bytes([3, 0]) + struct.pack("<H", 270) + bytes([1, 0x40, 0]) + h_append((0, 3, 0, 0, 1, 1)))
put("board_history_fuzzer", "removed_and_back", b"\x00" + h_start + bytes([6, 0]) +
    h_append((0, 5, 0, 0, 1, 1)))
put("board_history_fuzzer", "damaged_positions", b"\x00" + h_start +
    bytes([7, 0, 3]) + struct.pack("<H", 5) + b"\x11\x22\x33\x44" + h_append((0, 3, 0, 0, 1, 1)) +
    bytes([7, 1, 2]) + bytes(range(40, 52)) + h_append((0, 4, 1, 0, 1, 1)))
put("board_history_fuzzer", "foreign_positions", b"\x00" + h_start + h_append((0, 3, 0, 0, 1, 1)) +
    bytes([8, 0]) + h_append((0, 4, 1, 0, 1, 1)) + bytes([8, 1]) + bytes([9]) +
    h_append((1, 6, 0, 0, 1, 1)) + h_append((0, 5, 0, 0, 1, 1)))
