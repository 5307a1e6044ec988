#!/bin/sh
# Runs passon on a small demo board: lays out demo/work afresh, runs an
# initializing run, adds new mail, and runs passon again so its screen can be
# watched. Builds nothing: give it the build directory that holds passon and
# make_board (`make demo` does: ./demo/run_demo.sh build).
#
#   demo/run_demo.sh [BUILD_DIR]
#
# The board lives on a DOS drive C: mapped into demo/work/c, with its home
# in C:\WC and message paths like C:\WC\MSGS\ in CONFDESC.DAT, the way a
# sysop's files look when copied from the DOS machine. A stand-in UTIIMPRT
# on the demo's PATH shows what the board's importer would post.

set -eu

build=${1:-build}
demo=$(cd "$(dirname "$0")" && pwd)
if [ ! -d "$build" ]; then
  echo "run_demo.sh: no build directory $build (run make demo)" >&2
  exit 1
fi
build=$(cd "$build" && pwd)
passon=$build/passon
make_board=$build/make_board
for program in "$passon" "$make_board"; do
  if [ ! -x "$program" ]; then
    echo "run_demo.sh: $program is missing (run make demo)" >&2
    exit 1
  fi
done

work=$demo/work
rm -rf "$work"
mkdir -p "$work/bin" "$work/c"
cp "$demo/UTIIMPRT" "$work/bin/UTIIMPRT"
chmod +x "$work/bin/UTIIMPRT"

export PASSON_DRIVE_C="$work/c"
export WCHOME='C:\WC'
export PATH="$work/bin:$PATH"
export PASSON_DEMO_OUTBOX="$work/outbox.txt"
# The stand-in reports on its standard output, which passon keeps in the
# run log (and, from cron, on standard error), never on the screen.
unset PASSON_DEMO_REPORT

data=$work/c/PASSON
show_file() {  # title, file: the file's lines, indented, CRs dropped
  echo "$1"
  tr -d '\r' <"$2" | sed 's/^/    /'
}
show_error_file() {
  if [ -f "$work/PASSON.ERR" ]; then
    show_file "PASSON.ERR:" "$work/PASSON.ERR"
  fi
}

"$make_board" "$demo/board.txt" "$work"
cd "$work"

echo "== Demo board in $work"
echo "   drive C: = $PASSON_DRIVE_C, WCHOME=$WCHOME, conferences 1, 2, 3 and 5"
echo "   (5 locked by the board), users JOHN DOE, MARY ROE and SYSOP."
echo
echo "== First run: no PASSON.MPF yet, so passon only records how far each"
echo "   conference goes and sends nothing. Its final screen:"
status=0
"$passon" </dev/null >"$work/first-run.txt" 2>&1 || status=$?
# The screen is 80 columns wide: shown as printed, not indented, so that it
# does not wrap in an 80-column terminal.
grep -v '^[[:space:]]*$' "$work/first-run.txt" || true
if [ "$status" -ne 0 ]; then
  echo "run_demo.sh: the first run failed (exit status $status)" >&2
  show_error_file
  exit 1
fi
show_file "   The marks it wrote (PASSON.MPF):" "$data/PASSON.MPF"
cp "$data/PASSON.MPF" "$work/first-marks.mpf"
if [ -f "$data/PASSON.UIN" ]; then
  show_file "   The conferences it could not read wait to be initialized (PASSON.UIN):" \
    "$data/PASSON.UIN"
  echo "   The first run that reads one records its mark and sends none of its old mail."
fi
echo

"$make_board" --append "$demo/new-mail.txt" "$work"
echo "== New mail arrived: 3 messages for PASSON's users, 1 for somebody"
echo "   else, 1 in the locked Swap Shop."
echo "== Second run: passon sends the new mail on."
if [ -t 1 ]; then
  echo "   (in a terminal: watch the screen; ESC stops after the current message)"
fi
status=0
"$passon" || status=$?
echo

if [ "$status" -ne 0 ]; then
  echo "run_demo.sh: the second run failed (exit status $status)" >&2
  show_error_file
  exit 1
