#!/bin/bash
# Draws the window kit's built-in pictures with ImageMagick into the folder given as $1: the console
# header, the alert header, the menu pictures, the title and footer strips, the system buttons, the
# hand cursor and the program and tray icons. Everything is drawn here from shapes; no text, so the
# result does not depend on the fonts of the build machine.
set -euo pipefail
out="$1"
mkdir -p "$out"
cd "$out"

navy='#17375E'
blue='#2F6DB5'
sky='#5B93D3'
pale='#EAF2FB'

# The product mark on a 100 x 100 canvas: a shield with a telephone handset, optionally struck through.
shield='M 50,4 L 91,18 L 91,48 C 91,74 72,90 50,97 C 28,90 9,74 9,48 L 9,18 Z'
inner='M 50,11 L 84,23 L 84,48 C 84,70 68,83 50,89 C 32,83 16,70 16,48 L 16,23 Z'
mark() {  # $1 output png, $2 size
  convert -size 100x100 xc:none \
    -fill "$navy" -draw "path '$shield'" \
    -fill "$blue" -draw "path '$inner'" \
    -stroke white -strokewidth 8 -fill none -draw "stroke-linecap round path 'M 33,56 C 38,34 62,34 67,56'" \
    -stroke none -fill white \
    -draw "push graphic-context translate 31,60 rotate -25 roundrectangle -9,-6 9,6 4,4 pop graphic-context" \
    -draw "push graphic-context translate 69,60 rotate 25 roundrectangle -9,-6 9,6 4,4 pop graphic-context" \
    -resize "$2x$2" "$1"
}

mark mark100.png 100
mark mark64.png 64
mark mark48.png 48
mark mark32.png 32
mark mark16.png 16

# Console header, 800 x 124: calm blue band, the mark at the left, a light wave towards the right.
# The strip at 550..555 is plain so that the console can repeat it to any width.
convert -size 124x800 gradient:"$navy"-"$blue" -rotate 90 \
  -fill '#FFFFFF18' -draw "ellipse 400,230 420,140 0,360" \
  -fill '#FFFFFF10' -draw "ellipse 650,-40 260,110 0,360" \
  \( mark100.png \) -geometry +18+12 -composite \
  -fill '#FFFFFF30' -draw "rectangle 130,86 520,88" \
  -quality 92 -type TrueColor -define jpeg:sampling-factor=1x1 JPEG:HeaderExtension.jpg

# Alert header, 537 x 99: amber-to-red warning band with the mark and an exclamation badge.
convert -size 99x537 gradient:'#8C1D18'-'#D9822B' -rotate 90 \
  -fill '#FFFFFF14' -draw "ellipse 430,120 200,90 0,360" \
  \( mark64.png \) -geometry +16+18 -composite \
  -fill '#FFD34D' -stroke '#7A1A12' -strokewidth 2 -draw "circle 74,70 88,70" \
  -stroke none -fill '#7A1A12' -draw "roundrectangle 72,58 76,73 1,1" -draw "circle 74,79 74,81.5" \
  -type TrueColor BMP3:AlertHeader.bmp

# Menu pictures, 40 x 40 glyphs on the menu's pale panel.
glyph() {  # $1 name, rest: drawing arguments on a 80 x 80 canvas
  local name="$1"; shift
  convert -size 80x80 xc:"$pale" "$@" -resize 40x40 -type TrueColor "BMP3:$name.bmp"
}
glyph MenuStatus -fill "$blue" -draw "path 'M 40,6 L 70,16 L 70,38 C 70,58 56,70 40,76 C 24,70 10,58 10,38 L 10,16 Z'" \
  -stroke white -strokewidth 7 -fill none -draw "stroke-linecap round stroke-linejoin round polyline 26,40 36,50 55,29"
glyph MenuScanPC -stroke "$blue" -strokewidth 7 -fill none -draw "circle 34,34 34,12" \
  -strokewidth 11 -draw "stroke-linecap round line 51,51 68,68" \
  -stroke none -fill "$sky" -draw "circle 34,34 34,18"
