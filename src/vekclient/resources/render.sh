#!/usr/bin/env bash
# Renders the client's images from their SVG sources (svg/ and resources/logo.svg) into images/
# and the program icon. Run after editing a source; the rendered files are committed.
# Needs rsvg-convert (librsvg2-bin), icotool (icoutils) and ImageMagick's convert.
set -euo pipefail
cd "$(dirname "$0")"
for src in svg/*.svg; do
  name=$(basename "$src" .svg)
  case "$name" in
    Logo-banner) continue ;;
    AppLogo) size=64 ;;  # also the window icon source: rendered larger, scaled down by Qt
    *) size=32 ;;
  esac
  rsvg-convert -w $size -h $size "$src" -o "images/$name.png"
done
rsvg-convert -w 400 -h 60 svg/Logo-banner.svg -o /tmp/vek-banner.png
convert /tmp/vek-banner.png -background white -flatten -type TrueColor BMP3:images/Logo.bmp
rm -f /tmp/vek-banner.png
tmp=$(mktemp -d)
for s in 16 32 48; do rsvg-convert -w $s -h $s svg/AppLogo.svg -o "$tmp/$s.png"; done
icotool -c -o vekclient.ico "$tmp/16.png" "$tmp/32.png" "$tmp/48.png"
rm -rf "$tmp"
# Strip the PNGs' time chunks so a re-render of an unchanged source changes no file.
for f in images/*.png; do convert "$f" -define png:exclude-chunks=date,time +set date:create +set date:modify "$f"; done
