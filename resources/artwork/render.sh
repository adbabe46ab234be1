#!/usr/bin/env bash
# Renders the SVG sources into the client's resources and rewrites the two
# resource lists:
#   svg/<name>.svg          -> ../images/<name>.png (size from the SVG)
#   svg/app_icon.svg        -> ../images/app.ico (16 to 256 pixels)
#   svg/qr_vtl.svg          -> ../images/qr_vtl.jpg
#   gif/<name>/frame_*.svg  -> ../gif/<name>.gif (delay from gif/<name>/delay)
# Needs rsvg-convert (librsvg2-bin) and ImageMagick; the build does not run it.
set -euo pipefail
cd "$(dirname "$0")"
images=../images
gifs=../gif
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$images" "$gifs"
rm -f "$images"/* "$gifs"/*

for source in svg/*.svg; do
    name=$(basename "$source" .svg)
    case "$name" in
    app_icon)
        for size in 16 24 32 48 64 256; do
            rsvg-convert -w "$size" -h "$size" -o "$work/icon_$size.png" "$source"
        done
        convert "$work"/icon_16.png "$work"/icon_24.png "$work"/icon_32.png "$work"/icon_48.png \
            "$work"/icon_64.png "$work"/icon_256.png "$images/app.ico"
        ;;
    qr_vtl)
        rsvg-convert -o "$work/qr.png" "$source"
        convert "$work/qr.png" -background white -flatten -quality 92 "$images/qr_vtl.jpg"
        ;;
    *)
        rsvg-convert -o "$images/$name.png" "$source"
        ;;
    esac
done

for folder in gif/*/; do
    name=$(basename "$folder")
    mkdir -p "$work/$name"
    for frame in "$folder"frame_*.svg; do
        rsvg-convert -o "$work/$name/$(basename "$frame" .svg).png" "$frame"
    done
    # Transparent pixels become fully transparent, the rest opaque: GIF has no partial alpha.
    convert -delay "$(cat "$folder/delay")" -loop 0 -dispose background "$work/$name"/frame_*.png \
        -channel A -threshold 50% +channel -layers Optimize "$gifs/$name.gif"
done

write_list() {
    local list=$1 folder=$2
    {
        echo '<!DOCTYPE RCC>'
        echo '<RCC version="1.0">'
        echo '<qresource prefix="/">'
        (cd .. && ls "$folder" | LC_ALL=C sort | sed "s|^|    <file>$folder/|; s|\$|</file>|")
        echo '</qresource>'
        echo '</RCC>'
    } >"../$list"
}
write_list images.qrc images
write_list gif.qrc gif
echo "rendered $(ls "$images" | wc -l) pictures and $(ls "$gifs" | wc -l) animations"