glyph MenuQuarantine -fill "$navy" -draw "roundrectangle 14,34 66,70 5,5" \
  -stroke "$navy" -strokewidth 7 -fill none -draw "path 'M 24,34 L 24,24 C 24,10 56,10 56,24 L 56,34'" \
  -stroke none -fill "$pale" -draw "circle 40,49 40,55" -draw "rectangle 38,50 42,62"
glyph MenuConfiguration -fill "$blue" \
  -draw "push graphic-context translate 40,40 rectangle -6,-34 6,34 rotate 45 rectangle -6,-34 6,34 rotate 45 rectangle -6,-34 6,34 rotate 45 rectangle -6,-34 6,34 pop graphic-context" \
  -draw "circle 40,40 40,14" -fill "$pale" -draw "circle 40,40 40,30"
glyph MenuHelp -fill "$blue" -draw "circle 40,40 40,6" \
  -stroke white -strokewidth 8 -fill none -draw "stroke-linecap round path 'M 29,30 C 29,16 51,16 51,30 C 51,40 40,40 40,50'" \
  -stroke none -fill white -draw "circle 40,62 40,67"

# Title and footer strips, tiled by the forms to their width.
convert -size 8x27 gradient:"$sky"-"$navy" -type TrueColor BMP3:CaptionExtension.bmp
convert -size 8x32 gradient:'#F4F8FC'-'#D5E3F2' -fill '#A2A5A5' -draw "line 0,0 7,0" -type TrueColor BMP3:FooterExtension.bmp

# System buttons, 17 x 17; white is transparent. Up = under the mouse, Down = pressed, plain = normal.
sysbutton() {  # $1 name, $2 symbol drawing
  convert -size 17x17 xc:white -fill '#7FA9DC' -draw "roundrectangle 0,0 16,16 3,3" \
    -stroke white -strokewidth 2 -fill none -draw "$2" -type TrueColor "BMP3:$1Up.bmp"
  convert -size 17x17 xc:white -fill "$navy" -draw "roundrectangle 0,0 16,16 3,3" \
    -stroke '#DDE8F5' -strokewidth 2 -fill none -draw "$2" -type TrueColor "BMP3:$1Down.bmp"
  # The plain picture draws its symbol in a light blue (not white, which is transparent).
  convert -size 17x17 xc:white -stroke '#E4EEF9' -strokewidth 2 -fill none -draw "$2" -type TrueColor "BMP3:$1.bmp"
}
sysbutton Min "line 4,12 12,12"
sysbutton Max "rectangle 4,4 12,12"
sysbutton Restore "rectangle 4,7 10,13 polyline 7,7 7,4 13,4 13,10 10,10"
sysbutton Close "line 4,4 12,12 line 12,4 4,12"

# Hand cursor with its hot spot at the tip of the index finger (7, 1).
convert -size 32x32 xc:none -fill white -stroke black -strokewidth 1 \
  -draw "path 'M 7.5,1.5 C 9,1.5 10.5,2.5 10.5,4 L 10.5,11 C 11.5,10 14.5,10 14.5,12 C 15.5,11 18.5,11 18.5,13 C 19.5,12 22.5,12.5 22.5,15 L 22.5,21 C 22.5,25 20.5,27.5 19.5,28.5 L 10.5,28.5 C 8,26 5.5,22.5 3.5,19.5 C 2.5,18 3.5,16 5.5,17 L 4.5,16.5 L 4.5,4 C 4.5,2.5 6,1.5 7.5,1.5 Z'" \
  -stroke black -draw "line 14.5,12.5 14.5,17 line 18.5,13.5 18.5,17" \
  -define icon:auto-resize=32 ICO:HandRich.ico
python3 - HandRich.ico HandRich.cur 7 1 <<'EOF'
# An icon file becomes a cursor file: type 2 and the hot spot in each directory entry.
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
x, y = int(sys.argv[3]), int(sys.argv[4])
struct.pack_into('<H', data, 2, 2)
for i in range(struct.unpack_from('<H', data, 4)[0]):
    struct.pack_into('<HH', data, 6 + 16 * i + 4, x, y)
open(sys.argv[2], 'wb').write(data)
EOF

# Program icon (16, 32, 48) and tray icon (16, 32).
convert mark16.png mark32.png mark48.png ICO:DialWard.ico
convert mark16.png mark32.png ICO:Tray.ico
rm -f mark*.png HandRich.ico
