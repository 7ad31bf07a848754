#!/usr/bin/env bash
# Remakes every picture under resources/ from the hand-drawn SVGs beside them.
# Needs rsvg-convert and python3, and the DejaVu Sans of the banner's and the installer's texts
# (`bash scripts/install-deps.sh --art` installs them). Not part of the build: run it after
# changing an SVG and commit the pictures it writes, which are the same, byte for byte, for the
# same SVGs.
set -euo pipefail
cd "$(dirname "$0")/.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Tool-bar pictures: 42 x 42 with an alpha channel, and twice that for screens of twice the
# density (Qt picks the "@2x" file by its name).
for name in open clear start stop quickpick save print about exit; do
    rsvg-convert -w 42 -h 42 "art/toolbar/$name.svg" -o "toolbar/$name.png"
    rsvg-convert -w 84 -h 84 "art/toolbar/$name.svg" -o "toolbar/$name@2x.png"
done

# Program icon: 32 x 32 in 16 colours (index 0 transparent), and the desktop sizes.
rsvg-convert -w 32 -h 32 numbrel.svg -o "$tmp/numbrel32.png"
python3 tools/pngtool.py index16 "$tmp/numbrel32.png" numbrel.png
for size in 48 64 128 256; do
    dir="icons/hicolor/${size}x${size}/apps"
    mkdir -p "$dir"
    rsvg-convert -w "$size" -h "$size" numbrel.svg -o "$dir/numbrel.png"
done
# The Windows executable's icon, in the sizes Windows shows it at, in 32-bit colour.
for size in 16 24 32 48; do
    rsvg-convert -w "$size" -h "$size" numbrel.svg -o "$tmp/icon$size.png"
done
python3 tools/pngtool.py ico windows/numbrel.ico "$tmp"/icon{16,24,32,48}.png \
    icons/hicolor/256x256/apps/numbrel.png

# The Windows installer's pictures, 24-bit bitmaps as NSIS takes them: the side of its welcome
# and finish pages (164 x 314) and the right of its page headers (150 x 57).
for name in installer-welcome installer-header; do
    rsvg-convert "art/$name.svg" -o "$tmp/$name.png"
    python3 tools/pngtool.py bmp24 "$tmp/$name.png" "windows/$name.bmp"
done

# About banner: 329 x 199, 24-bit colour, no alpha; and 658 x 398.
rsvg-convert -w 329 -h 199 art/banner.svg -o "$tmp/banner.png"
python3 tools/pngtool.py rgb24 "$tmp/banner.png" banner.png
rsvg-convert -w 658 -h 398 art/banner.svg -o "$tmp/banner@2x.png"
python3 tools/pngtool.py rgb24 "$tmp/banner@2x.png" banner@2x.png
