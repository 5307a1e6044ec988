#!/bin/sh
# Installs a build as a sysop would and checks what lands where: passon and
# passon-sendmail in bin/ and runnable, their manual pages in
# share/man/man1/ rendering without a warning and naming every option of
# their usage, and in share/doc/passon/ the example PASSON.CFG (LF line
# ends), the logrotate example and the example units (service, timer and
# path unit) accepted by systemd with ExecStart= on the installed program,
# also when the install is staged under DESTDIR.
#
#   tests/install/check_install.sh CMAKE BUILD_DIR SOURCE_DIR
#
# groff and systemd-analyze are needed (make test installs groff-base and
# systemd): a missing one fails the check, so that nothing is passed over
# unseen.
set -u

if [ $# -ne 3 ]; then
  echo "usage: $0 CMAKE BUILD_DIR SOURCE_DIR" >&2
  exit 2
fi
cmake=$1
build=$2
source=$3

status=0
fail() {
  echo "FAIL: $*"
  status=1
}

scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT INT TERM

# A plain install into a prefix.
prefix=$scratch/prefix
if ! "$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log"
  fail "cmake --install --prefix $prefix failed"
  exit 1
fi
passon=$prefix/bin/passon
man_page=$prefix/share/man/man1/passon.1
docdir=$prefix/share/doc/passon
sendmail=$prefix/bin/passon-sendmail
sendmail_page=$prefix/share/man/man1/passon-sendmail.1
for f in "$passon" "$man_page" "$sendmail" "$sendmail_page" "$docdir/passon.service" \
         "$docdir/passon.timer" "$docdir/passon.path" "$docdir/PASSON.CFG.example" \
         "$docdir/passon.logrotate"; do
  [ -f "$f" ] || fail "not installed: ${f#"$scratch"/}"
done
for program in "$passon" "$sendmail"; do
  name=$(basename "$program")
  [ -x "$program" ] || fail "bin/$name is not executable"
  if ! "$program" --version >"$scratch/version" 2>&1; then
    fail "installed $name --version did not exit 0"
  fi
  grep -q 'PASSON' "$scratch/version" ||
    fail "installed $name --version printed: $(cat "$scratch/version")"
done

expected="ExecStart=$prefix/bin/passon -q"
grep -qxF "$expected" "$docdir/passon.service" 2>/dev/null ||
  fail "passon.service does not hold: $expected"
# The example configuration is for editing on the host: LF line ends.
if [ -f "$docdir/PASSON.CFG.example" ] && grep -q "$(printf '\r')" "$docdir/PASSON.CFG.example"; then
  fail "PASSON.CFG.example has CR line ends"
fi

# A staged install: the files under DESTDIR, the unit naming the prefix.
stage=$scratch/stage
if ! DESTDIR=$stage "$cmake" --install "$build" --prefix /opt/passon >"$scratch/stage.log" 2>&1; then
  cat "$scratch/stage.log"
  fail "DESTDIR install failed"
else
  for f in bin/passon bin/passon-sendmail share/man/man1/passon.1 share/man/man1/passon-sendmail.1 \
           share/doc/passon/passon.service share/doc/passon/passon.timer \
           share/doc/passon/passon.path share/doc/passon/PASSON.CFG.example \
           share/doc/passon/passon.logrotate; do
    [ -f "$stage/opt/passon/$f" ] || fail "not staged: /opt/passon/$f"
  done
  grep -qxF "ExecStart=/opt/passon/bin/passon -q" "$stage/opt/passon/share/doc/passon/passon.service" 2>/dev/null ||
    fail "staged passon.service does not name /opt/passon/bin/passon"
fi

# The manual pages: no warning from groff, every option the usage names,
# and the sections a manual page has.
check_page() {  # program, page, sections...
  program=$1
  page=$2
  shift 2
  name=$(basename "$page")
  groff -man -ww -z "$page" >"$scratch/groff.log" 2>&1
  if [ $? -ne 0 ] || [ -s "$scratch/groff.log" ]; then
    cat "$scratch/groff.log"
    fail "groff -man -ww -z warns about $name"
  fi
  groff -man -Tascii -P-cbou "$page" 2>/dev/null >"$scratch/man.txt"
  # The options as the usage prints them: -x and --word.
  "$program" --help 2>&1 | grep -oE '(^|[^A-Za-z0-9-])--?[A-Za-z][A-Za-z-]*' |
    sed 's/^[^-]*//' | sort -u >"$scratch/options"
  [ -s "$scratch/options" ] || fail "$(basename "$program") --help names no option"
  while read -r option; do
    grep -qE -- "(^|[^A-Za-z0-9-])$option([^A-Za-z0-9-]|\$)" "$scratch/man.txt" ||
      fail "$name does not document $option"
  done <"$scratch/options"
  for section in "$@"; do
    grep -qx "$section" "$scratch/man.txt" || fail "$name has no $section section"
  done
}
if command -v groff >/dev/null 2>&1; then
  check_page "$passon" "$man_page" NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES \
    "EXIT STATUS" EXAMPLES
  check_page "$sendmail" "$sendmail_page" NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES \
    "EXIT STATUS" EXAMPLES
else
  fail "groff not found: the manual pages cannot be checked (apt-get install groff-base)"
fi

# The units, as installed: systemd-analyze prints what it does not accept
# and may still exit 0 for it, so any output fails. It looks up
# Documentation=man:passon(1) with man, which finds the page of any prefix
# only when MANPATH names the installed man directory (a sysop who installs
# under another prefix verifies the same way); without man that lookup is
# left out.
verify_units() {  # man directory, units...
  man_dir=$1
  shift
  man_check=--man=yes
  command -v man >/dev/null 2>&1 || man_check=--man=no
  MANPATH=$man_dir systemd-analyze verify "$man_check" "$@" >"$scratch/verify.log" 2>&1
  if [ $? -ne 0 ] || [ -s "$scratch/verify.log" ]; then
    cat "$scratch/verify.log"
    fail "systemd-analyze verify does not accept: $*"
  fi
}
if command -v systemd-analyze >/dev/null 2>&1; then
  verify_units "$prefix/share/man" \
    "$docdir/passon.service" "$docdir/passon.timer" "$docdir/passon.path"
else
  fail "systemd-analyze not found: the units cannot be checked (apt-get install systemd)"
fi

exit $status
