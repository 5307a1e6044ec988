#!/usr/bin/python3
"""Soak: the whole mail pipeline run for minutes on a live board under
kills, refusals, a hung mail system and a full disk, then a ledger of
every message.

    soak.py [--minutes N | --seconds N] [--build DIR] [--seed N] [--keep]
            [--no-kills] [--no-refusals] [--no-temporary] [--no-silence]
            [--no-disk] [--settle-runs N]

    make soak SOAK_MINUTES=5        the same through the Makefile

It makes a fresh directory under $TMPDIR (removed at the end unless the soak
failed or --keep is given) holding a Wildcat board written by make_board,
PASSON.CFG, a data path (on a small tmpfs when run as root and one can be
mounted), passon-sendmail as UTIIMPRT on PATH, msmtp as its sendmail, and an
SMTP server of its own on 127.0.0.1 (soak_smtp.py). For the time given:

  - board nodes post messages (each with a unique marker SOAK-nnnnnn in its
    text) to the configured users, to one whose address the mail system
    refuses for good, to one whose address is no mail address, to a user
    without an address and to users PASSON does not know; each is written
    in pieces with pauses between, so runs meet messages cut short; nodes
    lock conferences (MSGLOCK/<n>.LCK) and pack them, keeping numbers or
    renumbering (a renumbered conference gets no new mail until the marks
    have come down to it, as its numbers would otherwise be taken for old);
  - passon runs every 0.5 to 2 s (a run may overlap the one before);
  - passon, the importer and msmtp get SIGKILL or SIGTERM at random moments,
    some of them just after the server took a mail;
  - the server answers 250, sometimes 451, always 550 for the refused user,
    and now and then takes connections and says nothing for seconds;
  - the data path's disk is filled by a ballast file and freed again.

Then the board stops, the server turns healthy and a few clean runs follow,
so that what can still go goes. The ledger counts the board messages for
configured users with an address: delivered once, delivered more than once
(each extra copy explained by a kill between the mail system's acceptance
and the journal, seen in the event log, or "unexplained"), cut mails (a
body that is not the board text whole), held (in PASSON.HLD/), still
waiting (the marks have not passed them), lost (none of those). It fails
(exit status 1, last line "soak: FAILED: ...") on a lost copy, an
unexplained duplicate, a cut mail, a mail to the wrong address, a copy for
an address refused for good that is not held, a copy that still waits
after the clean runs, or a run that outlived every time limit; otherwise
the last line is "soak: OK". A soak that cannot be set up (aiosmtpd or msmtp
missing) exits 2 and says what is missing. Only processes it started are
ever signalled; the server listens on 127.0.0.1 only.
"""
import argparse
import ctypes
import email
import email.policy
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import soak_board  # noqa: E402

MSMTP = "/usr/bin/msmtp"
BOARD_ADDRESS = "bbs@board.example"
RETURN_TO = "sysop@board.example"
# Who the board's messages go to: board name, PASSON= value (None: no
# PASSON= at all, "": not in PASSON.CFG), how the mail system takes it.
USERS = [
    ("JOHN DOE", "john@example.org", "mailbox"),
    ("MARY ROE", "mary@example.net", "mailbox"),
    ("BOB SMITH", "bob@refused.example", "refused"),
    ("DAN BROWN", "dan.brown@", "no-address"),
    ("LOCAL ONLY", None, "not-mailed"),
    ("ZED UNKNOWN", "", "unconfigured"),
    ("ALL", "", "unconfigured"),
]
REFUSED_KINDS = ("refused", "no-address")
CONFERENCES = [1, 2, 3]
EMAIL_CONFERENCE = 9
MARKER = re.compile(r"SOAK-\d{6}")
CLK_TCK = os.sysconf("SC_CLK_TCK")
PR_SET_CHILD_SUBREAPER = 36
TMPFS_BYTES = 16 * 1024 * 1024
# Time limits of the pipeline in the soak, and how far past them a run may
# go before the soak counts it as hung.
SENDMAIL_TIMEOUT = 2
IMPORT_TIMEOUT = 30
HUNG_AFTER = IMPORT_TIMEOUT + 10 + 60
# How long the soak waits for a signalled process to be gone.
KILL_SETTLE = 2.0
TICK = 0.02
# How much earlier than the server saw a mail whole a kill may come and
# still count as after its handover.
KILL_SLACK = 0.05


def now():
    return time.clock_gettime(time.CLOCK_BOOTTIME)


def process_table():
    """{pid: (ppid, state, start)} of every process, start in the clock of
    now()."""
    table = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name, "rb") as f:
                stat = f.read().decode("latin-1")
        except OSError:
            continue
        fields = stat[stat.rfind(")") + 2:].split()
        table[int(name)] = (int(fields[1]), fields[0], int(fields[19]) / CLK_TCK)
    return table


