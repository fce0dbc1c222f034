#!/usr/bin/env bash
# Makes a UTF-16LE text of at least MIB mebibytes from the machine's own
# documentation (manual pages as plain text, licence texts), with iconv.
# make_text.sh OUT MIB
set -euo pipefail
out=$1
want=$(( ${2:-16} * 1024 * 1024 / 2 ))
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
for f in /usr/share/common-licenses/* /usr/share/doc/*/copyright; do
  [ -f "$f" ] && cat "$f" >> "$tmp"
  [ "$(stat -c %s "$tmp")" -ge "$want" ] && break
done
if [ "$(stat -c %s "$tmp")" -lt "$want" ]; then
  for f in /usr/share/man/man1/*.gz /usr/share/man/man3/*.gz; do
    zcat "$f" 2>/dev/null >> "$tmp" || true
    [ "$(stat -c %s "$tmp")" -ge "$want" ] && break
  done
fi
iconv -c -f UTF-8 -t UTF-16LE "$tmp" > "$out"
