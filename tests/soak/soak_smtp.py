#!/usr/bin/python3
"""The soak's mail system: an SMTP server on 127.0.0.1 that keeps every mail
it accepts in a maildir and answers the way a real one does on a bad day.

    soak_smtp.py MAILDIR PORT_FILE LOG_FILE MODE_FILE REFUSED LIFE_SECONDS

REFUSED is a comma-separated list of addresses refused for good (550). The
MODE_FILE (JSON, read at each connection and command) says how it behaves
now: {"chaos": bool, "silent": bool, "temporary": fraction, "delay": s}.
With chaos, a recipient is refused for now (451) at that fraction and the
end of the data waits up to "delay" seconds before the answer; while
"silent", a new connection is taken and nothing is said until the silent
period ends (the server then closes it), as a hung mail system would.

Every answer that matters is a line of LOG_FILE (JSON): what was said, to
whom, when (CLOCK_BOOTTIME seconds, the soak's clock), and for an accepted
mail its Message-ID, the maildir key, when its connection was opened and
when the whole mail had come (before the answer's delay).
The line of an accepted mail is on disk before the 250 is sent. It serves
until SIGTERM or LIFE_SECONDS, whichever is first.
"""
import asyncio
import email
import email.policy
import json
import mailbox
import os
import random
import signal
import socket
import sys
import threading
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP

# How long a silent connection is held at most, whatever the mode says.
MOST_SILENCE = 20.0


def now():
    return time.clock_gettime(time.CLOCK_BOOTTIME)


class Journal:
    """LOG_FILE, one JSON object a line, each written whole and synced."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
        self.lock = threading.Lock()

    def write(self, **fields):
        fields.setdefault("t", now())
        line = (json.dumps(fields, sort_keys=True) + "\n").encode()
        with self.lock:
            os.write(self.fd, line)
            os.fsync(self.fd)


class Mode:
    def __init__(self, path):
        self.path = path

    def read(self):
        try:
            with open(self.path) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {"chaos": False, "silent": False}


class Handler:
    def __init__(self, maildir, log, mode, refused):
        self.box = mailbox.Maildir(maildir, create=True)
        self.log = log
        self.mode = mode
        self.refused = refused

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        mode = self.mode.read()
        if address.lower() in self.refused:
            self.log.write(ev="refused", code=550, rcpt=address)
            return "550 5.1.1 <%s>: mailbox unavailable" % address
        if mode.get("chaos") and random.random() < mode.get("temporary", 0.0):
            self.log.write(ev="refused", code=451, rcpt=address)
            return "451 4.3.0 try again later"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        # The whole mail is here: from now on only the answer is missing.
        complete = now()
        mode = self.mode.read()
        if mode.get("chaos") and mode.get("delay"):
            await asyncio.sleep(random.uniform(0, mode["delay"]))
        raw = envelope.original_content or envelope.content
        if isinstance(raw, str):
            raw = raw.encode("utf-8", "surrogateescape")
        parsed = email.message_from_bytes(raw, policy=email.policy.compat32)
        key = self.box.add(raw)
        self.log.write(ev="accepted", rcpt=list(envelope.rcpt_tos), key=key,
                       mid=str(parsed.get("Message-ID", "")).strip(),
                       opened=getattr(session, "soak_opened", None), complete=complete,
                       bytes=len(raw))
        return "250 OK queued as %s" % key


class SoakSMTP(SMTP):
    """Notes when each connection was opened; keeps silent while the mode
    says so."""

    def __init__(self, handler, log, mode, **kwargs):
        super().__init__(handler, **kwargs)
        self.soak_log = log
        self.soak_mode = mode

    async def _handle_client(self):
        self.session.soak_opened = now()
        if self.soak_mode.read().get("silent"):
            self.soak_log.write(ev="silent")
            start = now()
            while now() - start < MOST_SILENCE and self.soak_mode.read().get("silent"):
                await asyncio.sleep(0.1)
            self.transport.close()
            return
        await super()._handle_client()


class SoakController(Controller):
    def __init__(self, handler, log, mode, **kwargs):
        self.soak_log = log
        self.soak_mode = mode
        super().__init__(handler, **kwargs)

    def factory(self):
        return SoakSMTP(self.handler, self.soak_log, self.soak_mode, **self.SMTP_kwargs)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    maildir, port_file, log_file, mode_file, refused, life = sys.argv[1:]
    log = Journal(log_file)
    mode = Mode(mode_file)
    handler = Handler(maildir, log, mode, {a.lower() for a in refused.split(",") if a})
    controller = None
    # Another process may take the port between free_port and the bind.
    for _ in range(20):
        candidate = SoakController(handler, log, mode, hostname="127.0.0.1", port=free_port())
        try:
            candidate.start()
            controller = candidate
            break
        except Exception:
            continue
    if controller is None:
        sys.exit("soak_smtp.py: no free port on 127.0.0.1")
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    with open(port_file + ".new", "w") as f:
        f.write(str(controller.port))
    os.rename(port_file + ".new", port_file)
    stop.wait(timeout=float(life))
    controller.stop()


if __name__ == "__main__":
    main()