fi
if grep -q '^UTIIMPRT: ' "$data/PASSON.LOG" 2>/dev/null; then
  echo "What UTIIMPRT said (kept in the run log):"
  tr -d '\r' <"$data/PASSON.LOG" | grep '^UTIIMPRT: ' | sed 's/^/    /'
else
  echo "UTIIMPRT was not run (nothing was forwarded)."
fi
echo
echo "Files of the demo:"
echo "    export file  $data/PASSON.MSG"
echo "    run log      $data/PASSON.LOG"
echo "    marks        $data/PASSON.MPF"
echo "    positions    $data/PASSON.POS"
echo "    outbox       $PASSON_DEMO_OUTBOX"
echo "    board        $work/c/WC"
if [ -f "$data/PASSON.MPF" ]; then
  show_file "The marks now:" "$data/PASSON.MPF"
fi

# The same new mail once more, this time through the host's mail system:
# passon-sendmail as UTIIMPRT, msmtp as sendmail, and an SMTP server on
# 127.0.0.1 that keeps what it gets in a maildir. Only where msmtp and
# python3-aiosmtpd are installed (make demo installs them).
echo
sendmail_program=$build/passon-sendmail
python=/usr/bin/python3
mail_tools=$demo/../tests/e2e/mail
if ! command -v msmtp >/dev/null 2>&1 || ! "$python" -c 'import aiosmtpd' 2>/dev/null ||
   [ ! -x "$sendmail_program" ]; then
  echo "(msmtp or python3-aiosmtpd is not installed: the delivery through the"
  echo " host's mail system is not shown.)"
  exit 0
fi
mail=$work/mail
mkdir -p "$mail/bin"
ln -s "$sendmail_program" "$mail/bin/UTIIMPRT"
"$python" "$mail_tools/smtp_sink.py" "$mail/maildir" "$mail/port" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT INT TERM
tries=0
while [ ! -f "$mail/port" ] && [ "$tries" -lt 200 ]; do
  sleep 0.05
  tries=$((tries + 1))
done
if [ ! -f "$mail/port" ]; then
  echo "run_demo.sh: the SMTP server did not start" >&2
  exit 1
fi
printf 'defaults\nauth off\ntls off\naccount default\nhost 127.0.0.1\nport %s\nfrom bbs@example.org\n' \
  "$(cat "$mail/port")" >"$mail/msmtprc"
chmod 600 "$mail/msmtprc"
printf '#!/bin/sh\nexec msmtp -C "%s" "$@"\n' "$mail/msmtprc" >"$mail/bin/sendmail"
chmod +x "$mail/bin/sendmail"

echo "== Third run: the marks put back to those of the first run, so the same"
echo "   mail is new again, and UTIIMPRT is passon-sendmail: each copy goes to"
echo "   msmtp as an Internet mail, to an SMTP server on 127.0.0.1:$(cat "$mail/port")."
echo "   (PASSON.POS no longer matches those marks, so each conference is read"
echo "   from its first message again.)"
cp "$work/first-marks.mpf" "$data/PASSON.MPF"
status=0
PATH="$mail/bin:$PATH" PASSON_MAIL_FROM=bbs@example.org PASSON_SENDMAIL="$mail/bin/sendmail" \
  "$passon" || status=$?
echo
if [ "$status" -ne 0 ]; then
  echo "run_demo.sh: the third run failed (exit status $status)" >&2
  show_error_file
  exit 1
fi
echo "What passon-sendmail said (kept in the run log):"
tr -d '\r' <"$data/PASSON.LOG" | grep '^UTIIMPRT: ' | tail -n 4 | sed 's/^/    /'
echo
echo "What the SMTP server received ($mail/maildir), as a mail reader decodes it:"
"$python" "$mail_tools/read_maildir.py" "$mail/maildir" |
  grep -E '^(To|From|Subject|Date|Message-ID|Body): |^--$' |
  sed 's/^--$//; s/\\n$//; s/\\n/\n        /g; s/^\(.\)/    \1/'
echo "    journal      $data/PASSON.JNL"

