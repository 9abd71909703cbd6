#!/usr/bin/env bash
# Recreates the main window's picture (resources/images/horavel.jpg, 251 x 299) with ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/../resources/images"
cx=125; cy=135; r=80
draw=()
# Hour marks.
for i in $(seq 0 11); do
    a=$(echo "$i * 30 * 3.14159265 / 180" | bc -l)
    x1=$(printf '%.1f' "$(echo "$cx + ($r - 12) * s($a)" | bc -l)")
    y1=$(printf '%.1f' "$(echo "$cy - ($r - 12) * c($a)" | bc -l)")
    x2=$(printf '%.1f' "$(echo "$cx + ($r - 3) * s($a)" | bc -l)")
    y2=$(printf '%.1f' "$(echo "$cy - ($r - 3) * c($a)" | bc -l)")
    draw+=(-draw "line $x1,$y1 $x2,$y2")
done
convert -size 251x299 radial-gradient:'#0b3d0b'-'#000000' \
    \( -size 251x299 xc:none -fill none -stroke '#00ff00' -strokewidth 4 \
        -draw "circle $cx,$cy $((cx + r)),$cy" \
        -strokewidth 3 "${draw[@]}" \
        -strokewidth 6 -draw "line $cx,$cy 96,107" \
        -strokewidth 4 -draw "line $cx,$cy 170,101" \
        -stroke '#b0ffb0' -strokewidth 2 -draw "line $cx,$cy 140,201" \
        -fill '#00ff00' -stroke none -draw "circle $cx,$cy $((cx + 6)),$cy" \
        \( +clone -blur 0x6 \) -compose screen -composite \) \
    -compose over -composite \
    -quality 90 horavel.jpg
