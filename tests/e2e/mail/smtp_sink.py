#!/usr/bin/python3
"""An SMTP server on 127.0.0.1 that puts every mail it accepts into a maildir.

    smtp_sink.py MAILDIR PORT_FILE

Takes a free port, writes its number to PORT_FILE once the server answers,
and serves until SIGTERM or SIGINT. The end-to-end tests of passon-sendmail
start it for msmtp to deliver to, and stop it afterwards. It only ever
listens on the loopback address.
"""
import os
import signal
import socket
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.handlers import Mailbox


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: smtp_sink.py MAILDIR PORT_FILE")
    maildir, port_file = sys.argv[1], sys.argv[2]
    controller = None
    # Another process may take the port between the test and the bind.
    for _ in range(20):
        controller = Controller(Mailbox(maildir), hostname="127.0.0.1", port=free_port())
        try:
            controller.start()
            break
        except Exception:  # the port was taken after all: try another
            controller = None
    if controller is None:
        sys.exit("smtp_sink.py: no free port on 127.0.0.1")
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    temp = port_file + ".new"
    with open(temp, "w") as f:
        f.write(str(controller.port))
    os.rename(temp, port_file)
    # Bounded: a test that forgets the server cannot leave it running.
    stop.wait(timeout=600)
    controller.stop()


if __name__ == "__main__":
    main()
