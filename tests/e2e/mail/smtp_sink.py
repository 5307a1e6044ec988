#!/usr/bin/python3
"""An SMTP server on 127.0.0.1 that puts every mail it accepts into a maildir.

    smtp_sink.py [--silent | --accept-all] MAILDIR PORT_FILE

Takes a free port, writes its number to PORT_FILE once the server answers,
and serves until SIGTERM or SIGINT. The end-to-end tests of passon-sendmail
start it for msmtp to deliver to, and stop it afterwards. It only ever
listens on the loopback address.

It answers RCPT TO by the recipient's local part: one beginning with "temp"
gets 451 (try again later), one beginning with "refuse" gets 550 (no such
user), every other 250; with --accept-all every one gets 250. With --silent it takes connections and never says a
word, as a mail server that hangs.
"""
import os
import signal
import socket
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.handlers import Mailbox


class AnsweringMailbox(Mailbox):
    def __init__(self, maildir, accept_all):
        super().__init__(maildir)
        self.accept_all = accept_all

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        local = address.rsplit("@", 1)[0].lower()
        if self.accept_all:
            pass
        elif local.startswith("temp"):
            return "451 4.3.0 try again later"
        if local.startswith("refuse"):
            return "550 5.1.1 no such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write_port(port_file, port):
    temp = port_file + ".new"
    with open(temp, "w") as f:
        f.write(str(port))
    os.rename(temp, port_file)


def serve_silently(port_file, stop):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    listener.settimeout(0.2)
    write_port(port_file, listener.getsockname()[1])
    held = []  # kept open, never written to
    while not stop.is_set():
        try:
            connection, _ = listener.accept()
            held.append(connection)
        except socket.timeout:
            pass
    for connection in held:
        connection.close()
    listener.close()


def main():
    args = sys.argv[1:]
    mode = args[0] if args and args[0].startswith("--") else ""
    if mode:
        args = args[1:]
    silent = mode == "--silent"
    if mode not in ("", "--silent", "--accept-all") or len(args) != 2:
        sys.exit("usage: smtp_sink.py [--silent | --accept-all] MAILDIR PORT_FILE")
    maildir, port_file = args
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    if silent:
        # Bounded: a test that forgets the server cannot leave it running.
        timer = threading.Timer(600, stop.set)
        timer.daemon = True
        timer.start()
        serve_silently(port_file, stop)
        return
    controller = None
    # Another process may take the port between the test and the bind.
    for _ in range(20):
        controller = Controller(AnsweringMailbox(maildir, mode == "--accept-all"), hostname="127.0.0.1",
                                port=free_port())
        try:
            controller.start()
            break
        except Exception:  # the port was taken after all: try another
            controller = None
    if controller is None:
        sys.exit("smtp_sink.py: no free port on 127.0.0.1")
    write_port(port_file, controller.port)
    stop.wait(timeout=600)
    controller.stop()


if __name__ == "__main__":
    main()