def start_of(pid):
    """The start time of the process now holding pid, or None."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            stat = f.read().decode("latin-1")
    except OSError:
        return None
    return int(stat[stat.rfind(")") + 2:].split()[19]) / CLK_TCK


def signal_process(pid, start, sig):
    """Signals the process that was seen at pid with that start time, and
    no other: on a machine with few process numbers, one that has ended may
    already be another program's. False when it is gone."""
    try:
        fd = os.pidfd_open(pid)
    except OSError:
        return False
    try:
        # The descriptor holds whatever process had the number when it was
        # opened; the start time tells whether that is still ours.
        if start_of(pid) != start:
            return False
        signal.pidfd_send_signal(fd, sig)
        return True
    except OSError:
        return False
    finally:
        os.close(fd)


def gone(pid):
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            stat = f.read().decode("latin-1")
    except OSError:
        return True
    return stat[stat.rfind(")") + 2:].split()[0] in ("Z", "X")


class Setup(Exception):
    """The soak cannot run here (a tool is missing)."""


class Soak:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.build = os.path.abspath(args.build)
        self.binaries = {
            "passon": os.path.realpath(os.path.join(self.build, "passon")),
            "importer": os.path.realpath(os.path.join(self.build, "passon-sendmail")),
            "msmtp": os.path.realpath(MSMTP),
        }
        self.root = tempfile.mkdtemp(prefix="passon-soak-")
        self.data = os.path.join(self.root, "data")
        self.mail = os.path.join(self.root, "mail")
        self.events = []
        self.events_file = open(os.path.join(self.root, "events.jsonl"), "w")
        self.server = None
        self.mounted = False
        self.disk_note = ""
        self.runs = []  # [number, Popen, started, files]
        self.run_results = []
        self.next_run_number = 1
        self.importers = {}  # pid: [start, last seen]
        self.serial = 0
        self.posted = {}  # marker: (conference, Message, kind, address)
        self.frozen = {}  # conference: number the marks must come down to
        self.locked = {}  # conference: when the lock goes
        self.server_log_at = 0
        self.accepted = []
        self.hung = []
        self.ballast_until = None
        self.silent_until = None
        self.chaos = True

    # ----- events

    def note(self, ev, **fields):
        fields["ev"] = ev
        fields.setdefault("t", now())
        self.events.append(fields)
        self.events_file.write(json.dumps(fields, sort_keys=True, default=str) + "\n")
        self.events_file.flush()

    def say(self, text):
        if not self.args.quiet:
            print("soak: " + text, flush=True)

    # ----- setup

    def check_tools(self):
        for name, path in self.binaries.items():
            if not os.access(path, os.X_OK):
                raise Setup("%s not found at %s (make deps installs msmtp; build with cmake first)"
                            % (name, path))
        try:
            import aiosmtpd  # noqa: F401
        except ImportError:
            raise Setup("python module aiosmtpd missing for %s (make deps installs "
                        "python3-aiosmtpd; run with /usr/bin/python3)" % sys.executable)
        if not os.access(os.path.join(self.build, "make_board"), os.X_OK):
            raise Setup("make_board not found in " + self.build)

    def mount_tmpfs(self):
        os.makedirs(self.data)
        if self.args.no_disk:
            self.disk_note = "disk fill: off (--no-disk)"
            return
        if os.geteuid() != 0:
            self.disk_note = "disk fill: skipped (not root, no tmpfs to fill)"
            return
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d,mode=0755" % TMPFS_BYTES,
                            "soak-data", self.data], capture_output=True, text=True)
        if r.returncode != 0:
            self.disk_note = "disk fill: skipped (mount -t tmpfs failed: %s)" % r.stderr.strip()
            return
        self.mounted = True
        self.disk_note = "disk fill: data path on a %d MiB tmpfs" % (TMPFS_BYTES >> 20)

    def write_board(self):
        lines = ["home C:\\BBS", "maxconf 20", "fileareas 8"]
        for n in CONFERENCES:
            lines.append("conf %d Conference %d C:\\BBS\\MSGS\\" % (n, n))
        lines.append("conf %d Internet E-Mail C:\\BBS\\MSGS\\" % EMAIL_CONFERENCE)
        # Old mail, already seen: the marks stand at its end.
        old = soak_board.Message(0, "SYSOP", "JOHN DOE", "Old news",
                                 soak_board.datetime.datetime(1994, 3, 1, 8, 0, 0),
                                 "Read long ago.\r\n")
        for n in CONFERENCES:
            for number in (1, 2):
                lines.append("msg %d %d SYSOP|JOHN DOE|Old news|1994-03-01 08:00:00|"
                             "Read long ago.\\r\\n" % (n, number))
            lines.append("mark %d 2" % n)
        for name, address, kind in USERS:
            if kind == "unconfigured":
                continue
            lines.append("cfg USER=%s" % name + ("" if address is None else " PASSON=" + address))
        lines.append("cfg CHECKCONF=" + ",".join(str(n) for n in CONFERENCES))
        lines.append("cfg EMAILCONF=%d" % EMAIL_CONFERENCE)
        lines.append("cfg DATAPATH=" + self.data + "/")
        lines.append("cfg LOGFILE=" + self.data + "/PASSON.LOG")
        lines.append("datadir " + self.data)
        description = os.path.join(self.root, "board.txt")
        with open(description, "w") as f:
            f.write("\n".join(lines) + "\n")
        os.makedirs(os.path.join(self.root, "c"))
        env = dict(os.environ, PASSON_DRIVE_C=os.path.join(self.root, "c"))
        r = subprocess.run([os.path.join(self.build, "make_board"), description, self.root],
                           env=env, capture_output=True, text=True)
        if r.returncode != 0:
            raise Setup("make_board failed: " + r.stderr)
        self.home = os.path.join(self.root, "c", "BBS")
        self.board = soak_board.LiveBoard(self.home, os.path.join(self.home, "MSGS"), CONFERENCES)
        for n in CONFERENCES:
            for number in (1, 2):
                m = soak_board.Message(number, old.sender, old.to, old.subject, old.written,
                                       old.text)
                self.board.adopt(n, m)

    def start_server(self):
        os.makedirs(self.mail)
        self.port_file = os.path.join(self.mail, "port")
        self.server_log = os.path.join(self.mail, "server.jsonl")
        self.mode_file = os.path.join(self.mail, "mode.json")
        self.set_mode()
        life = self.args.seconds + HUNG_AFTER * 3 + 300
        refused = ",".join(a for _, a, k in USERS if k == "refused")
        self.server = subprocess.Popen(
            [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                          "soak_smtp.py"),
             os.path.join(self.mail, "maildir"), self.port_file, self.server_log,
             self.mode_file, refused, str(int(life))],
            stdin=subprocess.DEVNULL, stdout=open(os.path.join(self.mail, "server.out"), "w"),
            stderr=subprocess.STDOUT)
        deadline = now() + 30
        while not os.path.exists(self.port_file):
            if self.server.poll() is not None or now() > deadline:
                raise Setup("the SMTP server did not start (see %s/server.out)" % self.mail)
            time.sleep(0.05)
        with open(self.port_file) as f:
            port = int(f.read())
        rc = os.path.join(self.mail, "msmtprc")
        with open(rc, "w") as f:
            f.write("defaults\nauth off\ntls off\naccount default\nhost 127.0.0.1\n"
                    "port %d\nfrom %s\n" % (port, BOARD_ADDRESS))
        os.chmod(rc, 0o600)
        self.sendmail = os.path.join(self.mail, "sendmail")
        with open(self.sendmail, "w") as f:
            f.write("#!/bin/sh\nexec %s -C '%s' \"$@\"\n" % (MSMTP, rc))
        os.chmod(self.sendmail, 0o755)

    def set_mode(self):
        mode = {"chaos": self.chaos and not self.args.no_temporary,
                "silent": self.silent_until is not None,
                "temporary": 0.1, "delay": 0.3}
        with open(self.mode_file + ".new", "w") as f:
            json.dump(mode, f)
        os.rename(self.mode_file + ".new", self.mode_file)

    def environment(self):
        bin_dir = os.path.join(self.root, "bin")
        env = {
            "PATH": bin_dir + ":/usr/bin:/bin",
            "WCHOME": self.home,
            "PASSON_DRIVE_C": os.path.join(self.root, "c"),
            "TZ": "UTC0",
            "LANG": "C.UTF-8",
            "PASSON_MAIL_FROM": BOARD_ADDRESS,
            "PASSON_RETURN_TO": RETURN_TO,
            "PASSON_SENDMAIL": self.sendmail,
            "PASSON_SENDMAIL_TIMEOUT": str(SENDMAIL_TIMEOUT),
            "PASSON_IMPORT_TIMEOUT": str(IMPORT_TIMEOUT),
            "PASSON_QUEUE_DAYS": "5",
        }
        return env

    def setup(self):
        self.check_tools()
        self.mount_tmpfs()
        self.write_board()
        self.start_server()
        os.makedirs(os.path.join(self.root, "bin"))
        os.symlink(self.binaries["importer"], os.path.join(self.root, "bin", "UTIIMPRT"))
        os.makedirs(os.path.join(self.root, "runs"))
        # Importers whose passon was killed come back to the soak, so it
        # can find, signal and reap them.
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)

    # ----- processes

    def descendants(self):
        """{pid: (kind, start, ppid)} of the processes below the soak, the
        server's excepted, by what they run."""
        table = process_table()
        children = {}
        for pid, (ppid, state, start) in table.items():
            children.setdefault(ppid, []).append(pid)
        found = {}
        todo = [p for p in children.get(os.getpid(), []) if p != self.server.pid]
        while todo:
            pid = todo.pop()
            todo.extend(children.get(pid, []))
            ppid, state, start = table[pid]
            if state in ("Z", "X"):
                continue
            try:
                exe = os.readlink("/proc/%d/exe" % pid)
            except OSError:
                continue
            kind = next((k for k, path in self.binaries.items() if path == exe), "other")
            found[pid] = (kind, start, ppid)
        return found

    def reap_orphans(self):
        managed = {run[1].pid for run in self.runs} | {self.server.pid}
        for pid, (ppid, state, _) in process_table().items():
            if ppid == os.getpid() and pid not in managed and state == "Z":
                try:
                    os.waitpid(pid, os.WNOHANG)
                except ChildProcessError:
                    pass

    def watch(self, procs):
        t = now()
        for pid, (kind, start, _) in procs.items():
            if kind == "importer":
                self.importers.setdefault(pid, [start, t])[1] = t
        for pid, (kind, start, _) in procs.items():
            if kind != "passon" and t - start > HUNG_AFTER:
                self.hung.append("%s %d ran for %.0f s" % (kind, pid, t - start))
                self.note("hung", kind=kind, pid=pid)
                signal_process(pid, start, signal.SIGKILL)

    def journal_ids(self):
        ids = set()
        try:
            with open(os.path.join(self.data, "PASSON.JNL"), "rb") as f:
                for line in f.read().decode("latin-1").splitlines():
                    words = line.split()
                    if len(words) == 2:
                        ids.add(words[1])
        except OSError:
            pass
        return ids

    def kill(self, kinds, why, least_age=0.0):
        """Signals one process of the kinds given that has run for least_age
        seconds; False when there is none."""
        procs = self.descendants()
        t = now()
        targets = [(pid, p) for pid, p in procs.items()
                   if p[0] in kinds and t - p[1] >= least_age]
        if not targets:
            return False
        pid, (kind, start, _) = self.rng.choice(targets)
        sig = signal.SIGKILL if self.rng.random() < 0.7 else signal.SIGTERM
        importers = [p for p, q in procs.items() if q[0] == "importer"]
        t = now()
        if not signal_process(pid, start, sig):
            return False
        deadline = t + KILL_SETTLE
        while not gone(pid) and now() < deadline:
            time.sleep(0.005)
        self.note("kill", kind=kind, pid=pid, sig=int(sig), start=start, why=why, kill_t=t,
                  ended=gone(pid), importers=importers, journal=sorted(self.journal_ids()))
        return True

    # ----- runs

    def start_run(self):
        number = self.next_run_number
        self.next_run_number += 1
        out = open(os.path.join(self.root, "runs", "%04d.out" % number), "w")
        err = open(os.path.join(self.root, "runs", "%04d.err" % number), "w")
        proc = subprocess.Popen([self.binaries["passon"]], cwd=self.root, env=self.environment(),
                                stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        self.runs.append([number, proc, now(), (out, err)])
        self.note("run", number=number, pid=proc.pid)

    def finish_runs(self, procs):
        for run in list(self.runs):
            number, proc, started, files = run
            rc = proc.poll()
            if rc is None:
                if now() - started > HUNG_AFTER:
                    self.hung.append("passon run %d ran for %.0f s" % (number, now() - started))
                    self.note("hung", kind="passon", pid=proc.pid)
                    proc.kill()
                continue
            for f in files:
                f.close()
            self.runs.remove(run)
            self.run_results.append(rc)
            self.note("run-end", number=number, rc=rc)

    # ----- the board

    def post(self, conference):
        name, address, kind = self.rng.choice(self.recipients)
        self.serial += 1
        marker = "SOAK-%06d" % self.serial
        lines = ["Message %s for %s." % (marker, name)]
        if self.rng.random() < 0.2:
            # Box drawing is three bytes a character in UTF-8: the mail of
            # such a text is far larger than a pipe holds at once.
            size = self.rng.randint(20000, 64000)
            i = 0
            while sum(len(line) + 2 for line in lines) < size:
                lines.append("%s line %d %s" % (marker, i, "\u2500" * self.rng.randint(50, 250)))
                i += 1
        else:
            for i in range(self.rng.randint(0, 12)):
                lines.append("%s line %d: the quick brown fox jumps over the lazy dog %d"
                             % (marker, i, self.rng.randint(0, 99999)))
        lines.append("End of %s." % marker)
        text = "\r\n".join(lines) + "\r\n"
        number = self.board.next_number(conference)
        message = soak_board.Message(number, "SYSOP", name, "Soak " + marker,
                                     soak_board.datetime.datetime.utcnow().replace(microsecond=0),
                                     text, marker)
        size = soak_board.HEADER_SIZE + len(text)
        cuts = [soak_board.HEADER_SIZE]
        if self.rng.random() < 0.3:
            cuts.append(self.rng.randint(1, soak_board.HEADER_SIZE - 1))
        if self.rng.random() < 0.5:
            cuts.append(self.rng.randint(soak_board.HEADER_SIZE + 1, size - 1))
        self.board.start_append(conference, message, cuts)
        self.posted_kinds[marker] = (conference, message, kind, address)
        self.note("post", conference=conference, number=number, marker=marker, kind=kind,
                  bytes=size, pieces=len(cuts) + 1)
        return message

    def continue_post(self, conference):
        message, _ = self.board.pending[conference]
        if self.board.write_next_piece(conference):
            self.posted[message.marker] = self.posted_kinds.pop(message.marker)
            self.note("posted", conference=conference, number=message.number,
                      marker=message.marker)

    def pack(self, conference):
        marks = soak_board.read_marks(os.path.join(self.data, "PASSON.MPF"))
        mark = marks.get(conference, 0)
        messages = self.board.messages[conference]
        old = [m for m in messages if m.number <= mark]
        if not old:
            return
        drop = set(id(m) for m in self.rng.sample(old, min(len(old), self.rng.randint(1, 3))))
        kept = [m for m in messages if id(m) not in drop]
        renumber = all(m.number <= mark for m in messages) and self.rng.random() < 0.4
        if renumber:
            for i, m in enumerate(kept, 1):
                m.number = i
            self.frozen[conference] = len(kept)
        in_place = self.rng.random() < 0.5
        self.board.rewrite(conference, kept, in_place, renumber)
        for m in messages:
            if id(m) in drop and m.marker:
                self.removed.add(m.marker)
        self.note("pack", conference=conference, dropped=len(drop), renumbered=renumber,
                  in_place=in_place, mark=mark)

    def board_step(self, t):
        for conference in CONFERENCES:
            if conference in self.board.pending and t >= self.piece_due.get(conference, 0):
                self.continue_post(conference)
                self.piece_due[conference] = t + self.rng.uniform(0.05, 1.5)
        for conference, until in list(self.locked.items()):
            if t >= until:
                self.board.unlock(conference)
                del self.locked[conference]
                self.note("unlock", conference=conference)
        marks = None
        for conference, number in list(self.frozen.items()):
            marks = marks or soak_board.read_marks(os.path.join(self.data, "PASSON.MPF"))
            if marks.get(conference) == number:
                del self.frozen[conference]
                self.note("thawed", conference=conference)
        if t < self.board_due:
            return
        self.board_due = t + self.rng.expovariate(1 / 0.5)
        conference = self.rng.choice(CONFERENCES)
        choice = self.rng.random()
        if conference in self.board.pending:
            return
        if choice < 0.85:
            if conference not in self.frozen and self.board.next_number(conference) < 60000:
                self.post(conference)
                self.piece_due[conference] = t + self.rng.uniform(0.05, 1.5)
        elif choice < 0.95:
            if conference not in self.locked:
                self.board.lock(conference)
                self.locked[conference] = t + self.rng.uniform(0.5, 3)
                self.note("lock", conference=conference)
        else:
            # A pack is done under the conference's lock.
            self.board.lock(conference)
            self.pack(conference)
            self.locked[conference] = t + self.rng.uniform(0.2, 1.5)

    # ----- the disk and the mail system

    def disk_step(self, t):
        if not self.mounted:
            return
        ballast = os.path.join(self.data, "soak-ballast")
        if self.ballast_until is not None:
            if t >= self.ballast_until:
                if os.path.exists(ballast):
                    os.remove(ballast)
                self.ballast_until = None
                self.disk_due = t + self.rng.uniform(4, 12)
                self.note("disk-freed")
            return
        if t < self.disk_due:
            return
        chunk = b"\0" * 65536
        try:
            with open(ballast, "wb") as f:
                for _ in range(TMPFS_BYTES // len(chunk) + 1):
                    f.write(chunk)
                    f.flush()
        except OSError:
            pass  # full: what it was made for
        left = self.rng.choice([0, 0, 4096, 65536])
        if left and os.path.exists(ballast):
            os.truncate(ballast, max(0, os.path.getsize(ballast) - left))
        self.ballast_until = t + self.rng.uniform(1, 4)
        usage = shutil.disk_usage(self.data)
        self.note("disk-full", left=left, free=usage.free)

    def mail_step(self, t):
        if self.silent_until is not None and t >= self.silent_until:
            self.silent_until = None
            self.set_mode()
            self.note("silence-ends")
            self.silent_due = t + self.rng.uniform(8, 25)
        elif (self.silent_until is None and not self.args.no_silence and self.chaos
              and t >= self.silent_due):
            self.silent_until = t + self.rng.uniform(2, 6)
            self.set_mode()
            self.note("silence")

    def read_server_log(self):
        new = []
        try:
            with open(self.server_log, "rb") as f:
                f.seek(self.server_log_at)
                data = f.read()
        except OSError:
            return new
        end = data.rfind(b"\n") + 1
        self.server_log_at += end
        for line in data[:end].splitlines():
            entry = json.loads(line)
            if entry["ev"] == "accepted":
                self.accepted.append(entry)
                new.append(entry)
        return new

    # ----- the phases

    def chaos_phase(self):
        kinds = {"mailbox", "not-mailed", "unconfigured"}
        if not self.args.no_refusals:
            kinds |= set(REFUSED_KINDS)
        self.recipients = [u for u in USERS if u[2] in kinds]
        self.posted_kinds = {}
        self.removed = set()
        self.piece_due = {}
        t = now()
        self.board_due = t
        self.run_due = t + 0.5
        self.kill_due = t + self.rng.uniform(0.5, 3)
        self.kill_aim = None
        self.disk_due = t + self.rng.uniform(2, 6)
        self.silent_due = t + self.rng.uniform(5, 15)
        end = t + self.args.seconds
        while now() < end:
            t = now()
            procs = self.descendants()
            self.watch(procs)
            self.finish_runs(procs)
            self.reap_orphans()
            self.board_step(t)
            self.disk_step(t)
            self.mail_step(t)
            accepted = self.read_server_log()
            if not self.args.no_kills:
                if accepted and self.rng.random() < 0.25:
                    self.kill(("importer", "msmtp"), "after an acceptance")
                if self.kill_aim is None and t >= self.kill_due:
                    # A kind and how long its process has run when it is hit,
                    # so that the kills fall at every point of a run.
                    self.kill_aim = (self.rng.choice(["passon", "importer", "msmtp"]),
                                     self.rng.uniform(0, 0.6), t + 10)
                if self.kill_aim is not None:
                    kind, age, give_up = self.kill_aim
                    if self.kill((kind,), "at random", age) or t >= give_up:
                        self.kill_aim = None
                        self.kill_due = t + self.rng.expovariate(1 / 2.0)
            if t >= self.run_due:
                if len(self.runs) < 2:
                    self.start_run()
                self.run_due = t + self.rng.uniform(0.5, 2)
            time.sleep(TICK)

    def wait_for_quiet(self, limit):
        """Waits until no process of the soak is left, bounded; what is
        left then is killed and counted as hung."""
        deadline = now() + limit
        while now() < deadline:
            procs = self.descendants()
            self.finish_runs(procs)
            self.reap_orphans()
            self.read_server_log()
            if not procs and not self.runs:
                return
            time.sleep(0.05)
        for pid, (kind, start, _) in self.descendants().items():
            self.hung.append("%s %d still running after the soak" % (kind, pid))
            signal_process(pid, start, signal.SIGKILL)
        if limit > 10:
            self.wait_for_quiet(10)

    def settle(self):
        self.chaos = False
        self.note("settle")
        for conference in list(self.board.pending):
            while conference in self.board.pending:
                self.continue_post(conference)
        for conference in list(self.locked):
            self.board.unlock(conference)
        self.locked = {}
        if self.ballast_until is not None and os.path.exists(
                os.path.join(self.data, "soak-ballast")):
            os.remove(os.path.join(self.data, "soak-ballast"))
            self.ballast_until = None
        self.silent_until = None
        self.set_mode()
        self.wait_for_quiet(HUNG_AFTER)
        clean = 0
        for _ in range(self.args.settle_runs):
            self.start_run()
            self.wait_for_quiet(HUNG_AFTER)
            clean = clean + 1 if self.run_results[-1] == 0 else 0
            if clean == 2:
                break
        self.read_server_log()

    # ----- the ledger

    def held_copies(self):
        held = {}
        for sub in ("new", "cur"):
            folder = os.path.join(self.data, "PASSON.HLD", sub)
            if not os.path.isdir(folder):
                continue
            for name in os.listdir(folder):
                with open(os.path.join(folder, name), "rb") as f:
                    raw = f.read()
                parsed = email.message_from_bytes(raw, policy=email.policy.compat32)
                reason = str(parsed.get("X-PASSON-Held", "")).strip()
                for marker in set(MARKER.findall(raw.decode("latin-1"))):
                    held.setdefault(marker, []).append(reason)
        return held

    def ledger(self):
        box = os.path.join(self.mail, "maildir")
        deliveries = {}
        untraceable = []
        notices = 0
        for entry in self.accepted:
            if [r.lower() for r in entry["rcpt"]] == [RETURN_TO]:
                notices += 1
                continue
            path = None
            for sub in ("new", "cur"):
                if os.path.exists(os.path.join(box, sub, entry["key"])):
                    path = os.path.join(box, sub, entry["key"])
            with open(path, "rb") as f:
                parsed = email.message_from_bytes(f.read(), policy=email.policy.default)
            try:
                body = parsed.get_content() if not parsed.is_multipart() else ""
            except (KeyError, LookupError, ValueError):
                body = ""
            found = MARKER.findall(body)
            if not found:
                # Every text starts with its marker: a mail without one was
                # cut before it (msmtp sends what it got, even nothing).
                untraceable.append("mail %s to %s (%d bytes, Message-ID %s) holds no marker: "
                                   "cut before it" % (entry["key"], entry["rcpt"],
                                                      entry["bytes"], entry["mid"]))
                continue
            entry["body"] = body
            deliveries.setdefault(found[0], []).append(entry)

        held = self.held_copies()
        marks = soak_board.read_marks(os.path.join(self.data, "PASSON.MPF"))
        current = {}
        for conference, messages in self.board.messages.items():
            for m in messages:
                if m.marker:
                    current[m.marker] = (conference, m.number)

        count = {k: 0 for k in ("expected", "once", "twice", "cut", "held", "waiting",
                                "waiting-refused", "lost", "wrong")}
        duplicates = {"(b)": 0, "(a)+(b)": 0, "unexplained": 0}
        held_reasons = {}
        problems = []
        other_mail = 0
        for marker, (conference, message, kind, address) in sorted(self.posted.items()):
            got = deliveries.get(marker, [])
            if kind not in ("mailbox",) + REFUSED_KINDS:
                if got:
                    other_mail += 1
                    problems.append("%s for %s (%s) was mailed to %s"
                                    % (marker, message.to, kind, got[0]["rcpt"]))
                continue
            count["expected"] += 1
            want = message.text.replace("\r\n", "\n").rstrip("\n")
            for entry in got:
                if [r.lower() for r in entry["rcpt"]] != [address.lower()]:
                    count["wrong"] += 1
                    problems.append("%s for %s went to %s" % (marker, address, entry["rcpt"]))
                if entry["body"].replace("\r\n", "\n").rstrip("\n") != want:
                    count["cut"] += 1
                    problems.append("%s: mail %s is cut: %d of %d characters"
                                    % (marker, entry["key"], len(entry["body"]), len(want)))
            if len(got) == 1:
                count["once"] += 1
            elif len(got) > 1:
                count["twice"] += 1
                for label, detail in self.explain(marker, got):
                    duplicates[label] += 1
                    if label == "unexplained":
                        problems.append("%s mailed %d times: %s" % (marker, len(got), detail))
            if marker in held:
                count["held"] += 1
                for reason in held[marker]:
                    held_reasons[reason or "(no reason given)"] = \
                        held_reasons.get(reason or "(no reason given)", 0) + 1
                if got:
                    problems.append("%s was both mailed and held" % marker)
            if got or marker in held:
                continue
            place = current.get(marker)
            if place is not None and marks.get(place[0], 0) < place[1]:
                if kind in REFUSED_KINDS:
                    count["waiting-refused"] += 1
                    problems.append("%s for %s (%s) waits instead of being held"
                                    % (marker, address, kind))
                else:
                    count["waiting"] += 1
                    problems.append("%s for %s still waits after the clean runs"
                                    % (marker, address))
            else:
                count["lost"] += 1
                where = ("packed away" if place is None else
                         "number %d, mark %s" % (place[1], marks.get(place[0])))
                problems.append("%s for %s (conference %d, %s) is lost"
                                % (marker, address, conference, where))
        count["cut-untraceable"] = len(untraceable)
        count["cut"] += len(untraceable)
        return count, duplicates, held_reasons, problems + untraceable, notices, other_mail

    def explain(self, marker, got):
        """Labels each acceptance of a copy that was followed by another.
        Window (b): a kill of the importer or msmtp that was alive when the
        acceptance's connection opened, coming after the server had the
        whole mail (KILL_SLACK earlier at most: the last bytes may still be
        on their way through the loopback) and before the next connection
        for it, with the journal not holding the copy once the process had
        gone. A kill before the mail was whole that still let it through is
        no window: the sendmail call should have died with its caller."""
        got = sorted(got, key=lambda e: e["t"])
        labels = []
        kills = [e for e in self.events if e["ev"] == "kill"]
        for i, entry in enumerate(got[:-1]):
            opened = entry.get("opened") or entry["t"]
            next_opened = got[i + 1].get("opened") or got[i + 1]["t"]
            window_b = [k for k in kills
                        if k["kind"] in ("importer", "msmtp") and k["ended"]
                        and k["start"] <= opened + 2.0 / CLK_TCK
                        and entry.get("complete", entry["t"]) - KILL_SLACK <= k["kill_t"]
                        and k["kill_t"] <= next_opened
                        and entry["mid"] and entry["mid"] not in k["journal"]]
            if not window_b:
                labels.append(("unexplained", "acceptance %d at %.2f (%s) has no kill between "
                               "it and the journal" % (i + 1, entry["t"], entry["mid"])))
                continue
            importer = [pid for pid, (start, last) in self.importers.items()
                        if start <= opened + 2.0 / CLK_TCK and opened <= last + 0.1]
            window_a = any(k["kind"] == "passon" and set(k["importers"]) & set(importer)
                           for k in kills)
            labels.append(("(a)+(b)" if window_a else "(b)", ""))
        return labels

    def report(self):
        count, dup, held_reasons, problems, notices, other_mail = self.ledger()
        kills = [e for e in self.events if e["ev"] == "kill"]
        by_kind = {k: sum(1 for e in kills if e["kind"] == k)
                   for k in ("passon", "importer", "msmtp")}
        terms = sum(1 for e in kills if e["sig"] == signal.SIGTERM)
        window_a = sum(1 for e in kills if e["kind"] == "passon" and e["importers"])
        results = {}
        for rc in self.run_results:
            key = "killed" if rc < 0 else "exit %d" % rc
            results[key] = results.get(key, 0) + 1
        ev = lambda name: sum(1 for e in self.events if e["ev"] == name)  # noqa: E731
        packs = [e for e in self.events if e["ev"] == "pack"]
        out = [
            "ledger of %s s, seed %d, %s" % (self.args.seconds, self.args.seed, self.root),
            "  runs: %d (%s)" % (len(self.run_results), ", ".join(
                "%d %s" % (n, k) for k, n in sorted(results.items()))),
            "  kills: %d (passon %d, of them %d while its importer ran; importer %d; "
            "msmtp %d; %d by SIGTERM)" % (len(kills), by_kind["passon"], window_a,
                                          by_kind["importer"], by_kind["msmtp"], terms),
            "  board: %d posted in pieces, %d locks, %d packs (%d renumbered)"
            % (ev("posted"), ev("lock") + len(packs), len(packs),
               sum(1 for p in packs if p["renumbered"])),
            "  mail system: %d accepted, %d notices to %s, %d silent periods" % (
                len(self.accepted), notices, RETURN_TO, ev("silence")),
            "  " + self.disk_note + ("" if not self.mounted else
                                    ", %d times full" % ev("disk-full")),
            "  board messages for configured users with an address: %d" % count["expected"],
            "    delivered once:    %d" % count["once"],
            "    delivered twice+:  %d  (window (b) %d, (a)+(b) %d, unexplained %d)" % (
                count["twice"], dup["(b)"], dup["(a)+(b)"], dup["unexplained"]),
            "    cut mails:         %d  (%d cut before their marker, not traceable)" % (
                count["cut"], count["cut-untraceable"]),
            "    held:              %d  %s" % (count["held"], ", ".join(
                "%d %s" % (n, r) for r, n in sorted(held_reasons.items()))),
            "    still waiting:     %d  (and %d refused for good, not held)" % (
                count["waiting"], count["waiting-refused"]),
            "    lost:              %d" % count["lost"],
            "    to a wrong address: %d" % count["wrong"],
            "  mails for users without an address or not configured: %d" % other_mail,
        ]
        for line in out:
            print(line)
        # Copies that wait are the commonest; what is worse comes first.
        problems = sorted(problems, key=lambda p: " waits " in p) + self.hung
        for problem in problems[:40]:
            print("  ! " + problem)
        if len(problems) > 40:
            print("  ! ... and %d more (see the events and runs kept)" % (len(problems) - 40))
        failures = []
        for key, text in (("lost", "lost"), ("cut", "cut mails"),
                          ("waiting-refused", "refused copies not held"),
                          ("waiting", "copies still waiting"),
                          ("wrong", "mails to a wrong address")):
            if count[key]:
                failures.append("%d %s" % (count[key], text))
        if dup["unexplained"]:
            failures.append("%d unexplained duplicates" % dup["unexplained"])
        if other_mail:
            failures.append("%d mails for users without an address" % other_mail)
        if self.hung:
            failures.append("%d hung processes" % len(self.hung))
        if count["expected"] == 0:
            failures.append("no board message for a configured user was posted")
        if failures:
            print("soak: FAILED: " + ", ".join(failures))
            return 1
        print("soak: OK")
        return 0

    # ----- the end

    def cleanup(self, keep):
        for run in self.runs:
            run[1].kill()
        if self.server is not None:
            for pid, (_, start, _) in self.descendants().items():
                signal_process(pid, start, signal.SIGKILL)
            for run in self.runs:
                run[1].wait()
            self.server.terminate()
            try:
                self.server.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()
        self.events_file.close()
        if self.mounted:
            # Kept files stay readable after the tmpfs is gone.
            if keep:
                shutil.copytree(self.data, self.data + ".kept", symlinks=True)
            for _ in range(50):
                if subprocess.run(["umount", self.data]).returncode == 0:
                    self.mounted = False
                    break
                time.sleep(0.1)
            if self.mounted:
                print("soak: cannot unmount " + self.data, file=sys.stderr)
        if keep:
            print("soak: kept " + self.root)
        elif not self.mounted:
            shutil.rmtree(self.root, ignore_errors=True)


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    length = p.add_mutually_exclusive_group()
    length.add_argument("--minutes", type=float, help="how long the live phase lasts")
    length.add_argument("--seconds", type=float, help="the same in seconds")
    p.add_argument("--build", default="build", help="directory of passon, passon-sendmail "
                   "and make_board (default: build)")
    p.add_argument("--seed", type=int, default=None, help="seed of the random choices")
    p.add_argument("--keep", action="store_true", help="keep the soak's directory")
    p.add_argument("--no-kills", action="store_true", help="signal no process")
    p.add_argument("--no-refusals", action="store_true",
                   help="post no message for an address refused for good or no address")
    p.add_argument("--no-temporary", action="store_true", help="the server never answers 451")
    p.add_argument("--no-silence", action="store_true", help="the server never keeps silent")
    p.add_argument("--no-disk", action="store_true", help="never fill the data path's disk")
    p.add_argument("--settle-runs", type=int, default=5,
                   help="clean runs at most after the live phase (default 5)")
    p.add_argument("--quiet", action="store_true")
    args = p.parse_args(argv)
    if args.minutes is not None:
        args.seconds = args.minutes * 60
    elif args.seconds is None:
        args.seconds = 300.0
    if not 0 < args.seconds <= 24 * 3600:
        p.error("the soak lasts more than 0 s and at most a day")
    if args.seed is None:
        args.seed = random.SystemRandom().randrange(1 << 31)
    return args


def main(argv):
    args = parse_args(argv)
    soak = Soak(args)
    status = 1
    keep = args.keep
    # A SIGTERM or SIGINT ends the soak through the same clean-up.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(3))
    try:
        try:
            soak.setup()
        except Setup as e:
            print("soak: cannot run: %s" % e)
            return 2
        soak.say("live phase of %s s in %s (seed %d)" % (args.seconds, soak.root, args.seed))
        soak.chaos_phase()
        soak.say("clean runs")
        soak.settle()
        status = soak.report()
        keep = keep or status != 0
    finally:
        soak.cleanup(keep)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
