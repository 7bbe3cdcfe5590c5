#!/usr/bin/env bash
# Installs the build into a temporary prefix, as a user or a packager would,
# and checks the result: every file in its place, the menu entry and the
# metainfo passing the desktop's own validators, and the installed program
# reading a PDF through its installed PDF module.
#   install-test.sh CMAKE BUILD_DIR APP_ID with-pdf|without-pdf
set -euo pipefail
cmake=$1 build=$2 id=$3 pdf=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

fail() { echo "FAILED: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

for f in bin/create-thumbnail share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
         share/icons/hicolor/scalable/apps/$id.svg share/man/man1/create-thumbnail.1; do
  [ -s "$prefix/$f" ] || fail "$f is not installed"
done
[ -x "$prefix/bin/create-thumbnail" ] || fail "the program is not executable"
for size in 16 22 24 32 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
  [ -s "$png" ] || fail "the ${size} x ${size} icon is not installed"
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is no PNG"
done

# The HD Photo helper, where the build has one, goes into the program's module folder, where the program looks.
if [ -x "$build/ct-jxr-decode" ]; then
  helper=$(find "$prefix" -name ct-jxr-decode -path '*/create-thumbnail/*')
  [ -n "$helper" ] && [ -x "$helper" ] || fail "the HD Photo helper is not installed"
fi

desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop-file-validate"
# The man page renders without a warning.
warnings=$(groff -man -Tutf8 -ww -z "$prefix/share/man/man1/create-thumbnail.1" 2>&1) || fail "groff: $warnings"
[ -z "$warnings" ] || fail "the man page: $warnings"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >"$tmp/appstream.txt" 2>&1 ||
  { cat "$tmp/appstream.txt" >&2; fail "appstreamcli validate"; }

[ "$pdf" = with-pdf ] || exit 0
plugin=$(find "$prefix" -name 'libct-pdf-plugin.so' -path '*/create-thumbnail/*')
[ -n "$plugin" ] || fail "the PDF module is not installed"

# A one-page PDF of 2 x 1 inches, with its cross-reference table.
mkdir -p "$tmp/in" "$tmp/out"
body="%PDF-1.4"$'\n'
offsets=()
for object in "<< /Type /Catalog /Pages 2 0 R >>" "<< /Type /Pages /Kids [3 0 R] /Count 1 >>" \
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 144 72] >>"; do
  offsets+=("${#body}")
  body+="$(( ${#offsets[@]} )) 0 obj $object endobj"$'\n'
done
xref=${#body}
body+="xref"$'\n'"0 4"$'\n'"0000000000 65535 f "$'\n'
for o in "${offsets[@]}"; do body+="$(printf '%010d 00000 n ' "$o")"$'\n'; done
body+="trailer << /Size 4 /Root 1 0 R >>"$'\n'"startxref"$'\n'"$xref"$'\n'"%%EOF"$'\n'
printf '%s' "$body" >"$tmp/in/page.pdf"

# Nothing lies beside the installed program: the module comes from its own folder.
"$prefix/bin/create-thumbnail" --create-and-save --output "$tmp/out" "$tmp/in/page.pdf" ||
  fail "the installed program could not read a PDF"
[ -s "$tmp/out/page.tif" ] && [ -s "$tmp/out/page_thumbnail.jpg" ] || fail "no files written for the PDF"
