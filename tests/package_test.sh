#!/usr/bin/env bash
# Checks the Debian package as Debian's tools and a user see it:
#   tests/package_test.sh PACKAGE.deb
# its file list, its control fields, lintian, the installed command, the
# desktop entry and the manual page.
set -euo pipefail

deb=${1:?usage: package_test.sh PACKAGE.deb}
name=tarnwick-intro
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "package test: FAILED: $*" >&2
    failures=$((failures + 1))
}
pass() { echo "package test: ok: $*"; }

# Every file and directory with its mode and owner, and nothing else.
expected_files=$(cat <<EOF_FILES
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/games/
-rwxr-xr-x root/root ./usr/games/$name
drwxr-xr-x root/root ./usr/lib/
drwxr-xr-x root/root ./usr/lib/games/
drwxr-xr-x root/root ./usr/lib/games/$name/
-rw-r--r-- root/root ./usr/lib/games/$name/$name-video.so
drwxr-xr-x root/root ./usr/lib/systemd/
drwxr-xr-x root/root ./usr/lib/systemd/system/
-rw-r--r-- root/root ./usr/lib/systemd/system/$name-ssh.socket
-rw-r--r-- root/root ./usr/lib/systemd/system/$name-ssh@.service
-rw-r--r-- root/root ./usr/lib/systemd/system/$name.socket
-rw-r--r-- root/root ./usr/lib/systemd/system/$name@.service
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/applications/
-rw-r--r-- root/root ./usr/share/applications/$name.desktop
drwxr-xr-x root/root ./usr/share/bash-completion/
drwxr-xr-x root/root ./usr/share/bash-completion/completions/
-rw-r--r-- root/root ./usr/share/bash-completion/completions/$name
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/$name/
-rw-r--r-- root/root ./usr/share/doc/$name/ARCHITECTURE.md
-rw-r--r-- root/root ./usr/share/doc/$name/CALLERS.md
-rw-r--r-- root/root ./usr/share/doc/$name/HOSTS.md
-rw-r--r-- root/root ./usr/share/doc/$name/PERFORMANCE.md
-rw-r--r-- root/root ./usr/share/doc/$name/PORTING.md
-rw-r--r-- root/root ./usr/share/doc/$name/README.md
-rw-r--r-- root/root ./usr/share/doc/$name/WAYS-OUT.md
-rw-r--r-- root/root ./usr/share/doc/$name/changelog.Debian.gz
-rw-r--r-- root/root ./usr/share/doc/$name/copyright
drwxr-xr-x root/root ./usr/share/icons/
drwxr-xr-x root/root ./usr/share/icons/hicolor/
drwxr-xr-x root/root ./usr/share/icons/hicolor/256x256/
drwxr-xr-x root/root ./usr/share/icons/hicolor/256x256/apps/
-rw-r--r-- root/root ./usr/share/icons/hicolor/256x256/apps/$name.png
drwxr-xr-x root/root ./usr/share/icons/hicolor/48x48/
drwxr-xr-x root/root ./usr/share/icons/hicolor/48x48/apps/
-rw-r--r-- root/root ./usr/share/icons/hicolor/48x48/apps/$name.png
drwxr-xr-x root/root ./usr/share/lintian/
drwxr-xr-x root/root ./usr/share/lintian/overrides/
-rw-r--r-- root/root ./usr/share/lintian/overrides/$name
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man6/
-rw-r--r-- root/root ./usr/share/man/man6/$name.6.gz
EOF_FILES
)
actual_files=$(dpkg-deb -c "$deb" | awk '{print $1, $2, $6}' | sort)
if [ "$actual_files" = "$(sort <<<"$expected_files")" ]; then
    pass "file list"
else
    fail "file list differs (expected, then actual):"
    diff <(sort <<<"$expected_files") <(echo "$actual_files") >&2 || true
fi

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = "$name" ] || fail "Package is '$(field Package)'"
[ "$(field Section)" = games ] || fail "Section is '$(field Section)'"
[ "$(field Priority)" = optional ] || fail "Priority is '$(field Priority)'"
[[ "$(field Version)" =~ ^[0-9]+\.[0-9]+\.[0-9]+-[0-9]+$ ]] || fail "Version is '$(field Version)'"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer is '$(field Maintainer)'"
[ "$(field Description | wc -l)" -ge 5 ] || fail "the description has no long part"
for library in libavcodec libavformat libswscale libavutil libsdl2 libx11-6 zlib1g libgif libssh-4 libstdc++6 libc6; do
    [[ "$(field Depends)" == *"$library"* ]] || fail "Depends lacks $library: $(field Depends)"
done
pass "control fields"

# lintian at its strictest that can fail: errors and warnings.
lintian_status=0
lintian_output=$(lintian --fail-on error,warning --display-level '>=warning' "$deb" 2>&1) || lintian_status=$?
lintian_output=$(grep -v '^running with root privileges' <<<"$lintian_output" || true)
if [ "$lintian_status" -eq 0 ] && [ -z "$lintian_output" ]; then
    pass "lintian"
else
    fail "lintian (exit $lintian_status):"
    echo "$lintian_output" >&2
fi

dpkg-deb -x "$deb" "$work"
command="$work/usr/games/$name"
version=$(field Version)
[ "$("$command" --version)" = "$name ${version%-*}" ] || fail "--version says '$("$command" --version)'"
run_output=$("$command" --host headless --frames 2) || fail "a headless run ended with $?"
[[ "$run_output" == *"Fido Net Connection"* ]] || fail "a headless run wrote no sign-off screen"
# The command finds its video module where the package put it.
"$command" --host headless --frames 2 --record "$work/intro.mp4" >/dev/null || fail "recording an .mp4 ended with $?"
[ "$(head -c 8 "$work/intro.mp4" | tail -c 4)" = ftyp ] || fail "the .mp4 recording is not an MP4 file"
# Stripped, and stamped again afterwards: the SAUCE record follows 1Ah.
file "$command" | grep -q ', stripped' || fail "the command is not stripped: $(file "$command")"
[ "$(tail -c 129 "$command" | head -c 8 | od -An -c | tr -d ' ')" = '032SAUCE00' ] ||
    fail "the command does not end with its SAUCE record"
pass "the installed command"

validate=$(desktop-file-validate "$work/usr/share/applications/$name.desktop" 2>&1) || fail "desktop-file-validate: $validate"
[ -z "$validate" ] || fail "desktop-file-validate: $validate"
pass "desktop entry"

groff_output=$(zcat "$work/usr/share/man/man6/$name.6.gz" | groff -t -ww -z -man 2>&1) || fail "groff failed"
[ -z "$groff_output" ] || fail "groff: $groff_output"
pass "manual page"

if [ "$failures" -ne 0 ]; then
    echo "package test: $failures check(s) failed" >&2
    exit 1
fi
echo "package test: all checks passed"
